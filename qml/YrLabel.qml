import QtQuick 2.8
import yr.customFonts 1.0
import "CommonConstants.js" as CommonConstants

// Text of the interface, always plain text; a link when both a link value and a text are set.
Item {
    id: label

    property string textValue: ""
    property string linkValue: ""
    property bool externalLink: true
    property var whenClicked: function () {
        urlHelper.OpenUrlExternally(label.linkValue);
    }
    property color colorLabel: CommonConstants.YrLabelLabelColor
    property color colorlinkDisabled: CommonConstants.YrLabelLinkDisabledColor
    property color colorLinkNormal: CommonConstants.YrLabelLinkNormalColor
    property color colorLinkHovered: CommonConstants.YrLabelLinkHoveredColor
    property color colorLinkPressed: CommonConstants.YrLabelLinkPressedColor

    property alias tt: text
    property alias elide: text.elide
    property alias font: text.font
    property alias horizontalAlignment: text.horizontalAlignment
    property alias lineHeight: text.lineHeight
    property alias maximumLineCount: text.maximumLineCount
    property alias verticalAlignment: text.verticalAlignment
    property alias wrapMode: text.wrapMode
    property alias padding: text.padding
    property alias leftPadding: text.leftPadding
    property alias rightPadding: text.rightPadding
    property alias topPadding: text.topPadding
    property alias bottomPadding: text.bottomPadding
    readonly property alias lineCount: text.lineCount

    readonly property bool __link: linkValue.length > 0 && textValue.length > 0
    readonly property bool __showIcon: __link && externalLink

    implicitWidth: text.implicitWidth + icon.width
    implicitHeight: text.implicitHeight

    Text {
        id: text

        anchors.left: parent.left
        anchors.top: parent.top
        anchors.bottom: parent.bottom
        anchors.right: icon.left
        text: label.__showIcon ? label.textValue + " " : label.textValue
        // Strings from models and from outside are never read as markup.
        textFormat: Text.PlainText
        font.family: RobotoFonts.robotoRegular.fontName
        font.weight: Font.Normal
        font.pixelSize: localSettings.pixelSizeMedium
        font.hintingPreference: Font.PreferNoHinting
        renderType: Text.NativeRendering
        horizontalAlignment: Text.AlignLeft
        verticalAlignment: Text.AlignVCenter
        lineHeightMode: Text.ProportionalHeight
        lineHeight: 1.2
        color: {
            if (!label.__link)
                return label.colorLabel;
            if (!label.enabled)
                return label.colorlinkDisabled;
            if (!mouseArea.containsMouse)
                return label.colorLinkNormal;
            if (!mouseArea.pressed)
                return label.colorLinkHovered;
            return label.colorLinkPressed;
        }
    }

    Image {
        id: icon

        anchors.right: parent.right
        anchors.verticalCenter: parent.verticalCenter
        source: "link-external"
        visible: label.__showIcon
        width: label.__showIcon ? sourceSize.width : 0
        sourceSize.width: naturalIcon.implicitWidth * localSettings.scale

        Image {
            id: naturalIcon
            source: icon.source
            width: 0
            height: 0
            visible: false
        }
    }

    MouseArea {
        id: mouseArea

        anchors.fill: parent
        hoverEnabled: true
        enabled: label.__link
        cursorShape: label.__link ? Qt.PointingHandCursor : Qt.ArrowCursor
        onClicked: label.whenClicked()
    }
}
