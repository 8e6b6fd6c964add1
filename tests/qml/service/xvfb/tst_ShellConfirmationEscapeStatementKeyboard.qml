// scenario: ok
// window manager: openbox
import QtQuick 2.8

// Escape on the network's statement just opened by the keyboard (see ConfirmationEscapeCase).
ConfirmationEscapeCase {
    name: "ShellConfirmationEscapeStatementKeyboard"

    kinds: ["statement"]
    ways: ["keyboard"]
}
