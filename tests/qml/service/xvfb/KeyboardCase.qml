import QtQuick 2.8
import QtTest 1.2
import QtQuick.Window 2.2
import QtQml.Models 2.2
import "../../TestHelpers.js" as Helpers

// The shell in a real window on a desktop (openbox), with what the keyboard's tests share: keys
// and clicks through the X server, the pages they open, and pictures of the focus frame.
ShellCase {
    // The objects the storage holds as the shell starts, besides those stored before.
    property int startingObjects: 5

    // The one shell of the file, on its main page, active; the storage holds five objects and
    // two components may be switched, both on.
    function shellOnMainPage() {
        if (keptShell === null) {
            for (var n = 0; n < startingObjects; ++n)
                standin.ctl(["backup-save", "/home/user/Downloads/object-" + n + ".bin", "Threat-" + n]);
            loadShell(true);
            waitForConnection(true);
            standin.ctl(["component", "0", "1", "on"]);
            standin.ctl(["component", "6", "1", "on"]);
        }
        // What a failed case left open goes, a page at a time.
        while (stack.currentItemName.length > 1) {
            tryCompare(stackImpl, "busy", false, serviceWait);
            stack.pop();
        }
        waitForPage(["MainWindow"]);
        tryVerify(function () { return activeWindow() === desktop.windowId(window); }, serviceWait, "the window active");
    }

    function key(name) {
        desktop.xdotool(["key", name]);
    }
    // The hover area of the help link of the page on top (found once for each page).
    property var __helpOf: null
    property var __helpArea: null
    function helpArea() {
        if (__helpOf !== currentPage()) {
            var link = Helpers.findAll(currentPage(), function (o) {
                return o.objectName === "help" || o.objectName === "helpLink";
            })[0];
            __helpArea = Helpers.findAll(link, function (o) { return o.hoverEnabled === true && o.enabled; })[0];
            __helpOf = currentPage();
        }
        return __helpArea;
    }
    // Sends keys (none for a pointer move alone), then moves the pointer to or from the help
    // link of the page on top and waits till the window has seen it: the keys have been handled.
    // The link's look and the place beside it, where nothing else is, stay as they are under the
    // pointer.
    function keysAndSettle(keys) {
        var area = helpArea();
        var over = area.containsMouse;
        var to = function (x) {
            return ["mousemove"].concat(onScreen(area, x, area.height / 2));
        };
        var beside = area.mapToItem(window.contentItem, area.width, 0).x + 40 < window.width ? area.width + 40 : -40;
        // Onto the link from beside it: a pointer that stood there already (a page made under it)
        // moves nothing.
        var moves = over ? to(beside) : to(beside).concat(to(area.width / 2));
        desktop.xdotool((keys.length > 0 ? ["key"].concat(keys) : []).concat(moves));
        tryVerify(function () { return area.containsMouse !== over; }, serviceWait,
                  "the pointer moved " + (over ? "off" : "onto") + " the help link");
    }
    function settle() {
        keysAndSettle([]);
    }
    // Tab (Shift+Tab backward), and the control that has the focus then.
    function tab(backward) {
        keysAndSettle([backward ? "shift+Tab" : "Tab"]);
        return window.activeFocusItem;
    }
    // The point x, y of item on the screen, in the X server's pixels.
    function onScreen(item, x, y) {
        var at = item.mapToGlobal(x, y);
        var ratio = desktop.devicePixelRatio(window);
        return [String(Math.round(at.x * ratio)), String(Math.round(at.y * ratio))];
    }
    // Every click of these tests goes through the X server, as a user's: after the clicks the
    // test library makes up, the window at times missed the pointer's later real moves.
    function click(item) {
        tryCompare(stackImpl, "busy", false);
        clickOn(item);
    }
    // A click through the X server at the middle of item.
    function clickOn(item) {
        desktop.xdotool(["mousemove"].concat(onScreen(item, item.width / 2, item.height / 2), ["click", "1"]));
    }
    // Whether changed lies within the blinking cursor of control, a text control: inside it.
    function onlyCursor(changed, control) {
        if (changed.width === 0)
            return true;
        if (!control || control.cursorVisible === undefined)
            return false;
        var cursor = around(control);
        return changed.x >= cursor.x && changed.y >= cursor.y && changed.x + changed.width <= cursor.x + cursor.width
                && changed.y + changed.height <= cursor.y + cursor.height;
    }
    // What the window shows once nothing moves in it (a fade after the pointer left a button, a
    // tip): two pictures alike, but for the blinking cursor of a text control.
    function steadyPicture(control) {
        var last = desktop.picture(window);
        for (var waited = 0; waited < serviceWait; waited += 50) {
            var picture = desktop.picture(window);
            var changed = desktop.differingRect(last, picture);
            if (onlyCursor(changed, control))
                return picture;
            last = picture;
            wait(50);
        }
        verify(false, "the window at rest; it still changes at " + JSON.stringify(changed));
        return null;
    }

    // The rectangle in the window where item draws (a text may run past its width), with the
    // room a frame around it takes; its frame, when it lies beside it (around a search box).
    function around(item) {
        var room = Math.ceil(6 * localSettings.scale);
        var drawn = item.childrenRect;
        var from = item.mapToItem(window.contentItem, Math.min(0, drawn.x), Math.min(0, drawn.y));
        var to = item.mapToItem(window.contentItem, Math.max(item.width, drawn.x + drawn.width),
                                Math.max(item.height, drawn.y + drawn.height));
        var ring = ringOf(item);
        var ringFrom = ring.mapToItem(window.contentItem, 0, 0);
        var ringTo = ring.mapToItem(window.contentItem, ring.width, ring.height);
        var left = Math.min(from.x - room, ringFrom.x);
        var top = Math.min(from.y - room, ringFrom.y);
        var right = Math.max(to.x + room, ringTo.x);
        var bottom = Math.max(to.y + room, ringTo.y);
        return Qt.rect(Math.floor(left), Math.floor(top), Math.ceil(right - left), Math.ceil(bottom - top));
    }
    function describe(control, where) {
        return where + ": " + control + " (" + control.objectName + ")";
    }
    // An item of no size outside the pages, which takes the focus and shows nothing.
    property Component __sinkComponent: Component { Item {} }
    property Item __sink: null
    // What changes in the window's picture when control gives its focus to an item outside the
    // pages, which scrolls nothing; the focus comes back the way reason gives it. Asked again
    // where something else changed meanwhile (a page's list read on). Not to the scope around
    // it: a list gives a focus that falls on it at once back to the control it has just steered
    // the focus to.
    function focusChange(control, reason) {
        if (!__sink)
            __sink = createTemporaryObject(__sinkComponent, window.contentItem);
        for (var attempt = 0; attempt < 10; ++attempt) {
            var focused = steadyPicture(control);
            __sink.forceActiveFocus(Qt.OtherFocusReason);
            verify(!control.activeFocus, describe(control, "") + " lets its focus go: " + window.activeFocusItem);
            var plain = desktop.picture(window);
            control.forceActiveFocus(reason);
            if (onlyCursor(desktop.differingRect(focused, desktop.picture(window)), control))
                return desktop.differingRect(focused, plain);
        }
        verify(false, describe(control, "") + ": the window never stood still around the look");
        return null;
    }
    // The focused control looks otherwise than without the focus: at the control, and only
    // there. The focus comes back as a shortcut gives it, which moves nothing further. settled:
    // the pointer has just moved (tab()).
    function checkFocusShows(control, where, settled) {
        if (!settled)
            settle();
        var changed = focusChange(control, Qt.ShortcutFocusReason);
        var name = describe(control, where);
        verify(changed.width > 0, name + " shows that it has the focus");
        var r = around(control);
        verify(changed.x >= r.x && changed.y >= r.y && changed.x + changed.width <= r.x + r.width
               && changed.y + changed.height <= r.y + r.height,
               name + ": the picture changed at " + JSON.stringify(changed) + ", not only at the control "
               + JSON.stringify(r));
    }
    // The frame of control, which a text field or area draws around it besides its cursor.
    function ringOf(control) {
        var rings = Helpers.findAll(control.parent.parent, function (o) {
            return o.control === control && o.shown !== undefined;
        });
        verify(rings.length === 1, control.objectName + " has its frame");
        return rings[0];
    }
    // The control has the focus and looks as without it: no frame. A text field or area is told by
    // its frame alone, its cursor blinking.
    function checkNoRing(control, where) {
        var name = describe(control, where);
        verify(control.activeFocus, name + " has the focus");
        verify(!ringOf(control).shown, name + " shows no frame");
        if (control.cursorVisible !== undefined)
            return;
        settle();
        var changed = focusChange(control, Qt.MouseFocusReason);
        verify(changed.width === 0, name + ": the picture with the focus differs at " + JSON.stringify(changed));
    }
    // The control's name, with the model row of the list row it lies in (the name alone outside
    // the rows).
    function controlKey(control) {
        for (var up = control; up && up.parent; up = up.parent) {
            if (up.parent.parent && up.parent.parent.contentItem === up.parent && up.DelegateModel.itemsIndex >= 0)
                return control.objectName + "@" + up.DelegateModel.itemsIndex;
        }
        return control.objectName;
    }
    // Tab (Shift+Tab backward) round the page on top until the focus comes round again, each
    // control checked: the names of the controls in the order reached.
    function tabRound(where, backward) {
        var keys = [];
        for (var step = 0; step < 40; ++step) {
            var control = tab(backward);
            var key = controlKey(control);
            if (key === keys[0])
                return keys;
            verify(keys.indexOf(key) < 0, where + ": " + key + " reached again after " + keys.join(", "));
            checkFocusShows(control, where + ", after " + (keys.join(", ") || "nothing"), true);
            keys.push(key);
        }
        verify(false, where + ": the focus never came round, after " + keys.join(", "));
        return keys;
    }

    // The task of the component switch below item.
    function settingOf(item) {
        for (var up = item; up; up = up.parent) {
            var id = String(up.objectName).match(/^settingRow_(\d+)$/);
            if (id)
                return Number(id[1]);
        }
        return -1;
    }
    // The states of the components the page lists, by task.
    function componentStates(list) {
        var states = {};
        var tasks = serviceState().tasks.list;
        Helpers.findAll(list.contentItem, function (o) { return /^settingRow_\d+$/.test(o.objectName); }).forEach(function (row) {
            var id = settingOf(row);
            states[id] = tasks.filter(function (task) { return task.id === id; })[0].state;
        });
        return states;
    }

    // Opens the page named tag from the main page.
    function openPage(tag) {
        switch (tag) {
        case "main":
            return currentPage();
        case "protection":
            click(find(currentPage(), "statusIndicator"));
            waitForPage(["MainWindow", "ProtectionState"]);
            return currentPage();
        case "scan tasks":
            return openFromMain("scanTab", "ScanTasks");
        case "update tasks":
            return openFromMain("updateTab", "UpdateTasks");
        case "reports, statistics":
            return openFromMain("reportsButton", "Reports");
        case "reports, events":
            standin.ctl(["inject", "TaskStateChanged", "TaskType=s16:ContainerScan", "TaskId=u64:2"]);
            var reports = openFromMain("reportsButton", "Reports");
            var source = find(reports, "component13");
            tryCompare(source, "visible", true, serviceWait);
            click(source);
            var details = find(reports, "eventInfo");
            tryVerify(function () { return details.visible && details.count > 0 && details.itemAtIndex(0) !== null; },
                      serviceWait, "an event's details");
            tryCompare(find(reports, "footerIndicator"), "running", false, serviceWait);
            return reports;
        case "storage":
            return openFromMain("storageButton", "Storage");
        case "settings":
        case "settings, every component":
            return openFromMain("settingsButton", "Settings");
        case "support":
            return openFromMain("supportButton", "Support");
        case "support tracing":
            var support = openFromMain("supportButton", "Support");
            var link = find(support, "tracingLink");
            tryCompare(link, "visible", true, serviceWait);
            click(link);
            waitForPage(["MainWindow", "Support", "SupportTracing"]);
            return currentPage();
        }
        verify(false, "no page " + tag);
        return null;
    }
    property Component otherWindow: Component {
        Window {
            width: 200
            height: 100
            visible: true
            title: "another program"
        }
    }
    // Another window becomes the active one and then this one again.
    function awayAndBack() {
        var other = createTemporaryObject(otherWindow, null);
        tryCompare(other, "visible", true);
        desktop.xdotool(["windowactivate", "--sync", desktop.windowId(other)]);
        tryVerify(function () { return activeWindow() === desktop.windowId(other); }, serviceWait, "the other window active");
        desktop.xdotool(["windowactivate", "--sync", desktop.windowId(window)]);
        tryVerify(function () { return activeWindow() === desktop.windowId(window); }, serviceWait, "the window active again");
        other.destroy();
    }
}
