import QtQuick 2.8
import QtQuick.Controls 2.1
import yr.customFonts 1.0
import "CommonConstants.js" as CommonConstants

// A text-only button in the link colour.
Button {
    id: control

    padding: 0
    leftPadding: 0
    rightPadding: 0
    font.family: RobotoFonts.robotoRegular.fontName
    font.weight: Font.Normal
    font.pixelSize: localSettings.pixelSizeSmall

    contentItem: YrLabel {
        textValue: control.text
        font.family: control.font.family
        font.weight: control.font.weight
        font.pixelSize: control.font.pixelSize
        colorLabel: CommonConstants.linkNormalColor
        opacity: control.enabled ? 1.0 : 0.3
    }

    background: Item {}

    // Takes all mouse input, so the button's own pressed look never shows.
    MouseArea {
        anchors.fill: parent
        hoverEnabled: true
        cursorShape: Qt.PointingHandCursor
        onClicked: control.clicked()
    }

    YrFocusRing {}
}
