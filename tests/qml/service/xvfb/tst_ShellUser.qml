// scenario: user
import QtQuick 2.8
import yr.qt.application.protectionStateInfo 1.0

// The service's own uid is a user: the pages hold back what a user may not do, and what they
// leave to the user the service still decides.
ShellCase {
    name: "ShellUser"

    function test_1_mainButtonsForUser() {
        loadShell();
        waitForConnection(true);
        waitForPage(["MainWindow"]);
        var page = currentPage();
        verify(!find(page, "storageButton").enabled);
        verify(!find(page, "settingsButton").enabled);
        verify(find(page, "reportsButton").enabled);
        verify(find(page, "supportButton").enabled);
    }

    // Enabling protection and the full scan need the administrator; starting the update does not.
    function test_2_issueActionsForUser() {
        loadShell();
        waitForPage(["MainWindow"]);
        click(find(currentPage(), "statusIndicator"));
        waitForPage(["MainWindow", "ProtectionState"]);
        var page = currentPage();
        verify(!find(issueRow(page, ProtectionStateModel.ActionEnableComponent), "startButton").enabled);
        verify(!find(issueRow(page, ProtectionStateModel.ActionStartScan), "startButton").enabled);
        verify(find(issueRow(page, ProtectionStateModel.ActionStartUpdate), "updateButton").enabled);
    }

    // The policy no longer lets users manage tasks: the update button the page still offers gets
    // the service's refusal, traced, and nothing changes.
    function test_3_refusedStartChangesNothing() {
        loadShell();
        waitForPage(["MainWindow"]);
        standin.ctl(["task-rights", "false", "false"]);
        click(find(currentPage(), "statusIndicator"));
        waitForPage(["MainWindow", "ProtectionState"]);
        var page = currentPage();
        var button = find(issueRow(page, ProtectionStateModel.ActionStartUpdate), "updateButton");
        verify(button.enabled);
        var before = standin.traceCount("cannot start task: ");
        var updateState = taskState(6);
        click(button);
        // The start goes to the service on a thread of its own; its refusal comes after the click.
        tryVerify(function () { return standin.traceCount("cannot start task: ") === before + 1; }, serviceWait,
                  "the traced refusal");
        compare(taskState(6), updateState);
        verify(issueRow(page, ProtectionStateModel.ActionStartUpdate));
    }
}
