/*
 * Asks an X11 window manager about desktops, panels and window states, and sends it requests, all
 * over the connection Qt already holds. Calls get the display through QtDisplay(), look up atoms,
 * then read properties of the root or of a window; where a step fails they answer false, 0 or
 * nothing. Requests go out as client messages to the root and no answer is awaited, so true means
 * asked, not done. ShownStruts() also subscribes to property changes, and ChangesStruts() picks
 * those events out by the same atoms. Atoms kept in function statics have no lock, which ties the
 * code to one thread.
 */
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

// The value _NET_WM_DESKTOP has for a window shown on all desktops. It differs from any current
// desktop's number, so it has to be tested for apart, or such a window would count as being
// elsewhere.
constexpr std::uint32_t kEveryDesktop = 0xFFFFFFFF;
// The source indications of a request from an application, and from a task bar or pager, that
// is, from the user.
constexpr std::uint32_t kFromApplication = 1;
constexpr std::uint32_t kFromUser = 2;

// xcb allocates replies with malloc and leaves freeing them to the caller. The deleter is a plain
// function pointer, so each construction has to pass &std::free; a null reply is fine, as
// unique_ptr calls no deleter for it.
template <typename Reply>
using ReplyPtr = std::unique_ptr<Reply, decltype(&std::free)>;

// Qt's connection to the display and the root window of window's screen; none off X11.
struct Display {
    // Owned by Qt: it is borrowed for the call and must not be disconnected here.
    xcb_connection_t* connection = nullptr;
    xcb_window_t root = XCB_NONE;
    QScreen* screen = nullptr;
};

// A null window, or one without a screen, falls back on the primary screen; ServerTime(),
// ShownStruts() and ChangesStruts() rely on that by passing nullptr. A value returned from here
// has a connection, a root and a screen, so callers use them unchecked.
std::optional<Display> QtDisplay(const QWindow* window) {
    if (QGuiApplication::platformName() != QLatin1String("xcb")) return std::nullopt;
    QPlatformNativeInterface* native = QGuiApplication::platformNativeInterface();
    QScreen* screen =
        window != nullptr && window->screen() != nullptr ? window->screen() : QGuiApplication::primaryScreen();
    if (native == nullptr || screen == nullptr) return std::nullopt;
    Display display;
    display.connection = static_cast<xcb_connection_t*>(native->nativeResourceForIntegration("connection"));
    // The window id comes back in the pointer's own bits, so it is converted through quintptr and
    // never dereferenced.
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
    // All requests are sent before the first reply is waited for, so N names cost about one round
    // trip instead of N.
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
    // Reads one 32-bit unit. If the property has another type, the server answers with an empty
    // value, which the length test below turns into "not set".
    const ReplyPtr<xcb_get_property_reply_t> reply(
        xcb_get_property_reply(connection, xcb_get_property(connection, 0, window, property, XCB_ATOM_CARDINAL, 0, 1),
                               nullptr),
        &std::free);
    if (!reply || reply->format != 32 || xcb_get_property_value_length(reply.get()) < 4) return std::nullopt;
    // The value lies inside the reply, so it is copied out before the reply is freed on return.
    return *static_cast<const std::uint32_t*>(xcb_get_property_value(reply.get()));
}

// The 32-bit values (atoms, windows) a list property of window of type holds, at most longs of
// them (none where it is not set); std::nullopt where the server gave no answer.
std::optional<std::vector<std::uint32_t>> ListProperty(xcb_connection_t* connection, xcb_window_t window,
                                                       xcb_atom_t property, xcb_atom_t type, std::uint32_t longs) {
    // The limit longs counts 32-bit units; a longer property is cut there without notice.
    const ReplyPtr<xcb_get_property_reply_t> reply(
        xcb_get_property_reply(connection, xcb_get_property(connection, 0, window, property, type, 0, longs), nullptr),
        &std::free);
    if (!reply) return std::nullopt;
    // An unset property has format 0 and gives an empty list, which callers can tell from
    // std::nullopt, the missing reply.
    if (reply->format != 32) return std::vector<std::uint32_t>{};
    const auto* values = static_cast<const std::uint32_t*>(xcb_get_property_value(reply.get()));
    // The length is in bytes: 12 bytes make 3 values.
    return std::vector<std::uint32_t>(values, values + xcb_get_property_value_length(reply.get()) / 4);
}

std::optional<std::vector<xcb_atom_t>> AtomList(xcb_connection_t* connection, xcb_window_t window,
                                                xcb_atom_t property) {
    return ListProperty(connection, window, property, XCB_ATOM_ATOM, 4096);
}

