import QtQuick 2.8
import "CommonConstants.js" as CommonConstants

// A two-state button; the owner switches `active` on `toggled`.
YrButton {
    id: toggle

    property bool active: false
    property string textActive: "Active"
    property string textInactive: "Inactive"

    signal toggled(bool state)

    width: Math.round(CommonConstants.TaskActionsButtonWidth * localSettings.scale)
    invertColors: !active
    text: active ? textActive : textInactive
    onClicked: toggled(!active)
}
