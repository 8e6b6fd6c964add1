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
    // The row's height from its lines' own heights. A column sets its height only when it places
    // its children, which waits for its window to draw, while a list places each row by the
    // height the row has when the list lays it out: a row given a failed restore's text in a
    // hidden window was placed without its last lines, and the next row drawn over them.
    readonly property real wholeHeight: topPadding + header.height + details.linesHeight + bottomPadding
    // A list never moves again the rows it is sliding into place, so a row whose lines change
    // during a slide (a failed restore's text arriving as restored rows leave) takes its whole
    // height once the slide ends; the list then places the rows below by it.
    readonly property bool heightHeld: ListView.view !== null && ListView.view.sliding === true
    // The height the list places the row by: bound until the row is made, then set by the
    // handlers below.
    property real placedHeight: wholeHeight

    implicitHeight: placedHeight
    onWholeHeightChanged: {
        if (!heightHeld)
            placedHeight = wholeHeight;
    }
    onHeightHeldChanged: {
        if (!heightHeld)
            placedHeight = wholeHeight;
    }
    Component.onCompleted: placedHeight = wholeHeight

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

            // The height the column takes once it places its lines: those shown and not empty,
            // with the spacing between them.
            readonly property real linesHeight: {
                var total = 0;
                var placed = 0;
                for (var i = 0; i < visibleChildren.length; ++i) {
                    var line = visibleChildren[i];
                    if (line.width > 0 && line.height > 0) {
                        total += line.height;
                        ++placed;
                    }
                }
                return placed > 0 ? total + (placed - 1) * spacing : 0;
            }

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
