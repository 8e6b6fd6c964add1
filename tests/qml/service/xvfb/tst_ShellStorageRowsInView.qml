// scenario: ok
// window manager: openbox
import QtQuick 2.8
import QtTest 1.2
import "../../TestHelpers.js" as Helpers

// The storage page's rows as objects leave around the focused row, keys and clicks through the X
// server: the rows that stay keep their place in the view, and the list scrolls by itself only to
// keep the focused row in sight. Before, where the focused row went (the last of three rows ticked
// top to bottom, restored while the first one's restore failed), the list scrolled 25 px down
// for the row taking its place, measured while it still slid up into it: the failed row, ticked
// and with its error, went partly under the list's header. The focus the keyboard gave comes back
// with its frame once the page, disabled while the restore runs, is enabled again; it came back
// without.
StorageRowsCase {
    name: "ShellStorageRowsInView"

    function test_rowsStayInView_data() {
        // ticked: the rows whose boxes are clicked, in that order, the last one keeping the focus;
        // restore: Restore and Yes with the first ticked row's restore failing; removed: the rows
        // whose objects the product removes; top: the row scrolled to the view's top first; stay:
        // the rows whose place in the view holds; focused: the row whose object has the focus
        // afterwards. Rows by their place before the change.
        return [
            { tag: "restore, ticked top to bottom", stored: 6, ticked: [0, 1, 2], restore: true, stay: [0], focused: 3 },
            { tag: "restore, ticked bottom to top", stored: 6, ticked: [2, 1, 0], restore: true, stay: [0], focused: 0 },
            // The page is disabled while the restore runs: the focus comes back with its frame.
            { tag: "restore by the keyboard's focus", stored: 6, ticked: [0, 1, 2], keys: true, restore: true, stay: [0],
              focused: 3 },
            { tag: "restore by the keyboard's focus, ticked bottom to top", stored: 6, ticked: [2, 1, 0], keys: true,
              restore: true, stay: [0], focused: 0 },
            { tag: "6, removed above the focused row", stored: 6, ticked: [3], removed: [1, 2], stay: [0], focused: 3 },
            { tag: "6, removed below the focused row", stored: 6, ticked: [1], removed: [3, 4], stay: [0, 1], focused: 1 },
            { tag: "6, the focused row removed", stored: 6, ticked: [2], removed: [2], stay: [0, 1], focused: 3 },
            { tag: "20, removed above the focused row in sight", stored: 20, top: 8, ticked: [10], removed: [9], stay: [8],
              focused: 10 },
            { tag: "20, removed above the view", stored: 20, top: 8, ticked: [10], removed: [2, 3], stay: [8, 9, 10],
              focused: 10 },
            { tag: "20, removed above the view, by the keyboard's focus", stored: 20, top: 8, ticked: [10], keys: true,
              removed: [2, 3], stay: [8, 9, 10], focused: 10 },
            { tag: "20, removed below the focused row", stored: 20, top: 8, ticked: [9], removed: [10, 11], stay: [8, 9],
              focused: 9 },
            { tag: "20, the focused row removed", stored: 20, top: 8, ticked: [9], removed: [9], stay: [8], focused: 10 },
        ];
    }
    function test_rowsStayInView(data) {
        shellOnMainPage();
        storeExactly(data.stored);
        var page = openPage("storage");
        var list = find(page, "backupList");
        var model = list.model;
        tryCompare(model, "backupSize", data.stored, serviceWait);
        var ids = [];
        for (var i = 0; i < data.stored; ++i)
            ids.push(idAt(model, i));
        if (data.top !== undefined) {
            list.positionViewAtIndex(data.top, ListView.Beginning);
            list.contentY -= list.headerItem.height;
        }
        tryVerify(function () { return rowsPlaced(list, data.stored); }, serviceWait, "the rows placed");
        data.ticked.forEach(function (row) {
            var box = boxOf(rowOfId(list, ids[row]));
            verify(box, "row " + row + " made");
            clickOn(box);
            tryVerify(function () { return box.activeFocus && box.checked; }, serviceWait, "row " + row + " ticked");
        });
        var focusedBox = window.activeFocusItem;
        if (data.keys) {
            tab(true);
            compare(tab(), focusedBox, "Shift+Tab and Tab back to the last row ticked");
            verify(ringOf(focusedBox).shown, "the frame on the last row ticked");
        }

        var contentY = list.contentY;
        var places = data.stay.map(function (row) { return placeOf(list, ids[row]); });
        places.forEach(function (y, k) { verify(y !== null, "row " + data.stay[k] + " in sight"); });
        var left = data.stored;
        if (data.restore) {
            standin.ctl(["backup-fail-restore", String(ids[0]), "0x80010105"]);
            var dialog = dialogOf(page);
            clickOn(find(page, "restoreButton"));
            tryCompare(dialog, "visible", true, serviceWait);
            clickOn(find(dialog.footer, "yes"));
            tryCompare(dialog, "visible", false, serviceWait);
            left -= data.ticked.length - 1;
            tryVerify(function () {
                var row = rowOfId(list, ids[0]);
                return row && Helpers.findByName(row, "errorLine").visible;
            }, serviceWait, "the failed restore's text on its row");
            tryCompare(page, "enabled", true, serviceWait);
        } else {
            standin.ctl(["backup-remove"].concat(data.removed.map(function (row) { return String(ids[row]); })));
            left -= data.removed.length;
        }
        tryCompare(model, "backupSize", left, serviceWait);
        tryVerify(function () { return rowsPlaced(list, left); }, serviceWait, "the rows placed again");
        // Anything the list does once its rows are placed has been done.
        settle();
        verify(rowsPlaced(list, left), "the rows stay placed");

        // Where it was, unless the list's end came up into the view: nothing is below it.
        var expectedY = Math.max(list.originY, Math.min(contentY, list.originY + list.contentHeight - list.height));
        compare(list.contentY, expectedY, "the list where it was (" + contentY + ") or at its end");
        data.stay.forEach(function (row, k) {
            compare(placeOf(list, ids[row]), places[k] + contentY - expectedY, "row " + row + " where it was");
        });
        var focused = window.activeFocusItem;
        var row = rowOfId(list, ids[data.focused]);
        verify(row && focused === boxOf(row), "the focus on row " + data.focused + "'s box, not on " + controlKey(focused));
        var top = row.mapToItem(list, 0, 0).y;
        verify(top >= list.headerItem.height && top + row.height <= list.height,
               "row " + data.focused + " wholly in sight: at " + top + " of " + row.height + ", the view from "
               + list.headerItem.height + " to " + list.height);
        compare(ringOf(focused).shown, data.keys === true, "the frame on the focused row");
        if (data.restore) {
            verify(boxOf(rowOfId(list, ids[0])).checked, "the failed row still ticked");
            model.selectAll(false);
        }
        goBack(["MainWindow"]);
    }
}
