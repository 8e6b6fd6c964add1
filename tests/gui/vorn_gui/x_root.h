#pragma once

// The display an X test's runner made, reached over a connection of the test's own: its root
// window and the resource database desktops write there, as xrdb does.

#include <xcb/xcb.h>

#include <QByteArray>
#include <cstdint>
#include <cstdlib>
#include <memory>

namespace vorn::test {

using XConnection = std::unique_ptr<xcb_connection_t, decltype(&xcb_disconnect)>;

// The connection (null where it failed) and the root of the display's default screen.
inline XConnection ConnectToDisplay(xcb_window_t* root) {
    int screenNumber = 0;
    XConnection connection(xcb_connect(nullptr, &screenNumber), &xcb_disconnect);
    if (xcb_connection_has_error(connection.get())) return XConnection(nullptr, &xcb_disconnect);
    xcb_screen_iterator_t screen = xcb_setup_roots_iterator(xcb_get_setup(connection.get()));
    for (int i = 0; i < screenNumber; ++i) xcb_screen_next(&screen);
    *root = screen.data->root;
    return connection;
}

// Returns once the server has done every request sent before on connection.
inline void WaitForServer(xcb_connection_t* connection) {
    std::free(xcb_get_input_focus_reply(connection, xcb_get_input_focus(connection), nullptr));
}

// The resource database on root; empty where there is none.
inline QByteArray RootResources(xcb_connection_t* connection, xcb_window_t root) {
    const std::unique_ptr<xcb_get_property_reply_t, decltype(&std::free)> reply(
        xcb_get_property_reply(
            connection, xcb_get_property(connection, 0, root, XCB_ATOM_RESOURCE_MANAGER, XCB_ATOM_STRING, 0, 1 << 18),
            nullptr),
        &std::free);
    if (!reply || reply->format != 8) return QByteArray();
    return QByteArray(static_cast<const char*>(xcb_get_property_value(reply.get())),
                      xcb_get_property_value_length(reply.get()));
}

// Writes resources on root (deletes the database where empty); the server has it before anyone
// else asks.
inline void SetRootResources(xcb_connection_t* connection, xcb_window_t root, const QByteArray& resources) {
    if (resources.isEmpty()) {
        xcb_delete_property(connection, root, XCB_ATOM_RESOURCE_MANAGER);
    } else {
        xcb_change_property(connection, XCB_PROP_MODE_REPLACE, root, XCB_ATOM_RESOURCE_MANAGER, XCB_ATOM_STRING, 8,
                            static_cast<uint32_t>(resources.size()), resources.constData());
    }
    WaitForServer(connection);
}

}  // namespace vorn::test
