import QtQuick 2.8
import QtQuick.Controls 2.1
import QtQuick.Layouts 1.1
import yr.customFonts 1.0
import yr.qt.application.taskList 1.0
import yr.qt.userRoles 1.0
import "CommonConstants.js" as CommonConstants
import "CommonFunctions.js" as FunctionsLib

// One task of a task page: name, state summary and result, the start/stop and report buttons,
// the progress, and on demand the details (statistics, and the rollback on the update task).
ItemDelegate {
    id: taskDelegate

    readonly property bool roleMayAct: (serviceConnection.currentUserRole & (UserRoles.User | UserRoles.Admin)) !== 0
    readonly property bool isDefaultUpdateTask: taskId == taskListModel.defaultUpdateTaskId
    // The name is fitted again whenever its parts change.
    readonly property string nameParts: nameTemplate + "\n" + path
    // Fitted once the header has its final width; a later width does not fit it again.
    property bool nameFitted: false

    function isCanBeStarted(taskState, canStart) {
        return roleMayAct && canStart
                && (taskState === TaskListModel.TaskStateStopped || taskState === TaskListModel.TaskStateSuspended
                    || taskState === TaskListModel.TaskStateStarting || taskState === TaskListModel.TaskStateResuming);
    }
    function isCanBeStopped(taskState, canStop) {
        return roleMayAct && canStop
                && (taskState === TaskListModel.TaskStateStarted || taskState === TaskListModel.TaskStateStopping
                    || taskState === TaskListModel.TaskStatePausing || taskState === TaskListModel.TaskStateSuspended);
    }
    function isRunning(taskState) {
        return taskState === TaskListModel.TaskStateStarted || taskState === TaskListModel.TaskStateStarting
                || taskState === TaskListModel.TaskStateStopping || taskState === TaskListModel.TaskStateResuming;
    }
    function toggle() {
        model.showFullInfo = !showFullInfo;
    }
    // Runs once the layout has settled: while a row is made its header passes through widths
    // of no meaning (none at all, or part of its own), and each fit of a long path costs.
    function fitTaskName() {
        Qt.callLater(updateTaskName);
    }
    function updateTaskName() {
        if (header.width <= 0)
            return;
        var available = header.width - deleteArea.width - taskContentExpander.width;
        var fitted = FunctionsLib.elidePath(nameTemplate, path, nameMetrics, available);
        taskNameId.textValue = fitted.text;
        taskNameId.width = Math.min(fitted.width, available);
        nameFitted = true;
    }

    anchors.left: parent ? parent.left : undefined
    anchors.right: parent ? parent.right : undefined
    padding: 0
    spacing: 0
    background: Item {}

    Component.onCompleted: fitTaskName()
    onNamePartsChanged: fitTaskName()

    contentItem: Item {
        implicitHeight: taskContent.implicitHeight

        ColumnLayout {
            id: taskContent

            readonly property bool shortInfoOnly: progressInfo.length === 0 && !taskDelegate.isDefaultUpdateTask

            spacing: 0
            anchors.left: parent.left
            anchors.right: parent.right
            anchors.leftMargin: Math.round(20 * localSettings.scale)
            anchors.rightMargin: Math.round(20 * localSettings.scale)

            RowLayout {
                Layout.fillWidth: true
                spacing: 0

                Item {
                    id: header

                    objectName: "taskHeader"
                    Layout.fillWidth: true
                    Layout.minimumHeight: Math.round(43 * localSettings.scale)
                    Layout.preferredHeight: Math.round(43 * localSettings.scale)
                    onWidthChanged: if (!taskDelegate.nameFitted) taskDelegate.fitTaskName()

                    TextMetrics {
                        id: nameMetrics
                        font: taskNameId.font
                    }

                    YrLabel {
                        id: taskNameId

                        objectName: "taskName"
                        anchors.left: parent.left
                        anchors.verticalCenter: parent.verticalCenter
                        anchors.verticalCenterOffset: Math.round(7 * localSettings.scale)
                        elide: Text.ElideRight
                        colorLabel: CommonConstants.taskDelegateText1Color
                    }

                    MouseArea {
                        objectName: "headerArea"
                        anchors.fill: parent
                        hoverEnabled: true
                        cursorShape: Qt.PointingHandCursor
                        visible: !taskContent.shortInfoOnly
                        enabled: !taskContent.shortInfoOnly
                        onClicked: taskDelegate.toggle()
                    }

                    MouseArea {
                        id: deleteArea

                        objectName: "deleteArea"
                        readonly property bool present: !cannotBeDeleted && currentState === TaskListModel.TaskStateStopped
                        x: taskNameId.x + taskNameId.width
                        anchors.verticalCenter: parent.verticalCenter
                        width: Math.round(26 * localSettings.scale)
                        height: parent.height
                        visible: present
                        enabled: present
                        cursorShape: Qt.PointingHandCursor
                        onClicked: taskListModel.deleteTask(taskId)

                        Image {
                            anchors.centerIn: parent
                            anchors.verticalCenterOffset: Math.round(6 * localSettings.scale)
                            width: Math.round(10 * localSettings.scale)
                            height: Math.round(10 * localSettings.scale)
                            sourceSize.width: width
                            source: "delete-icon"
                        }
                    }
                }

                YrExpander {
                    id: taskContentExpander

                    objectName: "expander"
                    Layout.alignment: Qt.AlignVCenter
                    Layout.topMargin: Math.round(12 * localSettings.scale)
                    expanded: showFullInfo
                    visible: (taskListModel.scanTasksMode && !taskContent.shortInfoOnly
                              && taskDelegate.isCanBeStarted(currentState, true)) || taskDelegate.isDefaultUpdateTask
                    onBeforeToggle: taskDelegate.toggle()
                }
            }

            Row {
                objectName: "notifyModeLine"
                Layout.fillWidth: true
                visible: taskListModel.scanTasksMode && notifyMode
                spacing: Math.round(7 * localSettings.scale)

                Image {
                    id: notifyImage
                    y: Math.round(7 * localSettings.scale)
                    width: Math.round(15 * localSettings.scale)
                    height: Math.round(13 * localSettings.scale)
                    sourceSize.width: width
                    source: "notify-interceptor-mode"
                }
                YrLabel {
                    anchors.verticalCenter: notifyImage.verticalCenter
                    width: parent.width - notifyImage.width - parent.spacing
                    textValue: qsTrId("settings-task-info-mode")
                    font.pixelSize: localSettings.pixelSizeSmall
                    colorLabel: CommonConstants.oldcolorLightGray
                    wrapMode: Text.WordWrap
                }
            }

            Flow {
                Layout.fillWidth: true

                YrLabel {
                    id: summaryLabel

                    objectName: "summaryLabel"
                    width: Math.min(implicitWidth, parent.width)
                    textValue: resultInfo.length > 0 ? summary + " " : summary
                    font.pixelSize: localSettings.pixelSizeSmall
                    wrapMode: Text.WordWrap
                    colorLabel: CommonConstants.taskDelegateText1Color
                }
                YrLabel {
                    objectName: "resultLabel"
                    visible: resultInfo.length > 0
                    width: Math.min(implicitWidth, parent.width)
                    textValue: resultInfo
                    font.pixelSize: localSettings.pixelSizeSmall
                    wrapMode: Text.WordWrap
                    colorLabel: resultIsError ? CommonConstants.errorTextColor : CommonConstants.taskDelegateText2Color
                }
            }

            Item { Layout.preferredHeight: Math.round(9 * localSettings.scale); width: 1 }

            RowLayout {
                id: buttons

                spacing: Math.round(8 * localSettings.scale)

                YrButton {
                    id: startStopButton

                    readonly property bool startMode: taskDelegate.isCanBeStarted(currentState, true)

                    objectName: "startStopButton"
                    Layout.preferredWidth: Math.round(CommonConstants.TaskActionsButtonWidth * localSettings.scale)
                    Layout.preferredHeight: Math.round(32 * localSettings.scale)
                    text: startMode ? qsTrId("button-Start") : qsTrId("button-Stop")
                    visible: taskDelegate.isCanBeStarted(currentState, showStartButton)
                             || taskDelegate.isCanBeStopped(currentState, showStopButton)
                    enabled: taskDelegate.roleMayAct
                             && ((currentState === TaskListModel.TaskStateStopped && canBeStarted)
                                 || (currentState === TaskListModel.TaskStateStarted && canBeStopped))
                    bgColor: startMode ? CommonConstants.taskDelegateStartNormalBackground : CommonConstants.taskDelegateStopNormalBackground
                    bgColorHover: startMode ? CommonConstants.taskDelegateStartHoveredBackground : CommonConstants.taskDelegateStopHoveredBackground
                    bgColorPressed: startMode ? CommonConstants.taskDelegateStartPressedBackground : CommonConstants.taskDelegateStopPressedBackground
                    bgColorDisabled: startMode ? CommonConstants.taskDelegateStartDisabledBackground : CommonConstants.taskDelegateStopDisabledBackground
                    borderColor: startMode ? CommonConstants.taskDelegateStartNormalBorderColor : CommonConstants.taskDelegateStopNormalBorderColor
                    borderColorHover: startMode ? CommonConstants.taskDelegateStartHoveredBorderColor : CommonConstants.taskDelegateStopHoveredBorderColor
                    borderColorPressed: startMode ? CommonConstants.taskDelegateStartPressedBorderColor : CommonConstants.taskDelegateStopPressedBorderColor
                    borderColorDisabled: startMode ? CommonConstants.taskDelegateStartDisabledBorderColor : CommonConstants.taskDelegateStopDisabledBorderColor
                    textColor: startMode ? CommonConstants.taskDelegateStartNormalTextColor : CommonConstants.taskDelegateStopNormalTextColor
                    textColorHover: startMode ? CommonConstants.taskDelegateStartHoveredTextColor : CommonConstants.taskDelegateStopHoveredTextColor
                    textColorPressed: startMode ? CommonConstants.taskDelegateStartPressedTextColor : CommonConstants.taskDelegateStopPressedTextColor
                    textColorDisabled: startMode ? CommonConstants.taskDelegateStartDisabledTextColor : CommonConstants.taskDelegateStopDisabledTextColor
                    onClicked: {
                        if (taskDelegate.isCanBeStarted(currentState, canBeStarted))
                            taskListModel.startTask(taskId);
                        else if (taskDelegate.isCanBeStopped(currentState, canBeStopped))
                            taskListModel.stopTask(taskId);
                    }
                }

                YrButton {
                    objectName: "reportButton"
                    Layout.preferredWidth: Math.round(148 * localSettings.scale)
                    Layout.preferredHeight: Math.round(32 * localSettings.scale)
                    text: qsTrId("button-Show report")
                    bgColor: CommonConstants.taskDelegateStopNormalBackground
                    bgColorHover: CommonConstants.taskDelegateStopHoveredBackground
                    bgColorPressed: CommonConstants.taskDelegateStopPressedBackground
                    bgColorDisabled: CommonConstants.taskDelegateStopDisabledBackground
                    borderColor: CommonConstants.taskDelegateStopNormalBorderColor
                    borderColorHover: CommonConstants.taskDelegateStopHoveredBorderColor
                    borderColorPressed: CommonConstants.taskDelegateStopPressedBorderColor
                    borderColorDisabled: CommonConstants.taskDelegateStopDisabledBorderColor
                    textColor: CommonConstants.taskDelegateStopNormalTextColor
                    textColorHover: CommonConstants.taskDelegateStopHoveredTextColor
                    textColorPressed: CommonConstants.taskDelegateStopPressedTextColor
                    textColorDisabled: CommonConstants.taskDelegateStopDisabledTextColor
                    onClicked: {
                        // Never two reports pages: reports, task page, report goes back first.
                        if (stack.getItemName(1) === "Reports") {
                            stack.pop();
                            stack.pop();
                        }
                        stack.pushWithParams("Reports", { startupComponentId: taskReportType });
                    }
                }

                YrProgressBar {
                    objectName: "progressBar"
                    value: progressValue
                    opacity: taskDelegate.isRunning(currentState) ? 1 : 0
                }
            }

            Item {
                Layout.preferredHeight: Math.round(16 * localSettings.scale)
                width: 1
                visible: showFullInfo && !taskContent.shortInfoOnly
            }

            ColumnLayout {
                id: progressLayout

                objectName: "progressLayout"
                Layout.fillWidth: true
                spacing: Math.round(2 * localSettings.scale)
                visible: showFullInfo && !taskContent.shortInfoOnly

                Repeater {
                    model: progressInfo
                    YrLabel {
                        objectName: "progressLine"
                        textValue: modelData
                        font.pixelSize: localSettings.pixelSizeSmall
                        colorLabel: CommonConstants.taskDelegateText2Color
                    }
                }
                YrLabel {
                    objectName: "rollbackLink"
                    visible: taskDelegate.isDefaultUpdateTask
                    textValue: qsTrId("link-Rollback update")
                    linkValue: taskListModel.isRollbackAvailable ? " " : ""
                    externalLink: false
                    font.pixelSize: localSettings.pixelSizeSmall
                    colorLabel: CommonConstants.taskDelegateText1Color
                    colorLinkNormal: CommonConstants.linkNormalColor
                    colorLinkHovered: CommonConstants.linkHoveredColor
                    colorLinkPressed: CommonConstants.linkPressedColor
                    whenClicked: function () { taskListModel.rollbackUpdate(); }
                }
                YrLabel {
                    objectName: "rollbackStatus"
                    visible: taskDelegate.isDefaultUpdateTask && taskListModel.rollbackStatus.length > 0
                    textValue: taskListModel.rollbackStatus
                    font.pixelSize: localSettings.pixelSizeSmall
                    colorLabel: CommonConstants.taskDelegateText2Color
                }
            }

            Item { Layout.preferredHeight: Math.round(19 * localSettings.scale); width: 1 }
        }
    }
}
