import QtQuick 2.8
import QtQuick.Controls 2.1
import QtQuick.Layouts 1.1
import yr.customFonts 1.0

// Shown while the product's service cannot be reached or grants the user no role.
Page {
    id: page

    antialiasing: true

    background: Rectangle {
        color: "#f4f6f8"
    }

    ColumnLayout {
        anchors.centerIn: parent
        spacing: 16 * localSettings.scale

        Image {
            Layout.alignment: Qt.AlignHCenter
            source: "icon-y"
            sourceSize.width: 96 * localSettings.scale
            sourceSize.height: 96 * localSettings.scale
        }

        Label {
            Layout.alignment: Qt.AlignHCenter
            textFormat: Text.PlainText
            font.family: RobotoFonts.robotoMedium.fontName
            font.pixelSize: 2 * localSettings.pixelSizeLarge
            color: "#c62828"
            text: serviceConnection.isConnectedToProduct
                  ? qsTrId("app info-You do not have access to the application functionality.")
                  : qsTrId("app info-The application is currently unavailable.")
        }
    }

    footer: Rectangle {
        height: 32 * localSettings.scale
        color: "#e8ebef"

        Label {
            anchors.left: parent.left
            anchors.leftMargin: 16 * localSettings.scale
            anchors.verticalCenter: parent.verticalCenter
            textFormat: Text.PlainText
            font.family: RobotoFonts.robotoRegular.fontName
            font.pixelSize: localSettings.pixelSizeMedium
            color: "#1565c0"
            text: qsTrId("button-help")

            MouseArea {
                anchors.fill: parent
                hoverEnabled: true
                cursorShape: Qt.PointingHandCursor
                onClicked: urlHelper.OpenUrlExternally(onlineHelpLink)
            }
        }
    }
}
