// scenario: ok
// window manager: openbox
import QtQuick 2.8
import QtTest 1.2
import "../../TestHelpers.js" as Helpers

// Tab round every page on a real desktop (openbox), keys through the X server: Tab goes through
// the page's controls in the order they read, each showing its frame (its picture with the focus
// differs from its picture without, at the control), and Shift+Tab the same way back. The main
// page has no control that takes the focus. A list whose rows are made anew keeps the focus.
KeyboardCase {
    name: "ShellTabRounds"

    function test_rounds_data() {
        var rows = function (name, count) {
            var keys = [];
            for (var i = 0; i < count; ++i)
                keys.push(name + "@" + i);
            return keys;
        };
        return [
            { tag: "main", stops: [] },
            { tag: "protection", stops: ["back"] },
            { tag: "scan tasks", stops: ["back", "expanderButton@0", "expanderButton@1", "expanderButton@3"] },
            { tag: "update tasks", stops: ["back", "expanderButton@0"] },
            { tag: "reports, statistics", stops: ["back"] },
            { tag: "reports, events", stops: ["back", "periodCombo", "searchField"] },
            { tag: "storage", stops: ["back", "selectAll"].concat(rows("rowCheckBox", 5)) },
            { tag: "settings", stops: ["back", "qrbSwitch", "qrbStatisticsRadioButton", "qrbBasicRadioButton"] },
            { tag: "settings, every component", stops: ["back", "qrbSwitch", "qrbStatisticsRadioButton", "qrbBasicRadioButton"] },
            { tag: "support", stops: ["back"] },
            { tag: "support tracing", stops: ["back", "tracingSwitch", "levelBox", "folderValue"] },
        ];
    }
    // Tab goes round each page through its controls in the order they read, each showing its
    // frame, and Shift+Tab the same way back. Before, on Settings Shift+Tab from the back button
    // missed the last component, which the list had not made, and went through the rows in the
    // order the list had made them.
    function test_rounds(data) {
        shellOnMainPage();
        var taskStates = serviceState().product.appInfo.taskStates;
        var everyComponent = data.tag === "settings, every component";
        if (data.tag.indexOf("settings") === 0)
            standin.ctl(["use-qrb", "No"]);
        for (var slot = 0; everyComponent && slot < taskStates.length; ++slot)
            standin.ctl(["component", String(slot), "1", "on"]);
        var page = openPage(data.tag);
        if (data.stops.length === 0) {
            // No control there takes the focus: neither key moves it.
            var before = window.activeFocusItem;
            compare(tab(), before, "Tab");
            compare(tab(true), before, "Shift+Tab");
            return;
        }
        // The rows of the list, once its model has answered: the rows of the components that may
        // be switched, in their order.
        var rows = [];
        var list = Helpers.findAll(page, function (o) { return o.objectName === "settingsList"; })[0];
        if (list) {
            tryCompare(find(page, "qrbBasicRadioButton"), "enabled", true, serviceWait);
            tryVerify(function () {
                rows = Helpers.findAll(list.contentItem, function (o) {
                    return o.objectName === "itemSwitch" && o.enabled;
                }).map(controlKey).sort(function (a, b) { return Number(a.split("@")[1]) - Number(b.split("@")[1]); });
                return everyComponent ? list.count > 0 && rows.indexOf("itemSwitch@0") >= 0 : rows.length === 2;
            }, serviceWait, "the components' switches");
            if (everyComponent) {
                rows = [];
                for (var i = 0; i < list.count; ++i)
                    rows.push("itemSwitch@" + i);
            }
        }
        if (data.tag === "reports, events") {
            for (var field = 0; field < find(page, "eventInfo").count; ++field)
                rows.push("fieldValue@" + field);
        }

        var forward = tabRound(data.tag, false);
        compare(forward.join(", "), data.stops.concat(rows).join(", "));
        var backward = tabRound(data.tag + ", Shift+Tab", true);
        compare(backward.slice().reverse().join(", "), forward.join(", "), "Shift+Tab goes the way back");

        while (stack.currentItemName.length > 1)
            goBack(stack.currentItemName.slice(0, -1));
        for (slot = 0; everyComponent && slot < taskStates.length; ++slot) {
            standin.ctl(["component", String(slot), String(taskStates[slot].availability),
                         taskStates[slot].enabled ? "on" : "off"]);
        }
    }

    // The focused chevron of a scan task keeps the focus, and its frame, when the page makes its
    // rows anew (each time a running scan moves); Space opens the task's details, Tab goes on to
    // the next task, and a click on the chevron hides the frame. Before, the focus fell on the
    // list, which showed nothing and took neither Space nor Tab on from the task.
    function test_scanTasksMadeAnew() {
        shellOnMainPage();
        var stateBefore = taskState(2);
        var clock = serviceState().tasks.clock;
        standin.ctl(["clock", "stepped"]);
        if (taskState(2) !== 1)
            standin.ctl(["start", "2"]);
        var page = openFromMain("scanTab", "ScanTasks");
        var list = find(page, "taskListView");
        taskRowOf(list, 2);
        var chevron = null;
        while ((chevron = tab()).objectName !== "expanderButton") {}
        var index = Number(controlKey(chevron).split("@")[1]);
        var resets = 0;
        var counter = function () { ++resets; };
        list.model.modelReset.connect(counter);
        standin.ctl(["step", "3"]);
        tryVerify(function () { return resets > 0; }, serviceWait, "the rows made anew");
        var inRow = function (item, row) {
            for (var up = item; up; up = up.parent) {
                if (up === row)
                    return true;
            }
            return false;
        };
        tryVerify(function () {
            var focused = window.activeFocusItem;
            return focused && focused.objectName === "expanderButton" && inRow(focused, list.itemAtIndex(index));
        }, serviceWait, "the focus on the chevron of the task's new row");
        list.model.modelReset.disconnect(counter);
        chevron = window.activeFocusItem;
        checkFocusShows(chevron, "scan tasks, made anew");

        var expander = find(list.itemAtIndex(index), "expander");
        var expanded = expander.expanded;
        key("space");
        tryCompare(expander, "expanded", !expanded, serviceWait);
        clickOn(chevron);
        tryCompare(expander, "expanded", expanded, serviceWait);
        verify(!ringOf(chevron).shown, "a click on the chevron hides its frame");
        var next = tab();
        verify(next.objectName === "expanderButton" && Number(controlKey(next).split("@")[1]) > index,
               "Tab goes on to the next task, not to " + controlKey(next));

        standin.ctl(["task-state", "2", String(stateBefore)]);
        standin.ctl(["clock", clock]);
        goBack(["MainWindow"]);
    }
}
