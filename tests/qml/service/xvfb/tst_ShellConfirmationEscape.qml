// scenario: ok
// window manager: openbox
import QtQuick 2.8

// Escape on the storage page's confirmations just opened, and their keys once given back (see
// ConfirmationEscapeCase and ConfirmationRestoreCase).
ConfirmationRestoreCase {
    name: "ShellConfirmationEscape"

    kinds: ["storage remove", "storage restore"]
}
