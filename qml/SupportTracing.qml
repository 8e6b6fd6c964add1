import QtQuick 2.8
import QtQuick.Controls 2.1
import QtQuick.Layouts 1.1
import Qt.labs.platform 1.0
import yr.customFonts 1.0
import yr.qt.application.supportInfo 1.0
import "CommonConstants.js" as CommonConstants

// The product's own tracing: its trace settings, a switch that turns tracing on or off and the
// level it traces at. The switch follows the product's report, not the click.
Page {
    id: supportTracingPage

    readonly property color enabledColor: supportInfoModel.productTracesTurnedOn
                                          ? CommonConstants.YrLabelLabelColor
                                          : CommonConstants.YrLabelLabelDisabledColor

    header: YrPageHeader {
        title: qsTrId("header-Tracing")
    }

    background: Rectangle {
        anchors.fill: parent
        color: CommonConstants.pageContentBackground
    }

    SupportInfoModel {
        id: supportInfoModel
    }

    ColumnLayout {
        anchors.top: parent.top
        anchors.left: parent.left
        anchors.right: parent.right
        anchors.topMargin: Math.round(20 * localSettings.scale)
        anchors.leftMargin: Math.round(25 * localSettings.scale)
        anchors.rightMargin: Math.round(25 * localSettings.scale)
        spacing: Math.round(8 * localSettings.scale)

        Item {
            Layout.fillWidth: true
            Layout.preferredHeight: Math.max(title.implicitHeight, tracingSwitch.implicitHeight)

            YrLabel {
                id: title

                anchors.left: parent.left
                anchors.verticalCenter: parent.verticalCenter
                width: parent.width - tracingSwitch.implicitWidth
                font.family: RobotoFonts.robotoMedium.fontName
                font.weight: Font.Medium
                font.pixelSize: localSettings.pixelSizeMedium
                textValue: qsTrId("header-Tracing")
            }

            YrSwitch {
                id: tracingSwitch

                objectName: "tracingSwitch"
                anchors.right: parent.right
                anchors.verticalCenter: parent.verticalCenter
                checked: supportInfoModel.productTracesTurnedOn
                enabled: !supportInfoModel.settingsChanging
                onClicked: {
                    // The click toggled the control; it shows the product's state again until
                    // the product reports the change.
                    checked = Qt.binding(function () { return supportInfoModel.productTracesTurnedOn; });
                    supportInfoModel.toggleTraceLevel();
                }
            }
        }

        GridLayout {
            Layout.fillWidth: true
            columns: 2
            columnSpacing: Math.round(8 * localSettings.scale)

            YrLabel {
                id: checkName

                font.pixelSize: localSettings.pixelSizeSmall
                textValue: qsTrId("support-Level:")
            }
            YrComboBox {
                id: combobox

                property int productTraceLevel: supportInfoModel.productTraceLevel

                // The entry of a level, or none for "off" and unknown levels.
                function indexOfLevel(level) {
                    if (level === 0)
                        return -1;
                    for (var i = 0; i < menuModel.count; ++i) {
                        if (menuModel.get(i).levelValue === level)
                            return i;
                    }
                    return -1;
                }

                objectName: "levelBox"
                textRole: "levelName"
                contentItemFont: checkName.font
                model: ListModel {
                    id: menuModel
                }

                onProductTraceLevelChanged: currentIndex = indexOfLevel(supportInfoModel.productTraceLevel)
                onActivated: supportInfoModel.setSelectedTraceLevel(menuModel.get(index).levelValue)
                Component.onCompleted: {
                    menuModel.append({ levelName: qsTrId("support-Diagnostic (300)"),
                                       levelValue: SupportInfoModel.TraceLevelNotDetailed });
                    menuModel.append({ levelName: qsTrId("support-Informational (700)"),
                                       levelValue: SupportInfoModel.TraceLevelMediumDetailed });
                    menuModel.append({ levelName: qsTrId("support-Debug (800)"),
                                       levelValue: SupportInfoModel.TraceLevelDetailed });
                    currentIndex = indexOfLevel(supportInfoModel.productTraceLevel);
                }
            }

            YrLabel {
                objectName: "fileCountLabel"
                colorLabel: supportTracingPage.enabledColor
                textValue: qsTrId("support-Maximum number of files:")
            }
            YrLabel {
                objectName: "fileCountValue"
                leftPadding: Math.round(4 * localSettings.scale)
                colorLabel: supportTracingPage.enabledColor
                textValue: supportInfoModel.traceMaxFileCount
            }

            YrLabel {
                objectName: "fileSizeLabel"
                colorLabel: supportTracingPage.enabledColor
                textValue: qsTrId("support-Maximum file size:")
            }
            YrLabel {
                objectName: "fileSizeValue"
                leftPadding: Math.round(4 * localSettings.scale)
                colorLabel: supportTracingPage.enabledColor
                textValue: supportInfoModel.traceMaxFileSize + " MB"
            }

            YrLabel {
                id: pathName

                objectName: "folderLabel"
                colorLabel: supportTracingPage.enabledColor
                textValue: qsTrId("support-Path to trace files:")
            }
            TextArea {
                objectName: "folderValue"
                Layout.fillWidth: true
                text: supportInfoModel.tracingTraceFolder
                readOnly: true
                selectByMouse: true
                selectByKeyboard: true
                textFormat: TextEdit.PlainText
                renderType: Text.NativeRendering
                font: pathName.font
                color: supportTracingPage.enabledColor
                leftPadding: Math.round(8 * localSettings.scale)
                rightPadding: 0
                topPadding: 0
                bottomPadding: 0
                background: null

                YrFocusRing {}
            }

            YrLabel {
                objectName: "recordingState"
                Layout.columnSpan: 2
                colorLabel: supportTracingPage.enabledColor
                textValue: supportInfoModel.productTracesTurnedOn
                           ? qsTrId("support-Trace file recording")
                           : qsTrId("support-Trace file recording disabled")
            }
        }

        Item {
            Layout.fillWidth: true
            Layout.preferredHeight: separator.height

            YrLineBreak {
                id: separator
            }
        }

        RowLayout {
            id: notice

            Layout.fillWidth: true

            Image {
                id: noticeIcon

                Layout.alignment: Qt.AlignTop
                Layout.topMargin: Math.round(7 * localSettings.scale)
                Layout.preferredWidth: Math.round(15 * localSettings.scale)
                Layout.preferredHeight: Math.round(13 * localSettings.scale)
                source: "notify-gray"
                sourceSize.width: Math.round(15 * localSettings.scale)
                sourceSize.height: Math.round(13 * localSettings.scale)
            }

            YrLabel {
                // The width the row leaves beside the icon; a width taken from the wrapped text
                // would feed back into the layout.
                Layout.fillWidth: true
                Layout.preferredWidth: 0
                wrapMode: Text.WordWrap
                font.pixelSize: localSettings.pixelSizeSmall
                colorLabel: CommonConstants.oldcolorLightGray
                textValue: qsTrId("support-Yr Support advice")
            }
        }
    }
}
