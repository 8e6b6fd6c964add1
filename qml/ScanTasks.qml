import QtQuick 2.8
import QtQuick.Controls 2.1
import QtQuick.Layouts 1.1
import yr.customFonts 1.0
import yr.qt.application.taskList 1.0
import "CommonConstants.js" as CommonConstants

// The on-demand scan tasks: one row per task, each in its own section under a thin line.
Page {
    id: page

    header: YrPageHeader {
        title: qsTrId("header-Scan")
    }

    background: Rectangle {
        color: CommonConstants.pageContentBackground
    }

    TaskListModel {
        id: taskListModel
    }

    // Reading the list starts with the mode; the model must exist first. The lines are watched by
    // the quit tests from outside the program.
    Component.onCompleted: {
        taskListModel.scanTasksMode = true;
        console.info("scan tasks shown");
    }
    Component.onDestruction: console.info("scan tasks closed")

    YrScrollableListView {
        id: taskListView

        objectName: "taskListView"
        anchors.fill: parent
        spacing: 0
        model: taskListModel
        // taskId (QML reads no enum value that starts in lower case).
        keyRoles: [259]
        delegate: TaskDelegate {}
        section.property: "taskId"
        section.delegate: Rectangle {
            height: Math.ceil(localSettings.scale)
            anchors.left: parent ? parent.left : undefined
            anchors.right: parent ? parent.right : undefined
            anchors.leftMargin: Math.round(20 * localSettings.scale)
            anchors.rightMargin: Math.round(20 * localSettings.scale)

            YrLineBreak {
                anchors.left: parent.left
                anchors.right: parent.right
                anchors.verticalCenter: parent.verticalCenter
                height: Math.max(implicitHeight, parent.height)
            }
        }
    }
}
