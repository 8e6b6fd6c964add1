// scenario: demo
import QtQuick 2.8

// The Reports page in a real window while the source it shows takes a burst of live events, as
// a user met it: File Anti-Malware by day, then a flood of threats on its task.
ShellCase {
    name: "ShellReportsBurst"

    readonly property int fileAntiMalware: 11
    readonly property int eventRole: 257
    // The flood's events as the service's on-access task reports them.
    readonly property var threat: ["ThreatDetected", "danger=0", "TaskId=u64:1", "TaskType=s16:OAS"]

    function initTestCase() {
        // The demo's full scan stores events of its own; stopped, only the floods come.
        standin.ctl(["clock", "stepped"]);
    }

    function newestStoredId() {
        return serviceState().events.lastId;
    }

    // Waits for the flood that ends with the stored event last to be the list's first row and
    // the view's top row; on a failure, says where the store, the list and the view stood.
    // The view follows the selected row down as rows come above it, and where that row is
    // still held when the flood ends (a page read meanwhile widened what the list keeps) the
    // view stays down there: the user then scrolls up to the newest, and so does this.
    function waitForFloodOnTop(rows, last) {
        var where = function () {
            var top = rows.itemAtIndex(0);
            var first = rows.model.rowCount() > 0 ? rows.model.data(rows.model.index(0, 0), eventRole).eventId : "no row";
            return { newest: newestStoredId(), first: first, top: top === null ? "no row made" : top.eventData.eventId,
                     count: rows.count, contentY: rows.contentY, originY: rows.originY };
        };
        var seen = where();
        for (var waited = 0; (seen.newest !== last || seen.first !== last) && waited < 2 * serviceWait; waited += 50) {
            wait(50);
            seen = where();
        }
        verify(seen.newest === last && seen.first === last,
               "the flood's last event " + last + " first in the list: " + JSON.stringify(seen));
        if (seen.top !== last) {
            rows.positionViewAtBeginning();
            rows.forceLayout();
            seen = where();
            for (waited = 0; seen.top !== last && waited < serviceWait; waited += 50) {
                wait(50);
                seen = where();
            }
            verify(seen.top === last, "the flood's last event " + last + " on top: " + JSON.stringify(seen));
        }
    }

    // The rows view of the page on the source, once its first read is in.
    function openSource() {
        loadShell();
        var page = openFromMain("reportsButton", "Reports");
        var source = find(page, "component" + fileAntiMalware);
        tryCompare(source, "visible", true, serviceWait);
        click(source);
        tryCompare(find(page, "eventList"), "visible", true, serviceWait);
        var rows = find(page, "eventsListView");
        tryCompare(rows.model, "title", "reports-File Anti-Malware", serviceWait);
        tryCompare(rows.model, "isDataLoading", false, serviceWait);
        return rows;
    }

    // What keeps a user from reading the rows in the view's window now: each must be there,
    // shown and fully opaque up to the list's content, right below the one before it, and show
    // the event of its own row.
    function unreadableRows(rows) {
        var bad = [];
        var top = rows.contentY;
        var bottom = top + rows.height;
        var first = rows.indexAt(1, top + 1);
        if (first < 0)
            return ["no row at the top of the view (" + rows.count + " rows)"];
        // Where the row above ends; the rows go on to the view's bottom edge.
        var below = -1;
        for (var i = first; i < rows.count && below < bottom; ++i) {
            var item = rows.itemAtIndex(i);
            if (!item) {
                bad.push("row " + i + " of " + rows.count + " not made, the one above ends at " + below
                         + ", the view's window is " + top + " to " + bottom);
                break;
            }
            if (!item.visible)
                bad.push("row " + i + " hidden");
            for (var drawn = item; drawn && drawn !== rows.parent; drawn = drawn.parent) {
                if (drawn.opacity !== 1)
                    bad.push("row " + i + (drawn === item ? "" : " (" + drawn + ")") + " at opacity " + drawn.opacity);
                if (drawn === rows.contentItem)
                    break;
            }
            if (below >= 0 && item.y !== below)
                bad.push("row " + i + " at y " + item.y + ", not " + below);
            below = item.y + item.height;
            var id = rows.model.data(rows.model.index(i, 0), eventRole).eventId;
            if (item.eventData.eventId !== id)
                bad.push("row " + i + " shows event " + item.eventData.eventId + ", not " + id);
        }
        return bad;
    }

    // A fade still under way ends within a frame or two; one that stopped part way never does.
    function waitForReadableRows(rows, what) {
        var bad = unreadableRows(rows);
        for (var waited = 0; bad.length > 0 && waited < serviceWait; waited += 50) {
            wait(50);
            bad = unreadableRows(rows);
        }
        verify(bad.length === 0, what + ": " + bad.join("; "));
    }

    function test_burstRowsEndFullyShown_data() {
        return [
            { tag: "10 a second", rate: 10 },
            { tag: "100 a second", rate: 100 },
            { tag: "1,000 a second", rate: 1000 },
        ];
    }

    // Guards the rows a burst places: the view placed them without its transitions, and a row
    // whose fade the burst cut short, or a row reused from the ones pushed off the view, kept
    // the opacity it had, down to 0. The rows were there and could be clicked, but no one could
    // read them, in the window and wherever it was scrolled.
    function test_burstRowsEndFullyShown(data) {
        var rows = openSource();
        var seconds = 3;
        var last = newestStoredId() + data.rate * seconds;
        standin.ctl(["flood", threat[0], String(data.rate), String(seconds)].concat(threat.slice(1)));
        waitForFloodOnTop(rows, last);
        waitForReadableRows(rows, "after the flood");

        // Every row the flood left, a screen at a time, as a user scrolls down to them (the
        // paging then reads on from the store, rows no burst placed).
        var held = rows.count;
        var screen = Math.max(1, Math.floor(rows.height / rows.itemAtIndex(0).height) - 1);
        for (var row = screen; row < held; row += screen) {
            rows.positionViewAtIndex(row, ListView.Beginning);
            waitForReadableRows(rows, "scrolled to row " + row + " of " + held);
        }
        rows.positionViewAtBeginning();
        waitForReadableRows(rows, "back at the top");
    }

    // The source after a flood of 300 events on it, then scrolled down to the list's end, where
    // the view asks for the next page and shows its first row. Gives the rows view and, for each
    // page appended meanwhile, the opacity of its first row once the view has laid it out.
    function scrollToTheEndAfterAFlood() {
        var rows = openSource();
        var last = newestStoredId() + 300;
        standin.ctl(["flood", threat[0], "100", "3"].concat(threat.slice(1)));
        waitForFloodOnTop(rows, last);
        waitForReadableRows(rows, "after the flood");
        verify(rows.model.hasMoreData, "the store holds more than the list");
        var pages = [];
        function onRowsInserted(parent, first, lastRow) {
            if (first === 0 || lastRow + 1 !== rows.model.rowCount())
                return;
            rows.forceLayout();
            var row = rows.itemAtIndex(first);
            pages.push(row ? row.opacity : "not made");
        }
        rows.model.rowsInserted.connect(onRowsInserted);
        var before = rows.count;
        rows.positionViewAtEnd();
        tryVerify(function () { return pages.length > 0; }, serviceWait,
                  "a page read by scrolling to the end of " + before + " rows");
        rows.model.rowsInserted.disconnect(onRowsInserted);
        verify(rows.count > before);
        return { rows: rows, pages: pages };
    }

    // Guards the paging after live rows: the view measured how near its end it was from 0, but
    // rows that come in above the first one move the content's top (originY) up, so at the end
    // of a list a flood had grown the view was never near enough and read no further page.
    function test_scrollingToTheEndAfterAFloodReadsOn() {
        var after = scrollToTheEndAfterAFlood();
        waitForReadableRows(after.rows, "the page read after the flood");
    }

    // Guards the transitions after a burst: the view kept them off from a burst until a later
    // single live row came, so every page read by scrolling after a flood came without the
    // fade-in its rows have otherwise. A page's first row begins its fade as the view lays it
    // out, and the rows then end fully shown.
    function test_pageAfterBurstFadesIn() {
        var after = scrollToTheEndAfterAFlood();
        verify(typeof after.pages[0] === "number" && after.pages[0] < 1,
               "the page's first row at opacity " + after.pages[0] + " as it came: it did not fade in");
        waitForReadableRows(after.rows, "the page read after the flood");
    }
}
