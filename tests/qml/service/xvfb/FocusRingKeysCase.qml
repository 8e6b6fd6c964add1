import QtQuick 2.8
import QtTest 1.2
import "../../TestHelpers.js" as Helpers

// A key that reaches a control a click gave the focus, on a real desktop (openbox), keys and
// clicks through the X server: the control shows its frame by the time the key acts, as desktop
// toolkits do, and keeps the keys (the click takes nothing away, the key is not swallowed); Down on
// a list row's control steps to the next row's, which shows its frame.
// Before, the frame a click hid stayed hidden while the control took Space and the arrows: a
// user who pressed Space to scroll switched a protection component off, no pixel of a frame
// before or after. The files split the controls between them, each within its time on a loaded
// machine.
FocusRingCase {
    // The controls the file tries: "switch", "check box", "period box".
    property var controls: []

    // The control named name of the page opened for tag, shown and enabled.
    function shownControl(tag, name) {
        var page = openPage(tag);
        var control = null;
        tryVerify(function () {
            control = Helpers.findAll(page, function (o) {
                return o.objectName === name && o.visible && o.enabled && o.width > 0
                        && (name !== "itemSwitch" || o.checked);
            })[0];
            return control !== undefined;
        }, serviceWait, name + " shown");
        return control;
    }

    function test_keyAfterClick_data() {
        var rows = [];
        [
            { control: "switch", page: "settings", name: "itemSwitch" },
            { control: "check box", page: "storage", name: "rowCheckBox" },
            { control: "period box", page: "reports, events", name: "periodCombo" },
        ].filter(function (row) { return controls.indexOf(row.control) >= 0; }).forEach(function (row) {
            ["space", "Down"].forEach(function (key) {
                rows.push({ tag: row.control + ", " + key, page: row.page, name: row.name, key: key });
            });
            // A modifier alone acts on nothing (the Alt of Alt+Tab to another program).
            if (row.control === "check box")
                rows.push({ tag: row.control + ", Alt alone", page: row.page, name: row.name, key: "alt", modifier: true });
        });
        return rows;
    }
    // A click on the control, the pointer moved off it, then Space or Down: the control shows its
    // frame once the key has acted (Space switches the component, ticks the row, opens the list
    // of periods; Down on the period box picks the next period) and still has the keys. Alt
    // alone shows none.
    function test_keyAfterClick(data) {
        shellOnMainPage();
        var control = shownControl(data.page, data.name);
        var list = data.name === "rowCheckBox" ? find(currentPage(), "backupList") : null;
        var task = settingOf(control);
        var clickedKey = controlKey(control);
        // The clicked control, or the one made for its row again: the view may let a row's
        // delegate go once Down has scrolled the next row into sight (the settings page keeps as
        // many rows as its content measured when it was made, which depends on how fast the rows
        // came), and makes it anew when Up brings it back.
        var live = function () {
            if (control.objectName === data.name)
                return control;
            var again = Helpers.findAll(currentPage(), function (o) {
                return o.objectName === data.name && o.visible && controlKey(o) === clickedKey;
            })[0];
            if (again !== undefined)
                control = again;
            return again;
        };
        // What the click changed, and what the key changes then.
        var state = function () {
            switch (data.name) {
            case "itemSwitch":
                // A row out of sight has no switch to be busy; the service tells its state.
                return !live() || live().enabled ? taskState(task) : "busy";
            case "rowCheckBox":
                return list.model.selectCnt;
            default:
                return control.currentIndex + (control.popup.visible ? " open" : "");
            }
        };
        clickOn(control);
        if (data.name === "itemSwitch") {
            tryVerify(function () { return state() === 6; }, serviceWait, "the click stops the component");
        } else if (data.name === "periodCombo") {
            // A second click closes the list the first one opened.
            tryCompare(control.popup, "opened", true, serviceWait);
            clickOn(control);
            tryCompare(control.popup, "visible", false, serviceWait);
        }
        tryCompare(control, "activeFocus", true, serviceWait);
        checkNoRing(control, data.tag + ", clicked");
        var clicked = state();
        // The key, and the pointer moved off the control: the key has been handled.
        keysAndSettle([data.key]);
        var acts = data.key === "space" || data.name === "periodCombo";
        tryVerify(function () {
            var now = state();
            return now !== "busy" && (!acts || now !== clicked);
        }, serviceWait, data.tag + ": the key's work done (" + clicked + " before it)");
        // Down on a row's control steps to the same control of the next row (a deviation: the
        // list's current row stays), which shows its frame; the key acts on nothing.
        if (data.key === "Down" && data.name !== "periodCombo") {
            var next = window.activeFocusItem;
            verify(next !== control && next.objectName === data.name
                   && Number(controlKey(next).split("@")[1]) > Number(controlKey(control).split("@")[1]),
                   data.tag + ": the focus on the next row's " + data.name + ", not on " + controlKey(next));
            compare(state(), clicked, data.tag + " acts on nothing");
            checkRingShown(next, data.tag + ", after the key");
            // The focus back by the key the other way.
            keysAndSettle(["Up"]);
            compare(controlKey(window.activeFocusItem), clickedKey, data.tag + ": Up back to the clicked row");
        }
        verify(live() && live().activeFocus, data.tag + ": the control keeps the keys; the focus is on " + window.activeFocusItem);
        if (data.modifier) {
            compare(state(), clicked, data.tag + " acts on nothing");
            checkNoRing(control, data.tag + ", after the key");
        } else {
            checkRingShown(control, data.tag + ", after the key");
        }

        // As it was: the component on, the row clear, the first period, its list closed.
        if (data.name === "periodCombo") {
            if (control.popup.visible) {
                key("Escape");
                tryCompare(control.popup, "visible", false, serviceWait);
            }
            control.currentIndex = 0;
        } else if (data.name === "rowCheckBox") {
            list.model.selectAll(false);
        }
        if (data.name === "itemSwitch" && taskState(task) !== 1) {
            tryCompare(control, "enabled", true, serviceWait);
            clickOn(control);
            tryVerify(function () { return taskState(task) === 1; }, serviceWait, "the component on again");
        }
        goBack(["MainWindow"]);
    }
}
