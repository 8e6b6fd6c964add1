import QtQuick 2.8
import QtTest 1.1
import yr.qt.application.supportInfo 1.0
import "qrc:/"
import "qrc:/CommonConstants.js" as CommonConstants
import "TestHelpers.js" as Helpers

// The support and tracing pages over a fake model: which rows show, the links, the switch that
// follows the product's report and the level box.
Item {
    id: root
    width: 800
    height: 600

    // The main window's navigation stack, as the pages reach it.
    QtObject {
        id: stack
        property var pushed: []
        function push(name) {
            pushed = pushed.concat([name]);
        }
    }

    Component { id: supportComponent; Support { width: 800; height: 600 } }
    Component { id: tracingComponent; SupportTracing { width: 800; height: 600 } }

    TestCase {
        name: "SupportPages"
        when: windowShown

        function init() {
            stack.pushed = [];
        }

        // The page and the model instance it declared.
        function open(component) {
            var page = createTemporaryObject(component, root);
            verify(page);
            var model = FakeSupportInstances.last();
            verify(model);
            return { page: page, model: model };
        }

        function shown(page, name) {
            var item = Helpers.findByName(page, name);
            verify(item, name);
            return item.visible;
        }

        function test_policyRows_data() {
            var many = [];
            for (var i = 0; i < 40; ++i)
                many.push('"Profile number ' + i + '"');
            return [
                { tag: "no policy", type: 0, name: "", date: "", group: "", profiles: "",
                  rows: [false, false, false, false, false], gap: 12 },
                { tag: "policy kind alone", type: 1, name: "", date: "", group: "", profiles: "",
                  rows: [true, false, false, false, false], gap: 12 },
                { tag: "full policy", type: 1, name: "Office", date: "2023-11-14 22:13", group: "Sales",
                  profiles: '"A", "B", "C"', rows: [true, true, true, true, true], gap: 12 },
                { tag: "long profile list", type: 1, name: "Office", date: "", group: "Sales",
                  profiles: many.join(", "), rows: [true, true, false, true, true], gap: 0 },
            ];
        }
        // Empty policy texts hide their rows, and a profile list of two lines takes the gap
        // under the grid so the links do not move off the page.
        function test_policyRows(data) {
            var opened = open(supportComponent);
            var model = opened.model;
            model.policyType = data.type;
            model.policyName = data.name;
            model.policyDate = data.date;
            model.policyDeviceGroup = data.group;
            model.policyProfileNames = data.profiles;
            var page = opened.page;
            verify(shown(page, "basesDateValue"));
            verify(shown(page, "osValue"));
            var names = ["management", "policyName", "policyDate", "policyDeviceGroup", "policyProfiles"];
            for (var i = 0; i < names.length; ++i) {
                compare(shown(page, names[i] + "Label"), data.rows[i], names[i]);
                compare(shown(page, names[i] + "Value"), data.rows[i], names[i]);
            }
            var profiles = Helpers.findByName(page, "policyProfilesValue");
            if (data.gap === 0) {
                tryCompare(profiles, "lineCount", 2);
                verify(profiles.tt.truncated);
            }
            tryCompare(Helpers.findByName(page, "gapUnderGrid"), "height", data.gap);
        }

        // The facts are the model's, shown as they come.
        function test_facts() {
            var opened = open(supportComponent);
            compare(Helpers.findByName(opened.page, "basesDateValue").textValue, "2026-12-13 10:00");
            opened.model.avBasesDate = qsTrId("support-AVBases are not loaded");
            compare(Helpers.findByName(opened.page, "basesDateValue").textValue,
                    qsTrId("support-AVBases are not loaded"));
            compare(Helpers.findByName(opened.page, "osValue").textValue, opened.model.osInfo);
            compare(Helpers.findByName(opened.page, "productName").textValue,
                    qsTrId("localized-application-name").arg("12.3"));
        }

        // The help links open the model's link names outside; the tracing link opens the tracing
        // page, and only for users the service lets read the settings.
        function test_links() {
            var opened = open(supportComponent);
            var page = opened.page;
            mouseClick(Helpers.findByName(page, "knowledgeBaseLink"));
            compare(urlHelper.lastLink, "knowledge_base");
            mouseClick(Helpers.findByName(page, "supportLink"));
            compare(urlHelper.lastLink, "support");
            var opens = urlHelper.openCount;

            var tracing = Helpers.findByName(page, "tracingLink");
            verify(tracing.visible);
            mouseClick(tracing);
            compare(stack.pushed, ["SupportTracing"]);
            compare(urlHelper.openCount, opens);

            opened.model.appSettingsAreAccessible = false;
            verify(!tracing.visible);
        }

        function test_tracingState_data() {
            return [
                { tag: "tracing off", on: false, color: CommonConstants.YrLabelLabelDisabledColor,
                  state: "support-Trace file recording disabled" },
                { tag: "tracing on", on: true, color: CommonConstants.YrLabelLabelColor,
                  state: "support-Trace file recording" },
            ];
        }
        // The settings rows are greyed while the product does not trace, and the size carries
        // its unit.
        function test_tracingState(data) {
            var opened = open(tracingComponent);
            opened.model.productTracesTurnedOn = data.on;
            var page = opened.page;
            compare(Helpers.findByName(page, "tracingSwitch").checked, data.on);
            var rows = ["fileCountLabel", "fileCountValue", "fileSizeLabel", "fileSizeValue", "folderLabel",
                        "recordingState"];
            for (var i = 0; i < rows.length; ++i)
                verify(Qt.colorEqual(Helpers.findByName(page, rows[i]).colorLabel, data.color), rows[i]);
            verify(Qt.colorEqual(Helpers.findByName(page, "folderValue").color, data.color));
            compare(Helpers.findByName(page, "recordingState").textValue, qsTrId(data.state));
            compare(Helpers.findByName(page, "fileSizeValue").textValue, "500 MB");
            compare(Helpers.findByName(page, "fileCountValue").textValue, "10");
        }

        // A click asks the model once and leaves the switch where the product is; the switch
        // moves when the product reports, and stays bound to it for later reports.
        function test_switchFollowsReport() {
            var opened = open(tracingComponent);
            var control = Helpers.findByName(opened.page, "tracingSwitch");
            mouseClick(control);
            compare(opened.model.toggleCount, 1);
            compare(control.checked, false);
            opened.model.productTracesTurnedOn = true;
            compare(control.checked, true);
            mouseClick(control);
            compare(opened.model.toggleCount, 2);
            compare(control.checked, true);
            opened.model.productTracesTurnedOn = false;
            compare(control.checked, false);
        }

        // While a change is being sent a second click cannot start another.
        function test_switchDisabledWhileChanging() {
            var opened = open(tracingComponent);
            var control = Helpers.findByName(opened.page, "tracingSwitch");
            opened.model.settingsChanging = true;
            verify(!control.enabled);
            mouseClick(control);
            compare(opened.model.toggleCount, 0);
            opened.model.settingsChanging = false;
            verify(control.enabled);
        }

        function test_levelShown_data() {
            return [
                { tag: "Diagnostic", level: 1, index: 0, text: "support-Diagnostic (300)" },
                { tag: "Informational", level: 3, index: 1, text: "support-Informational (700)" },
                { tag: "Debug", level: 2, index: 2, text: "support-Debug (800)" },
                { tag: "off", level: 0, index: -1, text: "" },
            ];
        }
        // Medium is 3 and Detailed 2: the entries are found by value, not by position.
        function test_levelShown(data) {
            var opened = open(tracingComponent);
            var box = Helpers.findByName(opened.page, "levelBox");
            compare(box.count, 3);
            opened.model.productTraceLevel = data.level;
            compare(box.currentIndex, data.index);
            compare(box.displayText, data.text === "" ? "" : qsTrId(data.text));
        }

        // Picking an entry hands its level to the model, also while tracing is off.
        function test_levelPicked() {
            var opened = open(tracingComponent);
            var box = Helpers.findByName(opened.page, "levelBox");
            box.popup.open();
            tryCompare(box.popup, "opened", true);
            var entryText = qsTrId("support-Debug (800)");
            tryVerify(function () { return Helpers.textsShowing(box.popup.contentItem, entryText).length > 0; });
            mouseClick(Helpers.textsShowing(box.popup.contentItem, entryText)[0]);
            compare(opened.model.selectedLevels, [SupportInfoModel.TraceLevelDetailed]);
            compare(box.currentIndex, 2);
            verify(box.enabled);
        }

        // The folder can be selected and copied, never edited.
        function test_folderReadOnly() {
            var opened = open(tracingComponent);
            var folder = Helpers.findByName(opened.page, "folderValue");
            compare(folder.text, "/tmp/vorn-traces");
            folder.forceActiveFocus();
            keyClick(Qt.Key_End);
            keyClick(Qt.Key_X);
            keyClick(Qt.Key_Backspace);
            compare(folder.text, "/tmp/vorn-traces");
            keySequence(StandardKey.SelectAll);
            compare(folder.selectedText, "/tmp/vorn-traces");
            verify(folder.readOnly);
        }
    }
}
