import QtQuick 2.8
import QtQuick.Controls 2.1
import QtQuick.Layouts 1.1
import yr.customFonts 1.0
import yr.qt.application.appInfo 1.0
import "CommonConstants.js" as CommonConstants

// Shown while the product's service cannot be reached or grants the user no role: the main
// page's layout with only the status panel and the help link active.
Page {
    id: page

    antialiasing: true

    background: Rectangle {
        color: CommonConstants.pageContentBackground
    }

    GridLayout {
        anchors.fill: parent
        rowSpacing: Math.round(16 * localSettings.scale)
        columnSpacing: Math.round(16 * localSettings.scale)
        columns: 6

        StatusIndicator {
            objectName: "statusIndicator"
            Layout.row: 0
            Layout.column: 0
            Layout.columnSpan: 6
            Layout.fillWidth: true
            Layout.fillHeight: true
            Layout.preferredHeight: Math.round(360 * localSettings.scale)
            Layout.margins: CommonConstants.mainWindowProtectionMargins
        }

        Item {
            Layout.row: 1
            Layout.column: 0
            Layout.rowSpan: 2
            Layout.maximumWidth: 0
            Layout.fillHeight: true
        }

        YrInfoTab {
            objectName: "scanTab"
            Layout.row: 1
            Layout.column: 1
            Layout.columnSpan: 2
            Layout.fillWidth: true
            Layout.preferredHeight: Math.round(118 * localSettings.scale)
            title: qsTrId("info tab-Scan")
            imageSource: "protection-rest"
            infoText: ""
            enabled: false
        }

        YrInfoTab {
            objectName: "updateTab"
            Layout.row: 1
            Layout.column: 3
            Layout.columnSpan: 2
            Layout.fillWidth: true
            Layout.preferredHeight: Math.round(118 * localSettings.scale)
            title: qsTrId("info tab-Update")
            imageSource: "update-rest"
            infoText: ""
            enabled: false
        }

        Item {
            Layout.row: 1
            Layout.column: 5
            Layout.rowSpan: 2
            Layout.maximumWidth: 0
            Layout.fillHeight: true
        }

        YrButton {
            objectName: "reportsButton"
            Layout.row: 2
            Layout.column: 1
            Layout.fillWidth: true
            Layout.preferredHeight: Math.round(32 * localSettings.scale)
            textMargin: 1
            text: qsTrId("button-Reports")
            image: "reports-normal"
            enabled: false
        }

        YrButton {
            objectName: "storageButton"
            Layout.row: 2
            Layout.column: 2
            Layout.fillWidth: true
            Layout.preferredHeight: Math.round(32 * localSettings.scale)
            textMargin: 1
            text: qsTrId("button-Storage")
            image: "storage-normal"
            enabled: false
        }

        YrButton {
            objectName: "settingsButton"
            Layout.row: 2
            Layout.column: 3
            Layout.fillWidth: true
            Layout.preferredHeight: Math.round(32 * localSettings.scale)
            textMargin: 1
            text: qsTrId("button-Settings")
            image: "settings-normal"
            enabled: false
        }

        YrButton {
            objectName: "supportButton"
            Layout.row: 2
            Layout.column: 4
            Layout.fillWidth: true
            Layout.preferredHeight: Math.round(32 * localSettings.scale)
            textMargin: 1
            text: qsTrId("button-Support")
            image: "support-normal"
            enabled: false
        }

        Item {
            Layout.row: 3
            Layout.column: 0
            Layout.columnSpan: 6
            Layout.maximumHeight: 0
            Layout.fillWidth: true
        }
    }

    footer: RowLayout {
        height: Math.round(32 * localSettings.scale)
        spacing: 0

        Rectangle {
            Layout.fillWidth: true
            Layout.fillHeight: true
            color: CommonConstants.pageStatusBackground

            YrLabel {
                objectName: "helpLink"
                anchors.left: parent.left
                anchors.leftMargin: Math.round(16 * localSettings.scale)
                anchors.verticalCenter: parent.verticalCenter
                textValue: qsTrId("button-help")
                font.pixelSize: localSettings.pixelSizeMedium
                colorLabel: CommonConstants.pageStatusTextColor

                MouseArea {
                    anchors.fill: parent
                    hoverEnabled: true
                    cursorShape: Qt.PointingHandCursor
                    onClicked: urlHelper.OpenUrlExternally(onlineHelpLink)
                }
            }

            YrLineBreak {
                anchors.top: parent.top
                visible: CommonConstants.pageStatusShowBreaker
            }
        }
    }
}
