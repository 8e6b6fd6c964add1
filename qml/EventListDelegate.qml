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

    // Each cell placed after the one before it: a positioner here left every cell at x 0.
    contentItem: Item {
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

        EventListCell { id: dateCell; x: status.x + status.width; cellWidth: row.columnWidth(1); cellText: row.eventData.date }
        EventListCell { id: nameCell; x: dateCell.x + dateCell.width; cellWidth: row.columnWidth(2); cellText: row.eventData.name }
        EventListCell { id: valueCell; x: nameCell.x + nameCell.width; cellWidth: row.columnWidth(3); cellText: row.eventData.value }
        EventListCell {
            id: descriptionCell
            x: valueCell.x + valueCell.width
            cellWidth: row.columnWidth(4)
            cellText: row.eventData.description
        }
        EventListCell { x: descriptionCell.x + descriptionCell.width; cellWidth: row.columnWidth(5); cellText: row.eventData.details }
    }
}
