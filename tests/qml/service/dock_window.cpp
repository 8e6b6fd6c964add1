// A desktop panel for the real-window tests: a dock window along one edge of one screen that
// reserves its strip as panels do, with _NET_WM_STRUT and _NET_WM_STRUT_PARTIAL counted from the
// edges of the whole X screen (the root window), not of its own screen, on every desktop. It runs
// until the X server goes or it is killed.
//   vorn_dock_window top|bottom|left|right THICKNESS WxH+X+Y
// WxH+X+Y is the screen it lies on (a Xinerama head), in the root's pixels.
#include <xcb/xcb.h>

#include <array>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>

namespace {

struct Rect {
    std::int32_t x = 0;
    std::int32_t y = 0;
    std::int32_t width = 0;
    std::int32_t height = 0;
};

xcb_atom_t Atom(xcb_connection_t* connection, const char* name) {
    const std::unique_ptr<xcb_intern_atom_reply_t, decltype(&std::free)> reply(
        xcb_intern_atom_reply(
            connection, xcb_intern_atom(connection, 0, static_cast<std::uint16_t>(std::strlen(name)), name), nullptr),
        &std::free);
    return reply ? reply->atom : XCB_NONE;
}

void SetCardinals(xcb_connection_t* connection, xcb_window_t window, const char* name, const std::uint32_t* values,
                  std::uint32_t count) {
    xcb_change_property(connection, XCB_PROP_MODE_REPLACE, window, Atom(connection, name), XCB_ATOM_CARDINAL, 32, count,
                        values);
}

int Usage() {
    std::fprintf(stderr, "usage: vorn_dock_window top|bottom|left|right THICKNESS WxH+X+Y\n");
    return 2;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 4) return Usage();
    const std::string edge = argv[1];
    const int thickness = std::atoi(argv[2]);
    Rect head;
    if (thickness <= 0 || std::sscanf(argv[3], "%dx%d+%d+%d", &head.width, &head.height, &head.x, &head.y) != 4 ||
        head.width <= 0 || head.height <= 0)
        return Usage();

    int screenNumber = 0;
    xcb_connection_t* connection = xcb_connect(nullptr, &screenNumber);
    if (xcb_connection_has_error(connection)) {
        std::fprintf(stderr, "vorn_dock_window: no X display\n");
        return 1;
    }
    xcb_screen_iterator_t screens = xcb_setup_roots_iterator(xcb_get_setup(connection));
    for (int i = 0; i < screenNumber && screens.rem > 0; ++i) xcb_screen_next(&screens);
    const xcb_screen_t* screen = screens.data;
    const int rootWidth = screen->width_in_pixels;
    const int rootHeight = screen->height_in_pixels;

    // The strip along the edge, and what it reserves: left, right, top, bottom, then the first
    // and last row of the left and right struts and the first and last column of the top and
    // bottom ones.
    Rect strip = head;
    std::array<std::uint32_t, 12> strut{};
    if (edge == "top") {
        strip.height = thickness;
        strut[2] = static_cast<std::uint32_t>(head.y + thickness);
        strut[8] = static_cast<std::uint32_t>(head.x);
        strut[9] = static_cast<std::uint32_t>(head.x + head.width - 1);
    } else if (edge == "bottom") {
        strip.y = head.y + head.height - thickness;
        strip.height = thickness;
        strut[3] = static_cast<std::uint32_t>(rootHeight - strip.y);
        strut[10] = static_cast<std::uint32_t>(head.x);
        strut[11] = static_cast<std::uint32_t>(head.x + head.width - 1);
    } else if (edge == "left") {
        strip.width = thickness;
        strut[0] = static_cast<std::uint32_t>(head.x + thickness);
        strut[4] = static_cast<std::uint32_t>(head.y);
        strut[5] = static_cast<std::uint32_t>(head.y + head.height - 1);
    } else if (edge == "right") {
        strip.x = head.x + head.width - thickness;
        strip.width = thickness;
        strut[1] = static_cast<std::uint32_t>(rootWidth - strip.x);
        strut[6] = static_cast<std::uint32_t>(head.y);
        strut[7] = static_cast<std::uint32_t>(head.y + head.height - 1);
    } else {
        return Usage();
    }

    const xcb_window_t window = xcb_generate_id(connection);
    const std::uint32_t values[] = {screen->black_pixel, XCB_EVENT_MASK_STRUCTURE_NOTIFY};
    xcb_create_window(connection, XCB_COPY_FROM_PARENT, window, screen->root, static_cast<std::int16_t>(strip.x),
                      static_cast<std::int16_t>(strip.y), static_cast<std::uint16_t>(strip.width),
                      static_cast<std::uint16_t>(strip.height), 0, XCB_WINDOW_CLASS_INPUT_OUTPUT, screen->root_visual,
                      XCB_CW_BACK_PIXEL | XCB_CW_EVENT_MASK, values);
    // Its class names it for xdotool search; "panel" would find the tray host's too.
    const char windowClass[] = "vorn-dock\0VornDock";
    xcb_change_property(connection, XCB_PROP_MODE_REPLACE, window, XCB_ATOM_WM_CLASS, XCB_ATOM_STRING, 8,
                        sizeof windowClass, windowClass);
    const std::string name = "vorn-dock " + edge;
    xcb_change_property(connection, XCB_PROP_MODE_REPLACE, window, XCB_ATOM_WM_NAME, XCB_ATOM_STRING, 8,
                        static_cast<std::uint32_t>(name.size()), name.data());
    // Placed where it asks (WM_NORMAL_HINTS: user-specified position and size).
    std::array<std::uint32_t, 18> hints{};
    hints[0] = 1 | 2;
    hints[1] = static_cast<std::uint32_t>(strip.x);
    hints[2] = static_cast<std::uint32_t>(strip.y);
    hints[3] = static_cast<std::uint32_t>(strip.width);
    hints[4] = static_cast<std::uint32_t>(strip.height);
    xcb_change_property(connection, XCB_PROP_MODE_REPLACE, window, XCB_ATOM_WM_NORMAL_HINTS, XCB_ATOM_WM_SIZE_HINTS, 32,
                        static_cast<std::uint32_t>(hints.size()), hints.data());
    const xcb_atom_t dock = Atom(connection, "_NET_WM_WINDOW_TYPE_DOCK");
    xcb_change_property(connection, XCB_PROP_MODE_REPLACE, window, Atom(connection, "_NET_WM_WINDOW_TYPE"),
                        XCB_ATOM_ATOM, 32, 1, &dock);
    const std::uint32_t everyDesktop = 0xFFFFFFFF;
    SetCardinals(connection, window, "_NET_WM_DESKTOP", &everyDesktop, 1);
    SetCardinals(connection, window, "_NET_WM_STRUT", strut.data(), 4);
    SetCardinals(connection, window, "_NET_WM_STRUT_PARTIAL", strut.data(), 12);
    xcb_map_window(connection, window);
    xcb_flush(connection);
    std::printf("0x%x\n", window);
    std::fflush(stdout);

    while (xcb_generic_event_t* event = xcb_wait_for_event(connection)) std::free(event);
    xcb_disconnect(connection);
    return 0;
}
