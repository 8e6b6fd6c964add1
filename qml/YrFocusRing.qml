import QtQuick 2.8
import "CommonConstants.js" as CommonConstants

// The frame that shows which control has the keyboard focus, so a key never acts on a control
// that does not show it. Placed inside the control; drawn just outside it, or on its edge with
// `inside` where the control has room there or stands at the window's edge.
Rectangle {
    property Item control: parent
    property bool inside: false
    // Where the control draws less than its size (a check box across a whole row): the width of
    // what it draws from its left edge, and its height about the middle.
    property real drawnWidth: parent.width
    property real drawnHeight: parent.height

    readonly property real __extent: inside ? 0 : Math.ceil(CommonConstants.YrFocusRingGap * localSettings.scale) + border.width

    visible: control.activeFocus
    z: 100
    x: -__extent
    y: Math.round((parent.height - drawnHeight) / 2) - __extent
    width: drawnWidth + 2 * __extent
    height: drawnHeight + 2 * __extent
    radius: Math.round(CommonConstants.radiusSmall * localSettings.scale)
    color: "transparent"
    border.width: Math.ceil(CommonConstants.YrFocusRingWidth * localSettings.scale)
    border.color: CommonConstants.YrFocusRingColor
}
