import QtQuick 2.8
import QtQuick.Controls 2.1
import QtQuick.Layouts 1.1
import yr.customFonts 1.0
import yr.qt.application.backupInfo 1.0
import yr.qt.userRoles 1.0
import "CommonConstants.js" as CommonConstants

// The objects of the product's backup storage: select some, then restore or remove them after
// a confirmation. The whole page is disabled while a restore or removal runs.
Page {
    id: taskInfoPage

    enabled: !backupInfoModel.storageIsBusy

    BackupInfoModel {
        id: backupInfoModel

        // The select-all box shows the model's selection: none, all or some.
        property var recountGroupCheck: function () {
            backupInfoModel.rowCount();
            var state = backupInfoModel.isSelectedAll();
            backupInfoListView.groupCheckBoxCheckState =
                    state === 0 ? Qt.Unchecked : state === 1 ? Qt.Checked : Qt.PartiallyChecked;
        }

        onRowsInserted: recountGroupCheck()
        onRowsRemoved: recountGroupCheck()
        onDataChanged: recountGroupCheck()
        // A pass with very many scattered changes resets the list instead.
        onModelReset: recountGroupCheck()
    }

    header: YrPageHeader {
        title: qsTrId("header-Storage")
    }

    background: Rectangle {
        anchors.fill: parent
        color: CommonConstants.pageContentBackground
    }

    YrLabel {
        objectName: "emptyText"
        anchors.fill: parent
        visible: backupInfoModel.backupSize === 0
        colorLabel: CommonConstants.oldcolorLightGray
        // A storage that cannot be read is never shown as an empty one.
        textValue: backupInfoModel.loadFailed ? qsTrId("storage-Cannot read objects from the product")
                                              : qsTrId("storage-No objects in Storage")
        font.pixelSize: localSettings.pixelSizeEmptyStatusSmall
        horizontalAlignment: Text.AlignHCenter
        verticalAlignment: Text.AlignVCenter
    }

    YrScrollableListView {
        id: backupInfoListView

        property int groupCheckBoxCheckState: Qt.Unchecked

        objectName: "backupList"
        anchors.fill: parent
        headerPositioning: ListView.OverlayHeader
        model: backupInfoModel
        // objectId (QML reads no enum value that starts in lower case).
        keyRoles: [257]
        visible: backupInfoModel.backupSize > 0
        spacing: 0
        delegate: StorageItemDelegate {}

        header: Rectangle {
            height: Math.round((32 + 20 + 8) * localSettings.scale)
            width: backupInfoListView.width
            opacity: 1.0
            z: 3
            color: CommonConstants.pageContentBackground

            RowLayout {
                anchors.fill: parent
                anchors.leftMargin: Math.round(20 * localSettings.scale)
                anchors.rightMargin: Math.round(24 * localSettings.scale)
                anchors.topMargin: Math.round(20 * localSettings.scale)
                anchors.bottomMargin: Math.round(8 * localSettings.scale)
                spacing: 0

                YrCheckBox {
                    objectName: "selectAll"
                    Layout.alignment: Qt.AlignVCenter
                    Layout.fillWidth: true
                    checkState: backupInfoListView.groupCheckBoxCheckState
                    enabled: serviceConnection.currentUserRole !== UserRoles.Auditor
                    text: qsTrId("storage-Total number of objects in Storage: ") + backupInfoModel.backupSize
                    font.family: RobotoFonts.robotoMedium.fontName
                    font.weight: Font.Medium
                    font.pixelSize: localSettings.pixelSizeLarge
                    onClicked: backupInfoModel.selectAll(checked)
                }
                YrButton {
                    objectName: "restoreButton"
                    Layout.preferredHeight: parent.height
                    Layout.preferredWidth: Math.round(120 * localSettings.scale)
                    Layout.rightMargin: Math.round(8 * localSettings.scale)
                    text: qsTrId("button-Restore")
                    enabled: backupInfoListView.groupCheckBoxCheckState !== Qt.Unchecked
                    onClicked: {
                        confirmationDialog.delNotRestore = false;
                        confirmationDialog.show();
                    }
                }
                YrButton {
                    id: removeBtnId

                    objectName: "removeButton"
                    Layout.alignment: Qt.AlignRight
                    Layout.preferredHeight: parent.height
                    Layout.preferredWidth: Math.round(96 * localSettings.scale)
                    text: qsTrId("button-Remove")
                    invertColors: true
                    enabled: backupInfoListView.groupCheckBoxCheckState !== Qt.Unchecked
                    onClicked: {
                        confirmationDialog.delNotRestore = true;
                        confirmationDialog.show();
                    }
                }
            }
        }
    }

    StorageConfirmationDialog {
        id: confirmationDialog

        objectName: "confirmationDialog"
        model: backupInfoModel
        onConfirm: {
            if (delNotRestore)
                backupInfoModel.removeFromBackup();
            else
                backupInfoModel.restoreFromBackup();
        }
    }

    YrBusyIndicator {
        objectName: "busyIndicator"
        width: Math.round(120 * localSettings.scale)
        borderWidth: Math.round(9 * localSettings.scale)
        visible: backupInfoModel.storageIsBusy
        running: visible
        anchors.centerIn: backupInfoListView
    }
}
