import QtQuick 2.8
import "CommonConstants.js" as CommonConstants

// A one-pixel separator across its parent; never thinner than a pixel.
Rectangle {
    anchors.left: parent.left
    anchors.right: parent.right
    height: Math.ceil(1 * localSettings.scale)
    color: CommonConstants.YrLineBreakColor
}
