// scenario: ok
// window manager: openbox
import QtQuick 2.8
import QtTest 1.2

// A pop-up over the storage's confirmations on a small screen (PopupOverConfirmationCase says what holds).
PopupOverConfirmationCase {
    name: "ShellPopupOverConfirmation"
    kinds: ["storage remove", "storage restore"]
}
