// scenario: ok
// window manager: openbox
import QtQuick 2.8

// The focus frame back from the network's statement (see FocusRingDialogsCase).
FocusRingDialogsCase {
    name: "ShellFocusRingDialogsStatement"

    kinds: ["statement"]
}
