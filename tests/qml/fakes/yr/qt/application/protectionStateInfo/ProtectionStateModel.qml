import QtQuick 2.8
import yr.qt.application.protectionStateInfo 1.0

// Stands in for the protection issue list: the roles, the action enumeration and the two slots.
ListModel {
    id: model

    enum IssuesActionsType {
        ActionUnknown = 0,
        ActionStartUpdate = 1,
        ActionStopUpdate = 2,
        ActionEnableComponent = 3,
        ActionStartScan = 4,
        ActionStorageLink = 6,
        ActionNone = 7
    }

    function startTask(taskName) {
        FakeProtectionState.calls = FakeProtectionState.calls.concat(["start " + taskName]);
    }
    function stopTask(taskName) {
        FakeProtectionState.calls = FakeProtectionState.calls.concat(["stop " + taskName]);
    }

    Component.onCompleted: {
        for (var i = 0; i < FakeProtectionState.initialRows.length; ++i)
            append(FakeProtectionState.initialRows[i]);
        FakeProtectionState.current = model;
    }
    Component.onDestruction: {
        if (FakeProtectionState.current === model)
            FakeProtectionState.current = null;
    }
}
