import QtQuick 2.8
import QtQuick.Controls 2.1
import QtQuick.Controls 1.2 as C1
import QtQuick.Layouts 1.1
import yr.qt.application.reportsData 1.0
import yr.customFonts 1.0
import "CommonConstants.js" as CommonConstants

// The events of one report source for one period, with search, paging and the details of the
// selected event.
Page {
    id: page

    // A ComponentsID of ComponentsInfoModel; -1 selects nothing.
    property var componentId: -1

    function selectFirstRow() {
        if (eventsListView.count > 0)
            eventsListView.currentIndex = 0;
        else
            eventsListModel.eventModel.currentEventIdx = -1;
    }

    function changePeriod(step, period) {
        eventsListModel.changePeriod(step, period);
        selectFirstRow();
    }

    function checkAndLoadMore() {
        // deviation: measured from the content's top (originY), which moves up as live rows come
        // in above the first one; from 0, the end of a list that live rows had grown was never
        // near enough, and scrolling down to it read no further page.
        if (eventsListView.contentY - eventsListView.originY + eventsListView.height
                < eventsListView.contentHeight - 360 * localSettings.scale)
            return;
        if (eventsListModel.hasMoreData && !eventsListModel.isDataLoading)
            eventsListModel.needMoreData();
    }

    // Not atYEnd: with a height in fractions of a pixel, the view stops short of the end it
    // computes by less than a pixel.
    function viewAtEnd() {
        return eventsListView.contentY - eventsListView.originY + eventsListView.height
                >= eventsListView.contentHeight - 1;
    }

    // A page that could not be read is asked for again when the view comes to the list's end.
    function retryAtEnd() {
        var atEnd = viewAtEnd();
        if (atEnd && !eventsListView.endReached)
            askAgainAtEnd();
        eventsListView.endReached = atEnd;
    }

    // deviation: the user's gesture at the list's end (the wheel, End, Down on the last row) asks
    // again for a page that could not be read, where only coming to the end asked; a list whose
    // first page could not be read has no rows, and its end is anywhere.
    function askAgainAtEnd() {
        if (eventsListModel.loadFailed && !eventsListModel.isDataLoading && (eventsListView.count === 0 || viewAtEnd()))
            eventsListModel.needMoreData();
    }

    onComponentIdChanged: {
        eventsListModel.setEventSource(componentId);
        eventsListModel.searchString = "";
        searchField.text = "";
        searchTimer.stop();
        selectFirstRow();
    }

    EventsListModel {
        id: eventsListModel

        objectName: "eventsListModel"

        onIsDataLoadingChanged: {
            if (isDataLoadingForSure.dataLoading) {
                isDataLoadingForSure.restart();
            } else if (isDataLoading) {
                isDataLoadingForSure.dataLoading = true;
                isDataLoadingForSure.restart();
            } else {
                isDataLoadingForSure.restart();
            }
        }

        Component.onCompleted: {
            setEventSource(page.componentId);
            periodSelector.selectValue(EventsListModel.Day);
        }
    }

    Timer {
        id: isDataLoadingForSure

        property bool dataLoading: false

        interval: 500
        repeat: false
        // A load that outlasts the timer keeps the indicator on until it ends.
        onTriggered: dataLoading = eventsListModel.isDataLoading
    }

    Timer {
        id: searchTimer

        objectName: "searchTimer"
        interval: 400
        repeat: false
        onTriggered: eventsListModel.searchString = searchField.text
    }

    Timer {
        interval: 100
        repeat: true
        running: true
        onTriggered: page.checkAndLoadMore()
    }

    background: Rectangle {
        color: CommonConstants.pageContentBackground
    }

    header: Item {
        width: page.width
        height: Math.round(16 * localSettings.scale) + headerColumn.height

        Column {
            id: headerColumn

            anchors.left: parent.left
            anchors.right: parent.right
            anchors.bottom: parent.bottom

            Item {
                width: parent.width
                height: titleLabel.height

                YrLabel {
                    id: titleLabel

                    objectName: "eventListTitle"
                    x: Math.round(16 * localSettings.scale)
                    anchors.verticalCenter: parent.verticalCenter
                    textValue: eventsListModel.title
                    font.family: RobotoFonts.robotoMedium.fontName
                    font.weight: Font.Medium
                    font.pixelSize: localSettings.pixelSizeLarge
                }
            }

            Item {
                width: parent.width
                height: Math.max(periodSelector.height, searchBox.height)

                EventListPeriodSelector {
                    id: periodSelector

                    objectName: "periodSelector"
                    anchors.left: parent.left
                    anchors.leftMargin: Math.round(16 * localSettings.scale)
                    anchors.verticalCenter: parent.verticalCenter
                    periodText: eventsListModel.period
                    canBePeriodIncreased: eventsListModel.canBePeriodIncreased
                    canBePeriodDecreased: eventsListModel.canBePeriodDecreased
                    periods: [
                        {"name": eventsListModel.getPeriodName(EventsListModel.Day), "value": EventsListModel.Day},
                        {"name": eventsListModel.getPeriodName(EventsListModel.Week), "value": EventsListModel.Week},
                        {"name": eventsListModel.getPeriodName(EventsListModel.Month), "value": EventsListModel.Month},
                        {"name": eventsListModel.getPeriodName(EventsListModel.Year), "value": EventsListModel.Year},
                        {"name": eventsListModel.getPeriodName(EventsListModel.All), "value": EventsListModel.All}
                    ]
                    currentPeriod: EventsListModel.Day
                    onCurrentPeriodChanged: page.changePeriod(0, currentPeriod)
                    onButtonFuturePressed: page.changePeriod(1, currentPeriod)
                    onButtonPastPressed: page.changePeriod(-1, currentPeriod)
                }

                Rectangle {
                    id: searchBox

                    anchors.right: parent.right
                    anchors.rightMargin: Math.round(16 * localSettings.scale)
                    anchors.verticalCenter: parent.verticalCenter
                    width: Math.round(200 * localSettings.scale)
                    height: Math.round(22 * localSettings.scale)
                    color: "transparent"
                    border.width: Math.ceil(1 * localSettings.scale)
                    border.color: CommonConstants.normalBorderColor

                    TextField {
                        id: searchField

                        objectName: "searchField"
                        anchors.left: parent.left
                        anchors.verticalCenter: parent.verticalCenter
                        width: parent.width - Math.round(20 * localSettings.scale)
                        background: null
                        font.family: RobotoFonts.robotoRegular.fontName
                        font.weight: Font.Normal
                        font.pixelSize: localSettings.pixelSizeSmall
                        font.hintingPreference: Font.PreferNoHinting
                        renderType: Text.NativeRendering
                        color: "gray"
                        onTextChanged: searchTimer.restart()
                    }

                    Image {
                        anchors.right: parent.right
                        anchors.rightMargin: Math.round(8 * localSettings.scale)
                        anchors.verticalCenter: parent.verticalCenter
                        width: Math.round(12 * localSettings.scale)
                        height: Math.round(13 * localSettings.scale)
                        sourceSize.width: 12
                        source: "icon-search"
                    }

                    // Around the box: its frame is the field's.
                    YrFocusRing {
                        control: searchField
                    }
                }
            }
        }
    }

    C1.SplitView {
        anchors.fill: parent
        orientation: Qt.Vertical

        Item {
            id: tableArea

            Layout.minimumHeight: Math.round(200 * localSettings.scale)
            Layout.fillHeight: true

            YrLabel {
                objectName: "emptyTableText"
                anchors.centerIn: parent
                visible: eventsListView.count === 0
                // As the line at a list's end that could not be read further.
                colorLabel: eventsListModel.loadFailed && !isDataLoadingForSure.dataLoading
                            ? CommonConstants.errorTextColor : CommonConstants.YrLabelLabelColor
                font.pixelSize: localSettings.pixelSizeEmptyStatusSmall
                textValue: isDataLoadingForSure.dataLoading ? qsTrId("reports-Data is loading...")
                         : eventsListModel.loadFailed ? qsTrId("reports-Cannot read events from the product")
                         : qsTrId("reports-No data for this period")
            }

            Rectangle {
                id: frame

                anchors.fill: parent
                anchors.margins: Math.round(16 * localSettings.scale)
                visible: eventsListView.count > 0
                border.width: Math.ceil(1 * localSettings.scale)
                border.color: CommonConstants.groupBorder
                color: CommonConstants.pageContentBackground

                ListView {
                    id: headerView

                    objectName: "headerView"

                    // Each column's width, told by its title cell: a row's cells follow it. Read
                    // through itemAtIndex(), which tells no change, a row made before a title cell
                    // kept a cell of no width for good.
                    property var columnWidths: []
                    function columnWidth(index) {
                        var width = columnWidths[index];
                        return width !== undefined ? width : 0;
                    }
                    function noteColumnWidth(index, width) {
                        if (columnWidths[index] === width)
                            return;
                        var widths = columnWidths.slice();
                        widths[index] = width;
                        columnWidths = widths;
                    }

                    // The rows' bar lies beside the view, never over the rows.
                    anchors.fill: parent
                    anchors.rightMargin: eventsListView.verticalBar.visible ? eventsListView.verticalBar.width : 0
                    orientation: ListView.Horizontal
                    // The titles take no arrows: the arrows the events' list left gave a title the
                    // focus, which shows nothing and passes no key back to the events.
                    keyNavigationEnabled: false
                    clip: true
                    boundsBehavior: Flickable.StopAtBounds
                    cacheBuffer: 4096
                    model: eventsListModel.columns
                    ScrollBar.horizontal: YrScrollBar {
                        id: columnsBar

                        rightPadding: 3
                    }

                    delegate: Item {
                        id: headerCell

                        objectName: "headerCell" + index
                        width: handle.x
                        onWidthChanged: headerView.noteColumnWidth(index, width)
                        Component.onCompleted: headerView.noteColumnWidth(index, width)
                        height: Math.round(32 * localSettings.scale)

                        YrLabel {
                            x: Math.round(8 * localSettings.scale)
                            anchors.verticalCenter: parent.verticalCenter
                            width: headerCell.width - Math.round(16 * localSettings.scale)
                            textValue: model.display
                            font.pixelSize: localSettings.pixelSizeSmall
                            elide: Text.ElideMiddle
                        }

                        Item {
                            id: handle

                            x: Math.round((model.display === "" ? 32 : 168) * localSettings.scale)
                            width: 0
                            height: parent.height

                            Rectangle {
                                anchors.right: parent.right
                                anchors.rightMargin: 2
                                width: 1
                                height: Math.round(32 * localSettings.scale)
                                border.width: Math.ceil(1 * localSettings.scale)
                                border.color: CommonConstants.groupBorder
                            }

                            MouseArea {
                                objectName: "columnSeparator"
                                anchors.right: parent.right
                                width: 5
                                height: parent.height
                                cursorShape: Qt.SizeHorCursor
                                hoverEnabled: false
                                drag.target: handle
                                drag.axis: Drag.XAxis
                                drag.minimumX: Math.round(16 * localSettings.scale)
                                drag.threshold: 0
                            }
                        }
                    }

                    YrScrollableListView {
                        id: eventsListView

                        // Set while the view lets go of its current row because the list let go
                        // of the row of the event shown: the details pane keeps that event.
                        property bool keepDetails: false
                        // Set while a user's click makes a row current.
                        property bool picking: false
                        // Set from a live insertion of several rows until the view has laid
                        // them out.
                        property bool liveBurst: false
                        // The view stood at the list's end when it last moved.
                        property bool endReached: false

                        // Emitted once a burst's rows are laid out.
                        signal burstPlaced()

                        function pickRow(row) {
                            picking = true;
                            currentIndex = row;
                            picking = false;
                        }

                        // A burst moves the rows without the transitions, and the view then stops
                        // a fade under way where it stands: once the burst is laid out, every row
                        // the view holds is shown whole. The burst is over then: what comes next, a
                        // page or a single live row, fades and moves in again.
                        function settleBurst() {
                            if (!liveBurst)
                                return;
                            forceLayout();
                            burstPlaced();
                            liveBurst = false;
                        }

                        // The rows run as wide as their columns, past the frame: their bar stays at
                        // the frame's edge, where the pointer reaches it, not at the rows' far end,
                        // and beside the view, which narrows for it: over the rows it hid their
                        // last pixels.
                        Binding { target: eventsListView.verticalBar; property: "parent"; value: frame }
                        Binding { target: eventsListView.verticalBar; property: "x"; value: headerView.x + headerView.width }
                        Binding { target: eventsListView.verticalBar; property: "y"; value: headerView.y + eventsListView.y }
                        Binding { target: eventsListView.verticalBar; property: "height"; value: eventsListView.height }

                        objectName: "eventsListView"
                        // A list view keeps the items declared in it as its own children, which
                        // stay where they are while it scrolls: in the strip's content, the rows
                        // scroll sideways with the column titles.
                        parent: headerView.contentItem
                        x: 0
                        y: Math.round(32 * localSettings.scale)
                        width: Math.max(headerView.contentWidth, headerView.width)
                        // Above the columns' bar where it shows, never under it.
                        height: headerView.height - y - Math.max(Math.round(8 * localSettings.scale),
                                                                 columnsBar.visible ? columnsBar.height : 0)
                        model: eventsListModel
                        headerPositioning: ListView.OverlayHeader
                        // A flood replaces every shown row at each tick: the rows pushed off the
                        // view are reused for the ones that come in, not destroyed and made anew.
                        reuseItems: true
                        // The arrows step through the events: the row they make current shows.
                        keyNavigationEnabled: true

                        header: Rectangle {
                            z: 2
                            width: eventsListView.width
                            height: Math.ceil(1 * localSettings.scale)
                            border.width: Math.ceil(1 * localSettings.scale)
                            border.color: CommonConstants.groupBorder
                        }

                        footer: Column {
                            width: eventsListView.width
                            topPadding: readStoppedText.visible ? Math.round(8 * localSettings.scale) : 0

                            // deviation: a later page that could not be read leaves the rows
                            // read, and the list says at its end that it stops there, where it
                            // looked like the whole period.
                            YrLabel {
                                id: readStoppedText

                                objectName: "readStoppedText"
                                x: 0.5 * (headerView.width - width) + headerView.contentX
                                visible: eventsListModel.loadFailed
                                colorLabel: CommonConstants.errorTextColor
                                font.pixelSize: localSettings.pixelSizeSmall
                                textValue: qsTrId("reports-Cannot read events from the product")
                            }

                            BusyIndicator {
                                id: footerIndicator

                                objectName: "footerIndicator"
                                x: 0.5 * (headerView.width - width) + headerView.contentX
                                running: isDataLoadingForSure.dataLoading
                            }
                        }

                        delegate: EventListDelegate {
                            id: eventRow

                            width: eventsListView.width
                            highlighted: ListView.isCurrentItem
                            headerViewItem: headerView
                            onClicked: eventsListView.pickRow(index)
                            // A row leaves the view at the opacity it has, mid-fade or faded out
                            // by a removal, and comes back from the pool with it.
                            ListView.onReused: opacity = 1

                            Connections {
                                target: eventsListView
                                // A removed row keeps fading out.
                                function onBurstPlaced() {
                                    if (index >= 0)
                                        eventRow.opacity = 1;
                                }
                            }
                        }

                        // deviation: live rows placed several at a time (a flood, one insertion
                        // each tick) appear without the transitions, which kept the window drawing
                        // all the time; a single live row and the pages, also the ones read after a
                        // burst, still fade and move in.
                        add: Transition {
                            enabled: !eventsListView.liveBurst
                            NumberAnimation { property: "opacity"; from: 0; to: 1; duration: 50; easing.type: Easing.InCubic }
                        }
                        displaced: Transition {
                            enabled: !eventsListView.liveBurst
                            NumberAnimation { property: "y"; duration: 50; easing.type: Easing.OutBounce }
                            NumberAnimation { property: "opacity"; to: 1; duration: 50 }
                        }

                        Connections {
                            target: eventsListModel
                            // Rows above rows already there are live ones.
                            function onRowsInserted(parent, first, last) {
                                if (first === 0 && eventsListModel.rowCount() > last + 1) {
                                    eventsListView.liveBurst = last > first;
                                    if (eventsListView.liveBurst)
                                        Qt.callLater(eventsListView.settleBurst);
                                }
                            }
                            function onModelReset() {
                                eventsListView.liveBurst = false;
                            }
                        }

                        onCurrentIndexChanged: {
                            if (keepDetails)
                                return;
                            var details = eventsListModel.eventModel;
                            if (currentIndex !== -1 && !picking && details.hasInfo && details.currentEventIdx === -1) {
                                // The view made a row current by itself (it does on an insertion)
                                // while the pane shows an event whose row the list let go: no row
                                // is current until the user picks one.
                                keepDetails = true;
                                currentIndex = -1;
                                keepDetails = false;
                                return;
                            }
                            details.currentEventIdx = currentIndex;
                        }
                        // End goes to the last row and the list's end, and Down on the last row shows
                        // the end; there, both ask again for a page that could not be read.
                        Keys.onPressed: {
                            if (event.modifiers !== Qt.NoModifier)
                                return;
                            if (event.key === Qt.Key_End) {
                                if (count > 0)
                                    pickRow(count - 1);
                                positionViewAtEnd();
                                page.askAgainAtEnd();
                                event.accepted = true;
                            } else if (event.key === Qt.Key_Down && count > 0 && currentIndex === count - 1) {
                                positionViewAtEnd();
                                page.askAgainAtEnd();
                            }
                        }
                        onContentYChanged: {
                            page.checkAndLoadMore();
                            page.retryAtEnd();
                        }
                        onContentHeightChanged: page.retryAtEnd()
                        onCountChanged: {
                            if (count === 0) {
                                eventsListModel.eventModel.currentEventIdx = -1;
                                currentIndex = -1;
                            } else if (currentIndex === -1 && !eventsListModel.eventModel.hasInfo) {
                                // deviation: not while the pane shows an event whose row the list
                                // let go; the user picks the next one.
                                currentIndex = 0;
                            }
                        }

                        Connections {
                            target: eventsListModel.eventModel
                            // deviation: the list keeps a bounded window of live rows and lets the
                            // oldest go (see the model). The view followed the selected row down as
                            // rows came above it; with that row gone it goes back to the top, to
                            // the newest.
                            function onShownEventDetached() {
                                eventsListView.keepDetails = true;
                                eventsListView.currentIndex = -1;
                                eventsListView.keepDetails = false;
                                eventsListView.positionViewAtBeginning();
                            }
                        }
                    }
                }
            }

            Rectangle {
                anchors.fill: frame
                visible: frame.visible
                color: "transparent"
                border.width: frame.border.width
                border.color: CommonConstants.groupBorder
            }

            // Sees the wheel before the view, which takes it on: at the list's end, where the view
            // no longer moves, a turn down asks again for a page that could not be read.
            MouseArea {
                objectName: "wheelAtEnd"
                anchors.fill: parent
                acceptedButtons: Qt.NoButton
                // No cursor of its own over the column separators'.
                cursorShape: undefined
                onWheel: {
                    if (wheel.angleDelta.y < 0 || wheel.pixelDelta.y < 0)
                        page.askAgainAtEnd();
                    wheel.accepted = false;
                }
            }
        }

        Item {
            id: detailsPane

            objectName: "detailsPane"
            Layout.minimumHeight: Math.round(100 * localSettings.scale)
            visible: eventsListModel.eventModel.hasInfo
            z: -1

            Rectangle {
                anchors.top: parent.top
                width: parent.width
                height: Math.ceil(1 * localSettings.scale)
                color: CommonConstants.groupBorder
            }

            YrLabel {
                id: detailsTitle

                objectName: "detailsTitle"
                x: Math.round(16 * localSettings.scale)
                y: Math.round(12 * localSettings.scale)
                textValue: eventsListModel.eventModel.title
                colorLabel: CommonConstants.YrLabelLabelColor
                font.pixelSize: localSettings.pixelSizeSmall
            }

            Rectangle {
                anchors.top: detailsTitle.bottom
                width: parent.width
                height: Math.round(8 * localSettings.scale)
                color: CommonConstants.pageContentBackground
            }

            Rectangle {
                anchors.bottom: parent.bottom
                width: parent.width
                height: Math.round(12 * localSettings.scale)
                color: CommonConstants.pageContentBackground
            }

            Rectangle {
                anchors.top: detailsTitle.bottom
                anchors.bottom: parent.bottom
                anchors.left: parent.left
                anchors.right: parent.right
                anchors.margins: Math.round(12 * localSettings.scale)
                border.width: Math.ceil(1 * localSettings.scale)
                border.color: CommonConstants.groupBorder
                color: CommonConstants.pageContentBackground

                YrScrollableListView {
                    id: eventInfo

                    readonly property font detailedTextFont: Qt.font({
                        "family": RobotoFonts.robotoRegular.fontName,
                        "weight": Font.Normal,
                        "pixelSize": localSettings.pixelSizeSmall,
                        "hintingPreference": Font.PreferNoHinting
                    })
                    readonly property int detailedFieldTextWidth: Math.max(
                        eventsListModel.eventModel.getMaxFieldWidth(detailedTextFont) + 12 * localSettings.scale,
                        256 * localSettings.scale)

                    objectName: "eventInfo"
                    anchors.fill: parent
                    anchors.leftMargin: Math.round(12 * localSettings.scale)
                    model: eventsListModel.eventModel

                    delegate: Item {
                        id: infoRow

                        readonly property int labelWidth: Math.round(Math.min(eventInfo.detailedFieldTextWidth,
                                                                              eventInfo.width / 2))

                        width: eventInfo.width
                        height: Math.max(fieldLabel.height, valueText.height)
                        clip: true

                        YrLabel {
                            id: fieldLabel

                            width: infoRow.labelWidth
                            textValue: model.field
                            colorLabel: CommonConstants.YrLabelLabelColor
                            font: eventInfo.detailedTextFont
                            wrapMode: Text.Wrap
                        }

                        TextArea {
                            id: valueText

                            objectName: "fieldValue"
                            x: infoRow.labelWidth
                            width: Math.round(eventInfo.width - infoRow.labelWidth - 32 * localSettings.scale)
                            text: model.description
                            textFormat: TextEdit.PlainText
                            readOnly: true
                            selectByMouse: true
                            selectByKeyboard: true
                            color: CommonConstants.YrLabelLabelColor
                            padding: 2
                            wrapMode: TextEdit.Wrap
                            renderType: Text.NativeRendering
                            font: eventInfo.detailedTextFont
                            background: null

                            // The row clips: drawn over the padding.
                            YrFocusRing {
                                inside: true
                            }
                        }

                        onWidthChanged: valueText.x = infoRow.labelWidth
                    }
                }
            }
        }
    }
}
