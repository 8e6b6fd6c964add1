// scenario: empty
import QtQuick 2.8
import QtTest 1.2
import "qrc:/"
import "../TestHelpers.js" as Helpers

// The storage and Reports pages when the service accepts the program's second (bulk) socket and
// never serves it. Each read waited its whole timeout there and failed, and the socket was kept:
// Storage said "No objects in Storage" with 30 stored, Reports "Cannot read events from the
// product", every time. Now the socket is given up and both pages fill over the main one, with
// the program's own call timeout.
Item {
    id: root
    width: 1200
    height: 800

    QtObject { id: stack; function pop() {} }

    Component { id: storageComponent; Storage { width: root.width; height: root.height / 2 } }
    Component {
        id: reportsComponent
        Reports { y: root.height / 2; width: root.width; height: root.height / 2 }
    }
    Component { id: spyComponent; SignalSpy {} }

    TestCase {
        name: "BulkSocketHung"
        when: windowShown

        function test_pagesFillOverTheMainSocket() {
            tryCompare(serviceConnection, "isConnectedToProduct", true, 20000);
            standin.ctl(["clock", "stepped"]);
            standin.ctl(["backup-add", "30"]);
            for (var i = 0; i < 3; ++i)
                standin.ctl(["inject", "TaskStateChanged", "TaskType=s16:ContainerScan", "TaskId=u64:" + (i + 2)]);
            standin.ctl(["hang-bulk", "on"]);
            var changes = createTemporaryObject(spyComponent, root,
                                                { target: serviceConnection, signalName: "isConnectedToProductChanged" });

            // Both at once, as their reads then wait on the same silent socket.
            var storage = createTemporaryObject(storageComponent, root);
            var reports = createTemporaryObject(reportsComponent, root, {"startupComponentId": 13});
            verify(storage && reports);
            var objects = Helpers.findByName(storage, "backupList").model;
            var events = findChild(reports, "eventsListModel");
            var rows = findChild(reports, "eventsListView");
            tryCompare(objects, "backupSize", 30, 60000, "the stored objects on the page");
            tryVerify(function() { return rows.count === 3 && !events.isDataLoading; }, 60000, "the events listed");
            verify(!events.loadFailed, "Reports says it cannot read events");
            verify(serviceConnection.isConnectedToProduct);
            compare(changes.count, 0, "the connection was lost and made again");

            // The service did leave the second socket unserved, once: the test shows something,
            // and the socket was not opened again.
            var state = JSON.parse(standin.ctl(["state"]));
            compare(state.hungBulk, 1, "second sockets left unserved");
        }
    }
}
