import QtQuick 2.8
import QtQuick.Controls 2.1
import QtQuick.Layouts 1.1
import yr.customFonts 1.0
import "CommonConstants.js" as CommonConstants

// One component's counters: a title and rows of a label and a count.
Item {
    id: root

    property string statTitle: "ComponentStatistics"
    property var statData: ListModel {}

    // The list's top margin counted too, so the last row is never cut off.
    implicitHeight: Math.round(title.height + 12 * localSettings.scale + list.contentHeight)

    YrLabel {
        id: title

        textValue: root.statTitle
        font.family: RobotoFonts.robotoMedium.fontName
        font.weight: Font.Medium
        font.pixelSize: localSettings.pixelSizeMedium
    }

    ListView {
        id: list

        objectName: "statisticsRows"
        anchors.top: title.bottom
        anchors.topMargin: Math.round(12 * localSettings.scale)
        anchors.left: parent.left
        anchors.right: parent.right
        anchors.rightMargin: Math.round(56 * localSettings.scale)
        anchors.bottom: parent.bottom
        boundsBehavior: Flickable.StopAtBounds
        spacing: Math.round(2 * localSettings.scale)
        model: root.statData
        delegate: RowLayout {
            width: list.width

            YrLabel {
                Layout.alignment: Qt.AlignLeft
                textValue: model.statName
                colorLabel: CommonConstants.YrLabelLabelColor
                font.pixelSize: localSettings.pixelSizeSmall
            }
            YrLabel {
                objectName: "statValue"
                Layout.alignment: Qt.AlignRight
                // The model gives the 64-bit count as text: a JavaScript number would round it.
                textValue: model.statValue
                colorLabel: CommonConstants.YrLabelLabelColor
                font.pixelSize: localSettings.pixelSizeSmall
            }
        }
    }
}
