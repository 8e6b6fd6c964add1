// scenario: user
import QtQuick 2.8
import yr.qt.application.protectionStateInfo 1.0

// A User goes through every page a user can reach, by clicking: each page holds back what a
// user may not do, and what it leaves enabled but the service refuses changes nothing, on the
// service and on the page.
ShellCase {
    name: "ShellUserJourney"

    // Guards the role rules of the home page: storage and settings are an administrator's or an
    // auditor's, and a click on them leads nowhere.
    function test_1_mainPage() {
        loadShell();
        waitForConnection(true);
        waitForPage(["MainWindow"]);
        var page = currentPage();
        var rows = [
            { name: "scanTab", enabled: true },
            { name: "updateTab", enabled: true },
            { name: "reportsButton", enabled: true },
            { name: "supportButton", enabled: true },
            { name: "storageButton", enabled: false },
            { name: "settingsButton", enabled: false },
        ];
        for (var i = 0; i < rows.length; ++i)
            tryCompare(find(page, rows[i].name), "enabled", rows[i].enabled, serviceWait, rows[i].name);
        click(find(page, "storageButton"));
        click(find(page, "settingsButton"));
        waitForPage(["MainWindow"]);
    }

    // Guards the issue list's role rules: only the update is a user's, the storage link too is
    // held back.
    function test_2_protectionPage() {
        standin.ctl(["backup-overflow", "0"]);
        loadShell();
        var page = openFromMain("statusIndicator", "ProtectionState");
        var rows = [
            { action: ProtectionStateModel.ActionStorageLink, control: "storageLink", enabled: false },
            { action: ProtectionStateModel.ActionEnableComponent, control: "startButton", enabled: false },
            { action: ProtectionStateModel.ActionStartScan, control: "startButton", enabled: false },
            { action: ProtectionStateModel.ActionStartUpdate, control: "updateButton", enabled: true },
        ];
        for (var i = 0; i < rows.length; ++i)
            compare(find(issueRow(page, rows[i].action), rows[i].control).enabled, rows[i].enabled, rows[i].control);
        goBack(["MainWindow"]);
    }

    // Guards the scan list against offering what the service would refuse, and against a
    // refused start changing the task: the policy takes the users' rights after the list showed
    // the start button, and the click is refused.
    function test_3_scanTasks() {
        loadShell();
        var list = find(openFromMain("scanTab", "ScanTasks"), "taskListView");
        tryVerify(function () {
            var button = taskPart(list, 2, "startStopButton");
            return button.visible && button.enabled && button.text === "button-Start";
        }, serviceWait, "the full scan's start");
        // The group's scan is not the user's to run.
        verify(!taskPart(list, 100, "startStopButton").enabled);

        standin.ctl(["task-rights", "false", "false"]);
        var before = standin.traceCount("cannot start task: ");
        click(taskPart(list, 2, "startStopButton"));
        // The click's command runs on the model's worker.
        tryVerify(function () { return standin.traceCount("cannot start task: ") === before + 1; }, serviceWait,
                  "the start's refusal");
        standin.ctl(["task-rights", "true", "false"]);  // the service outlives this test
        compare(taskState(2), 6);
        compare(taskPart(list, 2, "startStopButton").text, "button-Start");
        goBack(["MainWindow"]);
    }

    // Guards the rollback link, which has no role rule: the user's click is refused and changes
    // nothing.
    function test_4_updateTasks() {
        standin.ctl(["rollback-available", "yes"]);
        loadShell();
        var list = find(openFromMain("updateTab", "UpdateTasks"), "taskListView");
        tryVerify(function () {
            var button = taskPart(list, 6, "startStopButton");
            return button.visible && button.enabled;
        }, serviceWait, "the update's start");
        checkRollbackRefused(list);
        goBack(["MainWindow"]);
    }

    // Guards that reading the reports is a user's right.
    function test_5_reports() {
        loadShell();
        checkReportsSource();
    }

    // Guards the support page against offering tracing to a user the service refuses the
    // settings.
    function test_6_supportWithoutSettings() {
        loadShell();
        checkTracingHidden(2);
    }

    // Guards the tracing switch, which has no role rule, against a refused change showing.
    function test_7_supportTracingRefused() {
        loadShell();
        checkTracingRefused(2);
    }
}
