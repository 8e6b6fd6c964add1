import QtQuick 2.8
import QtQuick.Controls 2.1
import "CommonConstants.js" as CommonConstants

// A rounded percentage bar with its value as text.
Row {
    id: root

    property alias value: bar.value

    spacing: Math.round(8 * localSettings.scale)

    ProgressBar {
        id: bar

        anchors.verticalCenter: parent.verticalCenter
        from: 0
        to: 100
        value: 20
        padding: 0

        background: Rectangle {
            id: outline

            readonly property int outerRadius: Math.round(CommonConstants.radiusSmall * localSettings.scale)
            readonly property int frameWidth: Math.ceil(1 * localSettings.scale)

            implicitWidth: Math.round(300 * localSettings.scale)
            implicitHeight: Math.round(16 * localSettings.scale)
            radius: outerRadius
            color: "transparent"
            border.width: outline.frameWidth
            border.color: CommonConstants.YrLabelLabelColor

            // Where the fill is narrower than its rounded ends, it is lowered and shortened so
            // that the ends stay round.
            Rectangle {
                objectName: "fill"

                readonly property int innerRadius: outline.outerRadius - outline.frameWidth
                readonly property int fillWidth: Math.round(bar.visualPosition * (outline.width - 2 * outline.frameWidth))
                readonly property int shrink: fillWidth < 2 * innerRadius
                                              ? Math.ceil(innerRadius - Math.sqrt(innerRadius * innerRadius - fillWidth * fillWidth / 4))
                                              : 0

                x: outline.frameWidth
                y: outline.frameWidth + shrink
                width: fillWidth
                height: outline.height - 2 * outline.frameWidth - 2 * shrink
                radius: innerRadius - shrink
                visible: fillWidth > 0
                color: CommonConstants.progressColor
            }
        }

        contentItem: Item {}
    }

    YrLabel {
        anchors.verticalCenter: parent.verticalCenter
        textValue: Math.floor(Math.min(Math.max(bar.value, bar.from), bar.to)) + "%"
        font.pixelSize: localSettings.pixelSizeSmall
    }
}
