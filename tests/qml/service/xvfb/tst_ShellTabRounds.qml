// scenario: ok
// window manager: openbox
import QtQuick 2.8
import QtTest 1.2

// Tab and Shift+Tab round the main page, the protection and tasks pages; a scan task's row made
// anew keeps the focus.
TabRoundsCase {
    name: "ShellTabRounds"
    roundTags: ["main", "protection", "scan tasks", "update tasks"]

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
