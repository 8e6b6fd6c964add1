// scenario: ok
// window manager: openbox
import QtQuick 2.8
import QtTest 1.2

// The focused row of the scan tasks and of Settings as the service changes the rows under it,
// keys and clicks through the X server.
FocusRingCase {
    name: "ShellTasksFocusKept"

    readonly property int taskIdRole: 259
    readonly property int progressRole: 268

    // The row of list whose part control is, -1 for none.
    function rowOf(list, control) {
        var key = controlKey(control).split("@");
        var row = key.length > 1 ? Number(key[1]) : -1;
        for (var up = control; row >= 0 && up; up = up.parent) {
            if (up === list.itemAtIndex(row))
                return row;
        }
        return -1;
    }
    function taskIdAt(list, row) {
        return Number(list.model.data(list.model.index(row, 0), taskIdRole));
    }
    // The running full scan (task 2) moves on, and the list shows it: nothing is left for the
    // page to publish until the next step.
    function stepShown(list) {
        var progressOf = function () {
            return serviceState().tasks.list.filter(function (task) { return task.id === 2; })[0].progress;
        };
        var shown = function () {
            for (var row = 0; row < list.count; ++row) {
                if (taskIdAt(list, row) === 2)
                    return list.model.data(list.model.index(row, 0), progressRole);
            }
            return undefined;
        };
        var before = progressOf();
        standin.ctl(["step", "3"]);
        var progress = progressOf();
        verify(progress !== before, "the step moves task 2 on from " + before + " %");
        tryVerify(function () { return shown() === progress; }, serviceWait,
                  "the rows with task 2 at " + progress + " %, have " + shown() + " %");
    }
    // A custom scan started elsewhere comes first in the list: the page makes its rows anew.
    function customScanShown(list) {
        var resets = 0;
        var counter = function () { ++resets; };
        list.model.modelReset.connect(counter);
        var custom = Number(standin.ctl(["temp-scan", "1000:someone", "scope=/home/user/Documents"]));
        tryVerify(function () { return resets > 0 && taskIdAt(list, 0) === custom; }, serviceWait,
                  "the rows made anew with the custom scan " + custom + " first");
        list.model.modelReset.disconnect(counter);
    }

    // A custom scan started elsewhere comes first in the list, which the page makes anew: the
    // focused chevron's task keeps the focus and its frame, Space opens that task's details and
    // Tab goes on to the task after it. Before, the focus went back to the row at the chevron's
    // old place, another task's.
    function test_customScanComesFirst() {
        shellOnMainPage();
        var clock = serviceState().tasks.clock;
        standin.ctl(["clock", "stepped"]);
        var page = openFromMain("scanTab", "ScanTasks");
        var list = find(page, "taskListView");
        taskRowOf(list, 2);
        // The second task's chevron.
        var chevron = null;
        for (var step = 0; step < 10 && !chevron; ++step) {
            var control = tab();
            if (control.objectName === "expanderButton" && rowOf(list, control) > 0)
                chevron = control;
        }
        verify(chevron, "Tab reaches the second task's chevron");
        var row = rowOf(list, chevron);
        var task = taskIdAt(list, row);
        var count = list.count;

        var resets = 0;
        var counter = function () { ++resets; };
        list.model.modelReset.connect(counter);
        var custom = Number(standin.ctl(["temp-scan", "1000:someone", "scope=/home/user/Documents"]));
        tryVerify(function () { return list.count === count + 1 && taskIdAt(list, 0) === custom; }, serviceWait,
                  "the custom scan first in the list");
        list.model.modelReset.disconnect(counter);
        verify(resets > 0, "the rows made anew");

        tryVerify(function () {
            var focused = window.activeFocusItem;
            var at = focused && focused !== chevron && focused.objectName === "expanderButton" ? rowOf(list, focused) : -1;
            return at >= 0 && taskIdAt(list, at) === task && ringOf(focused).shown;
        }, serviceWait, "the focus and its frame on task " + task + "'s chevron, have "
           + (window.activeFocusItem ? controlKey(window.activeFocusItem) : "none"));
        chevron = window.activeFocusItem;
        row = rowOf(list, chevron);
        compare(row, 2, "task " + task + " one row further down");

        var expanded = function () {
            return list.itemAtIndex(row) ? find(list.itemAtIndex(row), "expander").expanded : undefined;
        };
        var before = expanded();
        key("space");
        tryVerify(function () { return expanded() === !before; }, serviceWait, "Space opens task " + task + "'s details");
        var next = tab();
        verify(next.objectName === "expanderButton" && rowOf(list, next) > row,
               "Tab goes on to a task after task " + task + ", not to " + controlKey(next));

        standin.ctl(["clock", clock]);
        goBack(["MainWindow"]);
    }

    // Space that goes down on a task's chevron and comes up once the page has made its rows anew
    // (a custom scan came first) opens that task's details. Before, the release reached the new
    // row's chevron, which had not seen the key go down, and the key did nothing.
    function test_spaceHeldWhileRowsMadeAnew() {
        shellOnMainPage();
        var clock = serviceState().tasks.clock;
        var stateBefore = taskState(2);
        standin.ctl(["clock", "stepped"]);
        if (taskState(2) !== 1)
            standin.ctl(["start", "2"]);
        var page = openFromMain("scanTab", "ScanTasks");
        var list = find(page, "taskListView");
        taskRowOf(list, 2);
        // The task of the first chevron Tab reaches.
        var task = -1;
        for (var step = 0; step < 10 && task < 0; ++step) {
            var control = tab();
            if (control.objectName === "expanderButton")
                task = taskIdAt(list, rowOf(list, control));
        }
        verify(task >= 0, "Tab reaches a task's chevron");
        var rowOfTask = function () {
            for (var row = 0; row < list.count; ++row) {
                if (taskIdAt(list, row) === task)
                    return row;
            }
            return -1;
        };
        // The focused control when it is the chevron of the task's row as the list shows it now.
        var focusedChevron = function () {
            var focused = window.activeFocusItem;
            return focused && focused.objectName === "expanderButton" && rowOf(list, focused) === rowOfTask() ? focused : null;
        };
        var expanded = function () {
            var row = list.itemAtIndex(rowOfTask());
            return row ? find(row, "expander").expanded : undefined;
        };
        var before = expanded();
        // The page shows the running scan where it is: nothing of the page's own comes under the key.
        stepShown(list);

        // A key held down repeats by itself, and each repeat is a press the new row sees: a short
        // press does not repeat.
        desktop.run("xset", ["r", "off"]);
        try {
            desktop.xdotool(["keydown", "space"]);
            tryVerify(function () { return focusedChevron() && focusedChevron().pressed; }, serviceWait,
                      "Space down on task " + task + "'s chevron");
            var held = focusedChevron();
            customScanShown(list);
            tryVerify(function () {
                var chevron = focusedChevron();
                return chevron && chevron !== held && ringOf(chevron).shown;
            }, serviceWait, "the focus and its frame on the chevron of task " + task + "'s row made anew");
        } finally {
            desktop.xdotool(["keyup", "space"]);
            desktop.run("xset", ["r", "on"]);
        }
        tryVerify(function () { return expanded() === !before; }, serviceWait,
                  "Space, up on the new row, shows or hides task " + task + "'s details");

        standin.ctl(["task-state", "2", String(stateBefore)]);
        standin.ctl(["clock", clock]);
        goBack(["MainWindow"]);
    }

    // The last task's chevron, given the focus by the keyboard at the list's end, stays in sight as
    // a custom scan started elsewhere makes the list anew: the rows made anew grow to their heights
    // after the focus is back. Before, the list scrolled by the rows' first heights, and their
    // growth took the chevron below the list's end.
    function test_lastRowStaysInSight() {
        shellOnMainPage();
        var page = openFromMain("scanTab", "ScanTasks");
        var list = find(page, "taskListView");
        taskRowOf(list, 2);
        // More tasks than the list shows at once.
        while (list.contentHeight < list.height + 100) {
            var count = list.count;
            standin.ctl(["temp-scan", "1000:someone", "scope=/home/user/Documents"]);
            tryCompare(list, "count", count + 1, serviceWait);
        }
        // Shift+Tab from the list comes to its last stop.
        var chevron = tab(true);
        var row = rowOf(list, chevron);
        compare(chevron.objectName, "expanderButton", "Shift+Tab to a chevron");
        compare(row, list.count - 1, "the last task's chevron");
        var task = taskIdAt(list, row);
        var inSight = function () {
            var focused = window.activeFocusItem;
            var at = focused && focused.objectName === "expanderButton" ? rowOf(list, focused) : -1;
            if (at < 0 || taskIdAt(list, at) !== task || !ringOf(focused).shown)
                return false;
            var top = focused.mapToItem(list, 0, 0).y;
            return top >= -0.5 && top + focused.height <= list.height + 0.5;
        };
        tryVerify(inSight, serviceWait, "task " + task + "'s chevron in sight with its frame");
        // The rows in sight have laid their summary line out, which a row made anew places only
        // after the list has placed the row.
        var rowsSettled = function () {
            for (var i = 0; i < list.count; ++i) {
                var item = list.itemAtIndex(i);
                if (item && item.y + item.height > list.contentY && item.y < list.contentY + list.height
                        && find(item, "summaryLabel").parent.height === 0) {
                    return false;
                }
            }
            return true;
        };
        tryVerify(rowsSettled, serviceWait, "the rows in sight laid out");

        var resets = 0;
        var counter = function () { ++resets; };
        list.model.modelReset.connect(counter);
        count = list.count;
        standin.ctl(["temp-scan", "1000:someone", "scope=/home/user/Documents"]);
        tryCompare(list, "count", count + 1, serviceWait);
        list.model.modelReset.disconnect(counter);
        verify(resets > 0, "the rows made anew");
        tryVerify(rowsSettled, serviceWait, "the rows made anew laid out");
        tryVerify(inSight, serviceWait, "task " + task + "'s chevron in sight with its frame, the list made anew");
        goBack(["MainWindow"]);
    }

    // A component switch keeps the focus and its frame while the rows change their states, its
    // own by Space: the rows are changed in place.
    function test_settingsRowKeepsFocus() {
        shellOnMainPage();
        standin.ctl(["use-qrb", "No"]);
        var page = openPage("settings");
        var list = find(page, "settingsList");
        tryCompare(find(page, "qrbBasicRadioButton"), "enabled", true, serviceWait);
        var control = null;
        for (var step = 0; step < 10 && !control; ++step) {
            var at = tab();
            if (at.objectName === "itemSwitch")
                control = at;
        }
        verify(control, "Tab reaches a component's switch");
        var setting = settingOf(control);
        var on = control.checked;

        // Another component comes and goes (the first switch Tab reaches is not its).
        standin.ctl(["component", "3", "1", "on"]);
        standin.ctl(["component", "3", "0"]);
        key("space");
        tryCompare(control, "checked", !on, serviceWait);
        tryVerify(function () { return control.enabled && window.activeFocusItem === control && ringOf(control).shown; },
                  serviceWait, "the focus and its frame on component " + setting + "'s switch");
        key("space");
        tryCompare(control, "checked", on, serviceWait);
        tryVerify(function () { return control.enabled && window.activeFocusItem === control && ringOf(control).shown; },
                  serviceWait, "the focus and its frame back on component " + setting + "'s switch");
        goBack(["MainWindow"]);
    }

    // A scan started by a click on its Start button while the keyboard had given its chevron the
    // focus: the chevron goes once the scan runs, and a key pressed then goes on from it as from
    // the chevron shown (Tab and Shift+Tab to the control after and before it, Down to the next
    // task's chevron), with its frame; Space, which the chevron would take, acts on nothing. Once
    // the scan is stopped, the chevron is back with the focus and its frame where it still stood.
    // Before, Qt left the focus and the keys with the hidden chevron: Space opened the running
    // scan's details under it, Tab went to an item that is no control, and Down did nothing.
    // The task a failed case left running, and the clock it found.
    property int __running: -1
    property string __clock: ""
    function init() {
        if (__running >= 0) {
            standin.ctl(["task-state", String(__running), "6"]);
            standin.ctl(["clock", __clock]);
            __running = -1;
        }
    }
    function test_keysOnChevronGoneWhileItsTaskRuns_data() {
        return [
            { tag: "Tab", key: "Tab" },
            { tag: "Shift+Tab", key: "shift+Tab" },
            { tag: "Down", key: "Down" },
            { tag: "Space", key: "space" },
        ];
    }
    function test_keysOnChevronGoneWhileItsTaskRuns(data) {
        shellOnMainPage();
        var clock = serviceState().tasks.clock;
        standin.ctl(["clock", "stepped"]);
        var page = openFromMain("scanTab", "ScanTasks");
        var list = find(page, "taskListView");
        taskRowOf(list, 2);
        var chevron = null;
        for (var step = 0; step < 10 && !chevron; ++step) {
            var control = tab();
            if (control.objectName === "expanderButton")
                chevron = control;
        }
        verify(chevron, "Tab reaches a task's chevron");
        var task = taskIdAt(list, rowOf(list, chevron));
        compare(taskState(task), 6, "task " + task + " stopped");
        var at = controlKey(chevron);
        // Where the key goes from the chevron shown: the control the test expects it on.
        var expected = at;
        if (data.key !== "space") {
            keysAndSettle([data.key]);
            expected = controlKey(window.activeFocusItem);
            verify(expected !== at, data.tag + " moves the focus from the chevron shown");
            keysAndSettle([{ "Tab": "shift+Tab", "shift+Tab": "Tab", "Down": "Up" }[data.key]]);
            compare(controlKey(window.activeFocusItem), at, data.tag + ": back to the chevron");
        }
        var expanded = function () {
            return find(taskRowOf(list, task), "expander").expanded;
        };
        var before = expanded();

        __running = task;
        __clock = clock;
        clickOn(taskPart(list, task, "startStopButton"));
        tryVerify(function () { return taskState(task) === 1; }, serviceWait, "task " + task + " runs");
        tryCompare(chevron, "visible", false, serviceWait);
        keysAndSettle([data.key]);
        if (expected !== at) {
            compare(controlKey(window.activeFocusItem), expected, data.tag + " goes on from the chevron gone");
            checkRingShown(window.activeFocusItem, data.tag + " from the chevron gone");
        } else {
            compare(expanded(), before, data.tag + " opens nothing under the chevron gone");
        }

        clickOn(taskPart(list, task, "startStopButton"));
        tryVerify(function () { return taskState(task) === 6; }, serviceWait, "task " + task + " stopped again");
        if (expected === at) {
            tryCompare(chevron, "visible", true, serviceWait);
            checkRingShown(chevron, data.tag + ", the chevron back");
        }
        __running = -1;
        standin.ctl(["clock", clock]);
        goBack(["MainWindow"]);
    }
}
