import QtQuick 2.8
import QtQuick.Controls 2.1
import QtQuick.Layouts 1.1
import QtQuick.Window 2.2
import yr.customFonts 1.0
import yr.qt.application.backupInfo 1.0
import yr.qt.windowFit 1.0
import "CommonConstants.js" as CommonConstants
import "CommonFunctions.js" as FunctionsLib

// Asks before the selected objects are removed or restored, and lists them. Closing it by
// its title bar or Cancel confirms nothing.
ApplicationWindow {
    id: dialog

    property bool delNotRestore: true
    property var model

    signal confirm(bool delNotRestore)

    // Within the screen's usable area, where the list scrolls and the buttons stay.
    width: Math.min(Math.round(800 * localSettings.scale), fit.availableWidth)
    height: Math.min(Math.round(600 * localSettings.scale), fit.availableHeight)
    minimumWidth: Math.min(Math.round(450 * localSettings.scale), fit.availableWidth)
    minimumHeight: Math.min(Math.round(250 * localSettings.scale), fit.availableHeight)
    // Holds only the window it stands over: the tray icon and other windows still answer.
    modality: Qt.WindowModal
    flags: Qt.Dialog | Qt.CustomizeWindowHint | Qt.WindowTitleHint | Qt.WindowCloseButtonHint
    title: notLocalizedApplicationName

    // The declared visibility follows what is shown, as in YrConfirmationDialog.
    onVisibleChanged: dialog.visible = visible

    background: Rectangle {
        z: 10
        color: "transparent"
        border.width: Math.ceil(CommonConstants.pageBorderWidth * localSettings.scale)
        border.color: CommonConstants.pageBorderColor
    }

    header: Rectangle {
        height: Math.round(32 * localSettings.scale)
        color: CommonConstants.pageContentBackground

        YrLabel {
            objectName: "question"
            anchors.top: parent.top
            anchors.left: parent.left
            anchors.right: parent.right
            anchors.topMargin: Math.round(16 * localSettings.scale)
            anchors.leftMargin: Math.round(16 * localSettings.scale)
            anchors.rightMargin: Math.round(16 * localSettings.scale)
            textValue: dialog.delNotRestore
                       ? qsTrId("storage-confirm remove question n", dialog.model ? dialog.model.selectCnt : 0)
                       : qsTrId("storage-confirm restore question n", dialog.model ? dialog.model.selectCnt : 0)
            font.family: RobotoFonts.robotoMedium.fontName
            font.weight: Font.Medium
            font.pixelSize: localSettings.pixelSizeLarge
        }
    }

    Rectangle {
        anchors.fill: parent
        color: CommonConstants.pageContentBackground
    }

    // Escape is the Cancel button, wherever among the program's windows the key lands (as in
    // YrConfirmationDialog).
    Shortcut {
        sequence: StandardKey.Cancel
        context: Qt.ApplicationShortcut
        enabled: dialog.visible
        onActivated: noButton.clicked(null, noButton)
    }

    // Only the selected rows reach the list, so it makes delegates for the rows it shows alone.
    SelectedRowsModel {
        id: selectedRows

        sourceModel: dialog.model
    }

    YrScrollableListView {
        id: list

        objectName: "list"
        anchors.fill: parent
        anchors.margins: Math.round(16 * localSettings.scale)
        // The rows of the question asked now, only while the window shows it: a list kept
        // while hidden played, once shown again, the changes made meanwhile (the last
        // question's rows fading out, the rows left sliding up over the new ones).
        model: dialog.visible ? selectedRows : null
        delegate: StorageItemDelegate {
            selectable: false
        }
        // Its rows hold no control: the arrows scroll through them.
        keyNavigationEnabled: true
    }

    footer: Rectangle {
        height: Math.round(48 * localSettings.scale)
        color: CommonConstants.pageContentBackground
        border.width: 0

        RowLayout {
            anchors.left: parent.left
            anchors.right: parent.right
            anchors.verticalCenter: parent.verticalCenter
            anchors.leftMargin: Math.round(16 * localSettings.scale)
            anchors.rightMargin: Math.round(8 * localSettings.scale)

            Item { Layout.fillWidth: true }
            YrButton {
                id: noButton

                objectName: "no"
                Layout.preferredWidth: Math.round(CommonConstants.YesNoButtonWidth * localSettings.scale)
                Layout.rightMargin: Math.round(8 * localSettings.scale)
                text: qsTrId("button-Cancel")
                invertColors: false
                onClicked: dialog.close()
            }
            YrButton {
                id: yesButton

                objectName: "yes"
                Layout.preferredWidth: Math.round(CommonConstants.YesNoButtonWidth * localSettings.scale)
                Layout.rightMargin: Math.round(8 * localSettings.scale)
                text: qsTrId("button-Yes")
                invertColors: true
                onClicked: {
                    dialog.confirm(dialog.delNotRestore);
                    dialog.close();
                }
            }
        }
    }

    WindowFit {
        id: fit

        window: dialog
    }
}
