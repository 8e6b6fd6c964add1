// scenario: empty
import QtQuick 2.8
import QtTest 1.2

// The storage and Reports pages in a real window when the service accepts the program's second
// (bulk) socket and never serves it, as a user met it: each time Storage opened it said "No
// objects in Storage" with 30 stored, and Reports "Cannot read events from the product".
// They fill over the main socket now, with the program's own call timeout, and the connection
// stays.
ShellCase {
    name: "ShellBulkSocketHung"

    property Component spyComponent: Component { SignalSpy {} }

    function initTestCase() {
        standin.ctl(["backup-add", "30"]);
        standin.ctl(["hang-bulk", "on"]);
    }

    function test_storageAndReportsFill() {
        loadShell();
        waitForConnection(true);
        var changes = createTemporaryObject(spyComponent, null,
                                            { target: serviceConnection, signalName: "isConnectedToProductChanged" });
        // Twice, as the user did: the second time the read goes over the main socket at once.
        for (var open = 1; open <= 2; ++open) {
            var page = openFromMain("storageButton", "Storage");
            tryCompare(find(page, "backupList").model, "backupSize", 30, serviceWait,
                       "the stored objects on the page, opened " + open + " times");
            verify(!find(page, "emptyText").visible);
            goBack(["MainWindow"]);
        }
        checkReportsSource();
        compare(changes.count, 0, "the connection was lost and made again");
        compare(serviceState().hungBulk, 1, "second sockets left unserved");
    }
}
