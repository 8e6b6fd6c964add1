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
    // The scale Qt gives the primary screen, as the test's environment asks for it: the pop-up's
    // is that one, whichever screen it came over.
    function primaryFactor() {
        var own = Number(desktop.environment("QT_SCREEN_SCALE_FACTORS").split(";")[0]) || 1;
        return own * (Number(desktop.environment("QT_SCALE_FACTOR")) || 1);
    }
    // The pop-up's size on the screen at the primary screen's scale, in device pixels.
    function popupDeviceSize() {
        var ratio = primaryFactor();
        return { width: Math.round(Math.round(378 * localSettings.scale) * ratio),
                 height: Math.round(Math.round(170 * localSettings.scale) * ratio) };
    }
    // What is wrong with the pop-up's place as the X server has it, "" when nothing: it lies
    // whole in the primary screen's work area, at its size, 32 from the area's right and bottom
    // edges where inCorner.
    function popupPlaceFault(inCorner) {
        var area = primaryWorkArea();
        var ratio = primaryFactor();
        var size = popupDeviceSize();
        var width = size.width;
        var height = size.height;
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
        return xRectOf(desktop.windowId(win));
    }
    // The same of the window the X server names id ("0x..."), mapped or not.
    function xRectOf(id) {
        var out = desktop.run("xwininfo", ["-id", id]);
        function number(label) {
            var match = out.match(new RegExp(label + ":\\s*(-?\\d+)"));
            verify(match, label + " in " + out);
            return Number(match[1]);
        }
        return { x: number("Absolute upper-left X"), y: number("Absolute upper-left Y"), width: number("Width"),
                 height: number("Height"), viewable: /Map State: IsViewable/.test(out) };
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
    // The panels on the screen: the shown windows the window manager manages that reserve a
    // strip along an edge (a strut), each where the X server shows it, with the edges it names.
    function panels() {
        var ids = desktop.run("xprop", ["-root", "_NET_CLIENT_LIST"]).match(/0x[0-9a-f]+/g) || [];
        var found = [];
        ids.forEach(function (id) {
            var strut = null;
            var shown = null;
            try {
                strut = desktop.run("xprop", ["-id", id, "_NET_WM_STRUT_PARTIAL", "_NET_WM_STRUT"])
                               .match(/_NET_WM_STRUT(?:_PARTIAL)?\(CARDINAL\) = (\d+), (\d+), (\d+), (\d+)/);
                shown = strut ? xRectOf(id) : null;
            } catch (gone) {
                return;  // a window gone since the list was read
            }
            if (shown && shown.viewable)
                found.push({ rect: shown, left: strut[1] > 0, right: strut[2] > 0, top: strut[3] > 0,
                             bottom: strut[4] > 0 });
        });
        return found;
    }
    // The primary screen (Xinerama's first head, as Qt takes it) less the strips of the panels
    // that lie on it, where the X server shows them; a panel on another screen takes nothing.
    function primaryWorkArea() {
        var area = xScreens()[0];
        panels().forEach(function (panel) {
            var r = panel.rect;
            if (!intersects(r, area))
                return;
            var left = area.x, top = area.y, right = area.x + area.width, bottom = area.y + area.height;
            if (panel.left)
                left = Math.max(left, r.x + r.width);
            if (panel.right)
                right = Math.min(right, r.x);
            if (panel.top)
                top = Math.max(top, r.y + r.height);
            if (panel.bottom)
                bottom = Math.min(bottom, r.y);
            area = { x: left, y: top, width: right - left, height: bottom - top };
        });
        return area;
    }
    // The head of xScreens() that holds the point, null for none.
    function headAt(x, y) {
        var heads = xScreens();
        for (var i = 0; i < heads.length; ++i)
            if (contains(heads[i], { x: x, y: y, width: 1, height: 1 }))
                return heads[i];
        return null;
    }
    // Where the X server has the real pointer.
    function pointer() {
        var at = desktop.xdotool(["getmouselocation", "--shell"]);
        return { x: Number(at.match(/X=(-?\d+)/)[1]), y: Number(at.match(/Y=(-?\d+)/)[1]) };
    }
    // The real pointer moved to x, y (device pixels), checked where it landed. A nested server
    // can put a pointer warped onto another screen at the edge of the screen it left, or keep it
    // within the width of that screen there (x 1023 on a screen 1366 wide, where 1082 was asked):
    // then it comes as a hand brings it, from the nearest point of another screen across the edge
    // in small moves, each checked.
    function pointerTo(x, y) {
        var landed = function (p) {
            var at = pointer();
            return at.x === p.x && at.y === p.y;
        };
        var target = { x: x, y: y };
        desktop.xdotool(["mousemove", String(x), String(y)]);
        if (landed(target))
            return;
        var heads = xScreens();
        for (var h = 0; h < heads.length; ++h) {
            var head = heads[h];
            if (contains(head, { x: x, y: y, width: 1, height: 1 }))
                continue;
            var from = { x: Math.max(head.x, Math.min(x, head.x + head.width - 1)),
                         y: Math.max(head.y, Math.min(y, head.y + head.height - 1)) };
            desktop.xdotool(["mousemove", String(from.x), String(from.y)]);
            if (!landed(from))
                continue;
            for (var at = pointer(); at.x !== x || at.y !== y;) {
                var step = function (d) { return Math.max(-49, Math.min(49, d)); };
                desktop.xdotool(["mousemove_relative", "--", String(step(x - at.x)), String(step(y - at.y))]);
                var next = pointer();
                if (next.x === at.x && next.y === at.y)
                    break;  // held at an edge
                at = next;
            }
            if (landed(target))
                return;
        }
        var now = pointer();
        verify(false, "the pointer at " + now.x + "," + now.y + ", not at " + x + "," + y + " on " + JSON.stringify(heads));
    }
    // A click of the real mouse in the middle of item of the pop-up, where the X server shows it.
    function clickOnPopup(name) {
        var part = popupPart(name);
        tryVerify(function () { return part.visible && part.enabled && part.width > 0; }, serviceWait, name + " shown");
        var shown = deviceRect(popup, part);
        pointerTo(shown.x + Math.floor(shown.width / 2), shown.y + Math.floor(shown.height / 2));
        desktop.xdotool(["click", "1"]);
    }

    // The frames the X server gave the pop-up's window since recordFrames(). Xinerama reports a
    // window's making in the coordinates of its first screen, and its moves in the root's: the
    // first screen's origin is added to the first.
    function entranceFrames() {
        var frames = desktop.recordedFrames(desktop.windowId(popup));
        var origin = xScreens()[0];
        for (var i = 0; i < frames.length && frames[i].event !== "configure"; ++i) {
            frames[i].x += origin.x;
            frames[i].y += origin.y;
        }
        return frames;
    }
    // What is wrong with the frames the X server gave the pop-up's window since recordFrames(),
    // "" when nothing: from its making to its rest at shown (its place at rest as the X server has
    // it), each one at its size and height at rest, none left of its rest nor right of where it
    // was made.
    function entranceFramesFault(shown) {
        var frames = entranceFrames();
        var text = JSON.stringify(frames);
        if (frames.length === 0 || frames[0].event !== "create")
            return "its making not seen: " + text;
        var last = frames[frames.length - 1];
        if (last.x !== shown.x || last.y !== shown.y)
            return "the last frame not at its rest " + rectText(shown) + ": " + text;
        for (var i = 0; i < frames.length; ++i) {
            var f = frames[i];
            if (f.width !== shown.width || f.height !== shown.height || f.y !== shown.y || f.x < shown.x
                || f.x > frames[0].x)
                return "a frame at " + rectText(f) + " on the way to " + rectText(shown) + ": " + text;
        }
        return "";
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
