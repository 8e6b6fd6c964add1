// scenario: ok
// window manager: metacity
import QtQuick 2.8

// A component's switch, which its request disables, under a second window manager (see
// FocusRingBusyCase).
FocusRingBusyCase {
    name: "ShellFocusRingBusyMetacity"

    controls: ["component switch"]
}
