// scenario: ok
// window manager: openbox
import QtQuick 2.8

// Escape on the network's statement just opened by the mouse, and its keys once given back (see
// ConfirmationEscapeCase and ConfirmationRestoreCase); opened by the keyboard in
// tst_ShellConfirmationEscapeStatementKeyboard.qml.
ConfirmationRestoreCase {
    name: "ShellConfirmationEscapeStatement"

    kinds: ["statement"]
    ways: ["mouse"]
}
