import QtQuick 2.8
import QtQuick.Controls 2.1
import QtQuick.Layouts 1.1
import yr.customFonts 1.0
import yr.qt.application.protectionStateInfo 1.0
import "CommonConstants.js" as CommonConstants

// The protection center: the issues the product's state raises, each with the action that
// removes it. Every visit starts from a fresh model.
Page {
    id: protectionStateInfoPage

    property bool protectionNoIssues: protectionStateModel.rowCount() === 0

    antialiasing: true

    ProtectionStateModel {
        id: protectionStateModel

        property var recountIssues: function () {
            protectionStateInfoPage.protectionNoIssues = protectionStateModel.rowCount() === 0;
        }

        onRowsInserted: recountIssues()
        onRowsRemoved: recountIssues()
        onModelReset: recountIssues()
    }

    header: YrPageHeader {
        title: qsTrId("header-Protection center")
    }

    background: Rectangle {
        color: CommonConstants.pageContentBackground
    }

    Column {
        objectName: "emptyState"
        anchors.horizontalCenter: parent.horizontalCenter
        anchors.verticalCenter: parent.verticalCenter
        anchors.verticalCenterOffset: -Math.round(20 * localSettings.scale)
        spacing: Math.round(3 * 8 * localSettings.scale)
        visible: !serviceConnection.isConnectedToProduct || protectionStateInfoPage.protectionNoIssues

        Image {
            id: emptyImage

            objectName: "emptyImage"
            anchors.horizontalCenter: parent.horizontalCenter
            source: serviceConnection.isConnectedToProduct ? "status-ok-green" : "status-critical"
            sourceSize.width: Math.round(naturalEmptyImage.implicitWidth * localSettings.scale)

            Image { id: naturalEmptyImage; source: emptyImage.source; width: 0; height: 0; visible: false }
        }

        YrLabel {
            objectName: "emptyText"
            anchors.horizontalCenter: parent.horizontalCenter
            textValue: serviceConnection.isConnectedToProduct
                       ? qsTrId("protection center-There are no issues")
                       : qsTrId("protection center-No connection to the application")
            horizontalAlignment: Text.AlignHCenter
            verticalAlignment: Text.AlignVCenter
            font.pixelSize: localSettings.pixelSizeEmptyStatusSmall
            colorLabel: CommonConstants.YrLabelLabelColor
        }
    }

    // Always shown: an empty list draws nothing and the empty state shows through.
    YrScrollableListView {
        id: issueList

        objectName: "issueList"
        anchors.fill: parent
        model: protectionStateModel
        delegate: ProtectionIssueDelegate {}

        section.property: "issueId"
        section.delegate: Rectangle {
            x: Math.round(20 * localSettings.scale)
            width: issueList.width - 2 * Math.round(20 * localSettings.scale)
            height: Math.round(3 * localSettings.scale)

            YrLineBreak {
                anchors.verticalCenter: parent.verticalCenter
            }
        }
    }
}
