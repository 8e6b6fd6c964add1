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
// bottom strips. Before, 144 after 96 drew at 2, the window fitted to the screen with its
// bottom cut, and 96 after 144 left the content in the window's top left, the rest white.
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
        // the steps Qt asks for (the ratio rounded) from a base of its own, as at a start.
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
        // The confirmation still takes the real mouse where it shows: Cancel.
        clickOnScreen(dialog, find(dialog.footer, "no"));
        tryCompare(dialog, "visible", false, serviceWait);
        closePopup();
        goBack(["MainWindow"]);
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
