// scenario: ok
import QtQuick 2.8
import QtTest 1.2
import ".."

// The main window and its dialogs on one screen a user has, with a window manager: CMake runs
// this file once per screen (size, resolution, Qt's scale factors, the desktop's font resolution,
// a bottom panel) with the program's own scaling and window settings. VORN_TEST_SCREEN_SCALE is
// the scale the environment asks for, Qt's and the program's together.
//
// Everything is measured as the X server and the window manager have it, in device pixels:
// each window's frame (its place plus the frame extents the window manager announces) lies in
// the work area (the screen less panels), and the dialogs' buttons are clicked there with the
// real pointer, so a button under a panel or off the screen is never reached.
ShellCase {
    name: "ShellScreens"

    readonly property real environmentScale: Number(desktop.environment("VORN_TEST_SCREEN_SCALE"))
    readonly property string pictures: desktop.environment("VORN_TEST_PICTURES")

    function numbers(text, pattern) {
        var match = text.match(pattern);
        verify(match, "\"" + pattern + "\" in: " + text);
        return match.slice(1).map(Number);
    }
    function rectText(r) {
        return r ? r.width + "x" + r.height + (r.x < 0 ? "" : "+") + r.x + (r.y < 0 ? "" : "+") + r.y : "none";
    }
    function contains(outer, inner) {
        return inner.x >= outer.x && inner.y >= outer.y && inner.x + inner.width <= outer.x + outer.width
               && inner.y + inner.height <= outer.y + outer.height;
    }
    // The window manager's work area: the screen less its panels (read once, it never changes here).
    property var __workArea: null
    function workArea() {
        if (!__workArea) {
            var n = numbers(desktop.run("xprop", ["-root", "_NET_WORKAREA"]), /=\s*(\d+), (\d+), (\d+), (\d+)/);
            __workArea = { x: n[0], y: n[1], width: n[2], height: n[3] };
        }
        return __workArea;
    }
    function clientRect(win) {
        var out = desktop.run("xwininfo", ["-id", desktop.windowId(win)]);
        return { x: numbers(out, /Absolute upper-left X:\s*(-?\d+)/)[0], y: numbers(out, /Absolute upper-left Y:\s*(-?\d+)/)[0],
                 width: numbers(out, /Width:\s*(\d+)/)[0], height: numbers(out, /Height:\s*(\d+)/)[0] };
    }
    // The frame's extents (left, right, top, bottom) once the window manager has framed it, else null.
    function frameExtents(win) {
        var out = desktop.run("xprop", ["-id", desktop.windowId(win), "_NET_FRAME_EXTENTS"]);
        var match = out.match(/=\s*(\d+), (\d+), (\d+), (\d+)/);
        return match ? match.slice(1).map(Number) : null;
    }
    function frameRect(win) {
        var e = frameExtents(win);
        if (!e)
            return null;
        var c = clientRect(win);
        return { x: c.x - e[0], y: c.y - e[2], width: c.width + e[0] + e[1], height: c.height + e[2] + e[3] };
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
    // Waits until the window manager has framed win, its frame in the work area; the frame.
    function waitForFrameInWorkArea(win, what) {
        var area = workArea();
        var frame = null;
        waitUntil(function () {
            frame = frameRect(win);
            return frame === null ? "not framed yet"
                   : contains(area, frame) ? "" : "frame " + rectText(frame) + " (window " + rectText(clientRect(win)) + ")";
        }, what + "'s frame in the work area " + rectText(area));
        return frame;
    }
    // The device pixels item covers on the screen.
    function deviceRect(win, item) {
        var c = clientRect(win);
        var ratio = desktop.devicePixelRatio(win);
        var at = item.mapToItem(null, 0, 0);
        return { x: c.x + Math.round(at.x * ratio), y: c.y + Math.round(at.y * ratio),
                 width: Math.round(item.width * ratio), height: Math.round(item.height * ratio) };
    }
    // A click of the real pointer at the middle of item, which must lie in the work area.
    function clickOnScreen(win, item, what) {
        var r = deviceRect(win, item);
        verify(contains(workArea(), r), what + " at " + rectText(r) + " in the work area " + rectText(workArea()));
        // One connection to the X server: the press follows the move.
        desktop.xdotool(["mousemove", String(r.x + Math.floor(r.width / 2)), String(r.y + Math.floor(r.height / 2)),
                         "click", "1"]);
    }
    // Turns the real wheel over the top left of flick until item lies in its sight.
    function bringIntoSight(win, flick, item, what) {
        // The wheel's button that moves towards item, 0 when it is in sight.
        function button() {
            var at = item.mapToItem(flick, 0, 0);
            return at.y < 0 ? 4 : at.y + item.height > flick.height ? 5 : at.x < 0 ? 6 : at.x + item.width > flick.width ? 7 : 0;
        }
        var area = deviceRect(win, flick);
        for (var turns = 0; button() !== 0; ++turns) {
            verify(turns < 100, what + " in sight");
            var before = flick.contentX + "," + flick.contentY;
            desktop.xdotool(["mousemove", String(area.x + 4), String(area.y + 4),
                             "click", "--repeat", "4", "--delay", "10", String(button())]);
            tryVerify(function () { return flick.contentX + "," + flick.contentY !== before; }, serviceWait,
                      "the wheel scrolls towards " + what);
        }
        // A press on a moving list only stops it.
        waitUntil(function () {
            return flick.moving ? "moving: " + [flick.contentY, flick.contentHeight, flick.height, flick.flicking,
                                                flick.verticalVelocity, win.active, win.visibility] : "";
        }, what + " at rest");
    }
    function picture(name) {
        if (pictures !== "")
            desktop.run("import", ["-window", "root", pictures + "/" + name + ".png"]);
    }
    function dialogOf(page, objectName) {
        for (var i = 0; i < page.contentData.length; ++i)
            if (page.contentData[i].objectName === objectName)
                return page.contentData[i];
        verify(false, objectName);
        return null;
    }
    function storedCount() {
        return serviceState().product.backup.items.length;
    }
    // The shell's clicks: a control of a page in a window smaller than the page is first
    // scrolled into sight, as a user scrolls to it.
    function click(item) {
        tryCompare(stackImpl, "busy", false);
        var area = findIn(window.contentItem, "pageArea");
        var onPage = false;
        for (var up = item; area && up && !onPage; up = up.parent)
            onPage = up === area.contentItem;
        if (onPage) {
            var at = item.mapToItem(area.contentItem, item.width / 2, item.height / 2);
            area.contentX = Math.max(0, Math.min(at.x - area.width / 2, area.contentWidth - area.width));
            area.contentY = Math.max(0, Math.min(at.y - area.height / 2, area.contentHeight - area.height));
        }
        mouseClick(item);
    }
    // A step that failed leaves its page (and its dialog) open: the next starts from the main page.
    function cleanup() {
        if (!keptShell)
            return;
        while (stack.currentItemName.length > 1)
            stack.pop();
        waitForPage(["MainWindow"]);
    }
    // One shell for all the steps, each of which starts and ends on the main page.
    function shown() {
        if (!keptShell)
            loadShell(true);
        waitForPage(["MainWindow"]);
    }
    function useQrb() {
        return serviceState().product.appSettings.UseQRB;
    }

    // The window at the environment's scale, centred, its frame and its minimum size in the work area.
    function test_1_mainWindow() {
        shown();
        var ratio = desktop.devicePixelRatio(window);
        fuzzyCompare(localSettings.scale * ratio, environmentScale, 0.001,
                     "the scale drawn: the program's " + localSettings.scale + " on Qt's " + ratio);
        var area = workArea();
        var frame = waitForFrameInWorkArea(window, "the main window");
        var extents = frameExtents(window);
        var client = clientRect(window);
        // The design size at that scale, or as much of it as the work area holds; at a fractional
        // ratio that is up to two logical pixels less at either end, where the window keeps its
        // frame inside whichever way Qt rounded the area and the frame.
        var given = ratio === Math.round(ratio) ? 0 : Math.ceil(4 * ratio);
        function fits(size, design, room) {
            var expected = Math.min(design, room);
            return size <= expected + Math.ceil(ratio) && size >= expected - Math.ceil(ratio) - (room < design ? given : 0);
        }
        var designWide = Math.round(Math.round(1000 * localSettings.scale) * ratio);
        var designHigh = Math.round(Math.round(580 * localSettings.scale) * ratio);
        var roomWide = area.width - extents[0] - extents[1];
        var roomHigh = area.height - extents[2] - extents[3];
        verify(fits(client.width, designWide, roomWide) && fits(client.height, designHigh, roomHigh),
               "the window " + rectText(client) + ", expected " + Math.min(designWide, roomWide) + "x"
               + Math.min(designHigh, roomHigh));
        verify(Math.abs((frame.x - area.x) - (area.x + area.width - frame.x - frame.width)) <= 2 + Math.ceil(ratio),
               "the frame " + rectText(frame) + " centred across the work area " + rectText(area));
        var minimum = numbers(desktop.run("xprop", ["-id", desktop.windowId(window), "WM_NORMAL_HINTS"]),
                              /minimum size: (\d+) by (\d+)/);
        verify(minimum[0] + extents[0] + extents[1] <= area.width && minimum[1] + extents[2] + extents[3] <= area.height,
               "the minimum size " + minimum[0] + "x" + minimum[1] + " framed within the work area " + rectText(area));
        picture("main");

        // Maximized, the window fills the work area, no more (its minimum size never holds it
        // larger), as the X server has it and as the window's own items have it. Its minimum is
        // the one it had: taken from the maximized frame, which has no borders here, it was the
        // maximized size, and the restored window kept that size.
        var normal = clientRect(window);
        var minimum = [window.minimumWidth, window.minimumHeight];
        window.showMaximized();
        waitUntil(function () {
            var frame = frameRect(window);
            var now = clientRect(window);
            return frame !== null && contains(area, frame) && frame.width >= area.width - 2 && frame.height >= area.height - 2
                   && Math.abs(window.width * ratio - now.width) <= ratio && Math.abs(window.height * ratio - now.height) <= ratio
                   ? "" : "frame " + rectText(frame) + ", its items " + window.width + "x" + window.height;
        }, "the maximized window's frame on the work area " + rectText(area));
        compare([window.minimumWidth, window.minimumHeight], minimum, "the maximized window's minimum size");
        window.showNormal();
        // Restored as the X server has it, and as the window's own items have it.
        waitUntil(function () {
            var now = clientRect(window);
            return now.width === normal.width && now.height === normal.height
                   && Math.abs(window.width * ratio - now.width) <= ratio && Math.abs(window.height * ratio - now.height) <= ratio
                   ? "" : "window " + rectText(now) + ", its items " + window.width + "x" + window.height;
        }, "the window restored to " + rectText(normal));

        // The page's last control is reached with the wheel, where the page is larger than the window.
        var support = find(currentPage(), "supportButton");
        var pages = findIn(window.contentItem, "pageArea");
        if (pages)
            bringIntoSight(window, pages, support, "the support button");
        clickOnScreen(window, support, "the support button");
        waitForPage(["MainWindow", "Support"]);
        goBack(["MainWindow"]);
    }

    // The storage confirmation in the work area, its Cancel and Yes reached by the pointer.
    function test_2_storageConfirmation() {
        shown();
        for (var n = storedCount(); n < 3; ++n)
            standin.ctl(["backup-save", "/home/user/Downloads/object-" + n + ".bin", "Threat-" + n]);
        var page = openFromMain("storageButton", "Storage");
        var model = find(page, "backupList").model;
        tryCompare(model, "backupSize", 3, serviceWait);
        click(find(page, "selectAll"));
        tryCompare(model, "selectCnt", 3);
        var dialog = dialogOf(page, "confirmationDialog");
        for (var answer = 0; answer < 2; ++answer) {
            click(find(page, "removeButton"));
            tryCompare(dialog, "visible", true, serviceWait);
            waitForFrameInWorkArea(dialog, "the storage confirmation");
            waitForRendering(dialog.contentItem);
            picture("storage-confirmation");
            if (answer === 0) {
                clickOnScreen(dialog, find(dialog.footer, "no"), "Cancel");
                tryCompare(dialog, "visible", false, serviceWait);
                compare(storedCount(), 3, "Cancel removes nothing");
            } else {
                clickOnScreen(dialog, find(dialog.footer, "yes"), "Yes");
                tryCompare(dialog, "visible", false, serviceWait);
                tryVerify(function () { return storedCount() === 0; }, serviceWait, "Yes removes the three objects");
            }
        }
        tryCompare(page, "enabled", true, serviceWait);
        goBack(["MainWindow"]);
    }

    // The network's statement and its confirmation in the work area, their buttons reached by the
    // pointer: participation on (accepted, OK), then off (Cancel, then Yes), whichever comes first.
    function test_3_networkDialogs() {
        shown();
        var page = openFromMain("settingsButton", "Settings");
        var networkSwitch = find(page, "qrbSwitch");
        tryCompare(networkSwitch, "enabled", true, serviceWait);
        var on = useQrb() !== 0;
        tryCompare(networkSwitch, "checked", on, serviceWait);
        for (var step = 0; step < 2; ++step) {
            if (on)
                leaveNetwork(page, networkSwitch);
            else
                joinNetwork(page, networkSwitch);
            on = !on;
        }
        goBack(["MainWindow"]);
    }
    function joinNetwork(page, networkSwitch) {
        var statement = dialogOf(page, "qrbEulaDialog");
        click(networkSwitch);
        tryCompare(statement, "visible", true, serviceWait);
        waitForFrameInWorkArea(statement, "the statement");
        waitForRendering(statement.contentItem);
        picture("statement");
        var accept = find(statement.contentItem, "acceptRadio");
        var body = findIn(statement.contentItem, "body");
        if (body)
            bringIntoSight(statement, body, accept, "the statement's accept choice");
        clickOnScreen(statement, accept, "the statement's accept choice");
        tryCompare(accept, "checked", true, serviceWait);
        clickOnScreen(statement, find(statement.contentItem, "okButton"), "OK");
        tryCompare(statement, "visible", false, serviceWait);
        tryVerify(function () { return useQrb() !== 0; }, serviceWait, "participation on");
        tryCompare(networkSwitch, "checked", true, serviceWait);
    }
    function leaveNetwork(page, networkSwitch) {
        var confirmation = dialogOf(page, "confirmationDialog");
        for (var answer = 0; answer < 2; ++answer) {
            click(networkSwitch);
            tryCompare(confirmation, "visible", true, serviceWait);
            waitForFrameInWorkArea(confirmation, "the network confirmation");
            waitForRendering(confirmation.contentItem);
            picture("network-confirmation");
            clickOnScreen(confirmation, find(confirmation.footer, answer === 0 ? "no" : "yes"), answer === 0 ? "Cancel" : "Yes");
            tryCompare(confirmation, "visible", false, serviceWait);
            if (answer === 0)
                verify(useQrb() !== 0, "Cancel leaves participation on");
        }
        tryVerify(function () { return useQrb() === 0; }, serviceWait, "participation off");
        tryCompare(networkSwitch, "checked", false, serviceWait);
    }
}
