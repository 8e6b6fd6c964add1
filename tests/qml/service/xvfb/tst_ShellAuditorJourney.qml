// scenario: auditor
import QtQuick 2.8
import yr.qt.application.protectionStateInfo 1.0

// An Auditor goes through every page, by clicking: an auditor reads everything and changes
// nothing, so each page holds back its changes, and what a page leaves enabled but the service
// refuses changes nothing, on the service and on the page.
ShellCase {
    name: "ShellAuditorJourney"

    // Every row of the list, brought into view one by one, for fn(row).
    function forEachRow(list, fn) {
        tryVerify(function () { return list.count > 0; }, serviceWait, "the list fills");
        for (var i = 0; i < list.count; ++i) {
            list.positionViewAtIndex(i, ListView.Contain);
            var row = list.itemAtIndex(i);
            verify(row, "row " + i);
            fn(row, i);
        }
    }

    // Guards the role rules of the home page: only the User role loses storage and settings, so
    // an auditor has every page.
    function test_1_mainPage() {
        loadShell();
        waitForConnection(true);
        waitForPage(["MainWindow"]);
        var names = ["scanTab", "updateTab", "reportsButton", "storageButton", "settingsButton", "supportButton"];
        for (var i = 0; i < names.length; ++i)
            tryCompare(find(currentPage(), names[i]), "enabled", true, serviceWait, names[i]);
    }

    // Guards the issue list's role rules: an auditor starts and enables nothing, and still has
    // the way to the storage.
    function test_2_protectionPage() {
        standin.ctl(["backup-overflow", "0"]);
        loadShell();
        var page = openFromMain("statusIndicator", "ProtectionState");
        var rows = [
            { action: ProtectionStateModel.ActionStorageLink, control: "storageLink", enabled: true },
            { action: ProtectionStateModel.ActionEnableComponent, control: "startButton", enabled: false },
            { action: ProtectionStateModel.ActionStartScan, control: "startButton", enabled: false },
            { action: ProtectionStateModel.ActionStartUpdate, control: "updateButton", enabled: false },
        ];
        for (var i = 0; i < rows.length; ++i)
            compare(find(issueRow(page, rows[i].action), rows[i].control).enabled, rows[i].enabled, rows[i].control);
        goBack(["MainWindow"]);
    }

    // Guards the scan list against offering an auditor a start or a stop on any task, running or
    // not, while its reports stay open to it: a task's report leads to its source.
    function test_3_scanTasks() {
        standin.ctl(["start", "2"]);
        loadShell();
        var list = find(openFromMain("scanTab", "ScanTasks"), "taskListView");
        tryVerify(function () { return taskPart(list, 2, "progressBar").opacity === 1; }, serviceWait,
                  "the full scan shows running");
        forEachRow(list, function (row, i) {
            verify(!find(row, "startStopButton").visible, "start or stop on row " + i);
            verify(!find(row, "expander").visible, "scan mode on row " + i);
            verify(find(row, "reportButton").enabled, "report on row " + i);
        });
        compare(taskState(2), 1);

        click(taskPart(list, 2, "reportButton"));
        waitForPage(["MainWindow", "ScanTasks", "Reports"]);
        var reports = currentPage();
        tryCompare(find(reports, "eventList"), "visible", true, serviceWait);
        verify(!find(reports, "statistics").visible);
        goBack(["MainWindow", "ScanTasks"]);
        goBack(["MainWindow"]);
    }

    // Guards the update list: no start for an auditor, and the rollback, which has no role rule,
    // is refused and changes nothing.
    function test_4_updateTasks() {
        standin.ctl(["rollback-available", "yes"]);
        loadShell();
        var list = find(openFromMain("updateTab", "UpdateTasks"), "taskListView");
        forEachRow(list, function (row, i) {
            verify(!find(row, "startStopButton").visible, "start or stop on row " + i);
        });
        checkRollbackRefused(list);
        compare(taskState(6), 6);
        goBack(["MainWindow"]);
    }

    // Guards that reading the reports is an auditor's right.
    function test_5_reports() {
        loadShell();
        checkReportsSource();
    }

    // Guards the settings page against offering an auditor any change: every component's switch
    // and the network's controls are disabled, and a click on a switch reaches nothing.
    function test_6_settings() {
        loadShell();
        var page = openFromMain("settingsButton", "Settings");
        var list = find(page, "settingsList");
        forEachRow(list, function (row, i) {
            verify(!find(row, "itemSwitch").enabled, row.objectName);
        });
        var controls = ["qrbSwitch", "qrbStatisticsRadioButton", "qrbBasicRadioButton"];
        for (var c = 0; c < controls.length; ++c)
            verify(!find(page, controls[c]).enabled, controls[c]);

        list.positionViewAtBeginning();
        var fileProtection = find(find(page, "settingRow_1"), "itemSwitch");
        var wasChecked = fileProtection.checked;
        click(fileProtection);
        compare(fileProtection.checked, wasChecked);
        compare(taskState(1), 1);
        goBack(["MainWindow"]);
    }

    // Guards the support page against offering tracing to an auditor the service refuses the
    // settings.
    function test_7_supportWithoutSettings() {
        loadShell();
        checkTracingHidden(4);
    }

    // Guards the tracing switch, which has no role rule, against a refused change showing.
    function test_8_supportTracingRefused() {
        loadShell();
        checkTracingRefused(4);
    }
}
