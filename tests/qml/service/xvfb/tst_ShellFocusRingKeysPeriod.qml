// scenario: ok
// window manager: openbox
import QtQuick 2.8

// A key after a click on the Reports period box (see FocusRingKeysCase).
FocusRingKeysCase {
    name: "ShellFocusRingKeysPeriod"

    controls: ["period box"]
}
