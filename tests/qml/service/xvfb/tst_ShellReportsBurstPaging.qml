// scenario: demo
import QtQuick 2.8

// The paging of the Reports page after a flood of live events: the view reads on at the list's
// end, and the page it reads fades in.
ReportsBurstCase {
    name: "ShellReportsBurstPaging"

    // The source after a flood of 300 events on it, then scrolled down to the list's end, where
    // the view asks for the next page and shows its first row. Gives the rows view and, for each
    // page appended meanwhile, the opacity of its first row once the view has laid it out.
    function scrollToTheEndAfterAFlood() {
        // Older events of the source first, more than the view reads while the flood comes: it
        // reads a page whenever the selected row it follows down nears the list's end, and on a
        // loaded machine it read all the source then held (the flood and the day's twenty), so
        // the list rightly had no more and no page was left to read at its end.
        var older = newestStoredId() + 500;
        standin.ctl(["flood", threat[0], "500", "1"].concat(threat.slice(1)));
        tryVerify(function () { return newestStoredId() >= older; }, serviceWait, "the older events stored");
        var rows = openSource();
        var last = newestStoredId() + 300;
        standin.ctl(["flood", threat[0], "100", "3"].concat(threat.slice(1)));
        waitForFloodOnTop(rows, last);
        waitForReadableRows(rows, "after the flood");
        // A page the view asked for as it followed the selected row down may fail on a loaded
        // machine: the list says it has no more until its retry reads on a moment later.
        for (var waited = 0; !rows.model.hasMoreData && waited < serviceWait; waited += 50)
            wait(50);
        verify(rows.model.hasMoreData, "the store holds more than the list: " + JSON.stringify({
            rows: rows.model.rowCount(), failed: rows.model.loadFailed, loading: rows.model.isDataLoading,
            newest: newestStoredId() }));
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
