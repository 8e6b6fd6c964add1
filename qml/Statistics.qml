import QtQuick 2.8
import QtQuick.Controls 2.1
import yr.qt.application.reportsData 1.0
import yr.customFonts 1.0
import "CommonConstants.js" as CommonConstants

// The scan counters of file threat protection and of the on-demand scan tasks.
Item {
    id: root

    YrLabel {
        id: title

        width: parent.width
        textValue: qsTrId("statistic-Statistic")
        font.family: RobotoFonts.robotoMedium.fontName
        font.weight: Font.Medium
        font.pixelSize: localSettings.pixelSizeLarge
    }

    StatisticsProviderModel {
        id: oasModel
        componentId: StatisticsProviderModel.OAS
    }

    StatisticsProviderModel {
        id: odsModel
        componentId: StatisticsProviderModel.ODS
    }

    ComponentStatistics {
        id: oasBlock

        objectName: "oasStatistics"
        anchors.left: parent.left
        anchors.top: title.bottom
        anchors.topMargin: Math.round(24 * localSettings.scale)
        width: root.width / 2
        statData: oasModel
        statTitle: qsTrId("statistic-File Threat Protection")
    }

    ComponentStatistics {
        objectName: "odsStatistics"
        anchors.left: oasBlock.right
        anchors.top: title.bottom
        anchors.topMargin: Math.round(24 * localSettings.scale)
        width: root.width / 2
        statData: odsModel
        statTitle: qsTrId("statistic-On-demand scan tasks")
    }

    YrButton {
        objectName: "reloadStatistics"
        anchors.left: parent.left
        anchors.top: oasBlock.bottom
        anchors.topMargin: Math.round(22 * localSettings.scale)
        width: Math.round(100 * localSettings.scale)
        text: qsTrId("button-Reload")
        onClicked: {
            odsModel.loadStatistics();
            oasModel.loadStatistics();
        }
    }
}
