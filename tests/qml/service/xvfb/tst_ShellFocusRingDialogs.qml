// scenario: ok
// window manager: openbox
import QtQuick 2.8

// The focus frame back from the question whether to leave the network (see FocusRingDialogsCase).
FocusRingDialogsCase {
    name: "ShellFocusRingDialogs"

    kinds: ["network off"]
}
