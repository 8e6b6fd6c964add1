import QtQuick 2.8
import "CommonConstants.js" as CommonConstants

// One text cell of an event row.
Item {
    id: cell

    property var cellWidth: Math.round(100 * localSettings.scale)
    property string cellText: "eventListCell"

    width: cellWidth
    anchors.verticalCenter: parent ? parent.verticalCenter : undefined

    YrLabel {
        x: Math.round(8 * localSettings.scale)
        anchors.verticalCenter: parent.verticalCenter
        width: cell.cellWidth - Math.round(16 * localSettings.scale)
        textValue: cell.cellText
        font.pixelSize: localSettings.pixelSizeSmall
        elide: Text.ElideMiddle
    }
}
