// scenario: ok
// window manager: metacity
import QtQuick 2.8
import QtTest 1.2

// The window minimized or hidden to the tray on another desktop, brought back under a second
// window manager, metacity (BringBackCase says what holds).
BringBackCase {
    name: "ShellBringBackStatesMetacity"

    function test_bringBack_data() {
        return otherStateRows(["other desktop, minimized", "other desktop, closed"]);
    }
    function test_bringBack(data) {
        bringBack(data);
    }
}
