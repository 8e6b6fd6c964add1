// scenario: demo
import QtQuick 2.8
import QtQuick.Controls 2.1
import QtTest 1.2
import "qrc:/"
import "../TestHelpers.js" as Helpers

// The storage page against the demo service, driven as a user would: restore one object and
// remove another through the confirmation window, and see both in the service's state; a slow
// restore keeps the page disabled until the service answers.
Item {
    id: root
    width: 900
    height: 600

    QtObject { id: stack; function pop() {} }

    Component { id: pageComponent; Storage { anchors.fill: parent } }
    Component { id: spyComponent; SignalSpy {} }

    TestCase {
        name: "StorageService"
        when: windowShown

        function named(item, name) {
            var found = Helpers.findByName(item, name);
            verify(found, name);
            return found;
        }
        // The shown rows' check boxes, by threat name.
        function rowBox(page, detectName) {
            var boxes = Helpers.findAll(named(page, "backupList"), function (o) {
                return o.objectName === "rowCheckBox" && o.visible && o.text === detectName;
            });
            return boxes.length === 1 ? boxes[0] : null;
        }
        function dialogOf(page) {
            for (var i = 0; i < page.contentData.length; ++i)
                if (page.contentData[i].objectName === "confirmationDialog")
                    return page.contentData[i];
            return null;
        }
        function storedNames() {
            var state = JSON.parse(standin.ctl(["state"]));
            return state.product.backup.items.map(function (item) { return item.detectName; });
        }
        function openPage(detectName) {
            var page = createTemporaryObject(pageComponent, root);
            verify(page);
            tryVerify(function () { return rowBox(page, detectName) !== null; }, 20000, "one row of " + detectName);
            return page;
        }
        // Scrolls the list until the row is whole on the page: rows added last are below it.
        function showRow(page, detectName) {
            var list = named(page, "backupList");
            var box = rowBox(page, detectName);
            var below = box.mapToItem(list, 0, box.height).y - list.height;
            if (below > 0)
                list.contentY += Math.ceil(below);
            // Rows sit on whole pixels, so a bottom may end up to a pixel lower than asked.
            tryVerify(function () {
                var shown = rowBox(page, detectName);
                return shown !== null && shown.mapToItem(list, 0, shown.height).y <= list.height + 1;
            }, 20000, detectName + " shown whole");
        }
        // Selects one row, asks for the action and confirms it.
        function confirmOn(page, detectName, button) {
            showRow(page, detectName);
            mouseClick(rowBox(page, detectName));
            mouseClick(named(page, button));
            var dialog = dialogOf(page);
            tryVerify(function () { return dialog.visible; }, 20000, "the confirmation window shown");
            mouseClick(named(dialog.footer, "yes"));
            tryVerify(function () { return !dialog.visible; }, 20000, "the confirmation window closed");
        }

        function initTestCase() {
            tryCompare(serviceConnection, "isConnectedToProduct", true, 20000);
            // The demo's full scan stores what it finds; stopped, it adds nothing while the
            // page is driven.
            standin.ctl(["clock", "stepped"]);
        }

        // The objects have names of their own: what the scan stored before its clock stopped
        // (an EICAR-Test-File among them) cannot take their rows.
        function test_1_restoreOneRemoveAnother() {
            var others = storedNames();
            standin.ctl(["backup-save", "/home/user/Downloads/restore-me.com", "Restore-Me"]);
            standin.ctl(["backup-save", "/home/user/Downloads/remove-me.com", "Remove-Me"]);
            var page = openPage("Restore-Me");
            confirmOn(page, "Restore-Me", "restoreButton");
            tryVerify(function () { return storedNames().indexOf("Restore-Me") < 0; }, 20000, "Restore-Me restored");
            tryVerify(function () { return rowBox(page, "Restore-Me") === null; }, 20000, "the Restore-Me row gone");
            tryVerify(function () { return page.enabled; }, 20000, "the page enabled again");

            confirmOn(page, "Remove-Me", "removeButton");
            tryVerify(function () { return storedNames().indexOf("Remove-Me") < 0; }, 20000, "Remove-Me removed");
            tryVerify(function () { return rowBox(page, "Remove-Me") === null; }, 20000, "the Remove-Me row gone");
            compare(storedNames().sort(), others.sort());
        }

        // While the service holds a restore's answer back, the page is off and the ring turns;
        // the answer brings the page back and the failure text onto its row.
        function test_2_slowRestoreKeepsThePageBusy() {
            standin.ctl(["backup-save", "/home/user/Downloads/slow.com", "Slow-Restore"]);
            var page = openPage("Slow-Restore");
            var items = JSON.parse(standin.ctl(["state"])).product.backup.items;
            var added = items.filter(function (item) { return item.detectName === "Slow-Restore"; })[0];
            standin.ctl(["backup-fail-restore", String(added.objectId), "0x80010105"]);
            standin.ctl(["latency", "IQeltBackupManager", "6", "1500"]);
            var indicator = named(page, "busyIndicator");
            var pageSpy = createTemporaryObject(spyComponent, root, { target: page, signalName: "enabledChanged" });
            var ringSpy = createTemporaryObject(spyComponent, root,
                                                { target: indicator, signalName: "visibleChanged" });
            confirmOn(page, "Slow-Restore", "restoreButton");
            // Off, then on again once the answer came.
            tryCompare(pageSpy, "count", 2, 20000, "the page off and on again");
            verify(page.enabled);
            compare(ringSpy.count, 2);
            verify(!indicator.visible);
            standin.ctl(["latency", "IQeltBackupManager", "6", "0"]);
            var errors = Helpers.findAll(named(page, "backupList"), function (o) {
                return o.objectName === "errorLine" && o.visible;
            });
            compare(errors.length, 1);
            compare(errors[0].textValue, qsTrId("storage-Cannot restore. File already exists."));
        }
    }
}
