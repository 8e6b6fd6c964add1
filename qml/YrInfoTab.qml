import QtQuick 2.8
import QtQuick.Controls 2.1
import yr.customFonts 1.0
import "CommonConstants.js" as CommonConstants

// A large clickable tile with an icon, a title, an information text and an error text.
Rectangle {
    id: tab

    property string title: "YrInfoTab"
    // Redeclared: a disabled tile is greyed out and ignores clicks, but still sees the mouse.
    property var enabled: true
    property string infoText: "YrInfoText"
    property string errorText: ""
    property var onClicked: function () {}
    property string imageSource: ""

    readonly property int __shift: Math.round(CommonConstants.InfoTabAnimationShift * localSettings.scale)
    readonly property string __state: !enabled ? "disabled"
                                      : mouseArea.pressed && mouseArea.containsMouse ? "pressed"
                                      : mouseArea.containsMouse ? "hovered" : "active"

    width: Math.round(344 * localSettings.scale)
    height: Math.round(118 * localSettings.scale)
    color: "transparent"
    border.width: 0

    Rectangle {
        id: inner

        objectName: "inner"
        anchors.fill: parent
        // A hovered tile rises by the shift; the frame and the rise animate, the fill does not.
        anchors.topMargin: tab.__state === "hovered" ? 0 : tab.__shift
        anchors.bottomMargin: tab.__state === "hovered" ? tab.__shift : 0
        border.width: Math.ceil(1 * localSettings.scale)
        border.color: {
            switch (tab.__state) {
            case "disabled": return CommonConstants.InfoTabDisabledBorderColor;
            case "pressed": return CommonConstants.InfoTabPressedBorderColor;
            case "hovered": return CommonConstants.InfoTabHoveredBorderColor;
            default: return CommonConstants.InfoTabNormalBorderColor;
            }
        }
        color: tab.__state === "hovered" ? CommonConstants.InfoTabHoveredBackground
                                         : CommonConstants.InfoTabPressedBackground
        radius: Math.round(CommonConstants.radiusBig * localSettings.scale)

        Behavior on border.color {
            ColorAnimation { duration: CommonConstants.animationSpeed }
        }
        Behavior on anchors.topMargin {
            NumberAnimation { duration: CommonConstants.animationSpeed }
        }
        Behavior on anchors.bottomMargin {
            NumberAnimation { duration: CommonConstants.animationSpeed }
        }

        Frame {
            objectName: "content"
            anchors.fill: parent
            padding: 0
            opacity: tab.enabled ? 1 : 0.3
            background: Rectangle {
                color: "transparent"
                border.width: 0
            }

            Image {
                id: icon

                x: Math.round(16 * localSettings.scale)
                y: Math.round(16 * localSettings.scale + 2)
                source: tab.imageSource
                sourceSize.width: Math.round(naturalIcon.implicitWidth * localSettings.scale)

                Image { id: naturalIcon; source: icon.source; width: 0; height: 0; visible: false }
            }

            YrLabel {
                objectName: "title"
                anchors.left: icon.right
                anchors.leftMargin: Math.round(8 * localSettings.scale)
                anchors.verticalCenter: icon.verticalCenter
                textValue: tab.title
                font.family: RobotoFonts.robotoMedium.fontName
                font.weight: Font.Medium
                font.pixelSize: localSettings.pixelSizeLarge
                colorLabel: CommonConstants.InfoTabPressedText1Color
            }

            Column {
                anchors.top: icon.bottom
                anchors.topMargin: Math.round(13 * localSettings.scale)
                anchors.left: icon.left
                spacing: 0

                YrLabel {
                    objectName: "info"
                    width: Math.round(inner.width - 32 * localSettings.scale)
                    textValue: tab.infoText
                    font.pixelSize: localSettings.pixelSizeSmall
                    wrapMode: Text.Wrap
                    colorLabel: CommonConstants.InfoTabPressedText2Color
                }
                YrLabel {
                    objectName: "error"
                    width: Math.round(inner.width - 32 * localSettings.scale)
                    textValue: tab.errorText
                    font.pixelSize: localSettings.pixelSizeSmall
                    wrapMode: Text.Wrap
                    colorLabel: CommonConstants.errorTextColor
                }
            }
        }

        MouseArea {
            id: mouseArea

            anchors.fill: parent
            hoverEnabled: true
            cursorShape: tab.enabled ? Qt.PointingHandCursor : Qt.ArrowCursor
            onClicked: {
                if (tab.enabled)
                    tab.onClicked();
            }
        }
    }
}
