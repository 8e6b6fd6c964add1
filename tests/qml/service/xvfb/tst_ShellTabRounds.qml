// scenario: ok
// window manager: openbox
import QtQuick 2.8
import QtTest 1.2

// Tab and Shift+Tab round the main page, the protection and tasks pages; a scan task's row made
// anew keeps the focus.
TabRoundsCase {
    name: "ShellTabRounds"
    roundTags: ["main", "protection", "scan tasks", "update tasks"]

    readonly property int taskIdRole: 259
    readonly property int progressRole: 268

    // The focused chevron of a scan task keeps the focus, and its frame, as a running scan moves
    // (the page changes its rows in place) and when the page makes its rows anew (a custom scan
    // comes first); Space opens the task's details, Tab goes on to the next task, and a click on
    // the chevron hides the frame. Before, the focus fell on the list as the rows were made anew,
    // which showed nothing and took neither Space nor Tab on from the task.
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
        var taskIdAt = function (row) {
            return Number(list.model.data(list.model.index(row, 0), taskIdRole));
        };
        var task = taskIdAt(index);
        var resets = 0;
        var counter = function () { ++resets; };
        list.model.modelReset.connect(counter);
        var serviceProgress = function () {
            return serviceState().tasks.list.filter(function (task) { return task.id === 2; })[0].progress;
        };
        var progressShown = function () {
            for (var i = 0; i < list.count; ++i) {
                if (taskIdAt(i) === 2)
                    return list.model.data(list.model.index(i, 0), progressRole);
            }
            return undefined;
        };
        var progressBefore = serviceProgress();
        standin.ctl(["step", "3"]);
        var progress = serviceProgress();
        verify(progress !== progressBefore, "the step moves task 2 on from " + progressBefore + " %");
        tryVerify(function () { return progressShown() === progress; }, serviceWait,
                  "the rows with task 2 at " + progress + " %, have " + progressShown() + " %");
        compare(resets, 0, "the scan's move changes the rows in place");
        verify(window.activeFocusItem === chevron, "the focus stays on the chevron as the scan moves, not on "
               + controlKey(window.activeFocusItem));
        checkFocusShows(chevron, "scan tasks, the scan moving");

        var custom = Number(standin.ctl(["temp-scan", "1000:someone", "scope=/home/user/Documents"]));
        tryVerify(function () { return resets > 0 && taskIdAt(0) === custom; }, serviceWait,
                  "the rows made anew with the custom scan " + custom + " first");
        tryVerify(function () { return taskIdAt(index + 1) === task; }, serviceWait,
                  "task " + task + " one row further down");
        index += 1;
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

        // The row's details, read from the row the list shows now.
        var expanded = function () {
            var row = list.itemAtIndex(index);
            return row ? find(row, "expander").expanded : undefined;
        };
        var before = expanded();
        key("space");
        tryVerify(function () { return expanded() === !before; }, serviceWait, "Space opens the task's details");
        chevron = window.activeFocusItem;
        clickOn(chevron);
        tryVerify(function () { return expanded() === before; }, serviceWait, "a click on the chevron closes them");
        chevron = window.activeFocusItem;
        verify(!ringOf(chevron).shown, "a click on the chevron hides its frame");
        var next = tab();
        verify(next.objectName === "expanderButton" && Number(controlKey(next).split("@")[1]) > index,
               "Tab goes on to the next task, not to " + controlKey(next));

        standin.ctl(["task-state", "2", String(stateBefore)]);
        standin.ctl(["clock", clock]);
        goBack(["MainWindow"]);
    }
}