// Whether the window manager names request among the hints it supports (_NET_SUPPORTED).
bool Supported(xcb_connection_t* connection, xcb_window_t root, xcb_atom_t supported, xcb_atom_t request) {
    // Read anew for each request, so a window manager started or replaced meanwhile is judged by
    // its own list. No answer counts as not supported.
    const std::optional<std::vector<xcb_atom_t>> atoms = AtomList(connection, root, supported);
    return atoms && std::find(atoms->cbegin(), atoms->cend(), request) != atoms->cend();
}

// A client message about window to the window manager, as the EWMH has clients send them.
void SendToWindowManager(const Display& display, xcb_window_t window, xcb_atom_t type,
                         const std::array<std::uint32_t, 5>& data) {
    xcb_client_message_event_t event{};
    event.response_type = XCB_CLIENT_MESSAGE;
    event.format = 32;
    // The window the message is about, not where it goes: the event is sent to the root, where the
    // window manager listens with the substructure masks given below.
    event.window = window;
    event.type = type;
    std::copy(data.cbegin(), data.cend(), event.data.data32);
    // This only queues the event in xcb's buffer; the caller has to flush, which lets
    // MoveToCurrentDesktop() send several at once.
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

// The atoms the struts of the shown panels are read and followed by, once for Qt's connection.
struct StrutAtoms {
    xcb_atom_t workArea = XCB_NONE;
    xcb_atom_t clientList = XCB_NONE;
    xcb_atom_t currentDesktop = XCB_NONE;
    xcb_atom_t strut = XCB_NONE;
    xcb_atom_t strutPartial = XCB_NONE;
};
// Atoms hold for one server connection, so they are fetched again only when the connection pointer
// differs from the one they were read for. The names below must stay in the order of the bindings
// they fill.
const StrutAtoms& AtomsOfStruts(xcb_connection_t* connection) {
    static xcb_connection_t* atomsOf = nullptr;
    static StrutAtoms atoms;
    if (atomsOf != connection) {
        const auto [workArea, clientList, currentDesktop, strut, strutPartial] = Atoms<5>(
            connection,
            {"_NET_WORKAREA", "_NET_CLIENT_LIST", "_NET_CURRENT_DESKTOP", "_NET_WM_STRUT", "_NET_WM_STRUT_PARTIAL"});
        atoms = {workArea, clientList, currentDesktop, strut, strutPartial};
        atomsOf = connection;
    }
    return atoms;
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
    // The message also names the program's own active window; 0 says that none of its windows has
    // the focus.
    const QWindow* focus = QGuiApplication::focusWindow();
    const std::uint32_t active = focus != nullptr ? static_cast<std::uint32_t>(focus->winId()) : 0;
    // The order of the data is fixed by the EWMH: source, time, active window, then two unused
    // zeros. Now() is asked only where the caller gave no time.
    SendToWindowManager(*display, static_cast<xcb_window_t>(window->winId()), activeWindow,
                        {source, time ? *time : Now(*display), active, 0, 0});
    // Without the flush the request could wait in the buffer until something else is written to
    // the connection.
    xcb_flush(display->connection);
    return true;
}

}  // namespace

bool X11Desktops::MoveToCurrentDesktop(const QList<QWindow*>& windows) {
    if (windows.isEmpty()) return false;
    // The first window's root serves for the whole list, both to read the current desktop and to
    // send the messages.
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
        // With the user on desktop 1 and windows on 0, 1 and 0xFFFFFFFF, only the first is asked
        // to move, with the data {1, 2, 0, 0, 0}: the target desktop, then kFromUser. A window
        // whose desktop cannot be read is left alone.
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
    // Unlike in MoveToCurrentDesktop(), both desktops are read before either is tested; if one is
    // missing the answer is false, the same as for a window on the user's desktop.
    const std::optional<std::uint32_t> desktop =
        Cardinal(display->connection, static_cast<xcb_window_t>(window->winId()), windowDesktop);
    return current && desktop && *desktop != *current && *desktop != kEveryDesktop;
}

bool X11Desktops::ActivateForUser(QWindow* window) {
    // The server's time now, later than the user's request: no window manager reads it as stale.
    return RequestActivation(window, kFromUser, std::nullopt);
}

bool X11Desktops::ActivateForProgram(QWindow* window, std::uint32_t userTime) {
    // The time is passed on as it is: a userTime of 0 counts as given and is sent as 0, not
    // replaced by Now().
    return RequestActivation(window, kFromApplication, userTime);
}

