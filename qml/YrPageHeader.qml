import QtQuick 2.8
import QtQuick.Controls 2.1
import yr.customFonts 1.0
import "CommonConstants.js" as CommonConstants

// The bar across the top of a pushed page: back button, title and help link.
ToolBar {
    id: header

    property string title: ""

    // Emitted by the back button while the page is still on top, before it is popped.
    signal cleanup()

    anchors.left: parent.left
    anchors.right: parent.right
    anchors.top: parent.top
    height: Math.round(44 * localSettings.scale)

    background: Rectangle {
        color: CommonConstants.pageHeaderBackground
    }

    Button {
        id: backButton

        objectName: "back"
        anchors.left: parent.left
        anchors.verticalCenter: parent.verticalCenter
        width: Math.round(48 * localSettings.scale)
        height: Math.round(32 * localSettings.scale)
        flat: true
        padding: 0

        contentItem: Item {
            Image {
                id: backNormal
                anchors.fill: parent
                source: "back-dark-normal"
                sourceSize.width: backButton.width
            }
            Image {
                id: backHover
                anchors.fill: parent
                opacity: 0
                source: "back-dark-hover"
                sourceSize.width: backButton.width
            }
            Image {
                id: backPressed
                anchors.fill: parent
                opacity: 0
                source: "back-dark-pressed"
                sourceSize.width: backButton.width
            }
        }

        background: Rectangle {
            color: "transparent"
            border.width: 0
        }

        MouseArea {
            id: backMouse

            anchors.fill: parent
            hoverEnabled: true
            cursorShape: backButton.enabled ? Qt.PointingHandCursor : Qt.ArrowCursor
            onClicked: backButton.clicked()
        }

        onClicked: {
            header.cleanup();
            stack.pop();
        }

        // At the window's edge: drawn on the button's own edge, around the arrow.
        YrFocusRing {
            inside: true
        }

        states: [
            State {
                name: "pressed"
                when: backButton.enabled && backMouse.pressed && backMouse.containsMouse
                PropertyChanges { target: backNormal; opacity: 0 }
                PropertyChanges { target: backPressed; opacity: 1 }
            },
            State {
                name: "hovered"
                when: backButton.enabled && backMouse.containsMouse
                PropertyChanges { target: backNormal; opacity: 0 }
                PropertyChanges { target: backHover; opacity: 1 }
            },
            State {
                name: "active"
                when: backButton.enabled
            }
        ]

        transitions: Transition {
            NumberAnimation {
                targets: [backNormal, backHover, backPressed]
                property: "opacity"
                duration: CommonConstants.animationSpeed
            }
        }
    }

    YrLabel {
        objectName: "title"
        x: Math.round(56 * localSettings.scale)
        anchors.verticalCenter: parent.verticalCenter
        anchors.verticalCenterOffset: Math.ceil(1 * localSettings.scale)
        horizontalAlignment: Text.AlignLeft
        textValue: header.title
        font.family: RobotoFonts.robotoMedium.fontName
        font.weight: Font.Medium
        font.pixelSize: localSettings.pixelSizeLarge
        colorLabel: CommonConstants.pageHeaderTextColor
    }

    YrLabel {
        objectName: "help"
        anchors.right: parent.right
        anchors.rightMargin: Math.round(16 * localSettings.scale)
        anchors.verticalCenter: parent.verticalCenter
        textValue: qsTrId("button-help")
        font.pixelSize: localSettings.pixelSizeMedium
        colorLabel: CommonConstants.pageHeaderTextColor

        MouseArea {
            anchors.fill: parent
            hoverEnabled: true
            cursorShape: Qt.PointingHandCursor
            onClicked: urlHelper.OpenUrlExternally(onlineHelpLink)
        }
    }
}
