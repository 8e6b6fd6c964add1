import QtQuick 2.8

// The Reports page in a real window while the source it shows takes a burst of live events, as
// a user met it: File Anti-Malware by day, then a flood of threats on its task. Each test loads a
// shell of its own; one file for them all took 187 s of its 300 on a loaded machine.
ShellCase {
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
}
