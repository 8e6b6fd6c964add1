import QtQuick 2.8

// Stands in for the task list model: the same properties, roles, enumeration and slots. The
// slots only record their calls; a test fills the rows and plays the service's answers.
ListModel {
    id: fake

    enum TaskStates {
        TaskStateStarting = 0,
        TaskStateStarted = 1,
        TaskStatePausing = 2,
        TaskStateSuspended = 3,
        TaskStateResuming = 4,
        TaskStateStopping = 5,
        TaskStateStopped = 6,
        TaskStateUnknown = 7
    }

    property bool scanTasksMode: false
    readonly property int defaultUpdateTaskId: 6
    property bool isRollbackAvailable: false
    property string rollbackStatus: ""
    // "start 2", "stop 2", "delete 2", "rollback", in the order of the calls.
    property var calls: []

    function record(call) {
        var list = calls.slice();
        list.push(call);
        calls = list;
    }
    function startTask(id) { record("start " + id); }
    function stopTask(id) { record("stop " + id); }
    function pauseTask(id) { record("pause " + id); }
    function resumeTask(id) { record("resume " + id); }
    function deleteTask(id) { record("delete " + id); }
    function rollbackUpdate() { record("rollback"); }

    // A row with every role; the test names only what differs. A ListModel turns a list into a
    // nested model, so progressInfo is a string here: only its length (details or none) is
    // faithful; the detail lines themselves are checked against the real model.
    function addTask(values) {
        var row = {
            nameTemplate: "Task", path: "", taskId: 2, cannotBeDeleted: false, canBeStarted: true,
            canBeStopped: true, showFullInfo: false, showStartButton: true, showStopButton: true,
            currentState: 6, taskReportType: 13, progressValue: 0, progressInfo: "", scheduleInfo: "6",
            summary: "", resultInfo: "", resultIsError: false, notifyMode: false
        };
        for (var key in values)
            row[key] = values[key];
        append(row);
    }
}
