// scenario: ok
// window manager: openbox
import QtQuick 2.8

// Escape on the network's statement just opened (see ConfirmationEscapeCase).
ConfirmationEscapeCase {
    name: "ShellConfirmationEscapeStatement"

    kinds: ["statement"]
}
