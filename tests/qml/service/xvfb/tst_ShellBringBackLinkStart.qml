// scenario: ok
// window manager: openbox
import QtQuick 2.8
import QtTest 1.2

// The window left on another desktop and brought back to the user under openbox, from a pop-up's
// report link and by a second start (BringBackCase says what holds and what failed before).
BringBackCase {
    name: "ShellBringBackLinkStart"

    function test_bringBack_data() {
        return otherDesktopRows(["pop-up link", "second start"]);
    }
    function test_bringBack(data) {
        bringBack(data);
    }
}
