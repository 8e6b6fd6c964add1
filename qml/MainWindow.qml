import QtQuick 2.8
import QtQuick.Controls 2.1

// PLACEHOLDER until the main window's pages arrive: says that the service is connected.
Page {
    Label {
        anchors.centerIn: parent
        textFormat: Text.PlainText
        text: "Connected to the product service"
    }
    Component.onCompleted: console.info("main window shown")
    Component.onDestruction: console.info("main window closed")
}
