import QtQuick 2.8

// Stands in for the protection issues list: a test fills the rows with the real roles
// (issueId, issueTitle, issueDescription, actionsType, taskName, available) and reads which
// tasks the page asked to start or stop.
ListModel {
    enum IssuesActionsType {
        ActionUnknown = 0,
        ActionStartUpdate = 1,
        ActionStopUpdate = 2,
        ActionEnableComponent = 3,
        ActionStartScan = 4,
        ActionStorageLink = 6,
        ActionNone = 7
    }
    property var startedTasks: []
    property var stoppedTasks: []

    function startTask(taskName) {
        startedTasks = startedTasks.concat([taskName]);
    }
    function stopTask(taskName) {
        stoppedTasks = stoppedTasks.concat([taskName]);
    }
}