std::uint32_t X11Desktops::ServerTime() {
    const std::optional<Display> display = QtDisplay(nullptr);
    return display ? Now(*display) : 0;
}

std::optional<X11Desktops::Struts> X11Desktops::ShownStruts() {
    const std::optional<Display> display = QtDisplay(nullptr);
    if (!display) return std::nullopt;
    xcb_connection_t* connection = display->connection;
    const StrutAtoms& atoms = AtomsOfStruts(connection);
    // The client list and the current desktop are not required here: without the list, the root's
    // children are still searched.
    if (atoms.workArea == XCB_NONE || atoms.strut == XCB_NONE || atoms.strutPartial == XCB_NONE) return std::nullopt;
    // Each round of questions asked at once: the root's, then what each of its windows holds.
    const xcb_get_property_cookie_t workAreaCookie =
        xcb_get_property(connection, 0, display->root, atoms.workArea, XCB_ATOM_CARDINAL, 0, 4);
    const xcb_get_geometry_cookie_t rootCookie = xcb_get_geometry(connection, display->root);
    const xcb_query_tree_cookie_t treeCookie = xcb_query_tree(connection, display->root);
    const ReplyPtr<xcb_get_property_reply_t> workArea(xcb_get_property_reply(connection, workAreaCookie, nullptr),
                                                      &std::free);
    const ReplyPtr<xcb_get_geometry_reply_t> root(xcb_get_geometry_reply(connection, rootCookie, nullptr), &std::free);
    const ReplyPtr<xcb_query_tree_reply_t> tree(xcb_query_tree_reply(connection, treeCookie, nullptr), &std::free);
    // Four 32-bit values make the 16 bytes. Their content is not used; that the work area is set
    // at all shows that a window manager keeps windows clear of panels.
    if (!workArea || workArea->format != 32 || xcb_get_property_value_length(workArea.get()) < 16 || !root)
        return std::nullopt;
    // A missing list is not a failure, it only leaves the root's children to look at.
    std::vector<xcb_window_t> windows =
        ListProperty(connection, display->root, atoms.clientList, XCB_ATOM_WINDOW, 16384)
            .value_or(std::vector<xcb_window_t>{});
    // Panels a window manager does not reparent lie straight under the root, listed or not.
    if (tree) {
        // The array lies inside the tree reply and lasts only as long as tree does.
        const xcb_window_t* children = xcb_query_tree_children(tree.get());
        for (int i = 0; i < xcb_query_tree_children_length(tree.get()); ++i)
            if (std::find(windows.cbegin(), windows.cend(), children[i]) == windows.cend())
                windows.push_back(children[i]);
    }

    // The pending questions about one window. asked[i] belongs to windows[i], so neither vector
    // may be reordered or filtered between sending and reading.
    struct Asked {
        xcb_get_property_cookie_t partial;
        xcb_get_property_cookie_t whole;
        xcb_get_window_attributes_cookie_t attributes;
    };
    std::vector<Asked> asked;
    asked.reserve(windows.size());
    for (const xcb_window_t window : windows)
        asked.push_back({xcb_get_property(connection, 0, window, atoms.strutPartial, XCB_ATOM_CARDINAL, 0, 12),
                         xcb_get_property(connection, 0, window, atoms.strut, XCB_ATOM_CARDINAL, 0, 4),
                         xcb_get_window_attributes(connection, window)});
    Struts found;
    found.root = QSize(root->width, root->height);
    for (std::size_t i = 0; i < windows.size(); ++i) {
        // All three replies are fetched before any continue below; a reply skipped here would stay
        // queued in the connection.
        const ReplyPtr<xcb_get_property_reply_t> partial(xcb_get_property_reply(connection, asked[i].partial, nullptr),
                                                         &std::free);
        const ReplyPtr<xcb_get_property_reply_t> whole(xcb_get_property_reply(connection, asked[i].whole, nullptr),
                                                       &std::free);
        const ReplyPtr<xcb_get_window_attributes_reply_t> attributes(
            xcb_get_window_attributes_reply(connection, asked[i].attributes, nullptr), &std::free);
        // Twelve values of 4 bytes make 48, and the four of the older property make 16. A shorter
        // property is treated as not set, which keeps the copies below inside the reply.
        const bool hasPartial = partial && partial->format == 32 && xcb_get_property_value_length(partial.get()) >= 48;
        const bool hasWhole = whole && whole->format == 32 && xcb_get_property_value_length(whole.get()) >= 16;
        // Attributes are missing for a window destroyed since it was listed; that one is passed
        // over and the rest still count.
        if (!attributes || !(hasPartial || hasWhole)) continue;
        // A panel's struts may change while it shows: Qt's connection hears of it, with what it
        // asked of that window before.
        if ((attributes->your_event_mask & XCB_EVENT_MASK_PROPERTY_CHANGE) == 0) {
            // Setting the mask replaces all that this connection selected on the window, so the
            // new bit is added to the old ones; otherwise Qt would stop getting its other events.
            // This comes before the test for being shown, so hidden panels are followed too.
            const std::uint32_t mask = attributes->your_event_mask | XCB_EVENT_MASK_PROPERTY_CHANGE;
            xcb_change_window_attributes(connection, windows[i], XCB_CW_EVENT_MASK, &mask);
        }
        // A panel hidden, or on another desktop (the window manager unmaps those), reserves nothing.
        if (attributes->map_state != XCB_MAP_STATE_VIEWABLE) continue;
        // Starts as zeros, which the whole-edge case needs: the first row or column of each strip,
        // at 4, 6, 8 and 10, is left at 0.
        Strut strut{};
        if (hasPartial) {
            const auto* values = static_cast<const std::uint32_t*>(xcb_get_property_value(partial.get()));
            std::copy(values, values + strut.size(), strut.begin());
        } else {
            // A whole edge each.
            const auto* values = static_cast<const std::uint32_t*>(xcb_get_property_value(whole.get()));
            std::copy(values, values + 4, strut.begin());
            // On a root of 1920 by 1080, a _NET_WM_STRUT of {0, 0, 30, 0} becomes {0, 0, 30, 0, 0,
            // 1079, 0, 1079, 0, 1919, 0, 1919}. The lower bound of 0 keeps an empty size from
            // wrapping round to a huge unsigned value.
            const auto lastRow = static_cast<std::uint32_t>(std::max(0, found.root.height() - 1));
            const auto lastColumn = static_cast<std::uint32_t>(std::max(0, found.root.width() - 1));
            strut[5] = lastRow;
            strut[7] = lastRow;
            strut[9] = lastColumn;
            strut[11] = lastColumn;
        }
        // Values of zero are kept as well, so an entry may reserve nothing.
        found.struts.append(strut);
    }
    // The mask changes have no reply that would push them out, so they are flushed here.
    xcb_flush(connection);
    return found;
}

