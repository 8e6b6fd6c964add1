import QtQuick 2.8
import "CommonConstants.js" as CommonConstants

// One text cell of an event row.
Item {
    id: cell

    property var cellWidth: Math.round(100 * localSettings.scale)
    property string cellText: "eventListCell"

    width: cellWidth
    implicitHeight: label.implicitHeight
    anchors.verticalCenter: parent ? parent.verticalCenter : undefined
    // At its least width even the elided text may be wider than the cell. The clip needs the
    // height: a cell of height 0 would hide its text.
    clip: true

    YrLabel {
        id: label

        x: Math.round(8 * localSettings.scale)
        anchors.verticalCenter: parent.verticalCenter
        // Never 0: a Text of width 0 is not sure to elide, and may draw its whole text over the
        // next columns.
        width: Math.max(1, cell.cellWidth - Math.round(16 * localSettings.scale))
        textValue: cell.cellText
        font.pixelSize: localSettings.pixelSizeSmall
        elide: Text.ElideMiddle
    }
}
