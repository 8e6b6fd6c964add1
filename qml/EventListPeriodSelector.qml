import QtQuick 2.8
import QtQuick.Controls 2.1
import "CommonConstants.js" as CommonConstants

// The period kind, the arrows that step it, and the text of the shown range.
Item {
    id: root

    property string periodText: "Hello!"
    property var canBePeriodIncreased: true
    property var canBePeriodDecreased: true
    property var periods: [{"name": "some", "value": "1"}, {"name": "periods", "value": "2"},
                           {"name": "please", "value": "3"}, {"name": "define", "value": "4"},
                           {"name": "them", "value": "5"}]
    property var currentPeriod: "1"

    signal buttonFuturePressed()
    signal buttonPastPressed()

    function selectValue(valueToSet) {
        for (var i = 0; i < periodsModel.count; ++i) {
            if (periodsModel.get(i).levelValue == valueToSet) {
                combo.currentIndex = i;
                return;
            }
        }
        combo.currentIndex = -1;
    }

    implicitWidth: content.implicitWidth
    implicitHeight: content.implicitHeight

    Row {
        id: content

        spacing: Math.round(8 * localSettings.scale)

        YrLabel {
            anchors.verticalCenter: parent.verticalCenter
            textValue: qsTrId("reports-Period:")
            font.pixelSize: localSettings.pixelSizeSmall
        }

        YrComboBox {
            id: combo

            objectName: "periodCombo"
            anchors.verticalCenter: parent.verticalCenter
            width: Math.round(128 * localSettings.scale)
            height: Math.round(24 * localSettings.scale)
            borderWidth: Math.ceil(1 * localSettings.scale)
            borderColor: CommonConstants.normalBorderColor
            font.pixelSize: localSettings.pixelSizeSmall
            textRole: "levelName"
            model: ListModel { id: periodsModel }

            onCurrentIndexChanged: {
                if (currentIndex >= 0 && currentIndex < periodsModel.count)
                    root.currentPeriod = periodsModel.get(currentIndex).levelValue;
            }

            Component.onCompleted: {
                for (var i = 0; i < root.periods.length; ++i)
                    periodsModel.append({"levelName": root.periods[i].name, "levelValue": root.periods[i].value});
                root.selectValue(root.currentPeriod);
            }
        }

        Item {
            width: Math.round(4 * localSettings.scale)
            height: Math.round(24 * localSettings.scale)
        }

        YrButton {
            objectName: "periodPast"
            anchors.verticalCenter: parent.verticalCenter
            width: Math.round(16 * localSettings.scale)
            height: Math.round(16 * localSettings.scale)
            text: ""
            image: "icon-arrow-left-normal"
            imageHover: "icon-arrow-left-hover"
            imagePressed: "icon-arrow-left-pressed"
            imageDisabled: "icon-arrow-left-disabled"
            enabled: root.canBePeriodDecreased
            onClicked: root.buttonPastPressed()
        }

        YrLabel {
            objectName: "periodText"
            anchors.verticalCenter: parent.verticalCenter
            width: Math.round(230 * localSettings.scale)
            textValue: root.periodText
            horizontalAlignment: Text.AlignHCenter
            elide: Text.ElideRight
            font.pixelSize: localSettings.pixelSizeSmall
        }

        YrButton {
            objectName: "periodFuture"
            anchors.verticalCenter: parent.verticalCenter
            width: Math.round(16 * localSettings.scale)
            height: Math.round(16 * localSettings.scale)
            text: ""
            image: "icon-arrow-right-normal"
            imageHover: "icon-arrow-right-hover"
            imagePressed: "icon-arrow-right-pressed"
            imageDisabled: "icon-arrow-right-disabled"
            enabled: root.canBePeriodIncreased
            onClicked: root.buttonFuturePressed()
        }
    }
}
