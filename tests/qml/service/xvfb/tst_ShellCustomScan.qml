// scenario: ok
// window manager: openbox
import QtQuick 2.8
import QtTest 1.2

// A custom scan while the user types in another application, under openbox, which grants an
// application the keys on the user's own desktop (CustomScanCase says what holds and what failed
// before).
CustomScanCase {
    name: "ShellCustomScan"
    refusesOnUsersDesktop: false

    function test_scan_data() {
        return scanRows(["same desktop", "other desktop", "hidden"]);
    }
    function test_scan(data) {
        scanWhileTyping(data);
    }
}
