// scenario: demo
import QtQuick 2.8
import QtTest 1.2
import yr.qt.application.reportsData 1.0
import "qrc:/"

// The Reports page against the demo service and its seeded event store, driven as a user
// would: start-up source, search box, column separators and live events.
Item {
    id: root
    width: 1200
    height: 800

    Component {
        id: reportsComponent
        Reports {
            width: root.width
            height: root.height
        }
    }

    TestCase {
        id: reportsCase

        name: "Reports"
        when: windowShown

        function initTestCase() {
            tryCompare(serviceConnection, "isConnectedToProduct", true, 20000);
            // The demo's full scan reports what it finds; stopped, it stores no event of its own
            // while a test counts the rows.
            standin.ctl(["clock", "stepped"]);
        }

        function cleanup() {
            // A case that failed half way leaves no fault to the next one.
            standin.ctl(["fail", "clear"]);
        }

        function openOn(componentId) {
            var page = createTemporaryObject(reportsComponent, root, {"startupComponentId": componentId});
            verify(page !== null);
            var model = findChild(page, "eventsListModel");
            verify(model !== null);
            return {"page": page, "model": model, "rows": findChild(page, "eventsListView")};
        }

        // A view makes its rows at its next polish, after its count says they are there.
        function madeRow(view, index) {
            tryVerify(function() { return view.itemAtIndex(index) !== null; }, 20000, "row " + index + " made");
            return view.itemAtIndex(index);
        }

        // Guards the start-up selection: the source is highlighted, its events load and the
        // first row's details are shown.
        function test_startupComponentShowsItsEvents() {
            var opened = openOn(13);
            compare(findChild(opened.page, "reportsListOfComponents").currentActive, 13);
            verify(findChild(opened.page, "eventList").visible);
            verify(!findChild(opened.page, "statistics").visible);
            compare(opened.model.title, "reports-Scan tasks");
            tryVerify(function() { return opened.rows.count > 0; }, 20000);
            tryCompare(opened.rows, "currentIndex", 0, 20000);
            tryVerify(function() { return findChild(opened.page, "detailsPane").visible; }, 20000);
            for (var i = 0; i < opened.rows.count; ++i)
                verify(opened.model.data(opened.model.index(i, 0), 257).name !== undefined);
        }

        // Guards the rows' columns: rows made before the header's cells still line up with
        // them, rather than keeping every cell at width 0, one over another.
        function test_rowCellsFollowTheHeader() {
            var opened = openOn(13);
            tryVerify(function() { return opened.rows.count > 0 && !opened.model.isDataLoading; }, 20000);
            var header = findChild(opened.page, "headerView");
            var cells = madeRow(opened.rows, 0).contentItem.children;
            compare(cells.length, 6);
            for (var i = 1; i < cells.length; ++i) {
                verify(header.columnWidth(i) > 0, "header column " + i);
                tryCompare(cells[i], "width", header.columnWidth(i), 20000, "cell " + i);
                tryCompare(cells[i], "x", cells[i - 1].x + cells[i - 1].width, 20000, "cell " + i + " follows");
            }
        }

        SignalSpy {
            id: searchSpy
            signalName: "searchStringChanged"
        }

        // The search waits this long after the last keystroke.
        readonly property int searchDelay: 400
        // When the model last took a search, by the wall clock.
        property real searchedAt: 0
        Connections {
            target: searchSpy.target
            ignoreUnknownSignals: true
            function onSearchStringChanged() {
                reportsCase.searchedAt = Date.now();
            }
        }

        // Guards the search delay: quick keystrokes make one search, with the whole text, once
        // the delay has run out after the last of them.
        function test_quickTypingSearchesOnce() {
            var opened = openOn(13);
            tryVerify(function() { return opened.rows.count > 0; }, 20000);
            searchSpy.target = opened.model;
            var field = findChild(opened.page, "searchField");
            compare(findChild(opened.page, "searchTimer").interval, searchDelay);
            mouseClick(field);
            // Only typing quicker than the delay is judged: each key runs the events, so a round
            // the loaded machine held up for longer is a slow typist's, and is typed again.
            var quick = false;
            var lastKey = 0;
            for (var round = 0; round < 5 && !quick; ++round) {
                if (field.text !== "") {
                    field.selectAll();
                    keyClick(Qt.Key_Delete);
                    tryCompare(opened.model, "searchString", "", 20000);
                    tryVerify(function() { return !opened.model.isDataLoading; }, 20000);
                }
                searchSpy.clear();
                var start = Date.now();
                keyClick(Qt.Key_E);
                keyClick(Qt.Key_I);
                lastKey = Date.now();
                keyClick(Qt.Key_C);
                quick = Date.now() - start < searchDelay;
            }
            verify(quick, "three keys were never typed within the search delay");
            compare(searchSpy.count, 0);
            tryCompare(searchSpy, "count", 1, 20000);
            compare(opened.model.searchString, "eic");
            // Timers run on the animation clock's ticks, about 16 ms apart.
            verify(searchedAt - lastKey >= searchDelay - 20,
                   "searched " + (searchedAt - lastKey) + " ms after the last key");
            tryVerify(function() { return !opened.model.isDataLoading; }, 20000);
            compare(searchSpy.count, 1);
        }

        // Guards the column resize: a separator dragged far left stops at the least width, and
        // every row follows.
        function test_columnSeparatorStopsAtLeastWidth() {
            var opened = openOn(13);
            tryVerify(function() { return opened.rows.count > 0; }, 20000);
            var cell = findChild(opened.page, "headerCell2");
            verify(cell !== null);
            var separator = findChild(cell, "columnSeparator");
            verify(separator !== null);
            var y = separator.height / 2;
            mousePress(separator, 2, y);
            for (var step = 1; step <= 10; ++step)
                mouseMove(separator, 2 - step * 40, y);
            mouseRelease(separator, 2 - 400, y);
            compare(cell.width, Math.round(16 * localSettings.scale));
            compare(findChild(opened.page, "headerView").columnWidth(2), cell.width);
        }

        // Guards live events: one the service stores while the list is shown enters at the top.
        function test_liveEventEntersAtTheTop() {
            var opened = openOn(13);
            tryVerify(function() { return opened.rows.count > 0 && !opened.model.isDataLoading; }, 20000);
            var before = opened.rows.count;
            standin.ctl(["inject", "TaskStateChanged", "TaskType=s16:ContainerScan", "TaskId=u64:2"]);
            tryCompare(opened.rows, "count", before + 1, 20000, "the injected event listed");
            var top = opened.model.data(opened.model.index(0, 0), 257);
            verify(top.eventId > opened.model.data(opened.model.index(1, 0), 257).eventId);
            var seen = {};
            for (var i = 0; i < opened.rows.count; ++i) {
                var id = opened.model.data(opened.model.index(i, 0), 257).eventId;
                verify(!seen[id], "event " + id + " listed twice");
                seen[id] = true;
            }
        }

        SignalSpy {
            id: paneResetSpy
            signalName: "modelReset"
        }

        function newestStoredId() {
            return JSON.parse(standin.ctl(["state"])).events.lastId;
        }

        function rowId(opened, row) {
            return opened.model.data(opened.model.index(row, 0), 257).eventId;
        }

        // The source shown with its first row selected and its details up.
        function openWithFirstRowShown(componentId) {
            var opened = openOn(componentId);
            tryVerify(function() { return opened.rows.count > 0 && !opened.model.isDataLoading; }, 20000);
            tryCompare(opened.rows, "currentIndex", 0, 20000);
            tryVerify(function() { return opened.model.eventModel.hasInfo; }, 20000);
            paneResetSpy.target = opened.model.eventModel;
            paneResetSpy.clear();
            return opened;
        }

        // Guards the selection by event: every live row inserted above the selected one moved the
        // view's current index, and the details pane was fetched and reset anew each time.
        function test_selectionKeptWhenRowsArriveAbove() {
            var opened = openWithFirstRowShown(13);
            var details = opened.model.eventModel;
            var selected = rowId(opened, 0);
            var title = details.title;
            var before = opened.rows.count;
            for (var i = 0; i < 3; ++i)
                standin.ctl(["inject", "TaskStateChanged", "TaskType=s16:ContainerScan", "TaskId=u64:2"]);
            tryCompare(opened.rows, "count", before + 3, 20000, "the injected events listed");
            tryCompare(opened.rows, "currentIndex", 3, 20000, "the selection follows its event");
            compare(rowId(opened, 3), selected);
            compare(details.currentEventIdx, 3);
            compare(details.title, title);
            compare(paneResetSpy.count, 0, "the details pane was reset");
            verify(findChild(opened.page, "detailsPane").visible);
        }

        // Guards a flood on the shown source: the selected event pushed out of the list stays in
        // the details pane, with no row current and none selected in its place, until the user
        // picks one. A deviation: the list keeps a bounded window of the newest events (100 rows
        // for each page read, and 100 more), lets the oldest rows go, and the view goes back to
        // the top when the selected event's row goes.
        function test_selectedEventPushedOutKeepsThePane() {
            var opened = openWithFirstRowShown(13);
            var details = opened.model.eventModel;
            var title = details.title;
            var held = opened.rows.count;
            var last = newestStoredId() + 400;
            standin.ctl(["flood", "TaskStateChanged", "400", "1", "TaskType=s16:ContainerScan", "TaskId=u64:2"]);
            tryVerify(function() { return newestStoredId() === last && rowId(opened, 0) === last; }, 20000,
                      "the flood's last event on top");
            // The first page, the pages the view asked for while it followed the selected row
            // down, and one page of live rows: not the first page and the whole flood. (A loaded
            // machine, whose view follows the row down in fewer, longer ticks, asks more pages.)
            verify(opened.rows.count < held + 400, "rows held: " + opened.rows.count + ", before the flood " + held);
            tryCompare(opened.rows, "currentIndex", -1, 20000, "no row holds the event shown");
            verify(details.hasInfo);
            compare(details.title, title);
            compare(paneResetSpy.count, 0, "the details pane was reset");
            verify(findChild(opened.page, "detailsPane").visible);

            // The row a user sees on top; the view may not have placed the last rows yet, and then
            // the click's row moves with them.
            var clicked = madeRow(opened.rows, 0);
            var clickedId = clicked.eventData.eventId;
            // Clicked once shown in place, as a user clicks what is shown: the newest row fades in
            // while the row it pushes down moves past it (50 ms), and a click then lands on that one.
            tryVerify(function() {
                var below = opened.rows.itemAtIndex(1);
                return clicked.opacity === 1 && (below === null || below.y >= clicked.y + clicked.height);
            }, 20000, "the top row shown in place");
            // Where the row lay in the view when clicked, and which event is current when the wait
            // ends: a run where the click did not make its event current says what it saw.
            var clickedAt = "the row clicked at " + (clicked.y - opened.rows.contentY) + " in a view of "
                            + opened.rows.height + (opened.rows.moving ? ", the view moving" : "");
            mouseClick(clicked);
            var current = "none";
            var until = Date.now() + 20000;
            tryVerify(function() {
                current = opened.rows.currentIndex >= 0 ? rowId(opened, opened.rows.currentIndex) : "none";
                return current === clickedId || Date.now() >= until;
            }, 2 * 20000);
            compare(current, clickedId, "the clicked event current; " + clickedAt);
            compare(details.currentEventIdx, opened.rows.currentIndex);
            verify(paneResetSpy.count > 0, "the clicked event fetched");
            verify(details.hasInfo);
        }

        // Guards the rows of a flood on the shown source: at every tick the view destroyed the
        // delegates of the rows pushed off it and made new ones for the rows that came, most of
        // the GUI thread's time in a flood. The delegates are reused, so the delegates seen over
        // the flood's sixteen ticks stay about two screens' worth; without reuse every tick brings
        // a screen of new ones. A loaded machine that holds the GUI thread back merges ticks, and
        // then fewer delegates are made, never more.
        function test_floodReusesTheRowDelegates() {
            var opened = openOn(13);
            tryVerify(function() { return opened.rows.count > 0 && !opened.model.isDataLoading; }, 20000);
            var seen = [];
            var shownAtOnce = 0;
            function look() {
                var shown = 0;
                for (var row = 0; row < opened.rows.count; ++row) {
                    var item = opened.rows.itemAtIndex(row);
                    if (!item)
                        continue;
                    ++shown;
                    if (seen.indexOf(item) < 0)
                        seen.push(item);
                }
                shownAtOnce = Math.max(shownAtOnce, shown);
            }
            look();
            verify(seen.length > 0);
            var last = newestStoredId() + 400;
            standin.ctl(["flood", "TaskStateChanged", "100", "4", "TaskType=s16:ContainerScan", "TaskId=u64:2"]);
            // The list's first row, not the view's top: the view follows the selected row down as
            // rows come above it, and its top row may then be one it has not made.
            tryVerify(function() {
                look();
                return newestStoredId() === last && rowId(opened, 0) === last;
            }, 20000, "the flood's last event first in the list");
            look();
            verify(seen.length <= 3 * shownAtOnce,
                   seen.length + " delegates made over the flood for " + shownAtOnce + " shown at once");
        }

        // The ids of the rows the list holds once it has read every page, scrolling to its end.
        function readToTheEnd(opened) {
            tryVerify(function() {
                opened.rows.positionViewAtEnd();
                return !opened.model.hasMoreData && !opened.model.isDataLoading;
            }, 20000, "the list read to its end");
            var ids = [];
            for (var i = 0; i < opened.model.rowCount(); ++i)
                ids.push(rowId(opened, i));
            return ids;
        }

        // Scan tasks over the whole period, the read of the page after the first ones failed: the
        // list shows what it read and says at its end that reading stopped.
        function openWithReadingStopped() {
            var opened = openOn(13);
            findChild(opened.page, "eventList").changePeriod(0, EventsListModel.All);
            // The view may have asked for a second page already: the one after is the one that fails.
            tryVerify(function() { return opened.rows.count > 0 && !opened.model.isDataLoading; }, 20000);
            verify(opened.model.hasMoreData);
            opened.read = opened.rows.count;
            standin.ctl(["fail", "IEventStorer", "4", "0x80000040"]);
            opened.rows.positionViewAtEnd();
            tryVerify(function() { return opened.model.loadFailed && !opened.model.isDataLoading; }, 20000,
                      "the next page's read failed");
            compare(opened.rows.count, opened.read);
            opened.line = findChild(opened.rows.footerItem, "readStoppedText");
            verify(opened.line !== null, "a line at the list's end");
            tryVerify(function() { return opened.line.visible; }, 20000, "the failure told at the list's end");
            compare(opened.line.textValue, "reports-Cannot read events from the product");
            return opened;
        }

        function verifyNewestFirstOnce(ids) {
            for (var i = 1; i < ids.length; ++i)
                verify(ids[i] < ids[i - 1], "row " + i + " (" + ids[i] + ") in order and not twice");
        }

        // Guards a later page that could not be read: the list ended at its last row read, with
        // nothing below it, as if that were the whole period, and scrolling on asked for nothing
        // more. Now the list says at its end that reading stopped, the next scroll to the end asks
        // for that page again, and once it is read the line goes and the rows follow, in order and
        // none twice, as a reading without a failure has them.
        // deviation: the failure text below the rows, and the page read again.
        function test_failedPageSaysSoAtTheEndAndIsReadAgain() {
            var opened = openWithReadingStopped();
            var line = opened.line;
            // The next scroll to the end reads the page again; it fails again, and the line is
            // what the view shows below the last row.
            var reads = 0;
            var counted = function(loading) { if (loading) ++reads; };
            opened.model.isDataLoadingChanged.connect(counted);
            opened.rows.positionViewAtEnd();
            opened.model.isDataLoadingChanged.disconnect(counted);
            compare(reads, 1, "the scroll to the end read the page again");
            tryVerify(function() { return !opened.model.isDataLoading; }, 20000, "the read again ended");
            verify(opened.model.loadFailed);
            opened.rows.positionViewAtEnd();
            var last = opened.rows.itemAtIndex(opened.rows.count - 1);
            verify(last !== null);
            var lastBottom = last.mapToItem(opened.rows, 0, last.height).y;
            var lineTop = line.mapToItem(opened.rows, 0, 0).y;
            verify(lineTop >= lastBottom, "the line at " + lineTop + " under the last row's bottom " + lastBottom);
            verify(lineTop + line.height <= opened.rows.height, "the line within the view");
            verify(line.width > 0 && line.height > 0 && line.opacity === 1, "the line drawn");

            standin.ctl(["fail", "clear"]);
            opened.rows.positionViewAtBeginning();
            opened.rows.positionViewAtEnd();
            tryVerify(function() { return opened.rows.count > opened.read; }, 20000, "the page read again");
            verify(!opened.model.loadFailed);
            verify(!line.visible, "the line left below the rows that came");
            var afterRetry = readToTheEnd(opened);
            verifyNewestFirstOnce(afterRetry);

            findChild(opened.page, "eventList").changePeriod(0, EventsListModel.All);
            tryVerify(function() { return opened.rows.count > 0 && !opened.model.isDataLoading; }, 20000);
            compare(readToTheEnd(opened), afterRetry, "the rows of a reading without a failure");
        }

        // Guards a period change while the list says reading stopped, the view at the list's end:
        // the line goes with the list it belonged to. The view asked for more as the old rows
        // went, while the new first page was already asked for, and the list showed that page
        // twice, the second time below itself.
        function test_periodChangeWhileReadingStopped() {
            var opened = openWithReadingStopped();
            standin.ctl(["fail", "clear"]);
            findChild(opened.page, "eventList").changePeriod(0, EventsListModel.All);
            verify(!opened.line.visible, "the new list said reading had stopped");
            verifyNewestFirstOnce(readToTheEnd(opened));
        }

        // Guards the counts' text: a count above 2^53 and the largest one show every digit,
        // where a JavaScript number made them 9007199254740992 and 18446744073709552000.
        function test_statisticsCountsShownWhole() {
            standin.ctl(["counter", "File_Threat_Protection", "0", "9007199254740993"]);
            standin.ctl(["counter", "File_Threat_Protection", "1", "-1"]);
            var opened = openOn(-1);
            var oas = findChild(findChild(opened.page, "oasStatistics"), "statisticsRows");
            tryVerify(function() { return oas.count >= 11; }, 10000);
            compare(findChild(madeRow(oas, 0), "statValue").textValue, "9007199254740993");
            compare(findChild(madeRow(oas, 1), "statValue").textValue, "18446744073709551615");
        }

        // Guards the statistics view: opened without a source it shows both blocks with the
        // service's counters.
        function test_statisticsByDefault() {
            var opened = openOn(-1);
            verify(findChild(opened.page, "statistics").visible);
            verify(!findChild(opened.page, "eventList").visible);
            compare(opened.rows.count, 0);
            var oas = findChild(findChild(opened.page, "oasStatistics"), "statisticsRows");
            // The counters are read on the model's worker.
            tryVerify(function() { return oas.count >= 11; }, 10000);
        }
    }
}
