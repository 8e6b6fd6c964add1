import QtQuick 2.8
import QtQuick.Controls 2.1
import yr.customFonts 1.0

// One choice of an exclusive group. Only the circle shows that the button is disabled.
RadioButton {
    id: control

    property bool boldText: false

    padding: 0
    spacing: Math.round(6 * localSettings.scale)

    indicator: Item {
        id: circle

        x: 0
        y: 0
        implicitWidth: Math.round(14 * localSettings.scale)
        implicitHeight: Math.round(14 * localSettings.scale)

        readonly property bool marked: control.down || control.checked

        Image {
            id: emptyImage
            objectName: "radio-empty"
            source: "radio-empty"
            visible: control.enabled && !circle.marked
            sourceSize.width: Math.round(naturalEmpty.implicitWidth * localSettings.scale)

            Image { id: naturalEmpty; source: emptyImage.source; width: 0; height: 0; visible: false }
        }
        Image {
            id: emptyDisabledImage
            objectName: "radio-empty-disabled"
            source: "radio-empty-disabled"
            visible: !control.enabled && !circle.marked
            sourceSize.width: Math.round(naturalEmptyDisabled.implicitWidth * localSettings.scale)

            Image { id: naturalEmptyDisabled; source: emptyDisabledImage.source; width: 0; height: 0; visible: false }
        }
        Image {
            id: checkedImage
            objectName: "radio-checked"
            source: "radio-checked"
            visible: control.enabled && circle.marked
            sourceSize.width: Math.round(naturalChecked.implicitWidth * localSettings.scale)

            Image { id: naturalChecked; source: checkedImage.source; width: 0; height: 0; visible: false }
        }
        Image {
            id: checkedDisabledImage
            objectName: "radio-checked-disabled"
            source: "radio-checked-disabled"
            visible: !control.enabled && circle.marked
            sourceSize.width: Math.round(naturalCheckedDisabled.implicitWidth * localSettings.scale)

            Image {
                id: naturalCheckedDisabled
                source: checkedDisabledImage.source
                width: 0
                height: 0
                visible: false
            }
        }
    }

    contentItem: Item {
        implicitWidth: column.implicitWidth
        implicitHeight: column.implicitHeight

        Column {
            id: column

            anchors.verticalCenter: parent.verticalCenter
            anchors.verticalCenterOffset: Math.floor(-1 * localSettings.scale)
            leftPadding: control.mirrored ? 0 : circle.width + control.spacing
            rightPadding: control.mirrored ? circle.width + control.spacing : 0

            YrLabel {
                id: label

                textValue: control.text
                font.pixelSize: localSettings.pixelSizeSmall
                font.family: control.boldText ? RobotoFonts.robotoMedium.fontName : RobotoFonts.robotoRegular.fontName
                font.weight: control.boldText ? Font.Medium : Font.Normal
                wrapMode: Text.Wrap
                width: Math.round(control.width - 40 * localSettings.scale)
            }
        }
    }

    // Around the circle and the text, which may run past a button given no width.
    YrFocusRing {
        drawnWidth: circle.width + control.spacing + label.tt.contentWidth
    }
}
