import QtQuick 2.8
import QtQuick.Controls 2.1
import yr.qt.application.reportsData 1.0
import yr.customFonts 1.0
import "CommonConstants.js" as CommonConstants

// The statistics entry and the report sources in their groups.
Rectangle {
    id: root

    // -1: statistics; otherwise the selected row, which is the component id.
    property int currentActive: -1
    readonly property int oneLineHeight: Math.round(18 * localSettings.scale)

    signal statisticsSelected()
    signal componentSelected(var componentId)

    function componentName(componentId) {
        switch (componentId) {
        case ComponentsInfoModel.SystemAudit: return qsTrId("reports-System audit");
        case ComponentsInfoModel.AntiCryptor: return qsTrId("reports-Anti-Cryptor");
        case ComponentsInfoModel.OAFIM: return qsTrId("reports-File Integrity Monitoring");
        case ComponentsInfoModel.Firewall: return qsTrId("reports-Firewall Management");
        case ComponentsInfoModel.WebAv: return qsTrId("reports-Web Threat Protection");
        case ComponentsInfoModel.AppControl: return qsTrId("reports-Application Control");
        case ComponentsInfoModel.DeviceControl: return qsTrId("reports-Device Control");
        case ComponentsInfoModel.RDM: return qsTrId("reports-Removable drives scan");
        case ComponentsInfoModel.IDS: return qsTrId("reports-Network Threat Protection");
        case ComponentsInfoModel.SystemWatcher: return qsTrId("reports-Behavior Detection");
        case ComponentsInfoModel.AEP: return qsTrId("reports-AEP");
        case ComponentsInfoModel.OAS: return qsTrId("reports-File Anti-Malware");
        case ComponentsInfoModel.WebControl: return qsTrId("reports-Web-Control");
        case ComponentsInfoModel.ODS: return qsTrId("reports-Scan tasks");
        case ComponentsInfoModel.Updates: return qsTrId("reports-Update");
        case ComponentsInfoModel.ODFIM: return qsTrId("reports-Integrity check");
        case ComponentsInfoModel.EDR: return qsTrId("task-name-EdrbPrevention");
        case ComponentsInfoModel.MOVA_EDR: return qsTrId("task-name-MovaPrevention");
        default: return "Unknown";
        }
    }

    function groupName(groupId) {
        switch (Number(groupId)) {
        case ComponentsInfoModel.MonitoringTasks: return qsTrId("reports-Threat protection");
        case ComponentsInfoModel.OnDemandTasks: return qsTrId("reports-On-demand tasks");
        case ComponentsInfoModel.DetectionAndResponse: return qsTrId("reports-group-Objects execution restrictions");
        default: return "";
        }
    }

    color: CommonConstants.pageContentBackground

    ComponentsInfoModel {
        id: componentsModel
    }

    ListView {
        id: list

        objectName: "componentsList"
        anchors.fill: parent
        boundsBehavior: Flickable.StopAtBounds
        spacing: 8
        model: componentsModel

        header: Item {
            width: list.width
            height: root.oneLineHeight * statisticsLabel.lineCount + 8

            Item {
                anchors.top: parent.top
                width: parent.width
                height: root.oneLineHeight * statisticsLabel.lineCount

                Rectangle {
                    anchors.verticalCenter: parent.verticalCenter
                    width: parent.width
                    height: parent.height + 8
                    color: CommonConstants.selectionBackground
                    radius: CommonConstants.radiusSmall
                    visible: root.currentActive === -1
                }

                YrLabel {
                    id: statisticsLabel

                    anchors.fill: parent
                    anchors.leftMargin: Math.round(20 * localSettings.scale)
                    anchors.rightMargin: Math.round(8 * localSettings.scale)
                    textValue: qsTrId("statistic-Statistic")
                    font.pixelSize: localSettings.pixelSizeSmall
                    wrapMode: Text.WordWrap
                }
            }

            MouseArea {
                objectName: "statisticsEntry"
                anchors.fill: parent
                onClicked: {
                    root.statisticsSelected();
                    root.currentActive = -1;
                }
            }
        }

        delegate: ItemDelegate {
            id: row

            objectName: "component" + model.componentId
            width: list.width
            height: root.oneLineHeight * nameLabel.lineCount
            padding: 0
            background: null

            Rectangle {
                anchors.verticalCenter: parent.verticalCenter
                width: parent.width
                height: parent.height + 8
                radius: CommonConstants.radiusSmall
                color: root.currentActive === index ? CommonConstants.selectionBackground
                                                    : CommonConstants.pageContentBackground
            }

            YrLabel {
                id: nameLabel

                anchors.fill: parent
                anchors.leftMargin: Math.round(20 * localSettings.scale)
                anchors.rightMargin: Math.round(8 * localSettings.scale)
                textValue: root.componentName(model.componentId)
                font.pixelSize: localSettings.pixelSizeSmall
                wrapMode: Text.WordWrap
            }

            MouseArea {
                anchors.fill: parent
                onClicked: {
                    root.componentSelected(model.componentId);
                    root.currentActive = index;
                }
            }
        }

        section.property: "groupId"
        section.delegate: Column {
            width: list.width
            spacing: 0
            visible: Number(section) !== ComponentsInfoModel.None

            Item { width: 1; height: Math.round(3 * localSettings.scale) }
            YrLineBreak { width: parent.width }
            Item { width: 1; height: Math.round(12 * localSettings.scale) }
            YrLabel {
                x: Math.round(10 * localSettings.scale)
                width: parent.width - x
                textValue: root.groupName(section)
                colorLabel: CommonConstants.YrLabelLabelColor
                font.pixelSize: localSettings.pixelSizeSmall
                lineHeight: 0.75
                wrapMode: Text.WordWrap
            }
            Item { width: 1; height: Math.round(8 * localSettings.scale) }
        }
    }
}
