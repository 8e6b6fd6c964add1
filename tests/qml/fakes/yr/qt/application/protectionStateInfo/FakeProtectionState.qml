pragma Singleton
import QtQuick 2.8

// The rows a new fake ProtectionStateModel starts with, the model alive now, and the calls made
// on it ("start <task>", "stop <task>").
QtObject {
    property var initialRows: []
    property var current: null
    property var calls: []

    function reset() {
        initialRows = [];
        calls = [];
    }
}
