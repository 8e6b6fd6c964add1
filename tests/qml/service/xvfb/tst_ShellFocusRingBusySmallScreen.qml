// scenario: ok
// window manager: openbox
import QtQuick 2.8

// The tracing switch, which its request disables, in a window lower than the pages,
// where the page area scrolls and so holds the switch in a list's way (see FocusRingBusyCase).
FocusRingBusyCase {
    name: "ShellFocusRingBusySmallScreen"

    controls: ["tracing switch"]
}
