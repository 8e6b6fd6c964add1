import QtQuick 2.15
import yr.qt.application.reportsData 1.0

// The shell in a real window, with what the tests of a Reports list page that cannot be read
// share: the file's one shell on the Reports page, the system audit by day, the service made to
// fail or to answer too late, and the user's gestures sent through the X server. The user stays
// at the list's end, turns the wheel there or presses End, and never scrolls up and down again.
ShellCase {
    id: retryCase

    readonly property int systemAudit: 0
    readonly property int eventRole: 257
    readonly property string readFailed: "reports-Cannot read events from the product"
    // What the list traces when the view, not the list's own wait, has a failed page read again.
    readonly property string viewAsked: "as the view asks"

    // Where the pointer goes after each gesture: seen there, the window has taken every input
    // sent before it (the X server keeps their order).
    property Component probeComponent: Component {
        MouseArea {
            width: 8
            height: 8
            acceptedButtons: Qt.NoButton
            hoverEnabled: true
        }
    }
    property var probe: null
    property var rowsView: null
    // Reads of the list begun since the shell opened.
    property int reads: 0

    function initTestCase() {
        // The demo's full scan stores events of its own; stopped, only the seeded ones come today.
        standin.ctl(["clock", "stepped"]);
        // A few pages of the system audit, all of them today.
        standin.ctl(["seed", "800", "0"]);
        // The list writes why it reads a page again to the program-wide trace.
        standin.recordProcessTrace();
    }

    function cleanup() {
        mendService();
    }

    function eventsModel() {
        return rowsView.model;
    }
    function countRead() {
        if (eventsModel().isDataLoading)
            ++reads;
    }

    // The fault that outlasts the list's first read again: a failure, or an answer held until
    // the test lets it go, which the call's timeout ends.
    function breakService(timeout) {
        if (timeout)
            standin.ctl(["latency", "IEventStorer", "4", "60000"]);
        else
            standin.ctl(["fail", "IEventStorer", "4", "0x80000040"]);
    }
    function mendService() {
        standin.ctl(["fail", "clear"]);
        standin.ctl(["latency", "IEventStorer", "4", "0"]);
        standin.ctl(["release"]);
    }

    // The Reports page of the file's one shell; the probe in the window's bottom left corner.
    function openReports() {
        if (keptShell === null) {
            loadShell(true);
            waitForConnection(true);
            openFromMain("reportsButton", "Reports");
            // Made and destroyed with the shell's window.
            probe = probeComponent.createObject(window.contentItem, { x: 0, y: window.contentItem.height - 8 });
            verify(probe !== null);
            rowsView = find(currentPage(), "eventsListView");
            eventsModel().isDataLoadingChanged.connect(countRead);
        }
        waitForPage(["MainWindow", "Reports"]);
        return currentPage();
    }
    // The system audit picked, read anew from its first page.
    function pickSystemAudit(page) {
        var source = find(page, "component" + systemAudit);
        tryCompare(source, "visible", true, serviceWait);
        var before = reads;
        click(source);
        tryVerify(function () { return reads > before; }, serviceWait, "the list read anew");
        tryCompare(find(page, "eventList"), "visible", true, serviceWait);
        tryCompare(eventsModel(), "title", "reports-System audit", serviceWait);
    }

    function pointAt(item, x, y) {
        var at = item.mapToGlobal(x, y);
        return [String(Math.round(at.x)), String(Math.round(at.y))];
    }
    function pointerTo(item) {
        desktop.xdotool(["mousemove"].concat(pointAt(item, item.width / 2, item.height / 2)));
    }
    // Every input sent so far has reached the window.
    function inputTaken() {
        pointerTo(probe);
        tryVerify(function () { return probe.containsMouse; }, serviceWait, "the pointer on the probe");
    }
    // The pointer over the rows in sight (the empty list's text when it has none), off the probe.
    function pointerOnTheList(page) {
        pointerTo(rowsView.count > 0 ? find(page, "headerView") : find(page, "emptyTableText"));
        tryVerify(function () { return !probe.containsMouse; }, serviceWait, "the pointer off the probe");
    }

    function atTheEnd() {
        return rowsView.contentY - rowsView.originY + rowsView.height >= rowsView.contentHeight - 1;
    }
    // A wheel turned where the view cannot move leaves it flicking, at no speed, until it moves
    // again.
    function atRest() {
        return !rowsView.moving || rowsView.verticalVelocity === 0;
    }
    function settled() {
        return atRest() && !eventsModel().isDataLoading;
    }
    // Where the view and the list stand, for a failure's message.
    function where() {
        return JSON.stringify({ rows: rowsView.count, contentY: rowsView.contentY, originY: rowsView.originY,
                                height: rowsView.height, contentHeight: rowsView.contentHeight,
                                moving: rowsView.moving, failed: eventsModel().loadFailed,
                                loading: eventsModel().isDataLoading, more: eventsModel().hasMoreData, reads: reads,
                                askedByTheView: standin.traceCount(viewAsked),
                                onItsOwn: standin.traceCount(", on its own") });
    }

    // As tryVerify, saying where the view and the list stood when the wait gave up.
    function waitFor(condition, bound, what) {
        for (var since = Date.now(); !condition() && Date.now() - since < bound;)
            wait(50);
        verify(condition(), what + ": " + where());
    }

    // The user's gesture at the list: "wheel" (notches down, three unless told), "end" (End) or
    // "down" (Down).
    function gesture(page, kind, notches) {
        pointerOnTheList(page);
        if (kind === "wheel")
            desktop.xdotool(["click", "--repeat", String(notches || 3), "5"]);
        else
            desktop.xdotool(["key", kind === "end" ? "End" : "Down"]);
        inputTaken();
        tryVerify(atRest, serviceWait, "the view at rest");
    }

    // The wheel turned until the view stands at the list's end, nothing being read.
    function wheelToTheEnd(page) {
        for (var turn = 0; turn < 100 && !(atTheEnd() && settled()); ++turn) {
            pointerOnTheList(page);
            desktop.xdotool(["click", "--repeat", "10", "5"]);
            inputTaken();
            waitFor(settled, serviceWait, "the view at rest and nothing read");
        }
        verify(atTheEnd(), "the view at the list's end: " + where());
    }

    // The keyboard's focus in the list, as a click on its last row, in sight at its end, gives it.
    function focusTheList() {
        var row = rowsView.itemAtIndex(rowsView.count - 1);
        verify(row !== null, "the last row made");
        desktop.xdotool(["mousemove"].concat(pointAt(row, row.width / 4, row.height / 2)).concat(["click", "1"]));
        tryCompare(rowsView, "currentIndex", rowsView.count - 1, serviceWait, "the last row picked");
        tryVerify(function () {
            for (var item = window.activeFocusItem; item; item = item.parent) {
                if (item === rowsView)
                    return true;
            }
            return false;
        }, serviceWait, "the keyboard's focus in the list");
    }

    // The gesture, at the list's end with the failure told, makes the view ask for the page again.
    // A read on its own under way when the gesture comes is that read: the gesture is made again
    // once it has ended.
    function askAtTheEnd(page, kind) {
        var asked = standin.traceCount(viewAsked);
        for (var attempt = 0; attempt < 5 && standin.traceCount(viewAsked) === asked; ++attempt) {
            tryVerify(function () { return !eventsModel().isDataLoading; }, serviceWait, "no read under way");
            verify(eventsModel().loadFailed, "the failure still told");
            var before = reads;
            gesture(page, kind);
            // A wheel's scroll may still run on a loaded machine when the view first counts as at
            // rest: its ask comes at the end of it.
            waitFor(function () { return standin.traceCount(viewAsked) > asked || reads > before; }, serviceWait,
                    "the " + kind + " at the list's end asked for nothing");
        }
        verify(standin.traceCount(viewAsked) > asked, "the " + kind + " at the list's end had the page read again");
    }

    // What the user sees of the failure: the line below the last row in sight at the list's end,
    // or, for a list with no row, the empty list's text in the line's colour.
    function verifyFailureShown(page) {
        var line = findIn(rowsView.footerItem, "readStoppedText");
        verify(line !== null, "a line at the list's end");
        if (rowsView.count === 0) {
            var empty = find(page, "emptyTableText");
            tryVerify(function () { return empty.visible && empty.textValue === readFailed; }, serviceWait,
                      "the empty list says it could not be read");
            tryVerify(function () { return Qt.colorEqual(empty.colorLabel, line.colorLabel); }, serviceWait,
                      "the empty list's text in the failure's colour");
            return;
        }
        verify(line.visible, "the line at the list's end");
        var top = line.mapToItem(rowsView, 0, 0).y;
        verify(top >= 0 && top + line.height <= rowsView.height, "the line in sight, at " + top + ": " + where());
    }

    // The ids of the rows the list holds, in its order.
    function shownIds(model) {
        var ids = [];
        for (var i = 0; i < model.rowCount(); ++i)
            ids.push(model.data(model.index(i, 0), eventRole).eventId);
        return ids;
    }
    // The ids of every system audit event of today, newest first, from a list of their own.
    function todaysIds() {
        var reference = createTemporaryQmlObject("import yr.qt.application.reportsData 1.0; EventsListModel {}",
                                                 retryCase);
        reference.setEventSource(systemAudit);
        tryVerify(function () {
            if (!reference.isDataLoading && (reference.hasMoreData || reference.loadFailed))
                reference.needMoreData();
            return !reference.isDataLoading && !reference.hasMoreData && !reference.loadFailed;
        }, serviceWait, "the day read to its end");
        return shownIds(reference);
    }

    // The user's sequence: the system audit by day, the page (data.first: the first one, else
    // the one after the first) that cannot be read, by a failure or (data.timeout) a timeout that
    // outlasts the list's first read again; the user at the list's end makes the gesture
    // (data.gesture: "wheel", "end" or "down") while the fault holds, then once the service is
    // well, and goes on reading at the end. The failure is told, every gesture at the end and the
    // list itself read the page again, and once the service is well the failure goes and every
    // row of the day comes, once, in order.
    function checkReadAgainAtTheEnd(data) {
        var page = openReports();
        if (data.first) {
            breakService(data.timeout);
            pickSystemAudit(page);
        } else {
            pickSystemAudit(page);
            tryVerify(function () { return rowsView.count > 0 && !eventsModel().isDataLoading; }, serviceWait,
                      "the first page");
            verify(eventsModel().hasMoreData, "the day holds more than a page");
            // A page of rows reaches past the view once laid out; before, on a loaded machine,
            // the view stood at its end with none yet, and no wheel turned.
            tryVerify(function () { return rowsView.contentHeight > rowsView.height; }, serviceWait,
                      "the first page's rows laid out past the view");
            breakService(data.timeout);
            wheelToTheEnd(page);
        }
        waitFor(function () { return eventsModel().loadFailed && !eventsModel().isDataLoading; }, serviceWait,
                "the page's read failed");
        var shown = rowsView.count;
        if (data.first)
            compare(shown, 0, "no row of a first page that failed");
        else
            wheelToTheEnd(page);
        verifyFailureShown(page);
        if (data.gesture !== "wheel")
            focusTheList();

        // The fault outlasts the first read again, which the list makes on its own.
        var before = reads;
        waitFor(function () { return reads > before && !eventsModel().isDataLoading; }, serviceWait,
                "the page read again on its own while the service could not answer");
        verify(eventsModel().loadFailed);
        compare(rowsView.count, shown);
        verifyFailureShown(page);

        // At the end, the gesture reads it again; the fault holds.
        askAtTheEnd(page, data.gesture);
        tryVerify(function () { return !eventsModel().isDataLoading; }, serviceWait, "the read at the gesture ended");
        verify(eventsModel().loadFailed);
        compare(rowsView.count, shown);
        verifyFailureShown(page);

        // The service is well: the same gesture at the end reads the page (or the list's own
        // read has it first), the line goes and the rows follow.
        mendService();
        for (var turn = 0; turn < 20 && eventsModel().loadFailed; ++turn) {
            gesture(page, data.gesture);
            tryVerify(settled, serviceWait, "the view at rest and nothing read");
        }
        verify(!eventsModel().loadFailed, "the failure still told once the service was well: " + where());
        verify(rowsView.count > shown, "the page came");
        verify(!findIn(rowsView.footerItem, "readStoppedText").visible, "the line left below the rows that came");
        // The rest of the day, the view kept at the end.
        tryVerify(function () {
            rowsView.positionViewAtEnd();
            return !eventsModel().hasMoreData && !eventsModel().isDataLoading;
        }, serviceWait, "the day read to its end");
        verify(!eventsModel().loadFailed);
        var ids = shownIds(eventsModel());
        for (var i = 1; i < ids.length; ++i)
            verify(ids[i] < ids[i - 1], "row " + i + " (" + ids[i] + ") in order and not twice");
        var today = todaysIds();
        verify(today.length > 200, "the day holds a few pages: " + today.length + " rows");
        compare(ids, today, "every row of the day");
    }
}
