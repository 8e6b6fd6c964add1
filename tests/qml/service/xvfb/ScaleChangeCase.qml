import QtQuick 2.8
import QtQuick.Window 2.2
import QtTest 1.2

// The desktop's scale changed while the shell is up, with a confirmation open and a pop-up shown,
// on a real desktop (1920 x 1080 at 96 dpi, the program's own screen handling, a settings daemon):
// the desktop sets its font resolution as desktops do, in the resources' Xft.dpi and the daemon's
// Xft/DPI at once. After each change the window, the confirmation and the pop-up are drawn as a
// start at the new scale draws them: Qt's and the program's scale together the desktop's, the
// font sizes a start's, each window its size in logical pixels times the new scale on the screen,
// its frame in the work area, the confirmation centred over the window, the pop-up whole on the
// screen, the pages not scrolled or cut, and nothing left undrawn in the window's right and
// bottom strips; back where it started, each window exactly the size it had there. Before, 144
// after 96 drew at 2, the window fitted to the screen with its bottom cut, and 96 after 144 left
// the content in the window's top left, the rest white; under metacity the window came back from
// 144 two pixels larger each way, 1002x582.
DesktopScaleCase {
    // The rows of test_scaleChange_data this file runs: a confirmation's kind (as
    // openConfirmations takes it) and the desktop's resolutions, each with the scale a start at it
    // draws at (Qt's and the program's together). Each row ends at 96, where the file starts.
    property var rows: []

    // What is wrong with the shell as drawn at scale (Qt's and the program's together), with
    // dialog open and the pop-up up; "" when nothing.
    function drawnFault(scale, dialog) {
        var ratio = desktop.devicePixelRatio(window);
        var own = localSettings.scale;
        if (Math.abs(own * ratio - scale) > 0.001)
            return "drawn at " + own + " on Qt's " + ratio;
        var sizes = [localSettings.mainWindowMinimumWidth, localSettings.mainWindowMinimumHeight,
                     localSettings.pixelSizeSmall, localSettings.pixelSizeMedium, localSettings.pixelSizeLarge];
        var started = [1000, 580, 13, 14, 16].map(function (v) { return Math.round(v * own); });
        if (JSON.stringify(sizes) !== JSON.stringify(started))
            return "sizes " + sizes + ", a start's " + started;
        if (desktop.devicePixelRatio(dialog) !== ratio || desktop.devicePixelRatio(popup) !== ratio)
            return "the confirmation at " + desktop.devicePixelRatio(dialog) + ", the pop-up at "
                   + desktop.devicePixelRatio(popup);
        var area = workArea();
        // Device pixels a size may be off: Qt's rounding, and a window manager that keeps it to
        // the size steps Qt asks for (the ratio rounded), as at a start.
        var slack = Math.ceil(ratio) + Math.round(ratio);
        // Each window its size in logical pixels times the ratio on the screen, its frame in the
        // work area.
        var shown = {};
        var framed = {};
        var windows = { window: window, confirmation: dialog, "pop-up": popup };
        for (var name in windows) {
            var w = windows[name];
            if (!w.visible)
                return name + " hidden";
            var client = clientRect(w);
            if (Math.abs(client.width - w.width * ratio) > slack || Math.abs(client.height - w.height * ratio) > slack)
                return name + " " + rectText(client) + " on the screen for " + w.width + "x" + w.height + " at " + ratio;
            var frame = frameRect(w, client);
            if (!contains(area, frame))
                return name + "'s frame " + rectText(frame) + " beyond the work area " + rectText(area);
            shown[name] = client;
            framed[name] = frame;
        }
        // The window as large as a start's: the design size, which fits here.
        if (Math.abs(shown.window.width - Math.round(localSettings.mainWindowMinimumWidth * ratio)) > slack
            || Math.abs(shown.window.height - Math.round(localSettings.mainWindowMinimumHeight * ratio)) > slack)
            return "the window " + rectText(shown.window) + ", a start's " + localSettings.mainWindowMinimumWidth + "x"
                   + localSettings.mainWindowMinimumHeight + " at " + ratio;
        if (window.contentItem.width !== window.width || window.contentItem.height !== window.height)
            return "the window's items " + window.contentItem.width + "x" + window.contentItem.height + " in "
                   + window.width + "x" + window.height;
        if (findIn(window.contentItem, "pageArea").interactive)
            return "the pages scroll: cut by the window";
        var middle = function (r) { return { x: r.x + r.width / 2, y: r.y + r.height / 2 }; };
        var offCentre = Math.max(Math.abs(middle(shown.confirmation).x - middle(shown.window).x),
                                 Math.abs(middle(shown.confirmation).y - middle(shown.window).y));
        if (offCentre > 4 * slack)
            return "the confirmation " + rectText(shown.confirmation) + " off the window's middle " + rectText(shown.window);
        // Nothing left undrawn in the window's right and bottom strips where no other window lies
        // over them: no pixel in the X server's plain white or black, which no page draws at its
        // edges. At a fractional ratio the last two device pixels are Qt's blend at a start too.
        var edge = ratio === Math.round(ratio) ? 0 : 2;
        var c = shown.window;
        var strips = [Qt.rect(c.x + c.width - edge - 8, c.y, 8, c.height - edge),
                      Qt.rect(c.x, c.y + c.height - edge - 8, c.width - edge, 8)];
        var over = [framed.confirmation, shown["pop-up"]].map(function (r) { return Qt.rect(r.x, r.y, r.width, r.height); });
        var picture = desktop.screenPicture();
        for (var s = 0; s < strips.length; ++s) {
            var plain = desktop.pixelsOfColourOutside(picture, strips[s], "white", 0, over)
                        + desktop.pixelsOfColourOutside(picture, strips[s], "black", 0, over);
            if (plain > 0)
                return plain + " pixels of the window's " + (s === 0 ? "right" : "bottom") + " strip left undrawn";
        }
        return "";
    }

    function test_scaleChange_data() {
        return rows;
    }
    // Each change with the confirmation open and the pop-up up; or, for a row marked closed,
    // with every window closed (the window to the tray, the confirmation answered, the pop-up
    // dismissed), each opened again after the change.
    function test_scaleChange(data) {
        shellOnMainPage();
        var dialog = openConfirmation(data.kind);
        waitUntil(function () { return drawnFault(1, dialog); }, "drawn at 96 dpi");
        var started = sizesText({ window: window, confirmation: dialog });
        data.steps.forEach(function (step) {
            if (data.closed)
                closeAll(dialog);
            setDesktopDpi(step.dpi);
            if (data.closed) {
                tryVerify(function () { return Math.abs(desktop.devicePixelRatio(window) * localSettings.scale - step.scale) < 0.001; },
                          serviceWait, "the scale of " + step.dpi + " dpi taken");
                window.openWindowForUser();
                waitForPage(["MainWindow"]);
                tryVerify(function () { return activeWindow() === desktop.windowId(window); }, serviceWait,
                          "the window open and active");
                waitForRendering(window.contentItem);
                dialog = openConfirmation(data.kind);
            }
            waitUntil(function () { return drawnFault(step.scale, dialog); },
                      "drawn at " + step.dpi + " dpi as a start at it, at " + step.scale);
        });
        // Back where it started: what a scale added is gone with it.
        if (!data.closed) {
            waitUntil(function () {
                var now = sizesText({ window: window, confirmation: dialog });
                return now === started ? "" : now;
            }, "back at 96 dpi, the sizes at its start: " + started);
        }
        // The confirmation still takes the real mouse where it shows: Cancel.
        clickOnScreen(dialog, find(dialog.footer, "no"));
        tryCompare(dialog, "visible", false, serviceWait);
        closePopup();
        goBack(["MainWindow"]);
    }
    // The scale changed while the window is maximized: the window manager keeps it on the work
    // area, and its minimum stays what it is restored with. Restored at the new scale, it comes
    // back at its size in logical pixels, its frame in the work area: it was left where the
    // window manager restored it, its right edge off the screen. Back at 96, it has the size it
    // had there.
    function scaleChangeMaximized() {
        shellAt96();
        var area = workArea();
        // At the right of the work area, where the same size at 1.5 reaches past its edge.
        var framed = frameRect(window);
        window.x += area.x + area.width - (framed.x + framed.width) - 20;
        waitUntil(function () {
            var now = frameRect(window);
            return now.x + now.width === area.x + area.width - 20 ? "" : "frame " + rectText(now);
        }, "the window at the right of the work area " + rectText(area));
        var minimum = [window.minimumWidth, window.minimumHeight];
        var started = sizesText({ window: window });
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
        waitUntil(function () {
            var now = sizesText({ window: window });
            return now === started ? "" : now;
        }, "back at 96 dpi, the size at its start: " + started);
    }

    // The window at a size of the user's (not its minimum) as the scale changes there and back:
    // a window manager that keeps it to the size steps Qt gives it at the new scale takes a pixel
    // off that size there, and the window came back a pixel smaller each way. size: its size at
    // 96 dpi; steps: as the rows of test_scaleChange.
    function scaleChangeResized(size, steps) {
        shellAt96();
        desktop.xdotool(["windowsize", desktop.windowId(window), String(size[0]), String(size[1])]);
        waitUntil(function () {
            var c = clientRect(window);
            return window.width === size[0] && window.height === size[1] && c.width === size[0] && c.height === size[1]
                   ? "" : sizesText({ window: window });
        }, "the window made " + size[0] + "x" + size[1]);
        var started = sizesText({ window: window });
        steps.forEach(function (step) {
            setDesktopDpi(step.dpi);
            waitUntil(function () {
                var ratio = desktop.devicePixelRatio(window);
                var c = clientRect(window);
                var slack = Math.ceil(ratio);
                return Math.abs(ratio * localSettings.scale - step.scale) < 0.001
                       && Math.abs(c.width - size[0] * ratio) <= slack && Math.abs(c.height - size[1] * ratio) <= slack
                       ? "" : sizesText({ window: window }) + " at " + ratio;
            }, "the window at " + step.dpi + " dpi, its size kept");
        });
        waitUntil(function () {
            var now = sizesText({ window: window });
            return now === started ? "" : now;
        }, "back at 96 dpi, the size at its start: " + started);
    }

    // The shell on its main page at 96 dpi, its window restored at its minimum, whatever a failed
    // case left.
    function shellAt96() {
        shellOnMainPage();
        setDesktopDpi(96);
        window.showNormal();
        tryVerify(function () {
            return Math.abs(desktop.devicePixelRatio(window) * localSettings.scale - 1) < 0.001
                   && window.visibility === Window.Windowed;
        }, serviceWait, "drawn at 96 dpi, restored");
        if (window.width !== window.minimumWidth || window.height !== window.minimumHeight) {
            desktop.xdotool(["windowsize", desktop.windowId(window), String(window.minimumWidth),
                             String(window.minimumHeight)]);
            tryVerify(function () { return window.width === window.minimumWidth && window.height === window.minimumHeight; },
                      serviceWait, "the window at its minimum");
        }
    }
    // The confirmation of kind open and a pop-up up: the confirmation.
    function openConfirmation(kind) {
        var dialogs = openConfirmations(kind);
        var dialog = dialogs[dialogs.length - 1];
        dialogShown(dialog);
        threat("EICAR-Test");
        popupShown();
        return dialog;
    }
    // A click of the real mouse in the middle of item of win, at any scale (the X server counts
    // device pixels).
    function clickOnScreen(win, item) {
        tryVerify(function () { return item.visible && item.enabled && item.width > 0; }, serviceWait,
                  item.objectName + " shown");
        var c = clientRect(win);
        var ratio = desktop.devicePixelRatio(win);
        var at = item.mapToItem(null, item.width / 2, item.height / 2);
        desktop.xdotool(["mousemove", String(c.x + Math.round(at.x * ratio)), String(c.y + Math.round(at.y * ratio)),
                         "click", "1"]);
    }
    // The confirmation answered, the pop-up dismissed and the window closed to the tray, as a
    // user closes them.
    function closeAll(dialog) {
        clickOnScreen(dialog, find(dialog.footer, "no"));
        tryCompare(dialog, "visible", false, serviceWait);
        closePopup();
        while (stack.currentItemName.length > 1)
            stack.pop();
        waitForPage(["MainWindow"]);
        window.close();
        tryCompare(window, "visible", false, serviceWait);
    }
}
