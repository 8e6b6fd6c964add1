import QtQuick 2.8
import QtQuick.Controls 2.1
import QtQuick.Window 2.2
import yr.customFonts 1.0
import yr.qt.application.settings 1.0
import yr.qt.windowFit 1.0
import "CommonConstants.js" as CommonConstants
import "CommonFunctions.js" as FunctionsLib

// The statement of participation in the cloud reputation network. In read-only mode it only
// shows the text; otherwise the user accepts or declines, and declining asks once more.
ApplicationWindow {
    id: dialog

    property var showEulaMode: false
    property var qrbSettingsModel: null

    signal changeQrbState(bool accepted)

    function exitDialog() {
        dialog.hide();
        acceptButton.checked = CommonConstants.NUVMode;
        declineButton.checked = false;
    }

    function applyQrbChanges(accepted) {
        dialog.changeQrbState(accepted);
        dialog.exitDialog();
    }

    function onOk() {
        if (acceptButton.checked) {
            if (CommonConstants.NUVMode) {
                if (dialog.qrbSettingsModel)
                    dialog.qrbSettingsModel.changeQRBState(SettingsModel.QrbModeExtended);
                dialog.exitDialog();
            } else {
                dialog.applyQrbChanges(true);
            }
        } else if (!dialog.showEulaMode) {
            disableDialog.show();
        } else {
            dialog.exitDialog();
        }
    }

    width: Math.min(Math.round(520 * localSettings.scale), fit.availableWidth)
    // The main window's height (never below its minimum), within the screen's usable area.
    height: Math.min(Math.max(localSettings.mainWindowHeight, localSettings.mainWindowMinimumHeight),
                     fit.availableHeight)
    minimumWidth: width
    maximumWidth: width
    minimumHeight: height
    maximumHeight: height
    // Holds only the window it stands over: the tray icon and other windows still answer.
    modality: Qt.WindowModal
    flags: Qt.Dialog | Qt.CustomizeWindowHint | Qt.WindowTitleHint | Qt.WindowCloseButtonHint
    title: notLocalizedApplicationName

    onClosing: dialog.exitDialog()
    // The declared visibility follows what is shown, as in YrConfirmationDialog.
    onVisibleChanged: dialog.visible = visible

    // Escape leaves as the title bar's close button does, with nothing changed, wherever among
    // the program's windows the key lands (as in YrConfirmationDialog); the question asked over
    // the statement takes it first.
    Shortcut {
        sequence: StandardKey.Cancel
        context: Qt.ApplicationShortcut
        enabled: dialog.visible && !disableDialog.visible
        onActivated: dialog.close()
    }

    Rectangle {
        z: 10
        anchors.fill: parent
        color: "transparent"
        border.width: Math.ceil(CommonConstants.pageBorderWidth * localSettings.scale)
        border.color: CommonConstants.pageBorderColor
    }

    Rectangle {
        id: content

        anchors.fill: parent
        color: CommonConstants.pageContentBackground
        border.width: 0

        // Above the rule: the statement's frame takes the room there is, down to a few lines; on
        // a smaller window all of it scrolls there, and the rule and OK stay in sight.
        Flickable {
            id: body

            objectName: "body"
            anchors.top: parent.top
            anchors.left: parent.left
            anchors.right: parent.right
            anchors.bottom: bottomRule.top
            clip: true
            contentWidth: width
            // In whole pixels: a flick to a fractional end never came to rest, and the next click
            // only stopped it.
            contentHeight: Math.ceil(Math.max(height, infoLine.anchors.topMargin + infoLine.height
                                                      + eulaFrame.anchors.topMargin + Math.round(80 * localSettings.scale)
                                                      + eulaFrame.anchors.bottomMargin
                                                      + (dialog.showEulaMode ? 0
                                                                             : radioColumn.height
                                                                               + radioColumn.anchors.bottomMargin)))
            boundsBehavior: Flickable.StopAtBounds
            interactive: contentHeight > height
            ScrollBar.vertical: YrScrollBar {}

            Item {
                id: infoLine

                anchors.top: parent.top
                anchors.topMargin: Math.round(12 * localSettings.scale)
                anchors.left: parent.left
                anchors.leftMargin: Math.round(20 * localSettings.scale)
                anchors.right: parent.right
                anchors.rightMargin: Math.round(24 * localSettings.scale)
                height: Math.max(infoColumn.height, qrbIcon.height)

                Column {
                    id: infoColumn

                    anchors.left: parent.left
                    anchors.top: parent.top
                    width: Math.round(dialog.width - qrbIcon.width - 68 * localSettings.scale)

                    YrLabel {
                        width: parent.width
                        textValue: qsTrId("qrb-Participation in QRB")
                        font.pixelSize: localSettings.pixelSizeLarge
                        wrapMode: Text.WordWrap
                    }
                    Item { width: 1; height: Math.round(12 * localSettings.scale) }
                    Column {
                        width: parent.width
                        spacing: Math.round(8 * localSettings.scale)

                        Repeater {
                            model: [qsTrId("qrb-Instant response to new threats"),
                                    qsTrId("qrb-High performance of protection components"),
                                    qsTrId("qrb-Decreased false positives rate")]

                            Row {
                                spacing: Math.round(6 * localSettings.scale)

                                Image {
                                    id: marker
                                    source: "marker-for-qrb"
                                    width: Math.round(naturalMarker.implicitWidth * localSettings.scale)
                                    height: Math.round(naturalMarker.implicitHeight * localSettings.scale)
                                    sourceSize.width: width
                                    sourceSize.height: height

                                    Image { id: naturalMarker; source: "marker-for-qrb"; width: 0; height: 0; visible: false }
                                }
                                YrLabel {
                                    y: Math.ceil(1 * localSettings.scale)
                                    width: infoColumn.width - marker.width - parent.spacing
                                    textValue: modelData
                                    font.pixelSize: localSettings.pixelSizeSmall
                                    wrapMode: Text.WordWrap
                                }
                            }
                        }
                    }
                    Item { width: 1; height: Math.round(12 * localSettings.scale) }
                    YrLabel {
                        objectName: "moreInfo"
                        textValue: qsTrId("link-more info...")
                        linkValue: dialog.qrbSettingsModel ? dialog.qrbSettingsModel.moreInfoLink : ""
                        font.pixelSize: localSettings.pixelSizeSmall
                    }
                }

                Image {
                    id: qrbIcon

                    anchors.right: parent.right
                    anchors.top: parent.top
                    width: Math.round(105 * localSettings.scale)
                    height: Math.round(105 * localSettings.scale)
                    sourceSize.width: width
                    sourceSize.height: height
                    source: "qrb-black-icon"
                }
            }

            Rectangle {
                id: eulaFrame

                anchors.top: infoLine.bottom
                anchors.topMargin: Math.round(18 * localSettings.scale)
                anchors.bottom: dialog.showEulaMode ? parent.bottom : radioColumn.top
                anchors.bottomMargin: Math.round(12 * localSettings.scale)
                anchors.left: parent.left
                anchors.leftMargin: Math.round(16 * localSettings.scale)
                anchors.right: parent.right
                anchors.rightMargin: Math.round(16 * localSettings.scale)
                border.color: CommonConstants.groupBorder
                border.width: Math.ceil(1 * localSettings.scale)
                color: CommonConstants.pageContentBackground

                Flickable {
                    id: eulaFlick

                    anchors.fill: parent
                    anchors.margins: eulaFrame.border.width
                    clip: true
                    flickableDirection: Flickable.VerticalFlick
                    boundsBehavior: Flickable.StopAtBounds
                    contentHeight: eulaText.height

                    // A text area for its focus reason, which the frame reads; drawn as a plain text.
                    TextArea {
                        id: eulaText

                        objectName: "eulaText"
                        width: eulaFlick.width
                        padding: 0
                        leftPadding: 0
                        background: null
                        readOnly: true
                        selectByMouse: true
                        selectByKeyboard: true
                        // The statement file is shown as it is, never read as markup.
                        textFormat: TextEdit.PlainText
                        text: dialog.qrbSettingsModel ? dialog.qrbSettingsModel.qrbEulaText : ""
                        font.family: RobotoFonts.robotoRegular.fontName
                        font.weight: Font.Normal
                        font.pixelSize: localSettings.pixelSizeSmall
                        font.hintingPreference: Font.PreferNoHinting
                        renderType: Text.NativeRendering
                        horizontalAlignment: TextEdit.AlignJustify
                        wrapMode: TextEdit.WordWrap
                        rightPadding: Math.ceil(14 * localSettings.scale)
                        color: CommonConstants.InfoTabPressedText2Color
                    }

                    ScrollBar.vertical: YrScrollBar {}
                }

                YrFocusRing {
                    control: eulaText
                    inside: true
                }
            }

            Column {
                id: radioColumn

                objectName: "radioColumn"
                visible: !dialog.showEulaMode
                anchors.bottom: parent.bottom
                anchors.bottomMargin: Math.round(16 * localSettings.scale)
                anchors.left: parent.left
                anchors.leftMargin: Math.round(16 * localSettings.scale)
                anchors.right: parent.right
                anchors.rightMargin: Math.round(16 * localSettings.scale)
                spacing: Math.round(8 * localSettings.scale)

                ButtonGroup { id: choice }

                YrRadioButton {
                    id: acceptButton

                    objectName: "acceptRadio"
                    width: radioColumn.width
                    ButtonGroup.group: choice
                    boldText: true
                    checked: CommonConstants.NUVMode
                    text: qsTrId("radiobutton-I confirm I accept QRB")
                }
                YrRadioButton {
                    id: declineButton

                    objectName: "declineRadio"
                    width: radioColumn.width
                    ButtonGroup.group: choice
                    text: qsTrId("radiobutton-I do not accept QRB")
                }
            }
        }

        YrLineBreak {
            id: bottomRule

            anchors.bottom: parent.bottom
            anchors.bottomMargin: Math.round(64 * localSettings.scale)
            color: CommonConstants.groupBorder
        }

        YrButton {
            id: okButton

            objectName: "okButton"
            anchors.top: bottomRule.bottom
            anchors.topMargin: Math.round(16 * localSettings.scale)
            anchors.right: parent.right
            anchors.rightMargin: Math.round(16 * localSettings.scale)
            width: Math.round(CommonConstants.YesNoButtonWidth * localSettings.scale)
            invertColors: true
            text: qsTrId("button-OK")
            enabled: dialog.showEulaMode || acceptButton.checked || declineButton.checked
            onClicked: dialog.onOk()
        }
    }

    DisableQRBDialog {
        id: disableDialog

        objectName: "disableDialog"
        moreInfoLinkLink: dialog.qrbSettingsModel ? dialog.qrbSettingsModel.moreInfoLink : " "
        onYesClicked: {
            if (CommonConstants.NUVMode) {
                if (dialog.qrbSettingsModel)
                    dialog.qrbSettingsModel.changeQRBState(SettingsModel.QrbModeBasic);
                dialog.exitDialog();
            } else {
                dialog.applyQrbChanges(false);
            }
        }
    }

    // Asks every item to repaint, once a second while shown, as YrConfirmationDialog does; all
    // but the statement's text: a text edit asked to repaint has the whole window drawn anew each
    // time, which in software cost ten times what the rest of the dialog did. It is drawn anew
    // whenever its text, selection or scroll changes.
    Timer {
        id: repaintTimer

        running: dialog.visible
        repeat: true
        triggeredOnStart: true
        interval: 1000
        onTriggered: FunctionsLib.updateRecursive(content, eulaText)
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
