import QtQuick 2.8
import QtQuick.Controls 2.1
import QtQuick.Layouts 1.1
import yr.customFonts 1.0
import yr.qt.application.supportInfo 1.0
import "CommonConstants.js" as CommonConstants
import "ProductVersion.js" as Version

// The support page: the product, its databases' date, the system, the management policy in
// force and the help links; the tracing link only for users who may read the settings.
Page {
    id: root

    header: YrPageHeader {
        title: qsTrId("header-Support")
    }

    background: Rectangle {
        anchors.fill: parent
        color: CommonConstants.pageContentBackground
    }

    SupportInfoModel {
        id: supportInfoModel
    }

    RowLayout {
        anchors.fill: parent
        anchors.leftMargin: Math.round(25 * localSettings.scale)
        anchors.topMargin: Math.round(25 * localSettings.scale)

        Image {
            Layout.alignment: Qt.AlignLeft | Qt.AlignTop
            Layout.preferredWidth: Math.round(56 * localSettings.scale)
            Layout.preferredHeight: Math.round(64 * localSettings.scale)
            source: "zep-icon-popup"
            sourceSize.width: Math.round(56 * localSettings.scale)
            sourceSize.height: Math.round(64 * localSettings.scale)
        }

        ColumnLayout {
            Layout.alignment: Qt.AlignTop
            Layout.fillWidth: true
            spacing: Math.round(1 * localSettings.scale)

            YrLabel {
                objectName: "productName"
                font.family: RobotoFonts.robotoMedium.fontName
                font.weight: Font.Medium
                textValue: qsTrId("localized-application-name").arg(Version.ProductVersionWithoutBuild)
            }

            Column {
                spacing: Math.round(1 * localSettings.scale)

                YrLabel {
                    textValue: Qt.application.version
                }

                YrLabel {
                    textValue: organizationCopyright
                }
            }

            Item {
                Layout.preferredHeight: Math.round(5 * localSettings.scale)
            }

            GridLayout {
                id: facts

                readonly property int firstColumnMaxWidth: Math.round(250 * localSettings.scale)
                readonly property int secondColumnMaxWidth: root.width - Math.round(250 * localSettings.scale)
                                                            - Math.round(50 * localSettings.scale)

                columns: 2
                rowSpacing: Math.round(1 * localSettings.scale)
                columnSpacing: Math.round(15 * localSettings.scale)

                YrLabel {
                    Layout.maximumWidth: facts.firstColumnMaxWidth
                    Layout.alignment: Qt.AlignTop
                    wrapMode: Text.Wrap
                    colorLabel: CommonConstants.oldcolorLightGray
                    textValue: qsTrId("support-avbases release date:")
                }
                YrLabel {
                    objectName: "basesDateValue"
                    Layout.alignment: Qt.AlignBottom
                    textValue: supportInfoModel.avBasesDate
                }

                YrLabel {
                    Layout.maximumWidth: facts.firstColumnMaxWidth
                    Layout.alignment: Qt.AlignTop
                    wrapMode: Text.Wrap
                    colorLabel: CommonConstants.oldcolorLightGray
                    textValue: qsTrId("support-operating system:")
                }
                YrLabel {
                    objectName: "osValue"
                    Layout.maximumWidth: facts.secondColumnMaxWidth
                    Layout.alignment: Qt.AlignBottom
                    wrapMode: Text.Wrap
                    textValue: supportInfoModel.osInfo
                }

                YrLabel {
                    objectName: "managementLabel"
                    visible: supportInfoModel.policyType !== SupportInfoModel.NoPolicy
                    colorLabel: CommonConstants.oldcolorLightGray
                    textValue: qsTrId("support-application management:")
                }
                YrLabel {
                    objectName: "managementValue"
                    visible: supportInfoModel.policyType !== SupportInfoModel.NoPolicy
                    textValue: qsTrId("support-Ornaveld Security Center policy")
                }

                YrLabel {
                    objectName: "policyNameLabel"
                    visible: supportInfoModel.policyName !== ""
                    colorLabel: CommonConstants.oldcolorLightGray
                    textValue: qsTrId("support-policy name:")
                }
                YrLabel {
                    objectName: "policyNameValue"
                    visible: supportInfoModel.policyName !== ""
                    Layout.maximumWidth: facts.secondColumnMaxWidth
                    elide: Text.ElideRight
                    textValue: supportInfoModel.policyName
                }

                YrLabel {
                    objectName: "policyDateLabel"
                    visible: supportInfoModel.policyDate !== ""
                    colorLabel: CommonConstants.oldcolorLightGray
                    textValue: qsTrId("support-policy apply date:")
                }
                YrLabel {
                    objectName: "policyDateValue"
                    visible: supportInfoModel.policyDate !== ""
                    Layout.maximumWidth: facts.secondColumnMaxWidth
                    textValue: supportInfoModel.policyDate
                }

                YrLabel {
                    objectName: "policyDeviceGroupLabel"
                    visible: supportInfoModel.policyDeviceGroup !== ""
                    colorLabel: CommonConstants.oldcolorLightGray
                    textValue: qsTrId("support-policy device group:")
                }
                YrLabel {
                    objectName: "policyDeviceGroupValue"
                    visible: supportInfoModel.policyDeviceGroup !== ""
                    Layout.maximumWidth: facts.secondColumnMaxWidth
                    elide: Text.ElideRight
                    textValue: supportInfoModel.policyDeviceGroup
                }

                YrLabel {
                    objectName: "policyProfilesLabel"
                    visible: supportInfoModel.policyProfileNames !== ""
                    Layout.alignment: Qt.AlignLeft | Qt.AlignTop
                    verticalAlignment: Text.AlignTop
                    colorLabel: CommonConstants.oldcolorLightGray
                    textValue: qsTrId("support-policy active profiles:")
                }
                YrLabel {
                    id: policyNames

                    objectName: "policyProfilesValue"
                    visible: supportInfoModel.policyProfileNames !== ""
                    Layout.maximumWidth: facts.secondColumnMaxWidth
                    wrapMode: Text.Wrap
                    maximumLineCount: 2
                    elide: Text.ElideRight
                    textValue: supportInfoModel.policyProfileNames
                }
            }

            Item {
                objectName: "gapUnderGrid"
                // An implicit height: a layout keeps a preferred height of 0 at the last non-zero one.
                implicitHeight: policyNames.lineCount > 1 ? 0 : Math.round(12 * localSettings.scale)
            }

            YrLabel {
                objectName: "knowledgeBaseLink"
                visible: !CommonConstants.NUVMode
                linkValue: supportInfoModel.kbLink
                textValue: qsTrId("support-Knowledge Base...")
            }

            YrLabel {
                objectName: "supportLink"
                linkValue: supportInfoModel.supportLink
                textValue: CommonConstants.NUVMode ? qsTrId("support-Forum...") : qsTrId("support-Support...")
            }

            YrLabel {
                objectName: "tracingLink"
                visible: supportInfoModel.appSettingsAreAccessible
                linkValue: " "
                externalLink: false
                textValue: qsTrId("support-Tracing")
                whenClicked: function () {
                    stack.push("SupportTracing");
                }
            }

            Item {
                Layout.fillHeight: true
            }
        }
    }
}
