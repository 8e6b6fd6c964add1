import QtQuick 2.8
import "CommonConstants.js" as CommonConstants

// A ring drawn clockwise from 12 o'clock, over and over, while running. Each half of the ring
// is a clipped rotor turning about the centre, so the ring turns on the render thread.
Row {
    id: indicator

    property bool running: false
    property int loadtimer: 1500
    property color borderColor: CommonConstants.YrBusyIndicatorColor
    property int borderWidth: Math.round(2 * localSettings.scale)

    width: Math.round(16 * localSettings.scale)
    height: width

    Item {
        width: indicator.width / 2
        height: indicator.width
        clip: true
        visible: indicator.running

        Item {
            id: leftRotor

            objectName: "leftRotor"
            width: parent.width
            height: parent.height
            clip: true
            transformOrigin: Item.Right
            rotation: 180

            Rectangle {
                x: indicator.borderWidth
                y: indicator.borderWidth
                width: indicator.width - 2 * indicator.borderWidth
                height: width
                radius: width / 2
                color: "transparent"
                border.width: indicator.borderWidth
                border.color: indicator.borderColor
            }
        }
    }

    Item {
        width: indicator.width / 2
        height: indicator.width
        clip: true
        visible: indicator.running

        Item {
            id: rightRotor

            objectName: "rightRotor"
            width: parent.width
            height: parent.height
            clip: true
            transformOrigin: Item.Left
            rotation: 180

            Rectangle {
                x: indicator.borderWidth - indicator.width / 2
                y: indicator.borderWidth
                width: indicator.width - 2 * indicator.borderWidth
                height: width
                radius: width / 2
                color: "transparent"
                border.width: indicator.borderWidth
                border.color: indicator.borderColor
            }
        }
    }

    SequentialAnimation {
        running: indicator.running
        loops: Animation.Infinite

        // Every turn starts empty at 12 o'clock, also after a stop.
        PropertyAction { target: leftRotor; property: "visible"; value: false }
        PropertyAction { target: leftRotor; property: "rotation"; value: 180 }
        RotationAnimator { target: rightRotor; from: 180; to: 360; duration: indicator.loadtimer / 2 }
        PropertyAction { target: leftRotor; property: "visible"; value: true }
        RotationAnimator { target: leftRotor; from: 180; to: 360; duration: indicator.loadtimer / 2 }
    }
}
