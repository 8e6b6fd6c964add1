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
        compare(standin.traceCount("cannot start task: "), before + 1);
        standin.ctl(["task-rights", "true", "false"]);  // the service outlives this test
        compare(taskState(2), 6);
        compare(taskPart(list, 2, "startStopButton").text, "button-Start");
        goBack(["MainWindow"]);
    }

    // Guards the rollback link, which has no role rule: the user's click is refused and neither
    // the service's rollback nor the page's status moves.
    function test_4_updateTasks() {
        standin.ctl(["rollback-available", "yes"]);
        loadShell();
        var list = find(openFromMain("updateTab", "UpdateTasks"), "taskListView");
        tryVerify(function () {
            var button = taskPart(list, 6, "startStopButton");
            return button.visible && button.enabled;
        }, serviceWait, "the update's start");
        // The rollback sits in the update's details, which the header opens.
        click(taskPart(list, 6, "headerArea"));
        tryVerify(function () {
            var link = taskPart(list, 6, "rollbackLink");
            return link.visible && link.linkValue.length > 0;
        }, serviceWait, "the rollback is offered");

        var before = standin.traceCount("cannot start rollback task:");
        click(taskPart(list, 6, "rollbackLink"));
        compare(standin.traceCount("cannot start rollback task:"), before + 1);
        compare(taskState(7), 6);
        verify(!serviceState().tasks.rollbackRunning);
        compare(list.model.rollbackStatus, "");
        verify(list.model.isRollbackAvailable);
        verify(taskPart(list, 6, "rollbackLink").linkValue.length > 0);
        goBack(["MainWindow"]);
    }

    // Guards that reading the reports is a user's right: a source picked shows its list.
    function test_5_reports() {
        standin.ctl(["inject", "TaskStateChanged", "TaskType=s16:ContainerScan", "TaskId=u64:2"]);
        loadShell();
        var page = openFromMain("reportsButton", "Reports");
        var source = find(page, "component13");
        tryCompare(source, "visible", true, serviceWait);
        click(source);
        tryCompare(find(page, "eventList"), "visible", true, serviceWait);
        verify(!find(page, "statistics").visible);
        var rows = find(page, "eventsListView");
        tryVerify(function () { return rows.count > 0; }, serviceWait, "the source's events");
        goBack(["MainWindow"]);
    }

    // Guards the support page against offering tracing to a user the service refuses the
    // settings: once the refusal is in, the tracing link stays hidden.
    function test_6_supportWithoutSettings() {
        var refusals = standin.traceCount("cannot update product info");
        loadShell();
        var page = openFromMain("supportButton", "Support");
        tryVerify(function () { return standin.traceCount("cannot update product info") > refusals; }, serviceWait,
                  "the settings read is refused");
        verify(!find(page, "tracingLink").visible);
        goBack(["MainWindow"]);
    }

    // Guards the tracing switch, which has no role rule: where the service lets a user read the
    // settings but not change them, the change is refused, its trace level stays off, and the
    // page shows tracing off again, ready for another try.
    function test_7_supportTracingRefused() {
        standin.ctl(["app-settings-read", "2", "0"]);
        loadShell();
        var page = openFromMain("supportButton", "Support");
        var link = find(page, "tracingLink");
        tryCompare(link, "visible", true, serviceWait);
        click(link);
        waitForPage(["MainWindow", "Support", "SupportTracing"]);
        page = currentPage();
        var control = find(page, "tracingSwitch");
        compare(control.checked, false);
        verify(control.enabled);

        var before = standin.traceCount("ChangeTraceLevel");
        click(control);
        compare(standin.traceCount("ChangeTraceLevel"), before + 1);
        compare(serviceState().product.appSettings.TraceLevel, 0);
        compare(control.checked, false);
        verify(control.enabled);
        compare(find(page, "recordingState").textValue, qsTrId("support-Trace file recording disabled"));
        goBack(["MainWindow", "Support"]);
        goBack(["MainWindow"]);
    }
}
