import QtQuick 2.8
import "CommonConstants.js" as CommonConstants

// A framed button with a caption and up to four state icons; inverted colours for the
// preferred action of a group.
Rectangle {
    id: button

    property string text: "YrButton"
    property alias textMargin: caption.y
    property alias font: caption.font
    property bool invertColors: false

    property string image: ""
    property string imageHover: image
    property string imagePressed: image
    property string imageDisabled: image

    property string bgColor: CommonConstants.YrButtonNormalBackground
    property string bgColorHover: CommonConstants.YrButtonHoveredBackground
    property string bgColorPressed: CommonConstants.YrButtonPressedBackground
    property string bgColorDisabled: CommonConstants.YrButtonDisabledBackground
    property string borderColor: CommonConstants.YrButtonNormalBorderColor
    property string borderColorHover: CommonConstants.YrButtonHoveredBorderColor
    property string borderColorPressed: CommonConstants.YrButtonPressedBorderColor
    property string borderColorDisabled: CommonConstants.YrButtonDisabledBorderColor
    property string textColor: CommonConstants.YrButtonNormalTextColor
    property string textColorHover: CommonConstants.YrButtonHoveredTextColor
    property string textColorPressed: CommonConstants.YrButtonPressedTextColor
    property string textColorDisabled: CommonConstants.YrButtonDisabledTextColor

    signal clicked(var event, var self)

    width: Math.round(160 * localSettings.scale)
    height: Math.round(32 * localSettings.scale)
    radius: Math.round(CommonConstants.radiusMiddle * localSettings.scale)
    border.width: 1
    color: invertColors ? textColor : bgColor
    border.color: invertColors ? textColor : borderColor

    Row {
        anchors.centerIn: parent
        spacing: button.text.length > 0 ? Math.round(4 * localSettings.scale) : 0

        Item {
            id: iconSlot

            anchors.verticalCenter: parent.verticalCenter
            width: restIcon.width
            height: restIcon.height

            Image {
                id: restIcon

                anchors.centerIn: parent
                source: button.image
                sourceSize.width: Math.round(naturalRest.implicitWidth * localSettings.scale)

                Image {
                    id: naturalRest
                    source: restIcon.source
                    width: 0
                    height: 0
                    visible: false
                }
            }
            Image {
                id: hoverIcon

                anchors.fill: restIcon
                opacity: 0
                source: button.imageHover
                sourceSize.width: Math.round(naturalHover.implicitWidth * localSettings.scale)

                Image {
                    id: naturalHover
                    source: hoverIcon.source
                    width: 0
                    height: 0
                    visible: false
                }
            }
            Image {
                id: pressedIcon

                anchors.fill: restIcon
                opacity: 0
                source: button.imagePressed
                sourceSize.width: Math.round(naturalPressed.implicitWidth * localSettings.scale)

                Image {
                    id: naturalPressed
                    source: pressedIcon.source
                    width: 0
                    height: 0
                    visible: false
                }
            }
            Image {
                id: disabledIcon

                anchors.fill: restIcon
                opacity: 0
                source: button.imageDisabled
                sourceSize.width: Math.round(naturalDisabled.implicitWidth * localSettings.scale)

                Image {
                    id: naturalDisabled
                    source: disabledIcon.source
                    width: 0
                    height: 0
                    visible: false
                }
            }
        }

        // The caption sits textMargin below the row's centre line.
        Item {
            anchors.verticalCenter: parent.verticalCenter
            width: caption.width
            height: caption.height

            YrLabel {
                id: caption

                y: 1
                textValue: button.text
                font.pixelSize: localSettings.pixelSizeMedium
                colorLabel: button.invertColors ? button.bgColor : button.textColor
            }
        }
    }

    MouseArea {
        id: mouseArea

        anchors.fill: parent
        hoverEnabled: true
        cursorShape: button.enabled ? Qt.PointingHandCursor : Qt.ArrowCursor
        onClicked: button.clicked(mouse, button)
    }

    states: [
        State {
            name: "disabled"
            when: !button.enabled
            PropertyChanges {
                target: button
                color: button.invertColors ? button.textColorDisabled : button.bgColorDisabled
                border.color: button.invertColors ? button.textColorDisabled : button.borderColorDisabled
            }
            PropertyChanges {
                target: caption
                colorLabel: button.invertColors ? button.bgColorDisabled : button.textColorDisabled
            }
            PropertyChanges { target: restIcon; opacity: 0 }
            PropertyChanges { target: disabledIcon; opacity: 1 }
        },
        State {
            name: "pressed"
            when: mouseArea.pressed && mouseArea.containsMouse
            PropertyChanges {
                target: button
                color: button.invertColors ? button.textColorPressed : button.bgColorPressed
                border.color: button.invertColors ? button.textColorPressed : button.borderColorPressed
            }
            PropertyChanges {
                target: caption
                colorLabel: button.invertColors ? button.bgColorPressed : button.textColorPressed
            }
            PropertyChanges { target: restIcon; opacity: 0 }
            PropertyChanges { target: pressedIcon; opacity: 1 }
        },
        State {
            name: "hovered"
            when: mouseArea.containsMouse
            PropertyChanges {
                target: button
                color: button.invertColors ? button.textColorHover : button.bgColorHover
                border.color: button.invertColors ? button.textColorHover : button.borderColorHover
            }
            PropertyChanges {
                target: caption
                colorLabel: button.invertColors ? button.bgColorHover : button.textColorHover
            }
            PropertyChanges { target: restIcon; opacity: 0 }
            PropertyChanges { target: hoverIcon; opacity: 1 }
        }
    ]

    transitions: Transition {
        ParallelAnimation {
            ColorAnimation { targets: [button, caption]; duration: CommonConstants.animationSpeed }
            NumberAnimation {
                targets: [restIcon, hoverIcon, pressedIcon, disabledIcon]
                property: "opacity"
                duration: CommonConstants.animationSpeed
            }
        }
    }
}
