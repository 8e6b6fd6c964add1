// scenario: empty
import QtQuick 2.8
import QtTest 1.2
import yr.qt.application.appInfo 1.0

// The main page's summary as a user reads it, in the staged English (this file's run answers in
// English), against a service that has never scanned nor updated.
TestCase {
    name: "MainPageInEnglish"

    Component {
        id: appInfoComponent
        AppInfoModel {}
    }

    function summary() {
        var appInfo = createTemporaryObject(appInfoComponent, null);
        tryCompare(appInfo, "infoIsReady", true, 10000);
        return { scan: appInfo.infoLastScanTime, update: appInfo.infoLastUpdateTime };
    }

    // Guards a time of 0, which is no time: with the databases loaded and neither an update nor
    // a release time, the page read "Last update: 155575 days ago" (days since 1601), and a task
    // running with no start time "Running, started 20,000 days ago" (since 1970). A deviation:
    // such a time reads "unknown".
    function test_zeroTimesReadUnknown() {
        tryCompare(serviceConnection, "isConnectedToProduct", true, 10000);
        compare(summary().update, "Never run", "nothing loaded, nothing run");
        standin.ctl(["bases", "1"]);
        compare(JSON.stringify(summary()), JSON.stringify({ scan: "Never run", update: "Last update: unknown" }));
        standin.ctl(["task-state", "2", "1"]);
        standin.ctl(["task-state", "6", "1"]);
        compare(JSON.stringify(summary()),
                JSON.stringify({ scan: "Running, started unknown", update: "Running, started unknown" }));
    }
}
