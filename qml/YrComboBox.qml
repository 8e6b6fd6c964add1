import QtQuick 2.8
import QtQuick.Controls 2.1
import "CommonConstants.js" as CommonConstants

// A drop-down list of a short list of entries.
ComboBox {
    id: control

    property var borderColor: "transparent"
    property var borderWidth: 0
    property alias contentItemFont: content.font

    width: Math.round(120 * localSettings.scale)
    height: Math.round(20 * localSettings.scale)
    leftPadding: Math.round(6 * localSettings.scale)
    rightPadding: Math.round(6 * localSettings.scale)

    background: Rectangle {
        implicitWidth: control.width
        implicitHeight: control.height
        color: "transparent"
        border.color: control.borderColor
        border.width: control.borderWidth
    }

    indicator: Image {
        objectName: "indicator"
        source: "comboboxIndicator"
        width: Math.round(9 * localSettings.scale)
        height: Math.round(5 * localSettings.scale)
        sourceSize.width: width
        sourceSize.height: height
        x: control.mirrored ? control.leftPadding : control.width - width - control.rightPadding
        y: control.topPadding + (control.availableHeight - height) / 2
        opacity: control.enabled ? 1 : 0.3
    }

    contentItem: YrLabel {
        id: content

        textValue: control.displayText
        font.pixelSize: localSettings.pixelSizeSmall
        colorLabel: CommonConstants.YrComboBoxTextColor
        horizontalAlignment: Text.AlignLeft
        verticalAlignment: Text.AlignVCenter
        elide: Text.ElideRight
        opacity: control.enabled ? 1 : 0.3
        leftPadding: control.mirrored ? control.indicator.width + control.spacing : 0
        rightPadding: control.mirrored ? 0 : control.indicator.width + control.spacing
    }

    delegate: MenuItem {
        id: entry

        width: control.popup.width
        text: control.textRole
              ? (Array.isArray(control.model) ? modelData[control.textRole] : model[control.textRole])
              : modelData
        highlighted: control.highlightedIndex === index
        hoverEnabled: control.hoverEnabled
        contentItem: YrLabel {
            textValue: entry.text
            font.pixelSize: localSettings.pixelSizeSmall
        }
        // The highlight is the list's; only the pressed look stays the style's.
        background: Rectangle {
            color: entry.palette.midlight
            visible: entry.down
        }
    }

    popup: Popup {
        y: control.visualFocus ? control.height : control.height - 1
        width: control.width
        implicitHeight: contentItem.implicitHeight
        padding: 0

        contentItem: ListView {
            objectName: "entries"
            implicitHeight: contentHeight
            interactive: false
            clip: true
            model: control.popup.visible ? control.delegateModel : null
            currentIndex: control.highlightedIndex
            highlightMoveDuration: 0
            highlightResizeDuration: 0
            highlight: Rectangle {
                objectName: "highlight"
                color: CommonConstants.YrComboBoxHighlight
            }

            Rectangle {
                anchors.fill: parent
                z: 10
                color: "transparent"
                border.width: 1
                border.color: CommonConstants.YrComboBoxHighlight
            }
        }

        background: Rectangle {
            color: CommonConstants.YrComboBoxBackground
            visible: !(control.flat && !control.down)
        }
    }

    YrFocusRing {}
}
