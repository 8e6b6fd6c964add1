// scenario: ok
// window manager: metacity
import QtQuick 2.8
import QtTest 1.2

// The window minimized or hidden to the tray on another desktop, or under another application
// on the user's, brought back under a second window manager, metacity (BringBackCase says what
// holds).
BringBackCase {
    name: "ShellBringBackStatesMetacity"

    function test_bringBack_data() {
        return otherStateRows();
    }
    function test_bringBack(data) {
        bringBack(data);
    }
}
