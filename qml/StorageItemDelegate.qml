import QtQuick 2.8
import QtQuick.Controls 2.1
import QtQuick.Layouts 1.1
import yr.customFonts 1.0
import yr.qt.application.backupInfo 1.0
import yr.qt.userRoles 1.0
import "CommonConstants.js" as CommonConstants

// One stored object: its threat name (with a check box on the page, without one in the
// confirmation window), a restore error when the last restore failed, and the detail lines.
ItemDelegate {
    id: delegate

    property bool selectable: true

    anchors.left: parent ? parent.left : undefined
    anchors.right: parent ? parent.right : undefined
    spacing: 0
    padding: 0
    leftPadding: Math.round(20 * localSettings.scale)
    rightPadding: Math.round(24 * localSettings.scale)
    background: Item { visible: false }
    // The row's height from its parts: the content column counts the title line only once it
    // places its children, which waits for the window to draw. A list in a hidden window (the
    // confirmation window's) begins a new row's arrival with the height the row has when made,
    // and the row keeps that place.
    implicitHeight: topPadding + header.height + details.height + bottomPadding

    contentItem: Column {
        id: content

        spacing: 0

        Item {
            id: header

            height: Math.round(32 * localSettings.scale)
            width: parent.width

            YrCheckBox {
                id: checkBox

                objectName: "rowCheckBox"
                anchors.fill: parent
                visible: delegate.selectable
                enabled: serviceConnection.currentUserRole !== UserRoles.Auditor
                text: detectName
                checkState: selected ? Qt.Checked : Qt.Unchecked
                onClicked: delegate.ListView.view.model.select(index, checked)
            }
            YrLabel {
                objectName: "rowTitle"
                anchors.fill: parent
                visible: !delegate.selectable
                textValue: detectName
                font.family: checkBox.font.family
                font.weight: checkBox.font.weight
                font.pixelSize: checkBox.font.pixelSize
                elide: Text.ElideRight
            }
        }

        Column {
            id: details

            anchors.left: parent.left
            anchors.leftMargin: checkBox.leftPadding + checkBox.textLeftPadding
            spacing: Math.round(2 * localSettings.scale)

            YrLabel {
                objectName: "errorLine"
                visible: errorInfo !== ""
                width: Math.round(669 * localSettings.scale)
                textValue: errorInfo
                wrapMode: Text.WrapAnywhere
                font.pixelSize: localSettings.pixelSizeSmall
                colorLabel: CommonConstants.storageErrorTextColor
            }
            Repeater {
                model: additionalInfo

                YrLabel {
                    objectName: "detailLine"
                    width: Math.round(669 * localSettings.scale)
                    textValue: modelData
                    wrapMode: Text.WrapAnywhere
                    font.pixelSize: localSettings.pixelSizeSmall
                    colorLabel: CommonConstants.oldcolorLightGray
                }
            }
        }
    }
}
