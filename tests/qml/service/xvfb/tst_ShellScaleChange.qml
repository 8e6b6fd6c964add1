// scenario: ok
// window manager: openbox
import QtQuick 2.8
import QtQuick.Window 2.2
import QtTest 1.2

// The desktop's scale changed under the network's confirmation, a pop-up up (ScaleChangeCase says
// what holds). Each row has a file of its own: on a loaded machine one takes about 100 s.
ScaleChangeCase {
    name: "ShellScaleChange"
    rows: [
        { tag: "96, 144, 96 under the network's confirmation", kind: "network off",
          steps: [{ dpi: 144, scale: 1.5 }, { dpi: 96, scale: 1 }] }
    ]

    // The scale changed while the window is maximized: the window manager keeps it on the work
    // area, and its minimum stays what it is restored with. Restored at the new scale, it comes
    // back at its size in logical pixels, its frame in the work area: it was left where the
    // window manager restored it, its right edge off the screen.
    function test_scaleChangeMaximized() {
        shellOnMainPage();
        var area = workArea();
        // At the right of the work area, where the same size at 1.5 reaches past its edge.
        var framed = frameRect(window);
        window.x += area.x + area.width - (framed.x + framed.width) - 20;
        waitUntil(function () {
            var now = frameRect(window);
            return now.x + now.width === area.x + area.width - 20 ? "" : "frame " + rectText(now);
        }, "the window at the right of the work area " + rectText(area));
        var minimum = [window.minimumWidth, window.minimumHeight];
        window.showMaximized();
        [{ dpi: 192, scale: 2 }, { dpi: 144, scale: 1.5 }].forEach(function (step) {
            setDesktopDpi(step.dpi);
            waitUntil(function () {
                var frame = frameRect(window);
                var ratio = desktop.devicePixelRatio(window);
                return Math.abs(ratio * localSettings.scale - step.scale) < 0.001 && window.visibility === Window.Maximized
                       && contains(area, frame) && frame.width >= area.width - 2 && frame.height >= area.height - 2
                       && Math.abs(window.width * ratio - clientRect(window).width) <= ratio
                       ? "" : "frame " + rectText(frame) + ", its items " + window.width + "x" + window.height + " at " + ratio;
            }, "the window maximized at " + step.dpi + " dpi");
        });
        window.showNormal();
        waitUntil(function () {
            var frame = frameRect(window);
            var ratio = desktop.devicePixelRatio(window);
            return window.visibility === Window.Windowed && contains(area, frame)
                   && Math.abs(window.width * ratio - clientRect(window).width) <= ratio
                   && window.width === minimum[0] && window.height === minimum[1]
                   ? "" : "frame " + rectText(frame) + ", its items " + window.width + "x" + window.height;
        }, "the window restored at 144 dpi in the work area " + rectText(area));
        setDesktopDpi(96);
        waitUntil(function () {
            var frame = frameRect(window);
            return Math.abs(desktop.devicePixelRatio(window) * localSettings.scale - 1) < 0.001 && contains(area, frame)
                   ? "" : "frame " + rectText(frame);
        }, "the window at 96 dpi in the work area " + rectText(area));
    }
}
