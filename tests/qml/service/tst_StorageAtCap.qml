// scenario: empty
import QtQuick 2.8
import QtTest 1.2
import "qrc:/"
import "../TestHelpers.js" as Helpers

// The storage page when the user's uid has no room left at the service for the program's second
// (bulk) socket: the service closes that socket at once. That ended the program's whole
// connection, so the page never filled and the main window closed and reopened, every time. Now
// the page's read comes over the main socket and the connection stays.
Item {
    id: root
    width: 900
    height: 600

    QtObject { id: stack; function pop() {} }

    Component { id: pageComponent; Storage { anchors.fill: parent } }
    Component { id: spyComponent; SignalSpy {} }

    TestCase {
        name: "StorageAtCap"
        when: windowShown

        function cleanup() {
            standin.releaseConnections();
        }

        function test_pageFillsOverTheMainSocket() {
            tryCompare(serviceConnection, "isConnectedToProduct", true, 20000);
            standin.ctl(["backup-add", "30"]);
            var changes = createTemporaryObject(spyComponent, root,
                                                { target: serviceConnection, signalName: "isConnectedToProductChanged" });
            verify(standin.holdConnectionsToCap() > 0, "connections held up to the uid's cap");
            var page = createTemporaryObject(pageComponent, root);
            verify(page);
            var model = Helpers.findByName(page, "backupList").model;
            tryCompare(model, "backupSize", 30, 60000, "the stored objects on the page");
            verify(serviceConnection.isConnectedToProduct);
            compare(changes.count, 0, "the connection was lost and made again");

            // Room for the control command; the page's second socket was refused, not served.
            // The service lets the held connections go at its next turn: until then it still
            // closes a new one at the cap.
            standin.releaseConnections();
            var state = null;
            tryVerify(function () {
                try {
                    state = JSON.parse(standin.ctl(["state"]));
                } catch (e) {
                    return false;
                }
                return true;
            }, 20000, "the control command served once the held connections are gone");
            verify(state.refused.overCap >= 2, state.refused.overCap + " connections refused at the cap");
        }
    }
}
