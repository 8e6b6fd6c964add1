// scenario: ok
// window manager: openbox
import QtQuick 2.8
import QtTest 1.2

// A pop-up over the network's question and statement on a small screen (PopupOverConfirmationCase says what holds).
PopupOverConfirmationCase {
    name: "ShellPopupOverConfirmationNetwork"
    kinds: ["network off", "statement", "statement declined"]
}
