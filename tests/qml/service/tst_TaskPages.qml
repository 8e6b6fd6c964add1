// scenario: demo
import QtQuick 2.8
import QtTest 1.2
import yr.qt.userRoles 1.0
import "qrc:/"
import "../TestHelpers.js" as Helpers

// The task pages with their real model against the demo service, driven by the stepped clock:
// what the user clicks reaches the service, and what the service does comes back to the rows.
Item {
    id: root
    width: 800
    height: 700

    Component { id: scanPage; ScanTasks { width: 800; height: 700 } }
    Component { id: updatePage; UpdateTasks { width: 800; height: 700 } }

    TestCase {
        name: "TaskPagesService"
        when: windowShown

        readonly property int timeout: 20000
        readonly property int rolePath: 258
        readonly property int roleTaskId: 259

        function initTestCase() {
            tryCompare(serviceConnection, "isConnectedToProduct", true, timeout);
            standin.ctl(["clock", "stepped"]);
        }

        function open(component) {
            var page = createTemporaryObject(component, root);
            verify(page);
            var list = Helpers.findByName(page, "taskListView");
            tryVerify(function () { return list.count > 0; }, timeout);
            return list;
        }
        // The row of the task as the list shows it now, or null.
        function rowOf(list, id) {
            for (var i = 0; i < list.count; ++i)
                if (Number(list.model.data(list.model.index(i, 0), roleTaskId)) === id)
                    return list.itemAtIndex(i);
            return null;
        }
        function partOf(list, id, name) {
            var row = rowOf(list, id);
            return row ? Helpers.findByName(row, name) : null;
        }
        function textOf(list, id, name) {
            var part = partOf(list, id, name);
            return part && part.visible ? part.textValue : "";
        }
        function taskState(id) {
            var state = JSON.parse(standin.ctl(["state"]));
            var tasks = state.product && state.product.tasks ? state.product.tasks : state.tasks;
            for (var i = 0; i < tasks.list.length; ++i)
                if (tasks.list[i].id === id)
                    return tasks.list[i].state;
            return -1;
        }
        function detailLines(list, id) {
            var layout = partOf(list, id, "progressLayout");
            if (!layout || !layout.visible)
                return [];
            return Helpers.findAll(layout, function (o) { return o.objectName === "progressLine"; })
                .map(function (o) { return o.textValue; });
        }
        function clickButton(list, id, text) {
            var button;
            tryVerify(function () {
                button = partOf(list, id, "startStopButton");
                return button && button.visible && button.enabled && button.text === text;
            }, timeout, "no enabled " + text + " on task " + id);
            mouseClick(button);
        }

        // The full scan from its button: it runs, its progress moves, and its end opens the
        // statistics with the threats it found.
        function test_1_fullScan() {
            var list = open(scanPage);
            if (taskState(2) !== 6) {
                clickButton(list, 2, "button-Stop");
                tryVerify(function () { return taskState(2) === 6; }, timeout);
            }
            clickButton(list, 2, "button-Start");
            tryVerify(function () { return taskState(2) === 1; }, timeout);
            // Each publication makes the delegates anew: look the parts up every time.
            tryVerify(function () {
                var button = partOf(list, 2, "startStopButton");
                return button && button.text === "button-Stop";
            }, timeout);
            standin.ctl(["step", "20"]);
            tryVerify(function () {
                var bar = partOf(list, 2, "progressBar");
                return bar && bar.value > 0 && bar.value < 100 && bar.opacity === 1;
            }, timeout, "progress moves");
            standin.ctl(["step", "60"]);
            tryVerify(function () { return detailLines(list, 2).length === 2; }, timeout, "statistics open at the end");
            compare(textOf(list, 2, "resultLabel"), "taskResult-Threat detected");
            compare(partOf(list, 2, "progressBar").opacity, 0);
        }

        // A custom scan made elsewhere shows first, with its path; it runs to its end and keeps
        // its statistics after the service dropped the task.
        function test_2_customScan() {
            var list = open(scanPage);
            var id = Number(standin.ctl(["temp-scan", "1000:someone", "scope=/home/user/Documents"]));
            tryVerify(function () { return rowOf(list, id) !== null; }, timeout, "the new scan is listed");
            compare(Number(list.model.data(list.model.index(0, 0), roleTaskId)), id);
            compare(list.model.data(list.model.index(0, 0), rolePath), "/home/user/Documents");
            standin.ctl(["step", "20"]);
            tryVerify(function () { return detailLines(list, id).length === 2; }, timeout, "statistics of the custom scan");
            standin.ctl(["step", "1"]);  // the service drops the finished temporary task
            tryVerify(function () { return taskState(id) === -1; }, timeout);
            // Events come in order: once a later one shows, the deletion has been handled.
            standin.ctl(["inject", "OdsProgressChanged", "TaskId=u64:2", "ODSProgress=u32:33"]);
            tryVerify(function () { return partOf(list, 2, "progressBar").value === 33; }, timeout);
            verify(rowOf(list, id) !== null);
            compare(detailLines(list, id).length, 2);
        }

        // The update from its button, then its rollback from the link the update leaves.
        function test_3_updateAndRollback() {
            standin.ctl(["rollback-available", "yes"]);
            var list = open(updatePage);
            clickButton(list, 6, "button-Start");
            tryVerify(function () { return taskState(6) === 1; }, timeout);
            standin.ctl(["step", "6"]);
            tryVerify(function () { return taskState(6) === 6; }, timeout);
            var link;
            tryVerify(function () {
                link = partOf(list, 6, "rollbackLink");
                return link && link.visible && link.linkValue.length > 0;
            }, timeout, "the rollback is offered after the update");
            mouseClick(link);
            tryVerify(function () { return taskState(7) === 1; }, timeout, "the rollback runs");
            standin.ctl(["step", "4"]);
            tryCompare(list.model, "rollbackStatus", "reports-Database rollback completed", timeout);
            tryVerify(function () { return textOf(list, 6, "rollbackStatus") === "reports-Database rollback completed"; },
                      timeout);
        }
    }
}
