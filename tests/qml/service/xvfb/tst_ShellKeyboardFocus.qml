// scenario: ok
// window manager: openbox
import QtQuick 2.8
import QtTest 1.2
import QtQml.Models 2.2
import "../../TestHelpers.js" as Helpers

// The keyboard on a real desktop (openbox), keys sent through the X server. Tab goes from control
// to control, and each one that takes the focus shows it: its picture with the focus differs
// from its picture without, at the control. Space acts only on the control that shows it, and
// Escape closes each confirmation window as Cancel, nothing confirmed. Before, six Tabs on
// Settings changed no pixel and Space then stopped a protection component; confirmation windows
// ignored Escape. The frame and Escape are deviations: the controls drew no focus, and a
// confirmation closed only by its buttons and its title bar.
ShellCase {
    name: "ShellKeyboardFocus"

    // The one shell of the file, on its main page, active; the storage holds five objects and
    // two components may be switched, both on.
    function shellOnMainPage() {
        if (keptShell === null) {
            for (var n = 0; n < 5; ++n)
                standin.ctl(["backup-save", "/home/user/Downloads/object-" + n + ".bin", "Threat-" + n]);
            loadShell(true);
            waitForConnection(true);
            standin.ctl(["component", "0", "1", "on"]);
            standin.ctl(["component", "6", "1", "on"]);
        }
        // What a failed case left open goes.
        while (stack.currentItemName.length > 1)
            stack.pop();
        waitForPage(["MainWindow"]);
        tryVerify(function () { return activeWindow() === desktop.windowId(window); }, serviceWait, "the window active");
    }

    function key(name) {
        desktop.xdotool(["key", name]);
    }
    // Tab, and the control it gave the focus to.
    function tab() {
        var before = window.activeFocusItem;
        key("Tab");
        tryVerify(function () { return window.activeFocusItem !== before; }, serviceWait, "Tab moves the focus");
        return window.activeFocusItem;
    }

    // The rectangle in the window where item draws (a text may run past its width), with the
    // room a frame around it takes.
    function around(item) {
        var room = Math.ceil(6 * localSettings.scale);
        var drawn = item.childrenRect;
        var from = item.mapToItem(window.contentItem, Math.min(0, drawn.x), Math.min(0, drawn.y));
        var to = item.mapToItem(window.contentItem, Math.max(item.width, drawn.x + drawn.width),
                                Math.max(item.height, drawn.y + drawn.height));
        return Qt.rect(Math.floor(from.x) - room, Math.floor(from.y) - room, Math.ceil(to.x - from.x) + 2 * room,
                       Math.ceil(to.y - from.y) + 2 * room);
    }
    // The focused control looks otherwise than with its focus given back to the scope around it,
    // which scrolls nothing: at the control, and only there.
    function checkFocusShows(control, where) {
        var focused = desktop.picture(window);
        control.focus = false;
        verify(!control.activeFocus);
        var plain = desktop.picture(window);
        control.forceActiveFocus(Qt.TabFocusReason);
        var changed = desktop.differingRect(focused, plain);
        var name = where + ": " + control + " (" + control.objectName + ")";
        verify(changed.width > 0, name + " shows that it has the focus");
        var r = around(control);
        verify(changed.x >= r.x && changed.y >= r.y && changed.x + changed.width <= r.x + r.width
               && changed.y + changed.height <= r.y + r.height,
               name + ": the picture changed at " + JSON.stringify(changed) + ", not only at the control "
               + JSON.stringify(r));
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
    // Tab through the page on top until the focus comes round again, each control checked; their
    // names in the order first reached. A row the list has made again (it drops the rows it
    // scrolls far from) may be reached again before the focus comes round.
    function tabThrough(where) {
        var names = [];
        var reached = {};
        var first = null;
        for (var step = 0; step < 40; ++step) {
            var control = tab();
            if (control === first)
                return names;
            first = first || control;
            checkFocusShows(control, where);
            var key = controlKey(control);
            if (!reached[key])
                names.push(control.objectName);
            reached[key] = true;
        }
        verify(false, where + ": the focus never came round, after " + names.join(", "));
        return names;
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

    function test_settings() {
        shellOnMainPage();
        var page = openFromMain("settingsButton", "Settings");
        var list = find(page, "settingsList");
        tryVerify(function () {
            return Helpers.findAll(list.contentItem, function (o) {
                return o.objectName === "itemSwitch" && o.enabled && o.checked;
            }).length === 2;
        }, serviceWait, "the two components on, their switches enabled");
        var before = componentStates(list);
        var mode = serviceState().product.appSettings.UseQRB;

        // Space with the focus on the list, where nothing shows it, acts on nothing: read once
        // the later Space has acted.
        key("space");
        var names = tabThrough("Settings");
        compare(names.slice(0, 4), ["back", "qrbSwitch", "qrbStatisticsRadioButton", "qrbBasicRadioButton"]);
        compare(names.slice(4), ["itemSwitch", "itemSwitch"]);

        // Tab to the first component's switch, which shows the focus; Space stops it, then starts it.
        var control = null;
        while ((control = tab()).objectName !== "itemSwitch") {}
        checkFocusShows(control, "Settings, before Space");
        var task = settingOf(control);
        compare(before[task], 1);
        key("space");
        tryVerify(function () { return componentStates(list)[task] === 6; }, serviceWait, "Space stops the focused component");
        var after = componentStates(list);
        for (var id in before)
            compare(after[id], id === String(task) ? 6 : before[id], "component " + id);
        compare(serviceState().product.appSettings.UseQRB, mode);
        // Disabled while the service works, it has the focus again once enabled.
        tryCompare(control, "enabled", true, serviceWait);
        tryCompare(control, "activeFocus", true, serviceWait);
        key("space");
        tryVerify(function () { return componentStates(list)[task] === 1; }, serviceWait, "Space starts it again");
        goBack(["MainWindow"]);
    }

    function test_storage() {
        shellOnMainPage();
        var page = openFromMain("storageButton", "Storage");
        var list = find(page, "backupList");
        var model = list.model;
        tryCompare(model, "backupSize", 5, serviceWait);
        tryVerify(function () {
            return Helpers.findAll(list.contentItem, function (o) { return o.objectName === "rowCheckBox"; }).length === 5;
        }, serviceWait, "five rows");

        var names = tabThrough("Storage");
        compare(names, ["back", "selectAll", "rowCheckBox", "rowCheckBox", "rowCheckBox", "rowCheckBox", "rowCheckBox"]);

        // Space ticks the row whose box shows the focus (the focus came round to the back button).
        tab();
        var box = tab();
        compare(box.objectName, "rowCheckBox");
        checkFocusShows(box, "Storage, before Space");
        key("space");
        tryCompare(model, "selectCnt", 1, serviceWait);
        verify(box.checked, "the focused row ticked");

        // A click gives its box the focus, and it shows: Space then clears that box.
        var other = Helpers.findAll(list.contentItem, function (o) { return o.objectName === "rowCheckBox" && o !== box; })[1];
        click(other);
        tryCompare(model, "selectCnt", 2, serviceWait);
        tryCompare(other, "activeFocus", true);
        checkFocusShows(other, "Storage, clicked");
        key("space");
        tryCompare(model, "selectCnt", 1, serviceWait);
        verify(!other.checked && box.checked, "the clicked row cleared, the other kept");
        click(box);
        tryCompare(model, "selectCnt", 0, serviceWait);
        goBack(["MainWindow"]);
    }

    function test_escapeCancels_data() {
        return [
            { tag: "storage remove" },
            { tag: "storage restore" },
            { tag: "network off" },
            { tag: "statement" },
            { tag: "statement declined" },
        ];
    }
    // Return, Tab and Space change nothing in a confirmation window (its buttons take no focus);
    // Escape then closes the window on top as its Cancel, the one below staying open, and the
    // service's state is as before.
    function test_escapeCancels(data) {
        shellOnMainPage();
        var dialogs = openConfirmations(data.tag);
        var before = serviceState();
        var pages = stack.currentItemName.slice();
        var selected = dialogs[0].model ? dialogs[0].model.selectCnt : 0;
        for (var d = dialogs.length - 1; d >= 0; --d) {
            tryVerify(function () { return activeWindow() === desktop.windowId(dialogs[d]); }, serviceWait,
                      "the window on top active");
            desktop.xdotool(["key", "Return", "Tab", "space", "Return", "Escape"]);
            tryCompare(dialogs[d], "visible", false, serviceWait);
            for (var below = 0; below < d; ++below)
                verify(dialogs[below].visible, "the window below stays open");
        }
        var after = serviceState();
        compare(after.product.appSettings.UseQRB, before.product.appSettings.UseQRB);
        compare(after.product.backup.items.length, before.product.backup.items.length);
        compare(JSON.stringify(stack.currentItemName), JSON.stringify(pages));
        if (dialogs[0].model) {
            compare(dialogs[0].model.selectCnt, selected, "the selection kept");
            dialogs[0].model.selectAll(false);
        }
        goBack(["MainWindow"]);
    }
}
