// scenario: ok
// window manager: metacity
import QtQuick 2.8
import QtTest 1.2

// The window left on the user's desktop under another application, brought back under a second
// window manager, metacity (BringBackCase says what holds).
BringBackCase {
    name: "ShellBringBackSameDesktopMetacity"

    function test_bringBack_data() {
        return otherStateRows(["same desktop"]);
    }
    function test_bringBack(data) {
        bringBack(data);
    }
}
