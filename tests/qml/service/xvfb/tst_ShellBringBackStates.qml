// scenario: ok
// window manager: openbox
import QtQuick 2.8
import QtTest 1.2

// The window minimized or hidden to the tray on another desktop, brought back under openbox
// (BringBackCase says what holds).
BringBackCase {
    name: "ShellBringBackStates"

    function test_bringBack_data() {
        return otherStateRows(["other desktop, minimized", "other desktop, closed"]);
    }
    function test_bringBack(data) {
        bringBack(data);
    }
}
