import QtQuick 2.8
import QtQuick.Controls 2.1
import yr.customFonts 1.0
import "CommonConstants.js" as CommonConstants

// A three-state check box. A disabled box shows no mark, whatever its state.
CheckBox {
    id: control

    property alias textLeftPadding: label.leftPadding

    tristate: true
    // The base type keeps `checked` false while partially checked, so a click moves an
    // unchecked or partial box straight to checked: `clicked` then reads "select" from both
    // and "clear" from a checked box.
    nextCheckState: function () {
        return checkState === Qt.Checked ? Qt.Unchecked : Qt.Checked;
    }
    leftPadding: 0
    spacing: Math.round(10 * localSettings.scale)
    font.family: RobotoFonts.robotoRegular.fontName
    font.weight: Font.Normal
    font.pixelSize: localSettings.pixelSizeMedium

    indicator: Item {
        id: box

        x: control.leftPadding
        y: control.topPadding + (control.availableHeight - height) / 2
        implicitWidth: Math.round(14 * localSettings.scale)
        implicitHeight: Math.round(15 * localSettings.scale)

        Image {
            id: emptyImage
            objectName: "checkbox-empty"
            source: "checkbox-empty"
            visible: control.enabled && control.checkState === Qt.Unchecked
            sourceSize.width: Math.round(naturalEmpty.implicitWidth * localSettings.scale)

            Image { id: naturalEmpty; source: emptyImage.source; width: 0; height: 0; visible: false }
        }
        Image {
            id: checkedImage
            objectName: "checkbox-checked"
            source: "checkbox-checked"
            visible: control.enabled && control.checkState === Qt.Checked
            sourceSize.width: Math.round(naturalChecked.implicitWidth * localSettings.scale)

            Image { id: naturalChecked; source: checkedImage.source; width: 0; height: 0; visible: false }
        }
        Rectangle {
            objectName: "partial"
            anchors.fill: parent
            visible: control.enabled && control.checkState === Qt.PartiallyChecked
            color: CommonConstants.pageContentBackground
            border.color: CommonConstants.YrCheckBoxPartialBorderColor
            border.width: Math.round(4 * localSettings.scale)
        }
        Image {
            id: disabledImage
            objectName: "checkbox-disabled"
            source: "checkbox-disabled"
            visible: !control.enabled
            sourceSize.width: Math.round(naturalDisabled.implicitWidth * localSettings.scale)

            Image { id: naturalDisabled; source: disabledImage.source; width: 0; height: 0; visible: false }
        }
    }

    contentItem: YrLabel {
        id: label

        textValue: control.text
        font.family: control.font.family
        font.weight: control.font.weight
        font.pixelSize: control.font.pixelSize
        elide: Text.ElideRight
        horizontalAlignment: Text.AlignLeft
        verticalAlignment: Text.AlignVCenter
        colorLabel: control.enabled ? CommonConstants.YrLabelLabelColor : CommonConstants.YrLabelLabelDisabledColor
        leftPadding: control.mirrored ? 0 : box.width + control.spacing
        rightPadding: control.mirrored ? box.width + control.spacing : 0
    }

    YrFocusRing {
        drawnWidth: Math.min(control.width, box.width + control.spacing + label.tt.contentWidth)
        drawnHeight: Math.min(control.height, Math.max(box.height, label.tt.contentHeight))
    }
}
