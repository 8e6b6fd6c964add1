import QtQuick 2.8
import QtTest 1.2

// The desktop's scale in a real window (a settings daemon runs, the program's own screen
// handling): the desktop's resolution set as desktops set it, and the windows measured as the X
// server and the window manager have them, in device pixels. ScaleChangeCase's rows and the
// files of one change each build on it.
PopupCase {
    function numbers(text, pattern) {
        var match = text.match(pattern);
        verify(match, "\"" + pattern + "\" in: " + text);
        return match.slice(1).map(Number);
    }
    function rectText(r) {
        return r ? r.width + "x" + r.height + "+" + r.x + "+" + r.y : "none";
    }
    function contains(outer, inner) {
        return inner.x >= outer.x && inner.y >= outer.y && inner.x + inner.width <= outer.x + outer.width
               && inner.y + inner.height <= outer.y + outer.height;
    }
    function workArea() {
        var n = numbers(desktop.run("xprop", ["-root", "_NET_WORKAREA"]), /=\s*(\d+), (\d+), (\d+), (\d+)/);
        return { x: n[0], y: n[1], width: n[2], height: n[3] };
    }
    // A window's client area as the X server has it, in device pixels.
    function clientRect(win) {
        var out = desktop.run("xwininfo", ["-id", desktop.windowId(win)]);
        return { x: numbers(out, /Absolute upper-left X:\s*(-?\d+)/)[0], y: numbers(out, /Absolute upper-left Y:\s*(-?\d+)/)[0],
                 width: numbers(out, /Width:\s*(\d+)/)[0], height: numbers(out, /Height:\s*(\d+)/)[0] };
    }
    // The window with the frame the window manager announces for it (none for the pop-up);
    // client is its clientRect where already read.
    function frameRect(win, client) {
        var c = client || clientRect(win);
        var e = desktop.run("xprop", ["-id", desktop.windowId(win), "_NET_FRAME_EXTENTS"]).match(/=\s*(\d+), (\d+), (\d+), (\d+)/);
        return e ? { x: c.x - Number(e[1]), y: c.y - Number(e[3]), width: c.width + Number(e[1]) + Number(e[2]),
                     height: c.height + Number(e[3]) + Number(e[4]) } : c;
    }
    // Waits until check() finds nothing wrong (returns ""), at most serviceWait by the clock: the
    // X clients it runs take time of their own, which tryVerify's bound does not count.
    function waitUntil(check, what) {
        var deadline = Date.now() + serviceWait;
        var fault = "";
        tryVerify(function () {
            fault = check();
            return fault === "" || Date.now() >= deadline;
        }, 1000 * serviceWait, what);
        verify(fault === "", what + ": " + fault);
    }

    // The desktop's font resolution, as a desktop sets it: the settings daemon told first, the
    // resources after.
    function setDesktopDpi(dpi) {
        setDaemonDpi(dpi);
        desktop.run("xprop", ["-root", "-f", "RESOURCE_MANAGER", "8s", "-set", "RESOURCE_MANAGER",
                              "Xft.dpi:\t" + dpi + "\n"]);
    }
    // The settings daemon's alone (in 1024ths, rounded as daemons write a fractional scale).
    function setDaemonDpi(dpi) {
        desktop.run("sh", ["-c", "printf 'Xft/DPI %d\\n' " + Math.round(dpi * 1024)
                                 + " >\"$VORN_XSETTINGS_CONFIG\" && kill -HUP \"$VORN_XSETTINGS_PID\""]);
    }
    // What keeps the main window from showing what it shows once settled, "" when nothing: its
    // items not yet the window's size (the window manager answers a resize after Qt has the size
    // it asked for), the status panel's pictures in their cross-fade (a level that changed as the
    // page came up fades for a second), or the X server not yet showing what Qt draws now (a
    // frame drawn before a change can stay on the screen a while).
    function unsettledMainWindow() {
        if (window.contentItem.width !== window.width || window.contentItem.height !== window.height)
            return "its items " + window.contentItem.width + "x" + window.contentItem.height + " in " + window.width + "x"
                   + window.height;
        var fading = ["bgPicture", "bgPictureWarn", "bgPictureCrit"].filter(function (name) {
            var opacity = findIn(window.contentItem, name).opacity;
            return opacity !== 0 && opacity !== 1;
        });
        if (fading.length > 0)
            return fading.join(", ") + " fading";
        var differing = desktop.differingPixels(desktop.shownPicture(window), desktop.picture(window), 0);
        return differing === 0 ? "" : differing + " pixels on the screen not as drawn";
    }
    // The sizes of the windows named, logical and as the X server has them.
    function sizesText(windows) {
        return Object.keys(windows).map(function (name) {
            var w = windows[name];
            var c = clientRect(w);
            return name + " " + w.width + "x" + w.height + " (" + c.width + "x" + c.height + " on the screen)";
        }).join(", ");
    }
}
