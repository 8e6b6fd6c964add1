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
        var serviceProgress = function () {
            return serviceState().tasks.list.filter(function (task) { return task.id === 2; })[0].progress;
        };
        var progressShown = function () {
            for (var i = 0; i < list.count; ++i) {
                var at = list.model.index(i, 0);
                if (Number(list.model.data(at, taskIdRole)) === 2)
                    return list.model.data(at, progressRole);
            }
            return undefined;
        };
        var progressBefore = serviceProgress();
        standin.ctl(["step", "3"]);
        var progress = serviceProgress();
        verify(progress !== progressBefore, "the step moves task 2 on from " + progressBefore + " %");
        // The rows made anew with the step's progress, the last the step makes: the page's first
        // tick makes them anew as well, and on a loaded machine it came after the step but before
        // the step's event, which made the rows anew a tick later, under the checks below.
        tryVerify(function () { return resets > 0 && progressShown() === progress; }, serviceWait,
                  "the rows made anew with task 2 at " + progress + " %, have " + progressShown() + " %");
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

        // The row's details, read from the row the list shows now: a running scan's rows are
        // made anew as it moves.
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
