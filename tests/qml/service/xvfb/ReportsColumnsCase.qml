import QtQuick 2.15
import QtQuick.Controls 2.15

// The Reports list's columns in a real window, as a user meets them: the system audit by day,
// its Date column widened past the frame, and the column titles scrolled sideways with the
// mouse through the X server. Each case has a shell of its own; a file takes some of the
// gestures, as one for them all outlasted its time on a loaded machine.
ShellCase {
    // The gestures of the file's cases.
    property var gestures: []

    // Where the pointer goes after a gesture: seen there, the window has taken every input sent
    // before it (the X server keeps their order).
    property Component probeComponent: Component {
        MouseArea {
            width: 8
            height: 8
            acceptedButtons: Qt.NoButton
            hoverEnabled: true
        }
    }
    property var probe: null
    property var page: null
    property var header: null
    property var rows: null

    // A case that failed in the middle of a drag lets go of the button.
    function cleanup() {
        desktop.xdotool(["mouseup", "1"]);
        closeShell();
    }

    function initTestCase() {
        // The demo's full scan stores events of its own; stopped, only the seeded ones come.
        standin.ctl(["clock", "stepped"]);
        standin.ctl(["seed", "800", "0"]);
    }

    // A shell of the case's own on the system audit, its first page read.
    function openSystemAudit() {
        loadShell();
        page = openFromMain("reportsButton", "Reports");
        probe = createTemporaryObject(probeComponent, window.contentItem, { x: 0, y: window.contentItem.height - 8 });
        verify(probe !== null);
        var source = find(page, "component0");
        tryCompare(source, "visible", true, serviceWait);
        click(source);
        tryCompare(find(page, "eventList"), "visible", true, serviceWait);
        header = find(page, "headerView");
        rows = find(page, "eventsListView");
        tryCompare(rows.model, "title", "reports-System audit", serviceWait);
        tryVerify(function () { return rows.count > 0 && !rows.model.isDataLoading; }, serviceWait, "the first page");
    }

    function pointAt(item, x, y) {
        var at = item.mapToGlobal(x, y);
        return [String(Math.round(at.x)), String(Math.round(at.y))];
    }
    // Every input sent so far has reached the window.
    function inputTaken() {
        desktop.xdotool(["mousemove"].concat(pointAt(probe, 4, 4)));
        tryVerify(function () { return probe.containsMouse; }, serviceWait, "the pointer on the probe");
    }
    function separator(column) {
        return find(find(page, "headerCell" + column), "columnSeparator");
    }

    // A drag through the X server as a hand makes it: a press on the item at x, y, moves dx in
    // all, and the release. Each move is taken by the window before the next is sent: moves sent
    // at once reach it as one, and a separator, the scroll bar and the titles take a first move
    // only as the start of a drag. The first moves are short, as the titles would take a long
    // one from a separator.
    function drag(item, x, y, dx) {
        var start = item.mapToGlobal(x, y);
        var pointer = function (offset) {
            return [String(Math.round(start.x + offset)), String(Math.round(start.y))];
        };
        desktop.xdotool(["mousemove"].concat(pointer(0)).concat(["mousedown", "1"]));
        for (var done = 0; done !== dx;) {
            var step = Math.abs(done) < 10 ? 5 : 40;
            done = dx < 0 ? Math.max(dx, done - step) : Math.min(dx, done + step);
            var taken = desktop.mouseMovesTaken();
            desktop.xdotool(["mousemove"].concat(pointer(done)));
            tryVerify(function () { return desktop.mouseMovesTaken() > taken; }, serviceWait,
                      "the move to " + done + " taken");
        }
        desktop.xdotool(["mouseup", "1"]);
        inputTaken();
        tryVerify(function () { return !header.moving; }, serviceWait, "the titles at rest");
    }

    // Where each column begins in the frame, in the titles and in the top row in sight; a row's
    // text cells begin 2 pixels on, past the titles' separator line.
    function columns() {
        var top = rows.itemAtIndex(rows.indexAt(1, rows.contentY + 1));
        verify(top !== null, "a row in sight");
        var cells = top.contentItem.children;
        var seen = { titles: [], row: [] };
        for (var i = 0; i < 6; ++i) {
            seen.titles.push(Math.round(find(page, "headerCell" + i).mapToItem(header, 0, 0).x) + (i > 0 ? 2 : 0));
            seen.row.push(Math.round(cells[i].mapToItem(header, 0, 0).x));
        }
        return seen;
    }
    // The rows lay their cells out again by the frame after a change, later on a loaded machine.
    function verifyColumnsInStep(what) {
        var seen = columns();
        for (var since = Date.now(); JSON.stringify(seen.row) !== JSON.stringify(seen.titles)
             && Date.now() - since < serviceWait; seen = columns())
            wait(50);
        compare(JSON.stringify(seen.row), JSON.stringify(seen.titles),
                what + ": the row's columns where the titles' are (titles scrolled by " + header.contentX + ")");
    }

    function test_rowsScrollSidewaysWithTheTitles_data() {
        return [
            { tag: "the scroll bar dragged to its end", gesture: "bar" },
            { tag: "a drag in the titles beside the Date column's separator", gesture: "beside" },
            { tag: "the rows dragged sideways", gesture: "rows" },
            { tag: "the last column narrowed at the titles' end", gesture: "narrow at the end" },
        ].filter(function (row) { return gestures.indexOf(row.gesture) >= 0; });
    }

    // Guards the rows under the column titles: the rows stayed where they were while the titles
    // scrolled sideways, by the scroll bar or a drag that took the titles along (one that missed a
    // separator by a few pixels, or a narrowed column that pulled them back), so every title stood
    // over another column's cells and the columns past the frame's edge could not be read.
    function test_rowsScrollSidewaysWithTheTitles(data) {
        openSystemAudit();
        var date = separator(1);
        drag(date, date.width / 2, date.height / 2, 300);
        verify(header.contentWidth > header.width + 100,
               "the columns reach past the frame: " + header.contentWidth + " in " + header.width);
        compare(header.contentX, 0);
        verifyColumnsInStep("the Date column widened");

        var bar = header.ScrollBar.horizontal;
        if (data.gesture === "bar" || data.gesture === "narrow at the end")
            drag(bar, bar.width * bar.position + 4, bar.height / 2, header.width);
        else if (data.gesture === "beside")
            drag(header, date.mapToItem(header, 0, 0).x - 12, date.height / 2, -150);
        else
            drag(header, header.width / 2, rows.y + rows.height / 2, -150);
        verify(header.contentX > 0, "the titles scrolled sideways");
        if (data.gesture === "narrow at the end") {
            verify(header.contentX + header.width >= header.contentWidth - 1, "the titles at their end");
            var before = header.contentX;
            var last = separator(5);
            drag(last, last.width / 2, last.height / 2, -100);
            verify(header.contentX < before, "the narrowed column pulled the titles back: " + header.contentX);
        }
        verifyColumnsInStep(data.tag);
    }
}
