// scenario: demo
// window manager: openbox
import QtQuick 2.15
import QtQuick.Controls 2.15
import yr.qt.application.reportsData 1.0

// The Reports rows beside their scroll bar, File Anti-Malware over the whole period, in the
// window at its least size (1000 x 580) and maximized on a desktop of 1920 x 1080, the columns
// scrolled to the left and, with the mouse's sideways wheel, to the right. Nothing of a row lies
// under the bar, and the last column's text shows whole where it is in sight. Before, the rows
// ran on under the bar at the frame's edge: scrolled left, the Object column's "…eicar.com" lost
// its "m" under it, scrolled right the last column's "…(Sandbox)" its ")".
ShellCase {
    name: "ShellReportsRowsBarInEnglish"

    readonly property int fileAntiMalware: 11
    property var header: null
    property var rows: null

    function initTestCase() {
        // Only the demo's events: its full scan is stopped.
        standin.ctl(["clock", "stepped"]);
    }

    // The source over the whole period, its rows read and their bar shown.
    function openSource() {
        var page = openFromMain("reportsButton", "Reports");
        var source = find(page, "component" + fileAntiMalware);
        tryCompare(source, "visible", true, serviceWait);
        click(source);
        tryCompare(find(page, "eventList"), "visible", true, serviceWait);
        find(page, "periodSelector").selectValue(EventsListModel.All);
        header = find(page, "headerView");
        rows = find(page, "eventsListView");
        tryVerify(function () { return rows.count > 0 && !rows.model.isDataLoading; }, serviceWait, "the rows read");
        tryVerify(function () { return rows.verticalBar.visible; }, serviceWait,
                  "the rows' bar shown (" + rows.count + " rows, " + rows.contentHeight + " in " + rows.height + ")");
    }

    // What of the rows in sight lies under their bar, in the window's pixels: the part of the
    // view that shows them past the bar's left edge, and each last-column text in sight that
    // does not show whole left of it.
    function underTheBar(where) {
        var bar = rows.verticalBar;
        var barLeft = bar.mapToItem(null, 0, 0).x;
        // The view clips the rows: they show up to its right edge.
        var shownRight = header.mapToItem(null, header.width, 0).x;
        var found = [];
        if (shownRight > barLeft + 0.5)
            found.push(where + ": the rows show up to " + shownRight + ", past the bar's left edge at " + barLeft);
        for (var i = rows.indexAt(1, rows.contentY + 1); i >= 0 && i < rows.count; ++i) {
            var row = rows.itemAtIndex(i);
            if (!row || row.mapToItem(rows, 0, 0).y >= rows.contentY + rows.height)
                break;
            var cells = row.contentItem.children;
            var text = cells[cells.length - 1].children[0].tt;
            var left = text.mapToItem(null, 0, 0).x;
            var right = text.mapToItem(null, text.contentWidth, 0).x;
            if (text.text !== "" && left < Math.min(shownRight, barLeft) && right > Math.min(shownRight, barLeft) + 0.5)
                found.push(where + ": row " + i + "'s last column \"" + text.text + "\" runs from " + left + " to "
                           + right + ", the rows shown up to " + shownRight + ", the bar from " + barLeft);
        }
        return found;
    }

    // The columns scrolled to their end by the sideways wheel over the rows, as far as they go.
    function wheelToTheRight() {
        var at = rows.mapToGlobal(header.contentX + header.width / 2, rows.contentY + rows.height / 2);
        for (var turns = 0; turns < 100 && header.contentX + header.width < header.contentWidth - 0.5; ++turns) {
            var before = header.contentX;
            desktop.xdotool(["mousemove", String(Math.round(at.x)), String(Math.round(at.y)), "click", "7"]);
            tryVerify(function () { return header.contentX > before && !header.moving; }, serviceWait,
                      "a turn of the wheel scrolls the columns on from " + before);
        }
        verify(header.contentX + header.width >= header.contentWidth - 0.5,
               "the columns at their end: " + header.contentX + " + " + header.width + " of " + header.contentWidth);
    }

    function test_rowsBesideTheBar_data() {
        return [
            { tag: "1000 x 580", maximized: false, scrolls: true },
            { tag: "maximized on 1920 x 1080", maximized: true, scrolls: false },
        ];
    }
    function test_rowsBesideTheBar(data) {
        loadShell();
        if (data.maximized) {
            desktop.run("wmctrl", ["-i", "-r", desktop.windowId(window), "-b", "add,maximized_vert,maximized_horz"]);
            tryVerify(function () { return window.width >= 1900 && window.height >= 1000; }, serviceWait,
                      "the window maximized, " + window.width + " x " + window.height);
        } else {
            compare([window.width, window.height], [1000, 580], "the window at its least size");
        }
        openSource();
        compare(header.contentWidth > header.width, data.scrolls, "the columns scroll sideways");
        var found = underTheBar("scrolled left");
        if (data.scrolls) {
            wheelToTheRight();
            found = found.concat(underTheBar("scrolled right"));
        }
        compare(found.join("; "), "", "nothing of a row under the bar");
    }
}
