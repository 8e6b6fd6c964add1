// scenario: ok
import QtQuick 2.8
import QtTest 1.2
import ".."

// The pop-up on one or two screens of unequal size or scale, side by side either way or one above
// the other, with panels along their edges and a window manager: CMake runs this file once per
// layout. A threat's pop-up lies whole in the primary screen's work area (the screen less the
// panels on it, whatever panels the other screen has), 32 from its right and bottom edges (a
// deviation: not in the corner of the area around all screens, which lay on no screen where they
// differ), at the primary screen's scale from the frame it is made with to its rest, never passing
// onto the other screen on its way in from that screen's right edge (a deviation where a screen
// lies beyond that edge: it comes in from where the middle of its frame is still on the primary
// screen), and takes a click on its link and its close button at once; with a confirmation open on
// either screen it rests in that area clear of the confirmation's buttons. Before, it rested at the
// corner of the rectangle around both screens, on neither of them where they differed, and on a
// screen of another scale it came back a quarter of its size or twice it; then it lay over the
// primary screen's panel wherever there was a second screen, a panel on the other screen moved it,
// and where the primary screen's scale was above the other's it was made across the two, grew with
// every move (once to the X server's limit) and came in from below the screen.
PopupCase {
    name: "ShellPopupScreens"

    // win (a confirmation) moved by the window manager to the middle of Xinerama's head number
    // index, once Qt has it there.
    function moveToScreen(win, index) {
        var head = xScreens()[index];
        var shown = xRect(win);
        desktop.xdotool(["windowmove", desktop.windowId(win), String(head.x + Math.floor((head.width - shown.width) / 2)),
                         String(head.y + Math.floor((head.height - shown.height) / 2))]);
        tryVerify(function () { return win.screen.name === Qt.application.screens[index].name; }, serviceWait,
                  "the window on screen " + index + ", " + JSON.stringify(head));
        waitUntil(function () {
            return JSON.stringify(headOf(win)) === JSON.stringify(head) ? "" : "at " + rectText(xRect(win));
        }, "the window on screen " + index + ", " + JSON.stringify(head));
    }
    function headOf(win) {
        var shown = xRect(win);
        return headAt(shown.x + Math.floor(shown.width / 2), shown.y + Math.floor(shown.height / 2));
    }

    // A threat's pop-up comes in: made, moved and at rest on the primary screen at its size,
    // in its place, shown as it draws itself.
    function popupComesIn(inCorner) {
        var primary = Qt.application.screens[0].name;
        recordEntrance();
        desktop.recordFrames();
        threat("EICAR-Test");
        popupAtRest();

        // On its way in, as Qt had it, it stayed on the primary screen.
        var steps = recordedEntrance();
        verify(steps.length > 1, "the entrance's steps: " + JSON.stringify(steps));
        steps.forEach(function (step) {
            compare(step.screen, primary, "the pop-up's screen at x " + step.x + " on its way in");
        });
        // At rest, as the X server shows it: whole in the primary screen's work area, at its
        // size, in the corner unless a confirmation is in the way.
        var area = primaryWorkArea();
        waitUntil(function () { return popupPlaceFault(inCorner); },
                  "the pop-up in the primary screen's work area " + rectText(area) + " of " + JSON.stringify(xScreens()));
        // Every frame the X server gave it, from its making on, at its size and height at rest,
        // coming from the right edge of the area.
        var shown = xRect(popup);
        waitUntil(function () { return entranceFramesFault(shown); }, "the pop-up's frames on its way in");
        var first = entranceFrames()[0];
        verify(first.x + first.width >= area.x + area.width && first.x > shown.x,
               "made at " + rectText(first) + ", not at the right edge of " + rectText(area));
        waitUntil(popupShownFault, "the pop-up shown whole, above every window");
        verify(!popup.active, "the pop-up holds the keys");
    }

    function test_popupOnThePrimaryScreen_data() {
        return [
            { tag: "nothing open", kind: "", screen: 0 },
            { tag: "storage confirmation", kind: "storage remove", screen: 0 },
            { tag: "storage confirmation on the other screen", kind: "storage remove", screen: 1 },
        ];
    }
    function test_popupOnThePrimaryScreen(data) {
        if (data.screen >= xScreens().length)
            skip("one screen");
        shellOnMainPage();
        var dialogs = [];
        try {
            if (data.kind !== "") {
                dialogs = openConfirmations(data.kind);
                dialogShown(dialogs[0]);
                // Taken by the title bar to the screen the row names. Where the screen at the
                // desktop's origin is not the primary one and has another scale (the primary on
                // the right at 1, the other at 2), the confirmation comes up off the screens, as
                // far right as the window manager lets it: Qt makes it at the origin, on that
                // screen, and hears of that screen once the confirmation is placed on the primary
                // one, which it then sizes at the other's scale. That is a fault of its own; the
                // pop-up is tried here with the confirmation on the screen the row names.
                if (JSON.stringify(headOf(dialogs[0])) !== JSON.stringify(xScreens()[data.screen]))
                    moveToScreen(dialogs[0], data.screen);
            }
            popupComesIn(dialogs.length === 0 || data.screen !== 0);
            if (dialogs.length > 0) {
                controlsClearOfPopup(dialogs, data.kind);
            } else {
                // Its link takes the real mouse at once: the reports come, the pop-up goes.
                clickOnPopup("popupReportLink");
                waitForPage(["MainWindow", "Reports"]);
                tryCompare(popup, "visible", false, serviceWait);
                compare(popupModel.totalNumberOfEvents, 0);
                goBack(["MainWindow"]);
                popupComesIn(true);
            }
            // So does its close button, over a confirmation too.
            clickOnPopup("popupClose");
            tryCompare(popup, "visible", false, serviceWait);
            compare(popupModel.totalNumberOfEvents, 0);
            if (dialogs.length > 0) {
                // Cancel by the real mouse, where the X server shows it.
                var cancel = deviceRect(dialogs[0], find(dialogs[0].footer, "no"));
                pointerTo(cancel.x + Math.floor(cancel.width / 2), cancel.y + Math.floor(cancel.height / 2));
                desktop.xdotool(["click", "1"]);
                tryCompare(dialogs[0], "visible", false, serviceWait);
            }
        } finally {
            for (var c = 0; c < dialogs.length; ++c)
                dialogs[c].close();
            if (dialogs.length > 0)
                dialogs[0].model.selectAll(false);
        }
        if (dialogs.length > 0)
            goBack(["MainWindow"]);
    }

    // Panels that come, change and go while the pop-up rests: one on the primary screen moves it
    // with the work area, one on the other screen leaves it where it is. Before, with two screens
    // the pop-up followed no panel.
    property var __dockPids: []
    function startPanel(edge, size, screen) {
        var head = xScreens()[screen];
        var before = dockIds();
        __dockPids.push(desktop.start(desktop.dockWindow, [edge, String(size),
                                                           head.width + "x" + head.height + "+" + head.x + "+" + head.y]));
        var id = "";
        tryVerify(function () {
            var now = dockIds().filter(function (one) { return before.indexOf(one) < 0; });
            id = now.length > 0 ? now[0] : "";
            return id !== "" && managed(id);
        }, serviceWait, "the panel managed");
        return id;
    }
    function managed(id) {
        return (desktop.run("xprop", ["-root", "_NET_CLIENT_LIST"]).match(/0x[0-9a-f]+/g) || []).indexOf(id) >= 0;
    }
    function dockIds() {
        var found = "";
        try {
            found = desktop.xdotool(["search", "--classname", "vorn-dock"]).trim();
        } catch (none) {
            found = "";  // none yet
        }
        return found === "" ? [] : found.split("\n").map(function (id) { return "0x" + Number(id).toString(16); });
    }
    function stopPanels() {
        __dockPids.forEach(function (pid) { desktop.stop(pid); });
        __dockPids = [];
    }
    // A panel id along edge ("bottom" or "right") of the head made size thick, its struts told
    // anew, as a panel resized does.
    function resizePanel(id, edge, head, size) {
        var root = xScreens().reduce(function (r, h) {
            return { width: Math.max(r.width, h.x + h.width), height: Math.max(r.height, h.y + h.height) };
        }, { width: 0, height: 0 });
        var strut = [0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0];
        var strip;
        if (edge === "bottom") {
            strip = { x: head.x, y: head.y + head.height - size, width: head.width, height: size };
            strut[3] = root.height - strip.y;
            strut[10] = head.x;
            strut[11] = head.x + head.width - 1;
        } else {
            strip = { x: head.x + head.width - size, y: head.y, width: size, height: head.height };
            strut[1] = root.width - strip.x;
            strut[6] = head.y;
            strut[7] = head.y + head.height - 1;
        }
        desktop.xdotool(["windowsize", id, String(strip.width), String(strip.height), "windowmove", id, String(strip.x),
                         String(strip.y)]);
        desktop.run("xprop", ["-id", id, "-f", "_NET_WM_STRUT_PARTIAL", "32c", "-set", "_NET_WM_STRUT_PARTIAL",
                              strut.join(", ")]);
        desktop.run("xprop", ["-id", id, "-f", "_NET_WM_STRUT", "32c", "-set", "_NET_WM_STRUT",
                              strut.slice(0, 4).join(", ")]);
    }
    function test_panelChanges_data() {
        return [
            { tag: "on the primary screen", screen: 0 },
            { tag: "on the other screen", screen: 1 },
        ];
    }
    function test_panelChanges(data) {
        if (data.screen >= xScreens().length)
            skip("one screen");
        shellOnMainPage();
        var head = xScreens()[data.screen];
        try {
            popupComesIn(true);
            var rest = xRect(popup);
            var moves = function (what) {
                if (data.screen === 0) {
                    waitUntil(function () { return popupPlaceFault(true); }, "the pop-up in its corner " + what);
                } else {
                    // Once Qt has read what the X server sent up to now (the window manager's
                    // windows, the panel's struts and the work area a panel on the other screen
                    // cuts short over the primary screen too), the pop-up is where it was, and was
                    // nowhere else meanwhile.
                    xSettled(window);
                    compare(JSON.stringify(xRect(popup)), JSON.stringify(rest), "the pop-up " + what);
                    var frames = desktop.recordedFrames(desktop.windowId(popup));
                    verify(frames.every(function (f) { return f.x === rest.x && f.y === rest.y; }),
                           "the pop-up moved " + what + ": " + JSON.stringify(frames));
                }
            };
            desktop.recordFrames();
            // Thicker than the layout's own panels on that edge, and on the primary screen less
            // thick than a panel on a shorter screen beside it reserves: then the window manager's
            // one work area stays as it was, and Qt's with it, while the primary screen's changes.
            // On the other screen, along the edge that reaches over the primary screen's span.
            var stacked = xScreens().length > 1 && xScreens()[1].y !== xScreens()[0].y;
            var edge = data.screen !== 0 && stacked ? "right" : "bottom";
            var id = startPanel(edge, 120, data.screen);
            moves("with a panel come");
            resizePanel(id, edge, head, 160);
            moves("with the panel grown");
            stopPanels();
            tryVerify(function () { return !managed(id); }, serviceWait, "the panel gone from the window manager's windows");
            moves("with the panel gone");
            clickOnPopup("popupClose");
            tryCompare(popup, "visible", false, serviceWait);
        } finally {
            stopPanels();
        }
    }
}
