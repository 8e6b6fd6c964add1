import QtQuick 2.8
import QtQuick.Controls 2.1
import QtQuick.Window 2.2
import yr.customFonts 1.0
import yr.qt.windowFit 1.0
import "CommonConstants.js" as CommonConstants
import "CommonFunctions.js" as FunctionsLib

// A modal yes/no window of a fixed size with a title, a description and a more-info link.
// Closing it by its title bar answers neither yes nor no. On a screen too small for that size
// it takes the screen's usable area, and its text scrolls above the buttons.
ApplicationWindow {
    id: dialog

    property alias titleLabelText: titleLabel.textValue
    property alias descriptionLabelText: descriptionLabel.textValue
    property alias moreInfoLinkText: moreInfoLabel.textValue
    property alias moreInfoLinkLink: moreInfoLabel.linkValue
    property alias noButtonText: noButton.text
    property alias yesButtonText: yesButton.text
    property bool yesButtonPreferable: true
    property int preferredWidth: Math.round(400 * localSettings.scale)
    property int preferredHeight: Math.round(184 * localSettings.scale)

    signal yesClicked()
    signal noClicked()

    width: Math.min(preferredWidth, fit.availableWidth)
    height: Math.min(preferredHeight, fit.availableHeight)
    minimumWidth: width
    maximumWidth: width
    minimumHeight: height
    maximumHeight: height
    // Holds only the window it stands over: the tray icon and other windows still answer.
    modality: Qt.WindowModal
    flags: Qt.Dialog | Qt.CustomizeWindowHint | Qt.WindowTitleHint | Qt.WindowCloseButtonHint
    title: notLocalizedApplicationName

    // A window made inside a window that was still hidden gets its declared visibility applied
    // again once that one shows, and Qt may do it late, after show() has opened this dialog
    // (declared: hidden), closing it under the user. The declaration follows what is shown, so
    // that changes nothing.
    onVisibleChanged: dialog.visible = visible

    background: Rectangle {
        z: 10
        color: "transparent"
        border.width: Math.ceil(CommonConstants.pageBorderWidth * localSettings.scale)
        border.color: CommonConstants.pageBorderColor
    }

    Rectangle {
        id: content

        anchors.fill: parent
        color: CommonConstants.pageContentBackground
        border.width: 0

        Flickable {
            id: textArea

            objectName: "textArea"
            anchors.fill: parent
            clip: true
            contentWidth: width
            // In whole pixels: a flick to a fractional end never comes to rest.
            contentHeight: Math.ceil(texts.height) + 2 * texts.anchors.margins
            boundsBehavior: Flickable.StopAtBounds
            interactive: contentHeight > height
            ScrollBar.vertical: YrScrollBar {}

            Column {
                id: texts

                anchors.top: parent.top
                anchors.left: parent.left
                anchors.right: parent.right
                anchors.margins: Math.round(16 * localSettings.scale)
                spacing: Math.round(8 * localSettings.scale)

                YrLabel {
                    id: titleLabel
                    width: parent.width
                    font.family: RobotoFonts.robotoMedium.fontName
                    font.weight: Font.Medium
                    font.pixelSize: localSettings.pixelSizeMedium
                }
                YrLabel {
                    id: descriptionLabel
                    width: Math.min(parent.width, content.width)
                    wrapMode: Text.WordWrap
                    font.pixelSize: localSettings.pixelSizeSmall
                }
                YrLabel {
                    id: moreInfoLabel
                    linkValue: " "
                    font.pixelSize: localSettings.pixelSizeSmall
                }
            }
        }
    }

    footer: Rectangle {
        id: footerArea

        height: Math.round(48 * localSettings.scale)
        color: CommonConstants.pageContentBackground
        border.width: 0

        // The preferred button stands rightmost, drawn inverted.
        Row {
            objectName: "buttons"
            anchors.top: parent.top
            anchors.right: parent.right
            anchors.rightMargin: Math.round(16 * localSettings.scale)
            spacing: Math.round(8 * localSettings.scale)
            layoutDirection: dialog.yesButtonPreferable ? Qt.LeftToRight : Qt.RightToLeft

            YrButton {
                id: noButton
                objectName: "no"
                width: Math.round(CommonConstants.YesNoButtonWidth * localSettings.scale)
                invertColors: !dialog.yesButtonPreferable
                onClicked: {
                    dialog.noClicked();
                    dialog.close();
                }
            }
            YrButton {
                id: yesButton
                objectName: "yes"
                width: Math.round(CommonConstants.YesNoButtonWidth * localSettings.scale)
                invertColors: dialog.yesButtonPreferable
                onClicked: {
                    dialog.yesClicked();
                    dialog.close();
                }
            }
        }
    }

    // Escape answers as the no button does (Cancel where the dialog is used), wherever among the
    // program's windows the key lands: the window manager may give this dialog the keys while Qt
    // still counts the window it holds as the focused one.
    Shortcut {
        sequence: StandardKey.Cancel
        context: Qt.ApplicationShortcut
        enabled: dialog.visible
        onActivated: noButton.clicked(null, noButton)
    }

    // Asks every item to repaint, once a second while shown, as the pop-up does: Qt draws the
    // dialog anew whenever it changes or is uncovered, so this only bounds how long a wrong
    // picture could last. Every 100 ms while another window was active, a confirmation left
    // open behind another application cost what a pop-up did; hidden, it still woke the page.
    Timer {
        id: repaintTimer

        running: dialog.visible
        repeat: true
        triggeredOnStart: true
        interval: 1000
        onTriggered: {
            FunctionsLib.updateRecursive(content);
            FunctionsLib.updateRecursive(footerArea);
        }
    }

    onActiveChanged: {
        if (active)
            repaintTimer.restart();
    }

    WindowFit {
        id: fit

        window: dialog
    }
}
