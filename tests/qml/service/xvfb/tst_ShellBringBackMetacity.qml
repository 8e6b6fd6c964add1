// scenario: ok
// window manager: metacity
import QtQuick 2.8
import QtTest 1.2

// The window left on another desktop and brought back to the user under a second window manager,
// metacity, from the tray icon (BringBackCase says what holds and what failed before).
BringBackCase {
    name: "ShellBringBackMetacity"

    function test_bringBack_data() {
        return otherDesktopRows(["tray double click", "tray menu"]);
    }
    function test_bringBack(data) {
        bringBack(data);
    }
}
