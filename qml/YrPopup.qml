import QtQuick 2.8
import QtQuick.Window 2.2
import yr.customFonts 1.0
import yr.qt.application.popupEvents 1.0
import "CommonConstants.js" as CommonConstants
import "CommonFunctions.js" as CommonFunctions

// The pop-up notification window: one event of the pop-up model at a time, arrows through the
// queue, a link to its reports. It slides in from entranceX, the right edge of its screen.
Window {
    id: popup

    property alias popupTitle: titleLabel.textValue
    property alias popupLinkText: reportLink.text
    property var popupEventModel: null
    property int desirableX: 0
    property int desirableY: 0
    property int entranceX: 0

    readonly property real __scale: localSettings.scale
    readonly property bool __noFields: popup.popupEventModel !== null
                                       && popup.popupEventModel.popupEventType === PopupEventsModel.NoFieldsEvent
    readonly property int __width: Math.round((CommonConstants.YrPopupWidth + (language === "de" ? 80 : 0)) * __scale)
    readonly property int __height: Math.round((CommonConstants.YrPopupHeight
                                                + (language === "ja" || language === "zh-hans" || language === "zh-hant" ? 30 : 0))
                                               * __scale)

    signal popupLinkAction(var initiator)

    function setModel(model) {
        popup.popupEventModel = model;
    }

    // Never activated: a pop-up that took the keys lost what the user typed elsewhere and acted
    // where the user did not look.
    function showPopup() {
        // At its entrance, not where it rested last time: that is where it was mapped first.
        popup.x = popup.entranceX;
        // Its place written anew: Qt makes the window anew after a close, where it last heard
        // the window was, which a move of a moment before (its place as screens and dialogs
        // changed) could leave behind.
        popup.y = Qt.binding(function () { return popup.desirableY; });
        popup.show();
        popup.raise();
        entrance.restart();
    }

    function scaled(length) {
        return Math.round(length * popup.__scale);
    }

    // Its buttons answer the mouse alone; the keys stay with the window the user types in.
    flags: Qt.Popup | Qt.FramelessWindowHint | Qt.WindowDoesNotAcceptFocus
    width: __width
    height: __height
    minimumWidth: __width
    maximumWidth: __width
    minimumHeight: __height
    maximumHeight: __height
    // Just beyond the right edge until the entrance animation brings it in.
    x: popup.entranceX
    y: popup.desirableY

    onXChanged: CommonFunctions.updateRecursive(content)
    onYChanged: CommonFunctions.updateRecursive(content)

    NumberAnimation {
        id: entrance

        objectName: "popupEntrance"
        target: popup
        property: "x"
        from: popup.entranceX
        to: popup.desirableX
        duration: 250
        easing.type: Easing.OutBounce
        alwaysRunToEnd: true
        // At rest the window follows later changes of its size or of the desktop.
        onStopped: popup.x = Qt.binding(function () { return popup.desirableX; })
    }

    // Regular repaints of the content, once a second: Qt draws it anew whenever it changes or is
    // uncovered, with or without a compositor, so this only bounds how long a wrong picture could
    // last. Every 100 ms while another window was active, which is always (it takes no keys), a
    // pop-up left up cost six times an idle program's CPU.
    Timer {
        running: popup.visible
        repeat: true
        triggeredOnStart: true
        interval: 1000
        onTriggered: CommonFunctions.updateRecursive(content)
    }

    Rectangle {
        id: content

        anchors.fill: parent
        color: CommonConstants.pageContentBackground
        border.width: Math.ceil(1 * popup.__scale)
        border.color: CommonConstants.popupBorderColor

        Row {
            Column {
                id: leftColumn

                width: popup.scaled(74)
                height: popup.height

                Item {
                    width: popup.scaled(74)
                    height: popup.scaled(68)

                    Image {
                        x: popup.scaled(16)
                        y: popup.scaled(16)
                        source: "qrc:/zep-icon-popup"
                        sourceSize.width: popup.scaled(46)
                        sourceSize.height: popup.scaled(52)
                        height: sourceSize.height
                    }
                }

                Item {
                    width: 1
                    height: popup.scaled(32)
                }

                YrLabel {
                    objectName: "popupCounter"
                    width: leftColumn.width
                    horizontalAlignment: Text.AlignHCenter
                    font.pixelSize: localSettings.pixelSizeSmall
                    textValue: popup.popupEventModel === null ? ""
                               : (popup.popupEventModel.currentEventIdx + 1) + "/" + popup.popupEventModel.totalNumberOfEvents
                }

                Row {
                    anchors.horizontalCenter: parent.horizontalCenter
                    width: popup.scaled(40)
                    height: popup.scaled(32)
                    spacing: popup.scaled(8)

                    YrButton {
                        objectName: "popupPrevious"
                        anchors.verticalCenter: parent.verticalCenter
                        width: popup.scaled(16)
                        height: popup.scaled(16)
                        text: ""
                        image: "qrc:/icon-arrow-left-normal"
                        imageHover: "qrc:/icon-arrow-left-hover"
                        imagePressed: "qrc:/icon-arrow-left-pressed"
                        imageDisabled: "qrc:/icon-arrow-left-disabled"
                        enabled: popup.popupEventModel !== null && popup.popupEventModel.currentEventIdx > 0
                        onClicked: popup.popupEventModel.currentEventIdx = popup.popupEventModel.currentEventIdx - 1
                    }

                    YrButton {
                        objectName: "popupNext"
                        anchors.verticalCenter: parent.verticalCenter
                        width: popup.scaled(16)
                        height: popup.scaled(16)
                        text: ""
                        image: "qrc:/icon-arrow-right-normal"
                        imageHover: "qrc:/icon-arrow-right-hover"
                        imagePressed: "qrc:/icon-arrow-right-pressed"
                        imageDisabled: "qrc:/icon-arrow-right-disabled"
                        enabled: popup.popupEventModel !== null
                                 && popup.popupEventModel.currentEventIdx + 1 < popup.popupEventModel.totalNumberOfEvents
                        onClicked: popup.popupEventModel.currentEventIdx = popup.popupEventModel.currentEventIdx + 1
                    }
                }
            }

            Column {
                height: popup.height

                Column {
                    id: titleArea

                    topPadding: popup.__noFields ? popup.scaled(40) : popup.scaled(14)
                    bottomPadding: popup.scaled(16)

                    YrLabel {
                        id: titleLabel

                        objectName: "popupTitle"
                        width: popup.width - leftColumn.width - closeButton.width
                        wrapMode: Text.WordWrap
                        font.family: RobotoFonts.robotoMedium.fontName
                        font.pixelSize: localSettings.pixelSizeMedium
                        font.weight: popup.__noFields ? Font.Normal : Font.Medium
                    }
                }

                Item {
                    id: infoArea

                    width: Math.round(popup.width - leftColumn.width - 16 * popup.__scale)
                    height: popup.height - titleArea.height - reportLinkArea.height

                    Column {
                        width: infoArea.width

                        Repeater {
                            model: popup.popupEventModel

                            delegate: YrLabel {
                                objectName: "popupRow"
                                width: infoArea.width
                                visible: fieldFormat !== PopupEventsModel.InfoFormatLink
                                textValue: fieldValue
                                font.pixelSize: localSettings.pixelSizeSmall
                                font.weight: fieldFormat === PopupEventsModel.InfoFormatBold ? Font.Medium : Font.Normal
                                wrapMode: Text.WrapAnywhere
                                elide: Text.ElideRight
                                maximumLineCount: fieldFormat === PopupEventsModel.InfoSingleLine ? 1 : 2
                                colorLabel: {
                                    switch (fieldFormat) {
                                    case PopupEventsModel.InfoFormatNone:
                                        return CommonConstants.popupText1Color;
                                    case PopupEventsModel.InfoFormatBold:
                                        return CommonConstants.popupText3Color;
                                    case PopupEventsModel.InfoFormatRed:
                                        return CommonConstants.popupText4Color;
                                    case PopupEventsModel.InfoSingleLine:
                                        return CommonConstants.popupText2Color;
                                    default:
                                        return CommonConstants.popupTextGeneralColor;
                                    }
                                }
                            }
                        }
                    }

                    Column {
                        y: Math.round(infoArea.height * 2 / 3)
                        width: infoArea.width

                        Repeater {
                            model: popup.popupEventModel

                            delegate: YrButtonAsLink {
                                objectName: "popupRowLink"
                                visible: fieldFormat === PopupEventsModel.InfoFormatLink
                                text: fieldValue
                                onClicked: {
                                    if (typeof stack !== "undefined")
                                        stack.showSettingsPageWithQrbEulaDlg();
                                    popup.popupLinkAction(popup);
                                }
                            }
                        }
                    }
                }

                Column {
                    id: reportLinkArea

                    bottomPadding: popup.scaled(14)
                    visible: !(popup.__noFields && typeof isNuv === "function" && isNuv())

                    YrButtonAsLink {
                        id: reportLink

                        objectName: "popupReportLink"
                        onClicked: {
                            if (typeof stack !== "undefined" && popup.popupEventModel !== null)
                                stack.pushWithParams("Reports", { "startupComponentId": popup.popupEventModel.tabId });
                            popup.popupLinkAction(popup);
                        }
                    }
                }
            }
        }

        YrButton {
            id: closeButton

            objectName: "popupClose"
            anchors.top: parent.top
            anchors.right: parent.right
            anchors.topMargin: Math.ceil(1 * popup.__scale)
            anchors.rightMargin: Math.ceil(1 * popup.__scale)
            z: 1
            width: popup.scaled(48)
            height: popup.scaled(32)
            text: ""
            border.width: 0
            image: "qrc:/icon-close-black-normal"
            imageDisabled: "qrc:/icon-close-black-normal"
            imageHover: "qrc:/icon-close-hover"
            imagePressed: "qrc:/icon-close-pressed"
            bgColor: "transparent"
            bgColorHover: "transparent"
            bgColorPressed: "transparent"
            bgColorDisabled: "transparent"
            onClicked: popup.close()
        }
    }
}
