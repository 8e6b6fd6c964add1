// scenario: ok
// window manager: openbox
import QtQuick 2.8

// A key after a click on a component's switch and a stored object's check box (see FocusRingKeysCase).
FocusRingKeysCase {
    name: "ShellFocusRingKeys"

    controls: ["switch", "check box"]
}
