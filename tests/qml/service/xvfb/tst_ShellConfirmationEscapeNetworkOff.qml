// scenario: ok
// window manager: openbox
import QtQuick 2.8

// Escape on the question whether to leave the network just opened (see ConfirmationEscapeCase).
ConfirmationEscapeCase {
    name: "ShellConfirmationEscapeNetworkOff"

    kinds: ["network off"]
}
