// scenario: empty
import QtQuick 2.8
import QtTest 1.2
import "qrc:/"

// Closing the storage and Reports pages while their reads wait on a second socket that the
// service accepted and never serves, then quitting while those reads still wait there: the pages
// go at once, and the program ends with nothing touched after it was freed (the runner closes
// the connection and waits for the closed pages' work, under the sanitizers).
Item {
    id: root
    width: 1200
    height: 800

    QtObject { id: stack; function pop() {} }

    Component { id: storageComponent; Storage { anchors.fill: parent } }
    Component { id: reportsComponent; Reports { anchors.fill: parent } }

    TestCase {
        name: "BulkSocketHungQuit"
        when: windowShown

        function test_pagesGoAndTheProgramQuitsWhileReadsWait() {
            tryCompare(serviceConnection, "isConnectedToProduct", true, 20000);
            standin.ctl(["backup-add", "30"]);
            standin.ctl(["hang-bulk", "on"]);
            var closed = 0;
            var pages = [storageComponent.createObject(root),
                         reportsComponent.createObject(root, {"startupComponentId": 13})];
            for (var i = 0; i < pages.length; ++i) {
                verify(pages[i]);
                pages[i].Component.destruction.connect(function () { ++closed; });
            }
            tryVerify(function () { return JSON.parse(standin.ctl(["state"])).hungBulk === 1; }, 20000,
                      "no read reached the unserved second socket");
            for (var j = 0; j < pages.length; ++j)
                pages[j].destroy();
            tryVerify(function () { return closed === 2; }, 20000, "the pages were never destroyed");
            verify(serviceConnection.isConnectedToProduct);
        }
    }
}
