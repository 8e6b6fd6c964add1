// scenario: ok
// window manager: openbox
import QtQuick 2.8

// Escape on the question over the declined statement just opened, and its keys once given back
// (see ConfirmationEscapeCase and ConfirmationRestoreCase).
ConfirmationRestoreCase {
    name: "ShellConfirmationEscapeDeclined"

    kinds: ["statement declined"]
}
