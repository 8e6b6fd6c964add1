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
        function openPage() {
            tryCompare(serviceConnection, "isConnectedToProduct", true, 10000);
            var page = createTemporaryObject(pageComponent, root);
            verify(page);
            tryVerify(function () { return rowBox(page, "EICAR-Test-File") !== null; }, 20000);
            return page;
        }
        // Selects one row, asks for the action and confirms it.
        function confirmOn(page, detectName, button) {
            mouseClick(rowBox(page, detectName));
            mouseClick(named(page, button));
            var dialog = dialogOf(page);
            tryVerify(function () { return dialog.visible; });
            mouseClick(named(dialog.footer, "yes"));
            tryVerify(function () { return !dialog.visible; });
        }

        function test_1_restoreOneRemoveAnother() {
            var page = openPage();
            confirmOn(page, "EICAR-Test-File", "restoreButton");
            tryVerify(function () { return storedNames().indexOf("EICAR-Test-File") < 0; }, 20000);
            tryVerify(function () { return rowBox(page, "EICAR-Test-File") === null; }, 20000);
            tryVerify(function () { return page.enabled; }, 20000);

            confirmOn(page, "not-a-virus:RiskTool.Linux.Miner.a", "removeButton");
            tryVerify(function () { return storedNames().indexOf("not-a-virus:RiskTool.Linux.Miner.a") < 0; }, 20000);
            tryVerify(function () { return rowBox(page, "not-a-virus:RiskTool.Linux.Miner.a") === null; }, 20000);
            compare(storedNames().sort(), ["HEUR:Trojan.MSOffice.SAgent.gen", "HEUR:Trojan.Script.Generic",
                                           "Saved by the user"]);
        }

        // While the service holds a restore's answer back, the page is off and the ring turns;
        // the answer brings the page back and the failure text onto its row.
        function test_2_slowRestoreKeepsThePageBusy() {
            standin.ctl(["backup-add", "1"]);
            var page = createTemporaryObject(pageComponent, root);
            tryVerify(function () { return rowBox(page, "EICAR-Test-File") !== null; }, 20000);
            var items = JSON.parse(standin.ctl(["state"])).product.backup.items;
            var added = items.filter(function (item) { return item.detectName === "EICAR-Test-File"; })[0];
            standin.ctl(["backup-fail-restore", String(added.objectId), "0x80010105"]);
            standin.ctl(["latency", "IQeltBackupManager", "6", "1500"]);
            var indicator = named(page, "busyIndicator");
            var pageSpy = createTemporaryObject(spyComponent, root, { target: page, signalName: "enabledChanged" });
            var ringSpy = createTemporaryObject(spyComponent, root,
                                                { target: indicator, signalName: "visibleChanged" });
            confirmOn(page, "EICAR-Test-File", "restoreButton");
            // Off, then on again once the answer came.
            tryCompare(pageSpy, "count", 2, 20000);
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
