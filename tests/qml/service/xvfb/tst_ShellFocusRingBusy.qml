// scenario: ok
// window manager: openbox
import QtQuick 2.8

// A component's switch, which its request disables (see FocusRingBusyCase).
FocusRingBusyCase {
    name: "ShellFocusRingBusy"

    controls: ["component switch"]
}
