import QtQuick 2.8
import QtQuick.Controls 2.1
import yr.customFonts 1.0
import yr.qt.application.settings 1.0
import yr.qt.userRoles 1.0
import "CommonConstants.js" as CommonConstants

// The protection components' switches and the cloud reputation network mode. The page makes
// its own model each time it is shown; every change goes to the service and the controls
// follow the model.
Page {
    id: page

    property bool showQrbEula: false

    readonly property bool isAdmin: (serviceConnection.currentUserRole & UserRoles.Admin) !== 0

    function showQrbEulaNow() {
        page.showQrbEula = true;
        qrbEulaDialog.show();
    }

    // The remark under a component's name for why it cannot be used. The network remarks are
    // crossed over on purpose: each value shows the other's text.
    function availabilityRemark(availability) {
        switch (availability) {
        case SettingsModel.Available:
        case SettingsModel.EnvironmentRestriction:
            return "";
        case SettingsModel.BasesNotLoaded:
            return qsTrId("settings-Remark about bases issue");
        case SettingsModel.InterceptorConfigureError:
            return qsTrId("settings-Remark about interceptor configuring error");
        case SettingsModel.InterceptorDriverError:
            return qsTrId("settings-Remark about interceptor driver error");
        case SettingsModel.NetworkServicesError:
            return qsTrId("settings-Remark about network interceptor driver error");
        case SettingsModel.NetworkInterceptorError:
            return qsTrId("settings-Remark about network services error");
        case SettingsModel.SystemDrivesRecognitionError:
            return qsTrId("settings-Remark about system drives recognition error");
        case SettingsModel.SetSettingsError:
            return qsTrId("settings-Remark about settings error");
        case SettingsModel.DependsOnBehaviorDetection:
            return qsTrId("settings-Remark about dependency on Behavior Detection");
        default:
            return qsTrId("settings-Remark about internal issue");
        }
    }

    header: YrPageHeader {
        title: qsTrId("header-Settings")
    }

    background: Rectangle {
        color: CommonConstants.pageContentBackground
    }

    Component.onCompleted: {
        if (page.showQrbEula)
            qrbEulaDialog.show();
    }

    SettingsModel {
        id: settingsModel
    }

    DisableQRBDialog {
        id: confirmationDialog

        objectName: "confirmationDialog"
        moreInfoLinkLink: settingsModel.moreInfoLink
        onYesClicked: settingsModel.changeQRBState(CommonConstants.NUVMode ? SettingsModel.QrbModeBasic
                                                                           : SettingsModel.QrbModeNone)
    }

    QRBEulaDialog {
        id: qrbEulaDialog

        property bool changingQrbStatisticsOption: false

        objectName: "qrbEulaDialog"
        showEulaMode: page.showQrbEula
        qrbSettingsModel: settingsModel
        onChangeQrbState: {
            if (!accepted)
                settingsModel.changeQRBState(SettingsModel.QrbModeNone);
            else if (qrbEulaDialog.changingQrbStatisticsOption)
                settingsModel.changeQRBState(SettingsModel.QrbModeExtended);
            else
                settingsModel.changeQRBState(SettingsModel.QrbModeBasic);
        }
    }

    YrScrollableListView {
        id: settingsList

        objectName: "settingsList"
        anchors.fill: parent
        spacing: 0
        model: settingsModel
        // settingId, isAepFakeTask (QML reads no enum value that starts in lower case).
        keyRoles: [257, 264]
        Component.onCompleted: settingsList.cacheBuffer = 2 * settingsList.contentItem.height

        header: Column {
            id: qrbBlock

            property bool isQRBLocked: !page.isAdmin || settingsModel.isQRBUnderPolicy
            property int currentQrbMode: settingsModel.currentQrbMode

            x: Math.round(20 * localSettings.scale)
            width: settingsList.width - Math.round(40 * localSettings.scale)
            spacing: Math.ceil(1 * localSettings.scale)

            Item { width: 1; height: Math.round(20 * localSettings.scale) }
            Item {
                width: parent.width
                height: Math.max(qrbTitle.height, qrbSwitch.height)

                YrLabel {
                    id: qrbTitle

                    anchors.left: parent.left
                    anchors.verticalCenter: parent.verticalCenter
                    width: parent.width - qrbSwitch.implicitWidth
                    textValue: qsTrId("settings-Ornaveld Security Network")
                    font.family: RobotoFonts.robotoMedium.fontName
                    font.weight: Font.Medium
                    font.pixelSize: localSettings.pixelSizeMedium
                }
                YrSwitch {
                    id: qrbSwitch

                    objectName: "qrbSwitch"
                    anchors.right: parent.right
                    anchors.verticalCenter: parent.verticalCenter
                    readonly property bool modelOn: CommonConstants.NUVMode
                                                    ? qrbBlock.currentQrbMode === SettingsModel.QrbModeExtended
                                                    : qrbBlock.currentQrbMode !== SettingsModel.QrbModeNone

                    checked: modelOn
                    enabled: !qrbBlock.isQRBLocked
                    // The switch never moves by a click: the model's mode moves it.
                    onToggled: qrbSwitch.checked = Qt.binding(function () { return qrbSwitch.modelOn; })
                    onPressed: {
                        if (!qrbSwitch.checked) {
                            qrbEulaDialog.changingQrbStatisticsOption = qrbStatisticsRadioButton.checked;
                            page.showQrbEula = false;
                            qrbEulaDialog.show();
                        } else {
                            confirmationDialog.show();
                        }
                    }
                }
            }
            Item { width: 1; height: Math.round(4 * localSettings.scale) }
            YrLabel {
                width: settingsList.width - Math.round(40 * localSettings.scale)
                textValue: CommonConstants.NUVMode ? qsTrId("settings-QRB_no_PQRB-description")
                                                   : qsTrId("settings-QRB description")
                font.pixelSize: localSettings.pixelSizeSmall
                colorLabel: CommonConstants.oldcolorLightGray
                wrapMode: Text.Wrap
            }
            Item { width: 1; height: Math.round(4 * localSettings.scale) }
            YrLabel {
                width: settingsList.width - Math.round(40 * localSettings.scale)
                textValue: qsTrId("settings-QRB benefits description")
                font.pixelSize: localSettings.pixelSizeSmall
                colorLabel: CommonConstants.oldcolorLightGray
                wrapMode: Text.WordWrap
            }
            Item { width: 1; height: Math.round(4 * localSettings.scale) }
            YrLabel {
                objectName: "moreInfo"
                textValue: qsTrId("link-more info...")
                linkValue: settingsModel.moreInfoLink
                font.pixelSize: localSettings.pixelSizeSmall
            }
            Item { width: 1; height: Math.round(8 * localSettings.scale) }
            ButtonGroup { id: statisticsChoice }
            YrRadioButton {
                id: qrbStatisticsRadioButton

                objectName: "qrbStatisticsRadioButton"
                visible: !CommonConstants.NUVMode
                ButtonGroup.group: statisticsChoice
                text: qsTrId("settings-QRB with statistics")
                checked: qrbBlock.currentQrbMode !== SettingsModel.QrbModeBasic
                enabled: !qrbBlock.isQRBLocked && qrbBlock.currentQrbMode === SettingsModel.QrbModeNone
            }
            YrLabel {
                visible: !CommonConstants.NUVMode
                x: Math.round(20 * localSettings.scale)
                width: qrbBlock.width - Math.round(20 * localSettings.scale)
                textValue: qsTrId("settings-QRB with statistics description")
                font.pixelSize: localSettings.pixelSizeSmall
                colorLabel: CommonConstants.oldcolorLightGray
                wrapMode: Text.WordWrap
            }
            Item { width: 1; height: Math.round(8 * localSettings.scale) }
            YrRadioButton {
                id: qrbBasicRadioButton

                objectName: "qrbBasicRadioButton"
                visible: !CommonConstants.NUVMode
                ButtonGroup.group: statisticsChoice
                text: qsTrId("settings-QRB without statistics")
                checked: qrbBlock.currentQrbMode === SettingsModel.QrbModeBasic
                enabled: qrbStatisticsRadioButton.enabled
            }
            YrLabel {
                visible: !CommonConstants.NUVMode
                x: Math.round(20 * localSettings.scale)
                width: qrbBlock.width - Math.round(20 * localSettings.scale)
                textValue: qsTrId("settings-QRB without statistics description")
                font.pixelSize: localSettings.pixelSizeSmall
                colorLabel: CommonConstants.oldcolorLightGray
                wrapMode: Text.WordWrap
            }
            Item { width: 1; height: Math.round(10 * localSettings.scale) }

            // The mode is copied once a second as well, so a change that came while the
            // radio buttons were being clicked still lands.
            Timer {
                interval: 1000
                repeat: true
                running: true
                triggeredOnStart: true
                onTriggered: {
                    if (qrbBlock.currentQrbMode !== settingsModel.currentQrbMode) {
                        qrbBlock.currentQrbMode = settingsModel.currentQrbMode;
                        qrbBlock.forceLayout();
                    }
                }
            }
        }

        section.property: "settingId"
        section.delegate: Rectangle {
            objectName: "sectionSeparator"
            x: Math.round(20 * localSettings.scale)
            width: settingsList.width - Math.round(40 * localSettings.scale)
            height: Math.ceil(1 * localSettings.scale)

            YrLineBreak {
                anchors.verticalCenter: parent.verticalCenter
            }
        }

        delegate: ItemDelegate {
            id: row

            objectName: "settingRow_" + settingId + (isAepFakeTask ? "_aep" : "")
            width: settingsList.width
            padding: Math.round(10 * localSettings.scale)
            background: Item {}

            // A click waits for the service with the busy ring, the switch where it was clicked.
            readonly property bool requested: switchRequest !== SettingsModel.NoSwitchRequest
            readonly property bool busy: requested
                                         || !settingLock && (settingStatus === SettingsModel.ComponentStateStarting
                                                             || settingStatus === SettingsModel.ComponentStateStopping)
            readonly property bool switchOn: requested ? switchRequest === SettingsModel.SwitchOnRequested
                                                       : settingStatus === SettingsModel.ComponentStateEnabled
                                                         || settingStatus === SettingsModel.ComponentStateStopping

            contentItem: Column {
                enabled: page.isAdmin

                Row {
                    x: Math.round(20 * localSettings.scale) - row.leftPadding
                    width: row.availableWidth - 2 * x
                    spacing: Math.round(8 * localSettings.scale)

                    Column {
                        width: settingsList.width - itemSwitch.width - busyIndicator.width
                               - Math.round(56 * localSettings.scale)

                        Item { width: 1; height: Math.round(4 * localSettings.scale) }
                        Row {
                            width: parent.width
                            spacing: Math.round(8 * localSettings.scale)

                            YrLabel {
                                id: nameLabel

                                width: Math.min(implicitWidth, parent.width)
                                textValue: settingName
                                font.family: RobotoFonts.robotoMedium.fontName
                                font.weight: Font.Medium
                                font.pixelSize: localSettings.pixelSizeMedium
                                wrapMode: Text.WordWrap
                            }
                            YrLabel {
                                objectName: "remark"
                                visible: availabilityStatus !== SettingsModel.Available
                                width: parent.width - nameLabel.width - parent.spacing
                                textValue: page.availabilityRemark(availabilityStatus)
                                font.family: RobotoFonts.robotoMedium.fontName
                                font.weight: Font.Medium
                                font.pixelSize: localSettings.pixelSizeSmall
                                colorLabel: CommonConstants.oldcolorLightGray
                                elide: Text.ElideRight
                            }
                        }
                        Item { width: 1; height: Math.round(4 * localSettings.scale) }
                        YrLabel {
                            width: parent.width
                            textValue: settingDescription
                            font.pixelSize: localSettings.pixelSizeSmall
                            colorLabel: CommonConstants.oldcolorLightGray
                            wrapMode: Text.WordWrap
                        }
                        Item { width: 1; height: Math.round(4 * localSettings.scale) }
                        Row {
                            objectName: "notifyLine"
                            visible: notifyMode
                            width: parent.width
                            spacing: Math.round(7 * localSettings.scale)

                            Image {
                                id: notifyImage

                                y: Math.round(7 * localSettings.scale)
                                width: Math.round(15 * localSettings.scale)
                                height: Math.round(13 * localSettings.scale)
                                sourceSize.width: width
                                sourceSize.height: height
                                source: "notify-interceptor-mode"
                            }
                            YrLabel {
                                anchors.verticalCenter: notifyImage.verticalCenter
                                width: parent.width - notifyImage.width - parent.spacing
                                textValue: qsTrId("settings-task-info-mode")
                                font.pixelSize: localSettings.pixelSizeSmall
                                colorLabel: CommonConstants.oldcolorLightGray
                                wrapMode: Text.WordWrap
                            }
                        }
                    }
                    YrBusyIndicator {
                        id: busyIndicator

                        objectName: "busyIndicator"
                        anchors.verticalCenter: itemSwitch.verticalCenter
                        running: row.busy
                    }
                    YrSwitch {
                        id: itemSwitch

                        objectName: "itemSwitch"
                        checked: row.switchOn
                        enabled: !settingLock && !busyIndicator.running
                        onClicked: {
                            var on = itemSwitch.checked;
                            if (isAepFakeTask)
                                settingsModel.setUseAEP(on);
                            else if (on)
                                settingsModel.startTask(settingId);
                            else
                                settingsModel.stopTask(settingId);
                            // Back to the model's word, which now holds the request.
                            itemSwitch.checked = Qt.binding(function () { return row.switchOn; });
                        }
                    }
                }
            }
        }
    }
}
