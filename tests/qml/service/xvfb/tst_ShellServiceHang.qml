// scenario: ok
import QtQuick 2.8

// The service hangs with its socket still open (stopped): once a call has waited its whole
// timeout without a byte from it, the window shows the no-connection page, and it keeps showing
// it rather than reconnecting; when the service runs again, the main page comes back.
ShellCase {
    name: "ShellServiceHang"

    function test_stoppedServiceShowsNoConnectionUntilItRunsAgain() {
        loadShell();
        waitForConnection(true);
        waitForPage(["MainWindow"]);
        waitForLevel("OK");
        var lost = standin.traceCount("Connection to service lost!");
        standin.pause();
        waitForConnection(false);
        waitForPage(["NoConnection"]);
        compare(standin.traceCount("Connection to service lost!"), lost + 1);
        compare(find(currentPage(), "statusLabel").textValue, qsTrId("app info-The application is currently unavailable."));
        standin.resume();
        waitForConnection(true);
        waitForPage(["MainWindow"]);
        waitForLevel("OK");
    }
}
