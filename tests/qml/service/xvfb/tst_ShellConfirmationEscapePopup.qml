// scenario: ok
// window manager: openbox
import QtQuick 2.8

// Escape on a confirmation just opened cancels it when a pop-up comes up while it is open, after
// a pause of 0, 0.5 or 2 s. Before, the pop-up took the keys from every other window of the
// program although the confirmation kept the active window and the X focus: Escape, and the next
// one, did nothing until a click into the confirmation; the longer the pause, the more often a
// pop-up of a running scan came in between.
ConfirmationEscapeCase {
    name: "ShellConfirmationEscapePopup"

    popupsByWay: ({ "mouse": ["pop-up while open"], "keyboard": ["pop-up while open"] })
}
