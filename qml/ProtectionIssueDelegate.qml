import QtQuick 2.8
import QtQuick.Controls 2.1
import QtQuick.Layouts 1.3
import yr.customFonts 1.0
import yr.qt.application.protectionStateInfo 1.0
import yr.qt.userRoles 1.0
import "CommonConstants.js" as CommonConstants

// One protection issue: its title, its description and the one action that removes it. The
// role rules only choose what is offered; the service decides what it allows.
ItemDelegate {
    id: issue

    required property string issueTitle
    required property string issueDescription
    required property int actionsType
    required property string taskName
    required property bool available

    readonly property int __role: serviceConnection.currentUserRole
    readonly property bool __roleIsAdmin: (__role & UserRoles.Admin) !== 0

    anchors.left: parent ? parent.left : undefined
    anchors.right: parent ? parent.right : undefined
    spacing: 0
    implicitHeight: content.implicitHeight + Math.round(20 * localSettings.scale)
    background: Item { visible: false }

    ColumnLayout {
        id: content

        anchors.fill: parent
        anchors.leftMargin: Math.round(20 * localSettings.scale)
        anchors.rightMargin: Math.round(20 * localSettings.scale)
        anchors.topMargin: Math.round(20 * localSettings.scale)
        spacing: Math.round(8 * localSettings.scale)

        YrLabel {
            objectName: "issueTitle"
            textValue: issue.issueTitle
            font.pixelSize: localSettings.pixelSizeLarge
        }

        Column {
            Layout.fillWidth: true

            YrLabel {
                objectName: "issueDescription"
                width: Math.round(690 * localSettings.scale)
                textValue: issue.issueDescription
                wrapMode: Text.WordWrap
                font.pixelSize: localSettings.pixelSizeSmall
                colorLabel: CommonConstants.oldcolorLightGray
            }
        }

        YrButtonAsLink {
            objectName: "storageLink"
            visible: issue.actionsType === ProtectionStateModel.ActionStorageLink
            text: qsTrId("link-go to Storage")
            enabled: issue.__role !== UserRoles.User
            onClicked: stack.push("Storage")
        }

        YrButton {
            objectName: "updateButton"
            visible: issue.actionsType === ProtectionStateModel.ActionStartUpdate
                     || issue.actionsType === ProtectionStateModel.ActionStopUpdate
            width: Math.round(CommonConstants.TaskActionsButtonWidth * localSettings.scale)
            Layout.preferredWidth: width
            invertColors: issue.actionsType === ProtectionStateModel.ActionStartUpdate
            text: issue.actionsType === ProtectionStateModel.ActionStartUpdate ? qsTrId("button-Start")
                                                                                : qsTrId("button-Stop")
            enabled: issue.available && issue.__role !== UserRoles.Auditor
            onClicked: {
                if (issue.actionsType === ProtectionStateModel.ActionStartUpdate)
                    protectionStateModel.startTask(issue.taskName);
                else
                    protectionStateModel.stopTask(issue.taskName);
            }
        }

        RowLayout {
            visible: issue.actionsType === ProtectionStateModel.ActionStartScan
                     || issue.actionsType === ProtectionStateModel.ActionEnableComponent
            spacing: Math.round(8 * localSettings.scale)

            YrButton {
                id: startButton

                objectName: "startButton"
                width: Math.round(CommonConstants.TaskActionsButtonWidth * localSettings.scale)
                Layout.preferredWidth: width
                invertColors: true
                text: issue.actionsType === ProtectionStateModel.ActionStartScan ? qsTrId("button-Start")
                                                                                 : qsTrId("button-Enable")
                enabled: issue.available && issue.__roleIsAdmin
                // Stays disabled with the label shown for the rest of this row's life, whatever
                // the model reports; the row goes away once the issue is gone.
                onClicked: {
                    protectionStateModel.startTask(issue.taskName);
                    showInProgress.visible = true;
                    startButton.enabled = false;
                }
            }

            YrLabel {
                id: showInProgress

                objectName: "showInProgress"
                Layout.alignment: Qt.AlignVCenter
                visible: false
                textValue: qsTrId("protection center-starting...")
                font.pixelSize: localSettings.pixelSizeSmall
                colorLabel: CommonConstants.oldcolorLightGray
            }
        }

        Item {
            Layout.preferredHeight: Math.round(8 * localSettings.scale)
        }
    }
}