// event must not be null. The type is tested first, so other events are turned away before the
// display is looked up.
bool X11Desktops::ChangesStruts(const void* event) {
    const auto* generic = static_cast<const xcb_generic_event_t*>(event);
    // The top bit marks an event sent by another client with SendEvent; it is masked off, so 0x9C
    // counts as 0x1C, a property change.
    if ((generic->response_type & ~0x80) != XCB_PROPERTY_NOTIFY) return false;
    const std::optional<Display> display = QtDisplay(nullptr);
    if (!display) return false;
    const StrutAtoms& atoms = AtomsOfStruts(display->connection);
    const xcb_atom_t atom = reinterpret_cast<const xcb_property_notify_event_t*>(generic)->atom;
    // The window is not looked at, so a match on any window counts: the answer is "may have
    // changed". Atoms that could not be made are XCB_NONE, and the first test keeps those from
    // matching.
    return atom != XCB_NONE && (atom == atoms.workArea || atom == atoms.clientList || atom == atoms.currentDesktop ||
                                atom == atoms.strut || atom == atoms.strutPartial);
}

std::optional<bool> X11Desktops::SizedByWindowManager(const QWindow* window) {
    // A window with no native window yet has no state; winId() would make one.
    if (window == nullptr || window->handle() == nullptr) return std::nullopt;
    const std::optional<Display> display = QtDisplay(window);
    if (!display) return std::nullopt;
    // Asked at each move and resize of a window: the atoms once for Qt's connection.
    static xcb_connection_t* atomsOf = nullptr;
    // The order is that of the bindings below: the state property first, then the three states
    // looked for in it.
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
    // Only a missing reply is "cannot be told"; a window with no state set gives an empty list,
    // and so false.
    if (!set) return std::nullopt;
    // One match is enough, so a window maximized only vertically already gives true.
    return std::any_of(set->cbegin(), set->cend(), [&](xcb_atom_t atom) {
        return atom != XCB_NONE && (atom == vertical || atom == horizontal || atom == fullScreen);
    });
}

}  // namespace qel::gui
