import QtQuick 2.8
import QtQuick.Controls 2.1
import "CommonConstants.js" as CommonConstants

// An on/off switch; the handle jumps between the ends and does not follow a drag.
Switch {
    id: control

    property string backgroundColorEnabledChecked: CommonConstants.YrSwitchEnabledCheckedBackground
    property string backgroundColorEnabledCheckedHovered: CommonConstants.YrSwitchEnabledCheckedHoveredBackground
    property string backgroundColorEnabledUnchecked: CommonConstants.YrSwitchEnabledUncheckedBackground
    property string backgroundColorEnabledUncheckedHovered: CommonConstants.YrSwitchEnabledUncheckedHoveredBackground
    property string backgroundColorDisabledChecked: CommonConstants.YrSwitchDisabledCheckedBackground
    property string backgroundColorDisabledUnchecked: CommonConstants.YrSwitchDisabledUnheckedBackground
    property string handleColorEnabledChecked: CommonConstants.YrSwitchEnabledCheckedHandleColor
    property string handleColorEnabledCheckedHovered: CommonConstants.YrSwitchEnabledCheckedHoveredHandleColor
    property string handleColorEnabledUnchecked: CommonConstants.YrSwitchEnabledUncheckedHandleColor
    property string handleColorEnabledUncheckedHovered: CommonConstants.YrSwitchEnabledUncheckedHoveredHandleColor
    property string handleColorDisabledChecked: CommonConstants.YrSwitchDisabledCheckedHandleColor
    property string handleColorDisabledUnchecked: CommonConstants.YrSwitchDisabledUncheckedHandleColor
    property int gap: Math.round(2 * localSettings.scale)

    padding: 0
    implicitHeight: Math.round(20 * localSettings.scale)
    implicitWidth: Math.round(1.6 * implicitHeight)

    indicator: Rectangle {
        id: track

        x: 0
        y: 0
        width: control.width
        height: control.height
        radius: Math.floor(control.height / 2)
        color: {
            if (!control.enabled)
                return control.checked ? control.backgroundColorDisabledChecked : control.backgroundColorDisabledUnchecked;
            if (control.checked)
                return control.hovered ? control.backgroundColorEnabledCheckedHovered : control.backgroundColorEnabledChecked;
            return control.hovered ? control.backgroundColorEnabledUncheckedHovered : control.backgroundColorEnabledUnchecked;
        }

        Rectangle {
            id: handle

            objectName: "handle"
            width: Math.floor(control.height - 2 * control.gap)
            height: width
            radius: Math.floor(width / 2)
            y: control.gap
            x: control.checked ? control.width - width - control.gap : control.gap
            color: {
                if (!control.enabled)
                    return control.checked ? control.handleColorDisabledChecked : control.handleColorDisabledUnchecked;
                if (control.checked)
                    return control.hovered ? control.handleColorEnabledCheckedHovered : control.handleColorEnabledChecked;
                return control.hovered ? control.handleColorEnabledUncheckedHovered : control.handleColorEnabledUnchecked;
            }
        }
    }

    contentItem: Item {}

    YrFocusRing {}
}
