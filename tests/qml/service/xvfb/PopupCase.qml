import QtQuick 2.8
import QtTest 1.2
import "../../TestHelpers.js" as Helpers

// The shell in a real window with a window manager, with what the tests of the pop-up
// notification share: the pop-up and its model, threats that bring it up, the real keyboard and
// mouse through the X server, the window the window manager holds active, and the screens and
// the pop-up as the X server lays them out.
DesktopCase {
    id: popupCase

    property var popup: null
    property var popupModel: null
    // The pop-up's places and screens on its way in, from the last call of recordEntrance().
    property var entranceSteps: []

    Connections {
        target: popupCase.popup
        function onXChanged() {
            popupCase.entranceSteps.push({ x: popupCase.popup.x, screen: popupCase.popup.screen.name });
        }
    }

    // The shell, kept for the whole file, with the pop-up found; once its model's subscription is
    // in place (a threat injected before that is not its to show). A fence event, which queues
    // nothing, is handled once the subscription is in.
    function loadPopupShell() {
        loadShell(true);
        waitForConnection(true);
        popup = dataObject(shell, "popupWindow");
        popupModel = dataObject(shell, "popupEventsModel");
        verify(popup && popupModel, "the pop-up and its model");
        var fences = standin.traceCount("PopupEventsModel::OnContainerEvent");
        tryVerify(function () {
            standin.ctl(["inject", "ContainerStopped"]);
            return standin.traceCount("PopupEventsModel::OnContainerEvent") > fences;
        }, serviceWait, "the pop-up model's subscription in place");
    }
    // The one shell of the file, on its main page, active; the storage holds three objects, the
    // network switch is on and no pop-up is up.
    function shellOnMainPage() {
        if (keptShell === null) {
            for (var n = 0; n < 3; ++n)
                standin.ctl(["backup-save", "/home/user/Downloads/object-" + n + ".bin", "Threat-" + n]);
            loadPopupShell();
        }
        standin.ctl(["use-qrb", "Extended"]);
        closePopup();
        while (stack.currentItemName.length > 1)
            stack.pop();
        waitForPage(["MainWindow"]);
        tryVerify(function () { return activeWindow() === desktop.windowId(window); }, serviceWait, "the window active");
    }

    // What a failed case left up goes.
    function closePopup() {
        if (popup.visible)
            popup.close();
        tryCompare(popupModel, "totalNumberOfEvents", 0, serviceWait);
    }

    // The object named name among what item holds, windows and models included.
    function dataObject(item, name) {
        var seen = [];
        function visit(object) {
            if (!object || seen.indexOf(object) >= 0)
                return null;
            seen.push(object);
            if (object.objectName === name)
                return object;
            var lists = [object.data || [], object.children || []];
            for (var l = 0; l < lists.length; ++l)
                for (var i = 0; i < lists[l].length; ++i) {
                    var found = visit(lists[l][i]);
                    if (found)
                        return found;
                }
            return object.contentItem ? visit(object.contentItem) : null;
        }
        return visit(item);
    }

    function key(name) {
        desktop.xdotool(["key", name]);
    }
    // A click of the real mouse in the middle of item, once it is shown.
    function mouseAt(item) {
        tryVerify(function () { return item.visible && item.enabled && item.width > 0; }, serviceWait,
                  item.objectName + " shown");
        tryCompare(stackImpl, "busy", false);
        var at = item.mapToGlobal(item.width / 2, item.height / 2);
        desktop.xdotool(["mousemove", String(Math.round(at.x)), String(Math.round(at.y))]);
        desktop.xdotool(["click", "1"]);
    }

    // A threat comes up: once it is in the pop-up model, the pop-up at rest in its corner, or
    // held back behind a confirmation.
    function threat(name) {
        var before = popupModel.totalNumberOfEvents;
        standin.ctl(["inject", "ThreatDetected", "DetectType=u32:1", "DetectName=s16:" + (name || "EICAR-Test")]);
        tryCompare(popupModel, "totalNumberOfEvents", before + 1, serviceWait);
        tryVerify(function () { return !popup.visible || popup.x === popup.desirableX; }, serviceWait,
                  "the pop-up at rest");
    }
    function popupShown() {
        tryCompare(popup, "visible", true, serviceWait);
        tryCompare(popup, "x", popup.desirableX, serviceWait);
        waitForRendering(popup.contentItem);
    }
    function popupPart(name) {
        return find(popup.contentItem, name);
    }
    // The pop-up at rest where it is placed now: its entrance over, nothing moving it.
    function popupAtRest() {
        var entrance = dataObject(popup, "popupEntrance");
        verify(entrance, "the pop-up's entrance");
        waitUntil(function () {
            return popup.visible && !entrance.running && popup.x === popup.desirableX && popup.y === popup.desirableY
                   ? "" : JSON.stringify({ visible: popup.visible, moving: entrance.running, x: popup.x, y: popup.y,
                                           restX: popup.desirableX, restY: popup.desirableY });
        }, "the pop-up at rest");
    }
    function recordEntrance() {
        entranceSteps = [];
    }
    // The steps recorded since recordEntrance(), once the last is the place at rest. A step is
    // the place the X server reports, which comes after the place the pop-up asked for: on a
    // loaded machine popupAtRest() can pass before the report of the last move is read.
    function recordedEntrance() {
        waitUntil(function () {
            var last = entranceSteps[entranceSteps.length - 1];
            return last && last.x === popup.desirableX ? "" : JSON.stringify(entranceSteps);
        }, "the entrance's last step at rest, x " + popup.desirableX);
        return entranceSteps.slice();
    }

    // Each control of the dialogs that a user answers them by lies clear of the pop-up, which
    // stands above every window, as the X server places them.
    function controlsClearOfPopup(dialogs, what) {
        for (var d = 0; d < dialogs.length; ++d) {
            waitForRendering(dialogs[d].contentItem);
            var controls = [];
            [dialogs[d].contentItem, dialogs[d].footer].forEach(function (part) {
                if (part)
                    controls = controls.concat(Helpers.findAll(part, function (o) {
                        return ["yes", "no", "okButton", "acceptRadio", "declineRadio"].indexOf(o.objectName) >= 0
                               && o.visible;
                    }));
            });
            verify(controls.length > 0, "the confirmation's buttons");
            controls.forEach(function (control) {
                waitUntil(function () {
                    var shown = deviceRect(dialogs[d], control);
                    var over = xRect(popup);
                    return intersects(shown, over) ? "at " + rectText(shown) + ", under the pop-up at " + rectText(over) : "";
                }, control.objectName + " of " + what + " clear of the pop-up");
            });
        }
    }
    // What is wrong with the pop-up's place as the X server has it, "" when nothing: it lies
    // whole in the primary screen's work area, at its size, 32 from the area's right and bottom
    // edges where inCorner.
    function popupPlaceFault(inCorner) {
        var area = primaryWorkArea();
        var ratio = desktop.devicePixelRatio(popup);
        var width = Math.round(Math.round(378 * localSettings.scale) * ratio);
        var height = Math.round(Math.round(170 * localSettings.scale) * ratio);
        var margin = Math.round(32 * localSettings.scale) * ratio;
        var shown = xRect(popup);
        if (!contains(area, shown))
            return "at " + rectText(shown) + ", beyond the work area " + rectText(area);
        if (Math.abs(shown.width - width) > 1 || Math.abs(shown.height - height) > 1)
            return rectText(shown) + ", not " + width + "x" + height;
        var right = area.x + area.width - shown.x - shown.width;
        var bottom = area.y + area.height - shown.y - shown.height;
        if (inCorner && (Math.abs(right - margin) > ratio || Math.abs(bottom - margin) > ratio))
            return rectText(shown) + ", " + right + " from the right and " + bottom + " from the bottom of "
                   + rectText(area);
        return "";
    }
    // What is wrong with what the X server shows in the pop-up's place, "" when it shows the
    // pop-up as it draws itself now.
    function popupShownFault() {
        var differing = desktop.differingRect(desktop.shownPicture(popup), desktop.picture(popup));
        return differing.width === 0 ? "" : "the screen differs from the pop-up's drawing in " + differing.width + "x"
                                            + differing.height + "+" + differing.x + "+" + differing.y;
    }

    // Rectangles as the X server has them, in device pixels: { x, y, width, height }.
    function rectText(r) {
        return r ? r.width + "x" + r.height + "+" + r.x + "+" + r.y : "none";
    }
    function intersects(one, other) {
        return one.x < other.x + other.width && other.x < one.x + one.width && one.y < other.y + other.height
               && other.y < one.y + one.height;
    }
    function contains(outer, inner) {
        return inner.x >= outer.x && inner.y >= outer.y && inner.x + inner.width <= outer.x + outer.width
               && inner.y + inner.height <= outer.y + outer.height;
    }
    function xRect(win) {
        var out = desktop.run("xwininfo", ["-id", desktop.windowId(win)]);
        function number(label) {
            var match = out.match(new RegExp(label + ":\\s*(-?\\d+)"));
            verify(match, label + " in " + out);
            return Number(match[1]);
        }
        return { x: number("Absolute upper-left X"), y: number("Absolute upper-left Y"), width: number("Width"),
                 height: number("Height") };
    }
    // The device pixels item of win covers on the screen.
    function deviceRect(win, item) {
        var client = xRect(win);
        var ratio = desktop.devicePixelRatio(win);
        var at = item.mapToItem(null, 0, 0);
        return { x: client.x + Math.round(at.x * ratio), y: client.y + Math.round(at.y * ratio),
                 width: Math.round(item.width * ratio), height: Math.round(item.height * ratio) };
    }
    // The screens as the X server lays them out: Xinerama's heads in its order, or the whole
    // root where it has none (one screen, RandR's).
    function xScreens() {
        var heads = [];
        var re = /head #\d+: (\d+)x(\d+) @ (-?\d+),(-?\d+)/g;
        var info = desktop.run("xdpyinfo", ["-ext", "XINERAMA"]);
        for (var m = re.exec(info); m; m = re.exec(info))
            heads.push({ x: Number(m[3]), y: Number(m[4]), width: Number(m[1]), height: Number(m[2]) });
        if (heads.length === 0) {
            var root = desktop.run("xwininfo", ["-root"]);
            heads.push({ x: 0, y: 0, width: Number(root.match(/Width: (\d+)/)[1]),
                         height: Number(root.match(/Height: (\d+)/)[1]) });
        }
        return heads;
    }
    // The primary screen (Xinerama's first head, as Qt takes it) less the panels the window
    // manager keeps clear (its work area).
    function primaryWorkArea() {
        var head = xScreens()[0];
        var n = desktop.run("xprop", ["-root", "_NET_WORKAREA"]).match(/=\s*(\d+), (\d+), (\d+), (\d+)/);
        verify(n, "the window manager's work area");
        var x = Math.max(head.x, Number(n[1]));
        var y = Math.max(head.y, Number(n[2]));
        return { x: x, y: y, width: Math.min(head.x + head.width, Number(n[1]) + Number(n[3])) - x,
                 height: Math.min(head.y + head.height, Number(n[2]) + Number(n[4])) - y };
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

    // The dialog shown and held active by the window manager.
    function dialogShown(dialog) {
        tryCompare(dialog, "visible", true, serviceWait);
        // Qt asks a modal window's activation as it handles its map: asked once the test had
        // minimized the window and gone to another desktop, it brought both there.
        tryVerify(function () { return desktop.exposed(dialog); }, serviceWait, "the dialog's map handled");
        tryVerify(function () { return activeWindow() === desktop.windowId(dialog); }, serviceWait, "the dialog active");
    }
}
