import QtQuick 2.8
import QtQuick.Controls 2.1
import "CommonConstants.js" as CommonConstants

// A thin scroll bar that never fades, with a rail line along its outer edge. While the content
// fits it is not there at all: a bar that showed nothing took every press on its strip, as Qt's
// bar takes them whatever it draws.
ScrollBar {
    id: control

    property int rightShift: 0
    property int bottomShift: 0

    readonly property bool __vertical: orientation === Qt.Vertical
    readonly property int __rail: Math.ceil(1 * localSettings.scale)

    visible: size < 1.0
    policy: ScrollBar.AlwaysOn
    implicitWidth: __vertical ? Math.round((12 + rightShift) * localSettings.scale)
                              : contentItem.implicitWidth + leftPadding + rightPadding
    implicitHeight: __vertical ? contentItem.implicitHeight + topPadding + bottomPadding
                               : Math.round((12 + bottomShift) * localSettings.scale)
    rightPadding: __vertical ? Math.round((2 + rightShift) * localSettings.scale) : 0
    bottomPadding: __vertical ? 0 : Math.round((2 + bottomShift) * localSettings.scale)

    contentItem: Rectangle {
        objectName: "handle"
        implicitWidth: 16
        implicitHeight: 16
        radius: 8 * localSettings.scale
        opacity: 1
        color: control.pressed ? CommonConstants.YrScrollBarPressedHandleColor
                               : control.hovered ? CommonConstants.YrScrollBarHoveredHandleColor
                                                 : CommonConstants.YrScrollBarNormalHandleColor
    }

    background: Item {
        Rectangle {
            objectName: "rail"
            color: CommonConstants.YrScrollBarPressedBackground
            x: control.__vertical ? control.width - 2 * control.__rail : 0
            y: control.__vertical ? 0 : control.height - 2 * control.__rail
            width: control.__vertical ? control.__rail : control.width
            height: control.__vertical ? control.height : control.__rail
        }
    }
}
