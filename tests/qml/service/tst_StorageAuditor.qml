// scenario: auditor
import QtQuick 2.8
import QtQuick.Controls 2.1
import QtTest 1.2
import yr.qt.userRoles 1.0
import "qrc:/"
import "../TestHelpers.js" as Helpers

// An exact Auditor sees the stored objects but cannot select any, so nothing can be restored
// or removed from the page.
Item {
    id: root
    width: 900
    height: 600

    QtObject { id: stack; function pop() {} }

    Component { id: pageComponent; Storage { anchors.fill: parent } }

    TestCase {
        name: "StorageAuditor"
        when: windowShown

        function named(item, name) {
            var found = Helpers.findByName(item, name);
            verify(found, name);
            return found;
        }

        function test_auditorCannotSelect() {
            tryCompare(serviceConnection, "isConnectedToProduct", true, 10000);
            compare(serviceConnection.currentUserRole, UserRoles.Auditor);
            standin.ctl(["backup-add", "2"]);
            var page = createTemporaryObject(pageComponent, root);
            var boxes = [];
            tryVerify(function () {
                boxes = Helpers.findAll(named(page, "backupList"), function (o) {
                    return o.objectName === "rowCheckBox" && o.visible;
                });
                return boxes.length === 2;
            }, 20000);
            verify(!boxes[0].enabled);
            verify(!named(page, "selectAll").enabled);
            mouseClick(boxes[0]);
            mouseClick(named(page, "selectAll"));
            verify(!named(page, "restoreButton").enabled);
            verify(!named(page, "removeButton").enabled);
            compare(boxes[0].checkState, Qt.Unchecked);
        }
    }
}
