// scenario: ok
// window manager: openbox
import QtQuick 2.8
import QtTest 1.2

// A click on the scan tasks' page whose press comes before the page shows a running scan's
// progress and whose release comes after, through the X server. Before, each time the scan moved
// the page made every row anew: the new row's control had not seen the press, the release did
// nothing, and about one click in ten on that page was lost while a scan ran.
KeyboardCase {
    name: "ShellTasksClickKept"

    readonly property int taskIdRole: 259
    readonly property int showFullInfoRole: 263
    readonly property int progressRole: 268

    // A case that failed with the button held lets it go.
    function cleanup() {
        desktop.xdotool(["mouseup", "1"]);
        closeShell();
    }

    // The role's value in the row of task taskId as the model publishes it.
    function roleOf(list, taskId, role) {
        for (var row = 0; row < list.count; ++row) {
            var at = list.model.index(row, 0);
            if (Number(list.model.data(at, taskIdRole)) === taskId)
                return list.model.data(at, role);
        }
        return undefined;
    }
    // The running full scan (task 2) moves on, and the page shows where it is now.
    function stepShown(list) {
        var progressOf = function () {
            return serviceState().tasks.list.filter(function (task) { return task.id === 2; })[0].progress;
        };
        var before = progressOf();
        standin.ctl(["step", "3"]);
        var progress = progressOf();
        verify(progress !== before, "the step moves task 2 on from " + before + " %");
        tryVerify(function () { return roleOf(list, 2, progressRole) === progress; }, serviceWait,
                  "the page shows task 2 at " + progress + " %, has " + roleOf(list, 2, progressRole) + " %");
    }
    // The first task below the running scan whose chevron is in sight.
    function taskWithChevron(list) {
        for (var row = 0; row < list.count; ++row) {
            var item = list.itemAtIndex(row);
            var chevron = item ? findIn(item, "expanderButton") : null;
            var taskId = Number(list.model.data(list.model.index(row, 0), taskIdRole));
            if (taskId !== 2 && chevron && chevron.visible && chevron.enabled
                    && chevron.mapToItem(list, 0, chevron.height).y <= list.height)
                return taskId;
        }
        return -1;
    }
    function pressedNow(control) {
        return control.pressed === true || control.state === "pressed";
    }

    function test_clickAcrossPublication_data() {
        return [
            { tag: "the running scan's stop button", stop: true },
            { tag: "another task's chevron", stop: false }
        ];
    }
    function test_clickAcrossPublication(data) {
        shellOnMainPage();
        var clock = serviceState().tasks.clock;
        var stateBefore = taskState(2);
        standin.ctl(["clock", "stepped"]);
        if (taskState(2) !== 1)
            standin.ctl(["start", "2"]);
        var page = openFromMain("scanTab", "ScanTasks");
        var list = find(page, "taskListView");
        taskRowOf(list, 2);
        // The page shows the scan at its place: nothing is left for it to publish.
        stepShown(list);

        var task = data.stop ? 2 : taskWithChevron(list);
        verify(task >= 0, "a task with its chevron in sight");
        var control = data.stop ? taskPart(list, 2, "startStopButton") : find(taskPart(list, task, "expander"),
                                                                               "expanderButton");
        tryVerify(function () { return control.visible && control.enabled; }, serviceWait, data.tag + " there to click");
        var expandedBefore = roleOf(list, task, showFullInfoRole);
        // Rows just made are placed with the next frame.
        waitForRendering(list);

        desktop.xdotool(["mousemove"].concat(onScreen(control, control.width / 2, control.height / 2),
                                             ["mousedown", "1"]));
        tryVerify(function () { return pressedNow(control); }, serviceWait, "the button down on " + data.tag);
        stepShown(list);
        desktop.xdotool(["mouseup", "1"]);
        if (data.stop) {
            tryVerify(function () { return taskState(2) !== 1; }, serviceWait,
                      "the click, let go once the page showed the scan's step, stops task 2");
        } else {
            tryVerify(function () { return roleOf(list, task, showFullInfoRole) === !expandedBefore; }, serviceWait,
                      "the click, let go once the page showed the scan's step, "
                      + (expandedBefore ? "hides" : "shows") + " task " + task + "'s details");
        }

        standin.ctl(["task-state", "2", String(stateBefore)]);
        standin.ctl(["clock", clock]);
        goBack(["MainWindow"]);
    }
}
