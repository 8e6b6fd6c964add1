import QtQuick 2.8
import QtQuick.Controls 2.1
import QtQuick.Layouts 1.1
import yr.customFonts 1.0
import yr.qt.application.appInfo 1.0
import yr.qt.userRoles 1.0
import "CommonConstants.js" as CommonConstants
import "CommonFunctions.js" as FunctionsLib

// The home page: the status panel, the scan and update tabs, the buttons to every other page.
Page {
    id: mainPage

    readonly property bool __roleIsUser: serviceConnection.currentUserRole === UserRoles.User

    antialiasing: true

    AppInfoModel {
        id: appInfoModel

        // A custom scan started elsewhere brings the window up on the scan tasks.
        onCustomScanStarted: {
            FunctionsLib.getAppWindow().openWindow();
            stack.push("ScanTasks");
        }
    }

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
            appInfo: appInfoModel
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
            id: scanTab

            objectName: "scanTab"
            Layout.row: 1
            Layout.column: 1
            Layout.columnSpan: 2
            Layout.fillWidth: true
            Layout.preferredHeight: Math.round(118 * localSettings.scale)
            title: qsTrId("info tab-Scan")
            imageSource: "protection-rest"
            enabled: appInfoModel.scanInfoAvailable
            infoText: appInfoModel.infoScanResultIsError
                      ? appInfoModel.infoLastScanTime
                      : appInfoModel.infoLastScanTime + "\n" + appInfoModel.infoLastScanResult
            errorText: appInfoModel.infoScanResultIsError ? appInfoModel.infoLastScanResult : ""
            // A property named like a handler can only be given its function from script.
            Component.onCompleted: scanTab.onClicked = function () {
                stack.push("ScanTasks");
            }
        }

        YrInfoTab {
            id: updateTab

            objectName: "updateTab"
            Layout.row: 1
            Layout.column: 3
            Layout.columnSpan: 2
            Layout.fillWidth: true
            Layout.preferredHeight: Math.round(118 * localSettings.scale)
            title: qsTrId("info tab-Update")
            imageSource: "update-rest"
            enabled: appInfoModel.updateInfoAvailable
            infoText: appInfoModel.infoDatabasesIsError
                      ? appInfoModel.infoLastUpdateTime
                      : appInfoModel.infoLastUpdateTime + "\n" + appInfoModel.infoDatabasesState
            errorText: appInfoModel.infoDatabasesIsError ? appInfoModel.infoDatabasesState : ""
            // A property named like a handler can only be given its function from script.
            Component.onCompleted: updateTab.onClicked = function () {
                stack.push("UpdateTasks");
            }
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
            imageHover: "reports-hover"
            imagePressed: "reports-pressed"
            onClicked: stack.push("Reports")
        }

        // Only a role of exactly User loses storage and settings.
        YrButton {
            objectName: "storageButton"
            Layout.row: 2
            Layout.column: 2
            Layout.fillWidth: true
            Layout.preferredHeight: Math.round(32 * localSettings.scale)
            textMargin: 1
            text: qsTrId("button-Storage")
            image: "storage-normal"
            imageHover: "storage-hover"
            imagePressed: "storage-pressed"
            enabled: !mainPage.__roleIsUser
            onClicked: stack.push("Storage")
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
            imageHover: "settings-hover"
            imagePressed: "settings-pressed"
            enabled: !mainPage.__roleIsUser
            onClicked: stack.pushWithParams("Settings", { "showQrbEula": false })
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
            imageHover: "support-hover"
            imagePressed: "support-pressed"
            onClicked: stack.push("Support")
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

    // Watched by the connection test from outside the program.
    Component.onCompleted: console.info("main window shown")
    Component.onDestruction: console.info("main window closed")
}
