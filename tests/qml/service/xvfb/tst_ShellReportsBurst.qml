// scenario: demo
import QtQuick 2.8

// The rows a burst of live events places on the Reports page end fully shown.
ReportsBurstCase {
    name: "ShellReportsBurst"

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
}
