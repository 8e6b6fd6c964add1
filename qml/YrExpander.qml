import QtQuick 2.8
import QtQuick.Controls 2.1
import "CommonConstants.js" as CommonConstants

// A chevron that asks its owner to show or hide details; it never changes `expanded` itself.
Item {
    id: expander

    property bool expanded: false

    signal beforeToggle()

    width: Math.round(25 * localSettings.scale)
    height: Math.round(20 * localSettings.scale)

    Button {
        id: button

        objectName: "expanderButton"
        anchors.fill: parent
        flat: true
        // The chevron sits one unit higher while expanded.
        topPadding: Math.ceil((expander.expanded ? 1 : 2) * localSettings.scale)
        bottomPadding: Math.ceil((expander.expanded ? 2 : 1) * localSettings.scale)
        leftPadding: Math.round(3 * localSettings.scale)
        rightPadding: Math.ceil(1 * localSettings.scale)

        background: Rectangle {
            color: "transparent"
            border.width: 0
        }

        contentItem: Item {
            Image {
                id: chevron
                objectName: "chevron"
                anchors.centerIn: parent
                source: "path"
                rotation: expander.expanded ? 180 : 0
                sourceSize.width: Math.round(naturalChevron.implicitWidth * localSettings.scale)

                Image { id: naturalChevron; source: chevron.source; width: 0; height: 0; visible: false }
            }
            Image {
                id: chevronHover
                anchors.centerIn: parent
                opacity: 0
                source: "path-hover"
                rotation: expander.expanded ? 180 : 0
                sourceSize.width: chevron.sourceSize.width
            }
            Image {
                id: chevronPressed
                anchors.centerIn: parent
                opacity: 0
                source: "path-pressed"
                rotation: expander.expanded ? 180 : 0
                sourceSize.width: chevron.sourceSize.width
            }
        }

        onClicked: expander.beforeToggle()

        states: [
            State {
                name: "pressed"
                when: button.enabled && mouseArea.pressed && mouseArea.containsMouse
                PropertyChanges { target: chevron; opacity: 0 }
                PropertyChanges { target: chevronPressed; opacity: 1 }
            },
            State {
                name: "hovered"
                when: button.enabled && mouseArea.containsMouse
                PropertyChanges { target: chevron; opacity: 0 }
                PropertyChanges { target: chevronHover; opacity: 1 }
            },
            State {
                name: "active"
                when: button.enabled
            }
        ]

        transitions: Transition {
            NumberAnimation {
                targets: [chevron, chevronHover, chevronPressed]
                property: "opacity"
                duration: CommonConstants.animationSpeed
            }
        }
    }

    MouseArea {
        id: mouseArea

        anchors.fill: parent
        hoverEnabled: true
        cursorShape: button.enabled ? Qt.PointingHandCursor : Qt.ArrowCursor
        // The press gives the chevron the focus, as a desktop's button takes it from a click: the
        // arrows then step on from its row.
        onPressed: button.forceActiveFocus(Qt.MouseFocusReason)
        onClicked: button.clicked()
    }

    // Above the mouse area, which would keep a click from it.
    YrFocusRing {
        control: button
    }
}
