// scenario: ok
// window manager: openbox
import QtQuick 2.8
import QtTest 1.2

// The window left on the user's desktop under another application, brought back under openbox
// (BringBackCase says what holds).
BringBackCase {
    name: "ShellBringBackSameDesktop"

    function test_bringBack_data() {
        return otherStateRows(["same desktop"]);
    }
    function test_bringBack(data) {
        bringBack(data);
    }
}
