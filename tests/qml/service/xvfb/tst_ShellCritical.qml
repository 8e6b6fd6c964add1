// scenario: critical
import QtQuick 2.8
import yr.qt.userRoles 1.0

// File threat protection off, the full scan never run, an old failed update.
ShellCase {
    name: "ShellCritical"

    // Started while the service is away: the no-connection page until it answers with a role.
    function test_1_noConnectionThenMainWindow() {
        standin.stop();
        waitForConnection(false);
        loadShell();
        waitForPage(["NoConnection"]);
        compare(find(currentPage(), "statusLabel").textValue, qsTrId("app info-The application is currently unavailable."));
        verify(!find(currentPage(), "reportsButton").enabled);
        standin.start();
        waitForConnection(true);
        waitForPage(["MainWindow"]);
        waitForLevel("Critical");
    }

    // Each issue offers its action; the administrator may use them all.
    function test_2_protectionPageListsIssues() {
        loadShell();
        waitForPage(["MainWindow"]);
        waitForLevel("Critical");
        click(find(currentPage(), "statusIndicator"));
        waitForPage(["MainWindow", "ProtectionState"]);
        var page = currentPage();
        var list = find(page, "issueList");
        tryVerify(function () { return list.count > 0; }, serviceWait);
        verify(!page.protectionNoIssues);
        verify(!find(page, "emptyState").visible);
        click(find(page.header, "back"));
        waitForPage(["MainWindow"]);
    }

    function test_3_serviceStopAndStart() {
        loadShell();
        checkServiceStopAndStart();
        waitForLevel("Critical");
    }
}
