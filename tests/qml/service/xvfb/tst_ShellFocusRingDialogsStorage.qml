// scenario: ok
// window manager: openbox
import QtQuick 2.8

// The focus frame back from the storage's question before a removal (see FocusRingDialogsCase).
FocusRingDialogsCase {
    name: "ShellFocusRingDialogsStorage"

    kinds: ["storage remove"]
}
