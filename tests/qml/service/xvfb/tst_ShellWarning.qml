// scenario: warning
import QtQuick 2.8

// A protection component off and a month-old full scan.
ShellCase {
    name: "ShellWarning"

    function test_mainWindowShowsWarning() {
        loadShell();
        waitForConnection(true);
        waitForPage(["MainWindow"]);
        var panel = waitForLevel("Warning");
        compare(find(panel, "statusLabel").textValue, qsTrId("appInfo-Protection reduced"));
        click(panel);
        waitForPage(["MainWindow", "ProtectionState"]);
        tryVerify(function () { return find(currentPage(), "issueList").count > 0; }, serviceWait);
    }
}
