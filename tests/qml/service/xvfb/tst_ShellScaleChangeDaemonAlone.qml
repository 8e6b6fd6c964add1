// scenario: ok
// window manager: openbox
import QtQuick 2.8
import QtTest 1.2

// A settings daemon publishes the desktop's resolution (Xft/DPI) and the resources hold none, as
// on a desktop whose settings daemon alone carries it: a change while the program runs is drawn
// as a fresh start of the program under the same desktop draws, the scale, the window's size and
// every pixel of it alike, each window once settled (DesktopScaleCase.unsettledMainWindow).
// Before, 144 after 96 drew at 1.5 while a fresh start under the daemon's 144 drew at 2, its
// window fitted to the screen: the window doubled at the next login.
DesktopScaleCase {
    name: "ShellScaleChangeDaemonAlone"

    // The fresh start's word on the root window, as ScaleFreshStart gives it; null until there.
    function freshStartSaid() {
        var out = desktop.run("xprop", ["-root", "_VORN_FRESH_START"]).match(/= "(.*)"/);
        if (!out)
            return null;
        var words = out[1].split(" ");
        return { id: words[0], ratio: Number(words[1]), scale: Number(words[2]), width: Number(words[3]),
                 height: Number(words[4]), client: { width: Number(words[5]), height: Number(words[6]) },
                 settled: words[7] === "true" };
    }
    // What a window was drawn at, for a message.
    function drawnText(ratio, scale, width, height, client) {
        return "at " + scale + " on Qt's " + ratio + ", the window " + width + "x" + height + " (" + client.width + "x"
               + client.height + " on the screen)";
    }

    function test_changeAsAFreshStart_data() {
        return [
            { tag: "96, 144", steps: [144], scale: 1.5 },
            { tag: "96, 144, 96", steps: [144, 96], scale: 1 },
            { tag: "96, 160 % as a daemon writes it", steps: [153.6], scale: 153 / 96 }
        ];
    }
    function test_changeAsAFreshStart(data) {
        // The last row's fresh start took the activation.
        if (window)
            window.openWindowForUser();
        shellOnMainPage();
        // Where each row starts, whatever the last one left.
        setDaemonDpi(96);
        tryVerify(function () { return Math.abs(desktop.devicePixelRatio(window) * localSettings.scale - 1) < 0.001; },
                  serviceWait, "drawn at 96 dpi");
        data.steps.forEach(function (dpi) { setDaemonDpi(dpi); });
        waitUntil(function () {
            var ratio = desktop.devicePixelRatio(window);
            var c = clientRect(window);
            return Math.abs(ratio * localSettings.scale - data.scale) < 0.001
                   && c.width === Math.round(window.width * ratio) && c.height === Math.round(window.height * ratio)
                   ? "" : "drawn at " + localSettings.scale + " on Qt's " + ratio + ", " + sizesText({ window: window });
        }, "drawn at " + data.scale + " after " + data.steps.join(", "));
        // As the fresh start will be seen: the pointer away, the window settled.
        desktop.xdotool(["mousemove", "0", "0"]);
        waitUntil(unsettledMainWindow, "the window settled at " + data.scale);
        var changed = drawnText(desktop.devicePixelRatio(window), localSettings.scale, window.width, window.height,
                                clientRect(window));
        var picture = desktop.shownPicture(window);

        // The program started afresh beside this one, its settings its own (no window size kept).
        desktop.run("xprop", ["-root", "-remove", "_VORN_FRESH_START"]);
        desktop.run("xprop", ["-root", "-remove", "_VORN_FRESH_SEEN"]);
        var fresh = null;
        var file = Qt.resolvedUrl("ScaleFreshStart.qml").toString().replace(/^file:\/\//, "");
        var pid = desktop.start("env", ["XDG_CONFIG_HOME=" + desktop.environment("XDG_RUNTIME_DIR") + "/fresh-start",
                                        desktop.testProgram, "-input", file]);
        try {
            tryVerify(function () { return (fresh = freshStartSaid()) !== null; }, 4 * serviceWait,
                      "the fresh start's window shown");
            compare(changed, drawnText(fresh.ratio, fresh.scale, fresh.width, fresh.height, fresh.client),
                    "the change drawn as a fresh start draws");
            verify(fresh.settled, "the fresh start's window settled");
            // Every pixel alike within a colour level: a window that has drawn the status panel's
            // blurred picture at another scale can draw it a level off here and there (seen on a
            // loaded machine, in that picture only).
            var started = desktop.shownPictureOf(fresh.id);
            compare(desktop.differingPixels(picture, started, 1), 0,
                    "pixels that differ from a fresh start's, within " + JSON.stringify(desktop.differingRect(picture, started)));
        } finally {
            // It ends by itself once told; ended here where it does not.
            desktop.run("xprop", ["-root", "-f", "_VORN_FRESH_SEEN", "8s", "-set", "_VORN_FRESH_SEEN", "1"]);
            try {
                tryVerify(function () { return desktop.ended(pid); }, serviceWait, "the fresh start ended");
            } finally {
                desktop.stop(pid);
            }
        }
    }
}
