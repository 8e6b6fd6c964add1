#pragma once

#include <QList>
#include <QSize>
#include <QVector>
#include <QWindow>
#include <array>
#include <cstdint>
#include <optional>

namespace qel::gui {

// The desktops (workspaces) of an X11 window manager, as its EWMH hints name them, asked over
// Qt's own connection to the display. A window manager unmaps the windows of every desktop but
// the one the user is on, and Qt activates a window only once it is mapped again: a window left
// on another desktop never came back, and a request from the program to activate one there is
// refused (the window only asks for attention). GUI thread only; on another platform than xcb,
// or with no window manager that supports it, each call does nothing and says so.
class X11Desktops {
public:
    // What a panel reserves along the edges of the X screen (_NET_WM_STRUT_PARTIAL's values:
    // left, right, top, bottom, then the first and last row of the left and the right strip and
    // the first and last column of the top and the bottom one), counted from the edges of the
    // whole X screen, whichever monitor the panel lies on.
    using Strut = std::array<std::uint32_t, 12>;
    struct Struts {
        QSize root;  // the X screen's size
        QVector<Strut> struts;
    };

    // Asks the window manager to move each shown window of windows that lies on another desktop
    // than the user's to the user's; whether it asked for any. Windows on every desktop stay.
    static bool MoveToCurrentDesktop(const QList<QWindow*>& windows);

    // Whether window is shown on another desktop than the one the user is on; false where that
    // cannot be told.
    static bool OnOtherDesktop(QWindow* window);

    // Asks the window manager to bring window up, raised and with the keys, as a request of the
    // user (as a task bar asks), so that no focus-stealing rule keeps it back: the program asks
    // only where the user asked for the window. Whether it could ask.
    static bool ActivateForUser(QWindow* window);

    // Asks the same as a request of the program itself, made at userTime, the server's time of
    // the user's last input to the program: a window manager that keeps applications from
    // stealing the focus refuses it where the user has worked in another window since (and has
    // the window ask for attention). Whether it could ask.
    static bool ActivateForProgram(QWindow* window, std::uint32_t userTime);

    // The X server's time now; 0 where there is none.
    static std::uint32_t ServerTime();

    // The struts of the windows shown now, the window manager's (_NET_CLIENT_LIST) and the
    // root's own children, each one's _NET_WM_STRUT_PARTIAL or else its _NET_WM_STRUT (a whole
    // edge): the panels of the desktop the user is on. Has Qt's connection told of a change to
    // their struts from then on. std::nullopt where no window manager keeps windows clear of
    // panels (none publishes a work area), or off X.
    static std::optional<Struts> ShownStruts();

    // Whether event, one Qt's connection received (an xcb_generic_event_t), may change what
    // ShownStruts() finds: the window manager's work area, its windows or the user's desktop
    // changed, or a window's struts.
    static bool ChangesStruts(const void* event);

    // Whether the window manager has window maximized (either way) or full screen, as the state it
    // set on the window says now: some window managers give a window its new size and frame before
    // that state, and Qt learns the state after the size. std::nullopt where it cannot be told.
    static std::optional<bool> SizedByWindowManager(const QWindow* window);
};

}  // namespace qel::gui
