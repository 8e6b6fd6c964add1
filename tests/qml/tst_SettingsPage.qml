import QtQuick 2.8
import QtQuick.Controls 2.1
import QtTest 1.1
import yr.qt.application.settings 1.0
import "qrc:/"
import "TestHelpers.js" as Helpers

Item {
    id: root
    width: 700
    height: 1600

    Component { id: pageComponent; Settings { anchors.fill: parent } }

    TestCase {
        name: "SettingsPage"
        when: windowShown

        function init() {
            localSettings.mainWindowHeight = 600;
            serviceConnection.currentUserRole = 1;
        }

        // The page's own objects that are not items: its model and its dialogs.
        function owned(page, accept) {
            var list = page.contentData;
            for (var i = 0; i < list.length; ++i)
                if (accept(list[i]))
                    return list[i];
            return null;
        }
        function modelOf(page) {
            return owned(page, function (o) { return o.calls !== undefined; });
        }
        function dialogOf(page, name) {
            return owned(page, function (o) { return o.objectName === name; });
        }

        function row(id, status, availability, lock, aep, request) {
            return { settingId: id, settingName: "Component " + id, settingDescription: "About " + id,
                     settingStatus: status, availabilityStatus: availability, settingLock: lock,
                     notifyMode: false, isAepFakeTask: aep === true, switchRequest: request || 0 };
        }

        function openPage(rows, properties) {
            var page = createTemporaryObject(pageComponent, root, properties || {});
            verify(page);
            var model = modelOf(page);
            verify(model);
            for (var i = 0; i < rows.length; ++i)
                model.append(rows[i]);
            return { page: page, model: model };
        }

        function rowItem(page, name) {
            var item = null;
            tryVerify(function () { item = Helpers.findByName(page, name); return item !== null && item.width > 0; });
            return item;
        }

        function test_switchCalls_data() {
            return [
                { tag: "stop a running component", row: "settingRow_12", call: "stopTask:12" },
                { tag: "start a stopped component", row: "settingRow_13", call: "startTask:13" },
                { tag: "AEP off", row: "settingRow_20_aep", call: "setUseAEP:false" },
            ];
        }
        // Each switch asks the model for its own kind of change; the AEP row never starts or
        // stops a task.
        function test_switchCalls(data) {
            var p = openPage([row(12, 0, 1, false), row(13, 1, 1, false), row(20, 0, 1, false),
                              row(20, 0, 1, false, true)]);
            var sw = Helpers.findByName(rowItem(p.page, data.row), "itemSwitch");
            verify(sw.enabled);
            var wasOn = sw.checked;
            mouseClick(sw);
            compare(p.model.calls, [data.call]);
            // The model's state is unchanged: the click alone keeps the switch moved, with the ring.
            compare(sw.checked, !wasOn);
            verify(Helpers.findByName(rowItem(p.page, data.row), "busyIndicator").running);
        }

        // A separator begins each component; the AEP row shares Behavior Detection's.
        function test_aepRowSharesSeparator() {
            var p = openPage([row(12, 0, 1, false), row(20, 0, 1, false), row(20, 0, 1, false, true),
                              row(21, 0, 1, false)]);
            rowItem(p.page, "settingRow_21");
            var separators = Helpers.findAll(p.page, function (o) { return o.objectName === "sectionSeparator"; });
            compare(separators.length, 3);
            var behavior = rowItem(p.page, "settingRow_20");
            var aep = rowItem(p.page, "settingRow_20_aep");
            compare(aep.y, behavior.y + behavior.height);
        }

        function test_busyAndLock_data() {
            return [
                { tag: "stopping", status: 3, lock: false, checked: true, busy: true, enabled: false },
                { tag: "starting", status: 2, lock: false, checked: false, busy: true, enabled: false },
                { tag: "stopping, locked", status: 3, lock: true, checked: true, busy: false, enabled: false },
                { tag: "running", status: 0, lock: false, checked: true, busy: false, enabled: true },
                { tag: "running, asked off", status: 0, lock: false, request: 2, checked: false, busy: true,
                  enabled: false },
                { tag: "stopped, asked on", status: 1, lock: false, request: 1, checked: true, busy: true,
                  enabled: false },
            ];
        }
        // The busy ring runs while an unlocked component changes or a click waits for the
        // service; the switch waits for it, where it was clicked.
        function test_busyAndLock(data) {
            var p = openPage([row(12, data.status, 1, data.lock, false, data.request)]);
            var item = rowItem(p.page, "settingRow_12");
            var sw = Helpers.findByName(item, "itemSwitch");
            compare(sw.checked, data.checked);
            compare(Helpers.findByName(item, "busyIndicator").running, data.busy);
            compare(sw.enabled, data.enabled);
        }

        function test_remarks_data() {
            return [
                { tag: "available", availability: 1, visible: false, text: "" },
                { tag: "container environment", availability: 9, visible: true, text: "" },
                { tag: "unknown issue", availability: 0, visible: true,
                  text: qsTrId("settings-Remark about internal issue") },
                { tag: "network services (crossed)", availability: 7, visible: true,
                  text: qsTrId("settings-Remark about network interceptor driver error") },
                { tag: "network interceptor (crossed)", availability: 8, visible: true,
                  text: qsTrId("settings-Remark about network services error") },
                { tag: "behavior detection off", availability: 1001, visible: true,
                  text: qsTrId("settings-Remark about dependency on Behavior Detection") },
            ];
        }
        function test_remarks(data) {
            var p = openPage([row(12, 1, data.availability, data.availability !== 1)]);
            var remark = Helpers.findByName(rowItem(p.page, "settingRow_12"), "remark");
            compare(remark.visible, data.visible);
            compare(remark.textValue, data.text);
        }

        // A plain user can switch nothing: rows, the network switch and the radio buttons.
        function test_userSwitchesNothing() {
            serviceConnection.currentUserRole = 2;
            var p = openPage([row(12, 0, 1, false)]);
            verify(!Helpers.findByName(rowItem(p.page, "settingRow_12"), "itemSwitch").enabled);
            verify(!Helpers.findByName(p.page, "qrbSwitch").enabled);
            verify(!Helpers.findByName(p.page, "qrbStatisticsRadioButton").enabled);
        }

        function test_qrbControls_data() {
            return [
                { tag: "off", mode: 0, policy: false, on: false, statistics: true, basic: false, radios: true },
                { tag: "basic", mode: 2, policy: false, on: true, statistics: false, basic: true, radios: false },
                { tag: "extended", mode: 1, policy: false, on: true, statistics: true, basic: false, radios: false },
                { tag: "off, under policy", mode: 0, policy: true, on: false, statistics: true, basic: false,
                  radios: false },
            ];
        }
        // The network switch and radio buttons show the mode; they change only while off and
        // not under a policy.
        function test_qrbControls(data) {
            var p = openPage([]);
            p.model.currentQrbMode = data.mode;
            p.model.isQRBUnderPolicy = data.policy;
            var sw = Helpers.findByName(p.page, "qrbSwitch");
            tryCompare(sw, "checked", data.on);
            compare(sw.enabled, !data.policy);
            compare(Helpers.findByName(p.page, "qrbStatisticsRadioButton").checked, data.statistics);
            compare(Helpers.findByName(p.page, "qrbBasicRadioButton").checked, data.basic);
            compare(Helpers.findByName(p.page, "qrbStatisticsRadioButton").enabled, data.radios);
        }

        function test_joinFromSwitch_data() {
            return [
                { tag: "with statistics", radio: "qrbStatisticsRadioButton", mode: 1 },
                { tag: "without statistics", radio: "qrbBasicRadioButton", mode: 2 },
            ];
        }
        // Switching on opens the statement with the choice; accepting asks for the mode the
        // radio buttons chose.
        function test_joinFromSwitch(data) {
            var p = openPage([]);
            mouseClick(Helpers.findByName(p.page, data.radio));
            mouseClick(Helpers.findByName(p.page, "qrbSwitch"));
            var dialog = dialogOf(p.page, "qrbEulaDialog");
            tryCompare(dialog, "visible", true);
            verify(!dialog.showEulaMode);
            mouseClick(Helpers.findByName(dialog.contentItem, "acceptRadio"));
            mouseClick(Helpers.findByName(dialog.contentItem, "okButton"));
            tryCompare(dialog, "visible", false);
            compare(p.model.calls, ["changeQRBState:" + data.mode]);
        }

        function test_leaveFromSwitch_data() {
            return [
                { tag: "confirmed", button: "yes", calls: ["changeQRBState:0"] },
                { tag: "cancelled", button: "no", calls: [] },
            ];
        }
        // Switching off asks first; cancel changes nothing.
        function test_leaveFromSwitch(data) {
            var p = openPage([]);
            p.model.currentQrbMode = 2;
            var sw = Helpers.findByName(p.page, "qrbSwitch");
            tryCompare(sw, "checked", true);
            mouseClick(sw);
            var confirm = dialogOf(p.page, "confirmationDialog");
            tryCompare(confirm, "visible", true);
            var button = Helpers.findByName(confirm.footer, data.button);
            tryVerify(function () { return button.width > 0; });
            mouseClick(button);
            tryCompare(confirm, "visible", false);
            compare(p.model.calls, data.calls);
            verify(sw.checked);
        }

        // Opened from the pop-up link: the statement at once, read-only, OK only closes.
        function test_openedForStatement() {
            var p = openPage([], { showQrbEula: true });
            var dialog = dialogOf(p.page, "qrbEulaDialog");
            tryCompare(dialog, "visible", true);
            verify(dialog.showEulaMode);
            var ok = Helpers.findByName(dialog.contentItem, "okButton");
            verify(ok.enabled);
            tryVerify(function () { return ok.width > 0; });
            mouseClick(ok);
            tryCompare(dialog, "visible", false);
            compare(p.model.calls, []);
        }
    }
}
