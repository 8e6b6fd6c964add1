// scenario: policy
import QtQuick 2.8
import yr.qt.application.protectionStateInfo 1.0

// An administrator's session under a central policy: every page the policy touches, read as a
// user reads it, with every text it shows in the staged English.
ShellCase {
    name: "ShellPolicy"

    function test_1_mainPage() {
        loadShell();
        waitForConnection(true);
        waitForPage(["MainWindow"]);
        var panel = waitForLevel("OK");
        compare(find(panel, "statusLabel").textValue, qsTrId("appInfo-Your device is protected well"));
    }

    // Guards the support page's policy rows: the console's report shows under its labels.
    function test_2_supportShowsThePolicy() {
        standin.ctl(["policy-details", "Office", "0", "Sales", "Laptops", "Travel"]);
        loadShell();
        var page = openFromMain("supportButton", "Support");
        tryCompare(find(page, "policyProfilesValue"), "visible", true, serviceWait);
        compare(find(page, "managementLabel").textValue, qsTrId("support-application management:"));
        compare(find(page, "policyNameLabel").textValue, qsTrId("support-policy name:"));
        compare(find(page, "policyNameValue").textValue, "Office");
        compare(find(page, "policyDeviceGroupValue").textValue, "Sales");
        goBack(["MainWindow"]);
    }

    // Guards the issue rows under the policy: each shows its own title and description.
    function test_3_protectionIssues() {
        standin.ctl(["bases", "2"]);
        standin.ctl(["oas", "off"]);
        loadShell();
        var page = openFromMain("statusIndicator", "ProtectionState");
        var rows = [
            { action: ProtectionStateModel.ActionStartUpdate, id: "protectionCenter-Databases are out of date" },
            { action: ProtectionStateModel.ActionEnableComponent, id: "protectionCenter-Protection is disabled" },
        ];
        for (var i = 0; i < rows.length; ++i) {
            var row = issueRow(page, rows[i].action);
            compare(find(row, "issueTitle").textValue, qsTrId(rows[i].id));
            compare(find(row, "issueDescription").textValue, qsTrId(rows[i].id + " description"));
        }
        goBack(["MainWindow"]);
        standin.ctl(["oas", "on"]);
        standin.ctl(["bases", "1"]);
    }

    function test_4_settings() {
        loadShell();
        var list = find(openFromMain("settingsButton", "Settings"), "settingsList");
        tryVerify(function () { return list.count > 0; }, serviceWait, "the components");
        goBack(["MainWindow"]);
    }

    function test_5_reports() {
        loadShell();
        checkReportsSource();
    }

    function test_6_serviceStopAndStart() {
        loadShell();
        checkServiceStopAndStart();
        waitForLevel("OK");
    }
}
