import QtQuick 2.8
import QtQuick.Controls 2.1
import "CommonConstants.js" as CommonConstants

// One event row: the danger icon and five text cells as wide as the header's columns.
ItemDelegate {
    id: row

    property var headerViewItem
    property var eventData: (typeof model !== "undefined" && model.event !== undefined)
                            ? model.event
                            : {"dangerLevel": "0", "date": "", "name": "", "value": "", "description": "",
                               "details": "", "searchString": ""}

    function columnWidth(index) {
        return headerViewItem ? headerViewItem.columnWidth(index) : 0;
    }

    padding: 0
    height: visible ? Math.round(18 * localSettings.scale) : 0

    background: Rectangle {
        color: row.highlighted ? CommonConstants.selectionBackground : CommonConstants.pageContentBackground
    }

    contentItem: Row {
        Item {
            id: status

            width: row.columnWidth(0) + 2
            height: row.height
            anchors.verticalCenter: parent.verticalCenter
            state: String(row.eventData.dangerLevel)

            Image {
                id: icon

                objectName: "dangerIcon"
                anchors.centerIn: parent
                sourceSize.width: 11
            }

            states: [
                State { name: "0"; PropertyChanges { target: icon; source: "icon-reports-critical" } },
                State { name: "1"; PropertyChanges { target: icon; source: "icon-reports-high" } },
                State { name: "2"; PropertyChanges { target: icon; source: "icon-reports-warning" } },
                State { name: "3"; PropertyChanges { target: icon; source: "icon-reports-low" } },
                State { name: "4"; PropertyChanges { target: icon; source: "icon-reports-info" } },
                State { name: "5"; PropertyChanges { target: icon; source: "icon-reports-error" } }
            ]
        }

        EventListCell { cellWidth: row.columnWidth(1); cellText: row.eventData.date }
        EventListCell { cellWidth: row.columnWidth(2); cellText: row.eventData.name }
        EventListCell { cellWidth: row.columnWidth(3); cellText: row.eventData.value }
        EventListCell { cellWidth: row.columnWidth(4); cellText: row.eventData.description }
        EventListCell { cellWidth: row.columnWidth(5); cellText: row.eventData.details }
    }
}
