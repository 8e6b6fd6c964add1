// scenario: ok
// window manager: openbox
import QtQuick 2.8

// The arrows in a storage list of 20,000 objects (see ListArrowsCase).
ListArrowsCase {
    name: "ShellListArrowsMany"

    arrowTags: ["storage, 20,000 objects, after a click"]
}
