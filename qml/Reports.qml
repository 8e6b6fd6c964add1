import QtQuick 2.8
import QtQuick.Controls 2.1
import yr.qt.application.reportsData 1.0
import yr.customFonts 1.0
import "CommonConstants.js" as CommonConstants

// The product's event log by source, and the scan statistics.
Page {
    id: page

    // -1: the statistics view; 0-17: a report source.
    property var startupComponentId: -1

    readonly property var wideLanguages: ["de", "en", "fr", "ja", "ru", "zh-hans", "zh-hant"]

    header: YrPageHeader {
        title: qsTrId("header-Reports")
    }

    Rectangle {
        id: leftColumn

        anchors.left: parent.left
        anchors.top: parent.top
        anchors.bottom: parent.bottom
        width: Math.round((page.wideLanguages.indexOf(language) >= 0 ? 270 : 200) * localSettings.scale)
        color: CommonConstants.pageContentBackground

        ReportsListOfComponents {
            id: components

            objectName: "reportsListOfComponents"
            anchors.fill: parent
            anchors.topMargin: Math.round(16 * localSettings.scale)
            onComponentSelected: eventList.componentId = componentId
        }
    }

    Rectangle {
        anchors.left: leftColumn.right
        anchors.right: parent.right
        anchors.top: parent.top
        anchors.bottom: parent.bottom
        color: CommonConstants.pageContentBackground

        Statistics {
            id: statistics

            objectName: "statistics"
            anchors.fill: parent
            anchors.margins: Math.round(16 * localSettings.scale)
            visible: components.currentActive === -1
        }

        EventList {
            id: eventList

            objectName: "eventList"
            anchors.fill: parent
            visible: components.currentActive !== -1
        }
    }

    Component.onCompleted: {
        eventList.componentId = page.startupComponentId;
        components.currentActive = page.startupComponentId;
    }
}
