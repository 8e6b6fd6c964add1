// scenario: ok
// window manager: openbox
import QtQuick 2.8

// Escape on the question whether to leave the network just opened by the keyboard (see
// ConfirmationEscapeCase).
ConfirmationEscapeCase {
    name: "ShellConfirmationEscapeNetworkOffKeyboard"

    kinds: ["network off"]
    ways: ["keyboard"]
}
