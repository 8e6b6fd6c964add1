// scenario: ok
// window manager: openbox
import QtQuick 2.8

// Escape on the storage page's confirmations just opened (see ConfirmationEscapeCase).
ConfirmationEscapeCase {
    name: "ShellConfirmationEscape"

    kinds: ["storage remove", "storage restore"]
}
