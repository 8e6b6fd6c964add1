// scenario: ok
// window manager: openbox
import QtQuick 2.8
import QtTest 1.2
import "../../TestHelpers.js" as Helpers

// The storage page's focused row as objects come and go while the user is on it, keys and
// clicks through the X server: the row keeps the keys and its frame when rows are added or
// removed around it or the list is read anew, and where its own object goes, the row that takes
// its place (the one before, at the end) gets them. Before, the first object added took the
// focus to a row of no frame: Space ticked nothing and Tab went to the back button.
KeyboardCase {
    name: "ShellStorageFocusKept"

    readonly property int objectIdRole: 257
    readonly property int selectedRole: 262

    // The storage holds count new objects and nothing else.
    function storeExactly(count) {
        var items = serviceState().product.backup.items;
        if (items.length > 0)
            standin.ctl(["backup-remove"].concat(items.map(function (item) { return String(item.objectId); })));
        standin.ctl(["backup-add", String(count)]);
    }
    function idsOf(model) {
        var ids = [];
        for (var row = 0; row < model.rowCount(); ++row)
            ids.push(Number(model.data(model.index(row, 0), objectIdRole)));
        return ids;
    }
    // The row of the list whose box control is, -1 for none: a row fading out after its object
    // left is no row of the list, though it still tells its old place.
    function rowOf(list, control) {
        var key = controlKey(control).split("@");
        if (key[0] !== "rowCheckBox")
            return -1;
        var row = Number(key[1]);
        for (var up = control; up; up = up.parent) {
            if (up === list.itemAtIndex(row))
                return row;
        }
        return -1;
    }
    // The focus on the row's box by the keyboard: Tab through the header and down the rows, or
    // to the back button and Shift+Tab round to the last row.
    function focusRow(list, row) {
        if (row === list.count - 1) {
            compare(controlKey(tab()), "back");
            compare(controlKey(tab(true)), "rowCheckBox@" + row);
            return window.activeFocusItem;
        }
        for (var step = 0; step < row + 3; ++step) {
            if (controlKey(tab()) === "rowCheckBox@" + row)
                return window.activeFocusItem;
        }
        verify(false, "Tab reaches row " + row + ", at " + controlKey(window.activeFocusItem));
        return null;
    }
    // The focus on the box of object id's row, with its frame where the keyboard gave it (framed),
    // once the list shows the change; not on gone, the box of a row that left (until the list has
    // placed its rows again, a leaving row tells the place it had).
    function waitForFocusOn(list, id, gone, framed, where) {
        var model = list.model;
        tryVerify(function () {
            var control = window.activeFocusItem;
            var row = control && control !== gone ? rowOf(list, control) : -1;
            return row >= 0 && Number(model.data(model.index(row, 0), objectIdRole)) === id
                    && ringOf(control).shown === framed;
        }, serviceWait, where + ": the focus on object " + id + "'s row " + (framed ? "with" : "without")
           + " its frame, have " + (window.activeFocusItem ? controlKey(window.activeFocusItem) : "none"));
        return window.activeFocusItem;
    }

    function test_focusKept_data() {
        // focused: the row given the focus (-1 the last); expected: the object whose row has it
        // afterwards, by its row before the change.
        return [
            { tag: "objects added below", stored: 30, focused: 0, change: "add", expected: 0 },
            // Given by a click: the box keeps the focus, and shows no frame, as before.
            { tag: "objects added below, the row clicked", stored: 30, focused: 2, change: "add", mouse: true,
              expected: 2 },
            // The user is in another program meanwhile and comes back.
            { tag: "objects added below, another window in front", stored: 30, focused: 2, change: "add", away: true,
              expected: 2 },
            { tag: "an object removed above", stored: 30, focused: 4, change: "remove above", expected: 4 },
            { tag: "an object back above", stored: 30, focused: 4, change: "back above", expected: 4 },
            { tag: "its own object removed", stored: 30, focused: 4, change: "remove own", expected: 5 },
            { tag: "the last object removed", stored: 12, focused: -1, change: "remove own", expected: 10 },
            // Over 64 separate rows leaving at once the list is read anew (one reset): the focused
            // row is found by its object, no longer at its place.
            { tag: "the list read anew", stored: 300, focused: 5, change: "remove many", expected: 5 },
        ];
    }
    function test_focusKept(data) {
        shellOnMainPage();
        storeExactly(data.stored);
        var page = openPage("storage");
        var list = find(page, "backupList");
        var model = list.model;
        tryCompare(model, "backupSize", data.stored, serviceWait);
        var ids = idsOf(model);
        if (data.change === "back above") {
            // Gone from the page alone: the product announces the object again, as after a restore
            // that put it back, and the page reads it in before the focused row.
            standin.ctl(["inject", "ObjectRemovedFromBackup", "ObjectId=u64:" + ids[1]]);
            tryCompare(model, "backupSize", data.stored - 1, serviceWait);
        }
        var shown = idsOf(model);
        var focused = data.focused < 0 ? shown.length - 1 : data.focused;
        var control = null;
        if (data.mouse) {
            control = Helpers.findAll(list.itemAtIndex(focused), function (o) { return o.objectName === "rowCheckBox"; })[0];
            clickOn(control);
            tryVerify(function () { return control.activeFocus && control.checked; }, serviceWait, "the box clicked");
        } else {
            control = focusRow(list, focused);
        }
        compare(ringOf(control).shown, !data.mouse, "the focused row's frame");

        var other = null;
        if (data.away) {
            other = createTemporaryObject(otherWindow, null);
            desktop.xdotool(["windowactivate", "--sync", desktop.windowId(other)]);
            tryVerify(function () { return activeWindow() === desktop.windowId(other) && other.active && !window.active; },
                      serviceWait, "the other window active");
        }
        var resets = 0;
        var counter = function () { ++resets; };
        model.modelReset.connect(counter);
        var size = model.backupSize;
        switch (data.change) {
        case "add":
            standin.ctl(["backup-add", "1"]);
            tryCompare(model, "backupSize", size + 1, serviceWait);
            break;
        case "remove above":
            standin.ctl(["backup-remove", String(shown[focused - 2])]);
            tryCompare(model, "backupSize", size - 1, serviceWait);
            break;
        case "back above":
            standin.ctl(["inject", "ObjectSavedToBackup", "ObjectId=u64:" + ids[1]]);
            tryCompare(model, "backupSize", size + 1, serviceWait);
            compare(Number(model.data(model.index(1, 0), objectIdRole)), ids[1], "back in its place");
            break;
        case "remove own":
            standin.ctl(["backup-remove", String(shown[focused])]);
            tryCompare(model, "backupSize", size - 1, serviceWait);
            break;
        case "remove many":
            // Every other object of the first 260, the focused one kept.
            var gone = [];
            for (var i = focused % 2 === 0 ? 1 : 0; i < 260; i += 2)
                gone.push(String(ids[i]));
            standin.ctl(["backup-remove"].concat(gone));
            tryCompare(model, "backupSize", size - gone.length, serviceWait);
            verify(resets > 0, "the list read anew");
            break;
        }
        model.modelReset.disconnect(counter);
        if (other) {
            desktop.xdotool(["windowactivate", "--sync", desktop.windowId(window)]);
            tryVerify(function () { return activeWindow() === desktop.windowId(window) && window.active && !other.active; },
                      serviceWait, "the window active again");
            other.destroy();
        }

        var id = shown[data.expected];
        // The row of the focused box is made anew by the reset and goes with its object.
        var gone = data.change === "remove own" || data.change === "remove many" ? control : null;
        control = waitForFocusOn(list, id, gone, !data.mouse, data.tag);
        var row = rowOf(list, control);
        // Space ticks the object's box (clears the one clicked), the frame stays.
        key("space");
        tryVerify(function () { return model.data(model.index(row, 0), selectedRole) === !data.mouse; }, serviceWait,
                  "Space " + (data.mouse ? "clears" : "ticks") + " object " + id);
        verify(window.activeFocusItem === control, "the focus after Space on " + controlKey(window.activeFocusItem));
        if (!data.mouse)
            verify(ringOf(control).shown, "the frame after Space");
        if (data.change === "add" && !data.mouse && !data.away)
            checkFocusShows(control, data.tag);
        // Tab goes on from the row: to the next, or from the last to the back button.
        var next = controlKey(tab());
        compare(next, row === list.count - 1 ? "back" : "rowCheckBox@" + (row + 1), "Tab from object " + id + "'s row");

        goBack(["MainWindow"]);
    }

    // Nothing a failed case held is left for the next.
    function init() {
        ["5", "6"].forEach(function (slot) { standin.ctl(["latency", "IQeltBackupManager", slot, "0"]); });
        standin.ctl(["release"]);
    }
    // A restore or a removal whose answer the product holds while the page waits, every control
    // of the page disabled, the focused row's object already gone: a key pressed meanwhile moves
    // the focus to no control and acts on nothing, and once the answer comes the focus is on the
    // row that took the focused row's place, with its frame where the keyboard had given it. Tab
    // from the focus that stands for a disabled control looks for the control after it: Qt's own
    // look from a disabled item never ends where no control can take the focus, and the window
    // hung.
    function test_focusWhileBusy_data() {
        return [
            { tag: "restore, Tab meanwhile", action: "restore", key: "Tab" },
            { tag: "restore, Shift+Tab meanwhile", action: "restore", key: "shift+Tab" },
            { tag: "restore, Down meanwhile", action: "restore", key: "Down" },
            { tag: "restore, Space meanwhile", action: "restore", key: "space" },
            { tag: "restore, no key meanwhile", action: "restore" },
            { tag: "restore, the row clicked, Tab meanwhile", action: "restore", key: "Tab", mouse: true },
            { tag: "removal, Tab meanwhile", action: "remove", key: "Tab" },
        ];
    }
    function test_focusWhileBusy(data) {
        shellOnMainPage();
        storeExactly(6);
        var page = openPage("storage");
        var list = find(page, "backupList");
        var model = list.model;
        tryCompare(model, "backupSize", 6, serviceWait);
        var ids = idsOf(model);
        var focused = 2;
        var control = null;
        if (data.mouse) {
            control = Helpers.findByName(list.itemAtIndex(focused), "rowCheckBox");
            clickOn(control);
        } else {
            control = focusRow(list, focused);
            key("space");
        }
        tryVerify(function () { return control.activeFocus && control.checked; }, serviceWait,
                  "row " + focused + " ticked");
        compare(ringOf(control).shown, !data.mouse, "the focused row's frame");

        var slot = data.action === "restore" ? "6" : "5";
        standin.ctl(["latency", "IQeltBackupManager", slot, "600000"]);
        var dialog = contentObject(page, "confirmationDialog");
        clickOn(find(page, data.action === "restore" ? "restoreButton" : "removeButton"));
        tryCompare(dialog, "visible", true, serviceWait);
        tryVerify(function () { return activeWindow() === desktop.windowId(dialog); }, serviceWait,
                  "the confirmation active");
        clickOn(find(dialog.footer, "yes"));
        tryVerify(function () { return Number(standin.ctl(["held"])) > 0; }, serviceWait, "the answer held");
        // The object has left, and the page knows, while it waits for the answer.
        tryCompare(model, "backupSize", 5, serviceWait);
        tryVerify(function () { return activeWindow() === desktop.windowId(window) && window.active; }, serviceWait,
                  "the window active again");
        verify(!page.enabled, "the page disabled while it waits");
        if (data.key !== undefined) {
            var selected = model.selectCnt;
            key(data.key);
            // The help link the other tests move the pointer to waits with the page.
            xSettled(window);
            var at = window.activeFocusItem;
            verify(at && !at.activeFocusOnTab, data.tag + ": the key moves the focus to no control, have "
                   + controlKey(at));
            compare(model.selectCnt, selected, data.tag + " ticks nothing");
            compare(JSON.stringify(stack.currentItemName), JSON.stringify(["MainWindow", "Storage"]),
                    data.tag + ": the page stays");
        }

        standin.ctl(["latency", "IQeltBackupManager", slot, "0"]);
        standin.ctl(["release"]);
        tryCompare(page, "enabled", true, serviceWait);
        control = waitForFocusOn(list, ids[focused + 1], control, !data.mouse, data.tag);
        // Tab goes on from that row.
        compare(controlKey(tab()), "rowCheckBox@" + (rowOf(list, control) + 1),
                data.tag + ": Tab from the focused row");
        goBack(["MainWindow"]);
    }
}
