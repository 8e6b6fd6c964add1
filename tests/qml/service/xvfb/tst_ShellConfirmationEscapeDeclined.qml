// scenario: ok
// window manager: openbox
import QtQuick 2.8

// Escape on the question over the declined statement just opened (see ConfirmationEscapeCase).
ConfirmationEscapeCase {
    name: "ShellConfirmationEscapeDeclined"

    kinds: ["statement declined"]
}
