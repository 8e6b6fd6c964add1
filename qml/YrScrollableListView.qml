import QtQuick 2.15
import QtQuick.Controls 2.1
import QtQuick.Window 2.2
import QtQml.Models 2.2
import "CommonConstants.js" as CommonConstants

// A clipped list with the interface's scroll bar that stops hard at its ends; rows fade in and
// out.
ListView {
    id: list

    property bool scrollShift: false
    // Rows below a removed one are sliding into place. The list cannot place them again before
    // the slide ends, so a row whose height changes meanwhile keeps its old height until then
    // (StorageItemDelegate), when the list places the rows below it by the new one.
    readonly property bool sliding: removeDisplaced !== null && removeDisplaced.running

    // The item of the window that has the keyboard focus: one in a row out of sight (Tab reaches
    // the rows the list keeps beyond its edges) is scrolled into sight with its row, so its focus
    // shows.
    readonly property Item keyboardFocusItem: Window.activeFocusItem

    function showFocused(item, previous) {
        var row = null;
        for (var up = item; up && up !== list; up = up.parent) {
            // A header that stays on top is always in sight.
            if (up === list.headerItem && list.headerPositioning !== ListView.InlineHeader)
                return;
            if (up.parent === list.contentItem)
                row = up;
        }
        if (!row || row === item && item === list.currentItem)
            return;
        // The list makes the rows beyond its edges a piece at a time, and Tab can reach one before
        // it is done: not drawn, not placed, its bindings (a switch's lock) not yet applied. It is
        // made at once and placed in sight; a control its bindings then disable passes the focus
        // on, the way Tab was going.
        var index = row.DelegateModel.itemsIndex;
        if (index >= 0 && list.itemAtIndex(index) !== row) {
            var forward = !previous || previous.nextItemInFocusChain(false) !== item;
            list.positionViewAtIndex(index, ListView.Contain);
            if (!item.activeFocus) {
                var next = item.nextItemInFocusChain(forward);
                if (next && next !== item)
                    next.forceActiveFocus(forward ? Qt.TabFocusReason : Qt.BacktabFocusReason);
                return;
            }
        }
        // Rows pass under a header that stays on top.
        var firstInSight = list.headerItem && list.headerPositioning !== ListView.InlineHeader ? list.headerItem.height : 0;
        var ringRoom = Math.ceil((CommonConstants.YrFocusRingGap + CommonConstants.YrFocusRingWidth) * localSettings.scale);
        var shown = row.height + 2 * ringRoom <= list.height - firstInSight ? row : item;
        var top = shown.mapToItem(list, 0, 0).y - ringRoom;
        var shift = Math.max(0, top + shown.height + 2 * ringRoom - list.height);
        if (top - shift < firstInSight)
            shift = top - firstInSight;
        var y = Math.max(list.originY, Math.min(list.contentY + shift, list.originY + list.contentHeight - list.height));
        if (y !== list.contentY)
            list.contentY = y;
    }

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

    property Item __lastFocused: null
    onKeyboardFocusItemChanged: {
        var previous = __lastFocused;
        __lastFocused = keyboardFocusItem;
        showFocused(keyboardFocusItem, previous);
    }
    Component.onCompleted: forceActiveFocus()
}
