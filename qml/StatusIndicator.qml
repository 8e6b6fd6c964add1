import QtQuick 2.8
import QtQuick.Controls 2.1
import QtQuick.Layouts 1.1
import yr.customFonts 1.0
import yr.qt.application.appInfo 1.0
import "CommonConstants.js" as CommonConstants

// The large status panel of the main page, coloured by the application's danger level. Without
// a model (the no-connection page) it shows the critical look and says why nothing is known.
Rectangle {
    id: indicator

    property var appInfo: undefined

    // The first level that holds; without a model always critical.
    readonly property string __level: !appInfo || appInfo.dangerLevel === AppInfoModel.Critical ? "Critical"
                                      : appInfo.dangerLevel === AppInfoModel.Warning ? "Warning"
                                      : appInfo.dangerLevel === AppInfoModel.OK ? "OK" : ""

    radius: CommonConstants.radiusBig
    // Bound, not set by the states: a transition would hold these back until its pictures
    // have faded.
    color: __level === "Critical" ? CommonConstants.mainWindowProtectionCriticalBackground
           : __level === "Warning" ? CommonConstants.mainWindowProtectionWarningBackground
           : CommonConstants.mainWindowProtectionProtectedBackground

    readonly property int __columnMargin: Math.round(12 * localSettings.scale)
    readonly property int __pictureMaximumWidth:
        Math.max(1, Math.round(width - 2 * __columnMargin
                               - CommonConstants.mainWindowProtectionTextMinimumWidth * localSettings.scale))

    Image {
        id: bgPicture

        objectName: "bgPicture"
        anchors.left: parent.left
        anchors.top: parent.top
        anchors.bottom: parent.bottom
        source: "infotab-protected"
        // As wide as the panel is high, but never wider than leaves the text column its minimum
        // width: in a window taller than wide the picture would take the whole panel and the
        // status text would run down it one letter per line.
        width: Math.min(implicitWidth, indicator.__pictureMaximumWidth)
        // Decoded at the size shown (the pictures are square): they are large, and the page is
        // redrawn every second.
        sourceSize.height: Math.max(1, Math.round(Math.min(height, indicator.__pictureMaximumWidth)))
        fillMode: Image.PreserveAspectFit
        smooth: true
        opacity: 1
    }
    Image {
        id: bgPictureWarn

        objectName: "bgPictureWarn"
        anchors.fill: bgPicture
        source: "infotab-warning"
        sourceSize.height: bgPicture.sourceSize.height
        fillMode: Image.PreserveAspectFit
        smooth: true
        opacity: 0
    }
    Image {
        id: bgPictureCrit

        objectName: "bgPictureCrit"
        anchors.fill: bgPicture
        source: "infotab-critical"
        sourceSize.height: bgPicture.sourceSize.height
        fillMode: Image.PreserveAspectFit
        smooth: true
        opacity: 0
    }

    Image {
        id: bgIcon

        objectName: "bgIcon"
        anchors.centerIn: bgPicture
        // Of the picture as drawn, which is less high than its place when its width is bounded.
        anchors.horizontalCenterOffset: Math.round(bgPicture.paintedWidth * 0.05)
        anchors.verticalCenterOffset: Math.round(bgPicture.paintedHeight * 0.05)
        source: indicator.__level === "Critical" ? "status-critical"
                : indicator.__level === "Warning" ? "status-warning" : "status-ok"
        sourceSize.width: Math.round(naturalIcon.implicitWidth * localSettings.scale)

        Image { id: naturalIcon; source: bgIcon.source; width: 0; height: 0; visible: false }
    }

    Column {
        anchors.left: bgPicture.right
        anchors.leftMargin: indicator.__columnMargin
        anchors.right: parent.right
        anchors.rightMargin: indicator.__columnMargin
        anchors.verticalCenter: parent.verticalCenter
        spacing: Math.round(12 * localSettings.scale)

        YrLabel {
            id: statusLabel

            objectName: "statusLabel"
            width: parent.width
            // Room for two lines of the label's font.
            height: Math.round(2 * (statusMetrics.height + 4) * localSettings.scale)
            textValue: indicator.appInfo ? indicator.appInfo.issuesInfo
                       : serviceConnection.isConnectedToProduct
                         ? qsTrId("app info-You do not have access to the application functionality.")
                         : qsTrId("app info-The application is currently unavailable.")
            horizontalAlignment: Text.AlignHCenter
            font.family: RobotoFonts.robotoMedium.fontName
            font.weight: Font.Medium
            font.pixelSize: 2 * localSettings.pixelSizeLarge
            colorLabel: CommonConstants.statusIndicatorTextColor
            wrapMode: Text.Wrap

            FontMetrics { id: statusMetrics; font: statusLabel.font }
        }

        YrLabel {
            objectName: "recomendations"
            anchors.horizontalCenter: parent.horizontalCenter
            textValue: indicator.appInfo ? indicator.appInfo.recomendations : ""
            horizontalAlignment: Text.AlignHCenter
            font.pixelSize: localSettings.pixelSizeLarge
            colorLabel: CommonConstants.statusIndicatorTextColor
        }

        YrButton {
            objectName: "lookUp"
            anchors.horizontalCenter: parent.horizontalCenter
            text: qsTrId("appInfo look up")
            bgColor: CommonConstants.taskDelegateStartNormalBackground
            borderColor: CommonConstants.taskDelegateStartNormalBorderColor
            textColor: CommonConstants.taskDelegateStartNormalTextColor
            bgColorHover: CommonConstants.taskDelegateStartHoveredBackground
            borderColorHover: CommonConstants.taskDelegateStartHoveredBorderColor
            textColorHover: CommonConstants.taskDelegateStartHoveredTextColor
            bgColorPressed: CommonConstants.taskDelegateStartPressedBackground
            borderColorPressed: CommonConstants.taskDelegateStartPressedBorderColor
            textColorPressed: CommonConstants.taskDelegateStartPressedTextColor
            bgColorDisabled: CommonConstants.taskDelegateStartDisabledBackground
            borderColorDisabled: CommonConstants.taskDelegateStartDisabledBorderColor
            textColorDisabled: CommonConstants.taskDelegateStartDisabledTextColor
        }
    }

    // Over everything, the button included: any click on the panel opens the protection page.
    MouseArea {
        objectName: "panelArea"
        anchors.fill: parent
        hoverEnabled: true
        cursorShape: Qt.PointingHandCursor
        onClicked: stack.push("ProtectionState")
    }

    states: [
        State {
            name: "Critical"
            when: indicator.__level === "Critical"
            PropertyChanges { target: bgPicture; opacity: 0 }
            PropertyChanges { target: bgPictureCrit; opacity: 1 }
        },
        State {
            name: "Warning"
            when: indicator.__level === "Warning"
            PropertyChanges { target: bgPicture; opacity: 0 }
            PropertyChanges { target: bgPictureWarn; opacity: 1 }
        },
        State {
            name: "OK"
            when: indicator.__level === "OK"
        }
    ]

    // The pictures cross-fade.
    transitions: Transition {
        NumberAnimation {
            targets: [bgPicture, bgPictureWarn, bgPictureCrit]
            property: "opacity"
            duration: 1000
            easing.type: Easing.InOutQuad
        }
    }
}
