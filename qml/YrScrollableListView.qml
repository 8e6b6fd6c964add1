import QtQuick 2.15
import QtQuick.Controls 2.1

// A clipped list with the interface's scroll bar that stops hard at its ends; rows fade in and
// out.
ListView {
    id: list

    property bool scrollShift: false
    // Rows below a removed one are sliding into place. The list cannot place them again before
    // the slide ends, so a row whose height changes meanwhile keeps its old height until then
    // (StorageItemDelegate), when the list places the rows below it by the new one.
    readonly property bool sliding: removeDisplaced !== null && removeDisplaced.running

    focus: true
    clip: true
    boundsBehavior: Flickable.StopAtBounds

    ScrollBar.vertical: YrScrollBar {
        rightShift: list.scrollShift ? 5 : 0
    }

    add: Transition {
        NumberAnimation { property: "opacity"; from: 0; to: 1; duration: 450; easing.type: Easing.OutCubic }
    }
    remove: Transition {
        NumberAnimation { property: "opacity"; to: 0; duration: 200 }
    }
    // Rows below a removed one wait for it to fade, then slide up.
    removeDisplaced: Transition {
        SequentialAnimation {
            PauseAnimation { duration: 200 }
            ParallelAnimation {
                NumberAnimation { property: "y"; duration: 250; easing.type: Easing.OutCubic }
                NumberAnimation { property: "opacity"; to: 1.0; duration: 250 }
            }
        }
    }

    Component.onCompleted: forceActiveFocus()
}
