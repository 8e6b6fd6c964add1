// scenario: ok
import QtQuick 2.8

// Everything runs and is recent: the protected look and a protection page without issues.
ShellCase {
    name: "ShellOk"

    function test_1_mainWindowShowsOk() {
        loadShell();
        waitForConnection(true);
        waitForPage(["MainWindow"]);
        var panel = waitForLevel("OK");
        compare(find(panel, "statusLabel").textValue, qsTrId("appInfo-Your device is protected well"));
        verify(find(currentPage(), "scanTab").enabled);
        verify(find(currentPage(), "storageButton").enabled);
        verify(find(currentPage(), "settingsButton").enabled);
    }

    function test_2_protectionPageWithoutIssues() {
        loadShell();
        waitForPage(["MainWindow"]);
        click(find(currentPage(), "lookUp"));
        waitForPage(["MainWindow", "ProtectionState"]);
        var page = currentPage();
        compare(find(page, "issueList").count, 0);
        verify(page.protectionNoIssues);
        verify(find(page, "emptyState").visible);
        compare(find(page, "emptyText").textValue, qsTrId("protection center-There are no issues"));
    }

    function test_3_serviceStopAndStart() {
        loadShell();
        checkServiceStopAndStart();
        waitForLevel("OK");
    }
}
