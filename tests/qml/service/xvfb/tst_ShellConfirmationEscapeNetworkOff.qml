// scenario: ok
// window manager: openbox
import QtQuick 2.8

// Escape on the question whether to leave the network just opened by the mouse, and its keys
// once given back (see ConfirmationEscapeCase and ConfirmationRestoreCase); opened by the
// keyboard in tst_ShellConfirmationEscapeNetworkOffKeyboard.qml.
ConfirmationRestoreCase {
    name: "ShellConfirmationEscapeNetworkOff"

    kinds: ["network off"]
    ways: ["mouse"]
}
