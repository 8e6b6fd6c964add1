#include "gui/vorn_gui/x11_desktops.h"

#include <qpa/qplatformnativeinterface.h>
#include <xcb/xcb.h>

#include <QGuiApplication>
#include <QScreen>
#include <algorithm>
#include <array>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <optional>
#include <vector>

namespace qel::gui {
namespace {

constexpr std::uint32_t kEveryDesktop = 0xFFFFFFFF;
// The source indications of a request from an application, and from a task bar or pager, that
// is, from the user.
constexpr std::uint32_t kFromApplication = 1;
constexpr std::uint32_t kFromUser = 2;

template <typename Reply>
using ReplyPtr = std::unique_ptr<Reply, decltype(&std::free)>;

// Qt's connection to the display and the root window of window's screen; none off X11.
struct Display {
    xcb_connection_t* connection = nullptr;
    xcb_window_t root = XCB_NONE;
    QScreen* screen = nullptr;
};

std::optional<Display> QtDisplay(const QWindow* window) {
    if (QGuiApplication::platformName() != QLatin1String("xcb")) return std::nullopt;
    QPlatformNativeInterface* native = QGuiApplication::platformNativeInterface();
    QScreen* screen =
        window != nullptr && window->screen() != nullptr ? window->screen() : QGuiApplication::primaryScreen();
    if (native == nullptr || screen == nullptr) return std::nullopt;
    Display display;
    display.connection = static_cast<xcb_connection_t*>(native->nativeResourceForIntegration("connection"));
    display.root =
        static_cast<xcb_window_t>(reinterpret_cast<quintptr>(native->nativeResourceForScreen("rootwindow", screen)));
    display.screen = screen;
    if (display.connection == nullptr || display.root == XCB_NONE || xcb_connection_has_error(display.connection))
        return std::nullopt;
    return display;
}

// The atoms of names, asked at once; XCB_NONE for one the server could not make.
template <std::size_t N>
std::array<xcb_atom_t, N> Atoms(xcb_connection_t* connection, const std::array<const char*, N>& names) {
    std::array<xcb_intern_atom_cookie_t, N> cookies{};
    for (std::size_t i = 0; i < N; ++i)
        cookies[i] = xcb_intern_atom(connection, 0, static_cast<std::uint16_t>(std::strlen(names[i])), names[i]);
    std::array<xcb_atom_t, N> atoms{};
    for (std::size_t i = 0; i < N; ++i) {
        const ReplyPtr<xcb_intern_atom_reply_t> reply(xcb_intern_atom_reply(connection, cookies[i], nullptr),
                                                      &std::free);
        atoms[i] = reply ? reply->atom : XCB_NONE;
    }
    return atoms;
}

// A window's CARDINAL property holding one value; none where it is not set.
std::optional<std::uint32_t> Cardinal(xcb_connection_t* connection, xcb_window_t window, xcb_atom_t property) {
    const ReplyPtr<xcb_get_property_reply_t> reply(
        xcb_get_property_reply(connection, xcb_get_property(connection, 0, window, property, XCB_ATOM_CARDINAL, 0, 1),
                               nullptr),
        &std::free);
    if (!reply || reply->format != 32 || xcb_get_property_value_length(reply.get()) < 4) return std::nullopt;
    return *static_cast<const std::uint32_t*>(xcb_get_property_value(reply.get()));
}

// The atoms a list property of window holds (none where it is not set); std::nullopt where the
// server gave no answer.
std::optional<std::vector<xcb_atom_t>> AtomList(xcb_connection_t* connection, xcb_window_t window,
                                                xcb_atom_t property) {
    const ReplyPtr<xcb_get_property_reply_t> reply(
        xcb_get_property_reply(connection, xcb_get_property(connection, 0, window, property, XCB_ATOM_ATOM, 0, 4096),
                               nullptr),
        &std::free);
    if (!reply) return std::nullopt;
    if (reply->format != 32) return std::vector<xcb_atom_t>{};
    const auto* atoms = static_cast<const xcb_atom_t*>(xcb_get_property_value(reply.get()));
    return std::vector<xcb_atom_t>(atoms, atoms + xcb_get_property_value_length(reply.get()) / 4);
}

// Whether the window manager names request among the hints it supports (_NET_SUPPORTED).
bool Supported(xcb_connection_t* connection, xcb_window_t root, xcb_atom_t supported, xcb_atom_t request) {
    const std::optional<std::vector<xcb_atom_t>> atoms = AtomList(connection, root, supported);
    return atoms && std::find(atoms->cbegin(), atoms->cend(), request) != atoms->cend();
}

// A client message about window to the window manager, as the EWMH has clients send them.
void SendToWindowManager(const Display& display, xcb_window_t window, xcb_atom_t type,
                         const std::array<std::uint32_t, 5>& data) {
    xcb_client_message_event_t event{};
    event.response_type = XCB_CLIENT_MESSAGE;
    event.format = 32;
    event.window = window;
    event.type = type;
    std::copy(data.cbegin(), data.cend(), event.data.data32);
    xcb_send_event(display.connection, 0, display.root,
                   XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY | XCB_EVENT_MASK_SUBSTRUCTURE_REDIRECT,
                   reinterpret_cast<const char*>(&event));
}

// The server's time now, read over display's connection.
std::uint32_t Now(const Display& display) {
    QPlatformNativeInterface* native = QGuiApplication::platformNativeInterface();
    return static_cast<std::uint32_t>(
        reinterpret_cast<quintptr>(native->nativeResourceForScreen("gettimestamp", display.screen)));
}

// Asks the window manager to activate window, as source asks at time; whether it could ask.
bool RequestActivation(QWindow* window, std::uint32_t source, std::optional<std::uint32_t> time) {
    if (window == nullptr) return false;
    const std::optional<Display> display = QtDisplay(window);
    if (!display) return false;
    const auto [supported, activeWindow] = Atoms<2>(display->connection, {"_NET_SUPPORTED", "_NET_ACTIVE_WINDOW"});
    if (supported == XCB_NONE || activeWindow == XCB_NONE ||
        !Supported(display->connection, display->root, supported, activeWindow))
        return false;
    const QWindow* focus = QGuiApplication::focusWindow();
    const std::uint32_t active = focus != nullptr ? static_cast<std::uint32_t>(focus->winId()) : 0;
    SendToWindowManager(*display, static_cast<xcb_window_t>(window->winId()), activeWindow,
                        {source, time ? *time : Now(*display), active, 0, 0});
    xcb_flush(display->connection);
    return true;
}

}  // namespace

bool X11Desktops::MoveToCurrentDesktop(const QList<QWindow*>& windows) {
    if (windows.isEmpty()) return false;
    const std::optional<Display> display = QtDisplay(windows.first());
    if (!display) return false;
    const auto [currentDesktop, windowDesktop] =
        Atoms<2>(display->connection, {"_NET_CURRENT_DESKTOP", "_NET_WM_DESKTOP"});
    if (currentDesktop == XCB_NONE || windowDesktop == XCB_NONE) return false;
    const std::optional<std::uint32_t> current = Cardinal(display->connection, display->root, currentDesktop);
    if (!current) return false;
    bool asked = false;
    for (QWindow* window : windows) {
        // A hidden window has no desktop: the window manager puts it on the user's when shown.
        if (window == nullptr || !window->isVisible()) continue;
        const auto id = static_cast<xcb_window_t>(window->winId());
        const std::optional<std::uint32_t> desktop = Cardinal(display->connection, id, windowDesktop);
        if (!desktop || *desktop == *current || *desktop == kEveryDesktop) continue;
        SendToWindowManager(*display, id, windowDesktop, {*current, kFromUser, 0, 0, 0});
        asked = true;
    }
    xcb_flush(display->connection);
    return asked;
}

bool X11Desktops::OnOtherDesktop(QWindow* window) {
    if (window == nullptr || !window->isVisible()) return false;
    const std::optional<Display> display = QtDisplay(window);
    if (!display) return false;
    const auto [currentDesktop, windowDesktop] =
        Atoms<2>(display->connection, {"_NET_CURRENT_DESKTOP", "_NET_WM_DESKTOP"});
    if (currentDesktop == XCB_NONE || windowDesktop == XCB_NONE) return false;
    const std::optional<std::uint32_t> current = Cardinal(display->connection, display->root, currentDesktop);
    const std::optional<std::uint32_t> desktop =
        Cardinal(display->connection, static_cast<xcb_window_t>(window->winId()), windowDesktop);
    return current && desktop && *desktop != *current && *desktop != kEveryDesktop;
}

bool X11Desktops::ActivateForUser(QWindow* window) {
    // The server's time now, later than the user's request: no window manager reads it as stale.
    return RequestActivation(window, kFromUser, std::nullopt);
}

bool X11Desktops::ActivateForProgram(QWindow* window, std::uint32_t userTime) {
    return RequestActivation(window, kFromApplication, userTime);
}

std::uint32_t X11Desktops::ServerTime() {
    const std::optional<Display> display = QtDisplay(nullptr);
    return display ? Now(*display) : 0;
}

std::optional<bool> X11Desktops::SizedByWindowManager(const QWindow* window) {
    // A window with no native window yet has no state; winId() would make one.
    if (window == nullptr || window->handle() == nullptr) return std::nullopt;
    const std::optional<Display> display = QtDisplay(window);
    if (!display) return std::nullopt;
    // Asked at each move and resize of a window: the atoms once for Qt's connection.
    static xcb_connection_t* atomsOf = nullptr;
    static std::array<xcb_atom_t, 4> atoms{};
    if (atomsOf != display->connection) {
        atoms = Atoms<4>(display->connection, {"_NET_WM_STATE", "_NET_WM_STATE_MAXIMIZED_VERT",
                                               "_NET_WM_STATE_MAXIMIZED_HORZ", "_NET_WM_STATE_FULLSCREEN"});
        atomsOf = display->connection;
    }
    const auto [state, vertical, horizontal, fullScreen] = atoms;
    if (state == XCB_NONE) return std::nullopt;
    const std::optional<std::vector<xcb_atom_t>> set =
        AtomList(display->connection, static_cast<xcb_window_t>(window->winId()), state);
    if (!set) return std::nullopt;
    return std::any_of(set->cbegin(), set->cend(), [&](xcb_atom_t atom) {
        return atom != XCB_NONE && (atom == vertical || atom == horizontal || atom == fullScreen);
    });
}

}  // namespace qel::gui
