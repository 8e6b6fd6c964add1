// scenario: ok
// window manager: metacity
import QtQuick 2.8
import QtTest 1.2

// A custom scan while the user types in another application, under metacity, which keeps
// applications from stealing the focus (CustomScanCase says what holds and what failed before).
CustomScanCase {
    name: "ShellCustomScanMetacity"

    function test_scan_data() {
        return scanRows(["same desktop", "other desktop", "hidden"]);
    }
    function test_scan(data) {
        scanWhileTyping(data);
    }
}
