import QtQuick 2.8
import QtTest 1.2

// The shell started afresh under the desktop as it is, for tst_ShellScaleChangeDaemonAlone, which
// runs it as a program of its own: its main page as PopupCase leaves it, the window active, the
// pointer away from it. Once the window has settled (DesktopScaleCase.unsettledMainWindow; or
// that has not come within the wait's bound), it says on the root window what it drew at (_VORN_FRESH_START: the
// window's X id, Qt's ratio, the program's scale, the window's size in logical pixels and on the
// screen, and whether it settled), and waits, its window up, until the test has
// looked at it (_VORN_FRESH_SEEN).
DesktopScaleCase {
    name: "ShellScaleFreshStart"

    function test_freshStart() {
        shellOnMainPage();
        desktop.xdotool(["mousemove", "0", "0"]);
        var settled = false;
        for (var deadline = Date.now() + serviceWait; !settled && Date.now() < deadline;) {
            settled = unsettledMainWindow() === "";
            if (!settled)
                wait(50);
        }
        var c = clientRect(window);
        desktop.run("xprop", ["-root", "-f", "_VORN_FRESH_START", "8s", "-set", "_VORN_FRESH_START",
                              [desktop.windowId(window), desktop.devicePixelRatio(window), localSettings.scale,
                               window.width, window.height, c.width, c.height, settled].join(" ")]);
        tryVerify(function () { return /= "/.test(desktop.run("xprop", ["-root", "_VORN_FRESH_SEEN"])); },
                  4 * serviceWait, "the test has looked at the window");
    }
}
