// scenario: ok
// window manager: openbox
import QtQuick 2.8

// Escape on a confirmation just opened cancels it, however it was opened, after a pause of 0,
// 0.5 or 2 s; opened with the keyboard also while a pop-up is up. Before, a pop-up that came up
// took the keys from every other window of the program: with one up, Tab and Space went to it and
// the confirmation never opened.
ConfirmationEscapeCase {
    name: "ShellConfirmationEscape"

    popupsByWay: ({ "mouse": ["no pop-up"], "keyboard": ["no pop-up", "pop-up before"] })
}
