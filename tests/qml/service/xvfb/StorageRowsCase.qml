import QtQuick 2.8
import QtTest 1.2
import "../../TestHelpers.js" as Helpers

// The storage page's rows in a real window as objects leave around the rows a user looks at, keys
// and clicks through the X server: what these tests share, and rowsStay, which checks that the
// rows that stay keep their place on the screen through a restore or a removal.
KeyboardCase {
    readonly property int objectIdRole: 257

    // The storage holds count new objects and nothing else.
    function storeExactly(count) {
        var items = serviceState().product.backup.items;
        if (items.length > 0)
            standin.ctl(["backup-remove"].concat(items.map(function (item) { return String(item.objectId); })));
        standin.ctl(["backup-add", String(count)]);
    }
    function idAt(model, row) {
        return Number(model.data(model.index(row, 0), objectIdRole));
    }
    function rowOfId(list, id) {
        for (var i = 0; i < list.count; ++i) {
            if (idAt(list.model, i) === id)
                return list.itemAtIndex(i);
        }
        return null;
    }
    function boxOf(row) {
        return row ? Helpers.findByName(row, "rowCheckBox") : null;
    }
    // Where object id's row stands in the view, null where the list has not made it.
    function placeOf(list, id) {
        var row = rowOfId(list, id);
        return row ? row.mapToItem(list, 0, 0).y : null;
    }
    // Every row the list holds is where it stays: none sliding, none held at an old height, each
    // right under the one before. The list lays out what the model changed first, as it does before
    // it draws: a row the model dropped was still in its place until then.
    function rowsPlaced(list, count) {
        list.forceLayout();
        if (list.count !== count || list.sliding)
            return false;
        var above = null;
        for (var i = 0; i < list.count; ++i) {
            var row = list.itemAtIndex(i);
            if (row && row.placedHeight !== row.wholeHeight)
                return false;
            if (row && above && Math.abs(row.y - (above.y + above.height)) > 0.5)
                return false;
            above = row;
        }
        return true;
    }
    function dialogOf(page) {
        for (var i = 0; i < page.contentData.length; ++i)
            if (page.contentData[i].objectName === "confirmationDialog")
                return page.contentData[i];
        return null;
    }

    // A held restore a failed case left goes on.
    function cleanup() {
        closeShell();
        standin.ctl(["latency", "IQeltBackupManager", "6", "0"]);
        standin.ctl(["release"]);
    }

    // The cases of rowsStay, by their tags; each file runs some of them. Rows by their place; 20
    // objects, row 8 scrolled to the top of the view, restored, unless said.
    function stayCases(tags) {
        var cases = [
            // As the user who met it: the last row ticked, which has the focus, goes, and the first
            // one fails above it.
            { tag: "keys, top to bottom, the first failing", keys: true, ticked: [9, 10, 11], failing: [9] },
            { tag: "clicks, top to bottom, the first failing", ticked: [9, 10, 11], failing: [9] },
            { tag: "keys, 2,000 objects", stored: 2000, keys: true, ticked: [9, 10, 11], failing: [9] },
            { tag: "clicks, 2,000 objects", stored: 2000, ticked: [9, 10, 11], failing: [9] },
            { tag: "keys, bottom to top, the focused first failing", keys: true, ticked: [11, 10, 9], failing: [9] },
            { tag: "keys, top to bottom, the focused last failing", keys: true, ticked: [9, 10, 11], failing: [11] },
            { tag: "keys, every one failing", keys: true, ticked: [9, 10, 11], failing: [9, 10, 11] },
            { tag: "keys, none failing", keys: true, ticked: [9, 10, 11], failing: [] },
            // Two blocks of rows leave, the focused row's last.
            { tag: "clicks, rows apart, none failing", ticked: [9, 11], failing: [] },
            { tag: "keys, at the top of the list", top: 0, keys: true, ticked: [1, 2, 3], failing: [1] },
            { tag: "keys, at the list's end", top: "end", keys: true, ticked: [16, 17, 18], failing: [16] },
            { tag: "keys, at the list's end, the last row going", top: "end", keys: true, ticked: [17, 18, 19],
              failing: [17] },
            { tag: "keys, a removal failing", keys: true, ticked: [9, 10, 11], failing: [9], action: "remove" },
            { tag: "clicks, a removal failing", ticked: [9, 10, 11], failing: [9], action: "remove" },
            { tag: "keys, a slow product", keys: true, ticked: [9, 10, 11], failing: [9], slow: true },
            // The rows above the focused one leave while the page is off.
            { tag: "keys, a slow product, the focused last failing", keys: true, ticked: [9, 10, 11], failing: [11],
              slow: true },
            { tag: "clicks, a slow product", ticked: [9, 10, 11], failing: [9], slow: true },
            // The window long active again, the focus comes back as the page is enabled, before the
            // error lines push the focused row down.
            { tag: "keys, a slow product, every one failing", keys: true, ticked: [9, 10, 11], failing: [9, 10, 11],
              slow: true },
        ];
        return tags.map(function (tag) {
            var row = cases.filter(function (c) { return c.tag === tag; })[0];
            verify(row !== undefined, "a case " + tag);
            row.stored = row.stored || 20;
            row.top = row.top !== undefined ? row.top : 8;
            row.action = row.action || "restore";
            return row;
        });
    }

    // The rows in sight below the list's header, by object id: where each stands in the list and
    // its height.
    function rowsInSight(list) {
        var rows = {};
        for (var i = 0; i < list.count; ++i) {
            var row = list.itemAtIndex(i);
            if (!row)
                continue;
            var top = row.mapToItem(list, 0, 0).y;
            if (top + row.height > list.headerItem.height && top < list.height)
                rows[idAt(list.model, i)] = { y: top, height: row.height };
        }
        return rows;
    }
    // The strip of the screen that shows the list's rows from under its header down to bottom (in
    // the list), beside its scroll bar, in the X server's pixels.
    function stripOnScreen(list, bottom) {
        var bar = list.verticalBar;
        var right = bar && bar.visible ? bar.mapToItem(list, 0, 0).x : list.width;
        var from = onScreen(list, 0, list.headerItem.height);
        var to = onScreen(list, right, bottom);
        return Qt.rect(Number(from[0]), Number(from[1]), Number(to[0]) - Number(from[0]), Number(to[1]) - Number(from[1]));
    }

    // One restore or removal of ticked rows of a scrolled list, as a user does it, and where the
    // rows are afterwards. data: stored, the objects; top, the row scrolled to the top of the view
    // ("end": the list scrolled to its end); ticked, the rows ticked, in that order, by the
    // keyboard (keys: the first one's box clicked, then Space, Down or Up to the next, Space) or by
    // clicks, the last one keeping the focus; action, "restore" or "remove", confirmed with Yes;
    // failing, the ticked rows whose action the product fails; slow, each restore held at the
    // product until the rows restored before it have left the page. Rows by their place before
    // the change.
    //
    // The rows that stay stay where they were on the screen: a row rises by the rows that left
    // above it and goes down by the error lines that rows above it took, a failed row's line
    // grows it downward, and where the list's end comes up into the view the rows come down by as
    // much as nothing is left below them. The list moves by itself only to keep the focused row in
    // sight: where the focused row left, the row that takes its place (the one before, at the end)
    // has the focus, wholly in sight. Before, where the focused row went while a failed row above
    // it took its error line, the list scrolled by that line, for a row that was leaving.
    function rowsStay(data) {
        shellOnMainPage();
        storeExactly(data.stored);
        var page = openPage("storage");
        var list = find(page, "backupList");
        var model = list.model;
        tryCompare(model, "backupSize", data.stored, serviceWait);
        var ids = [];
        for (var i = 0; i < data.stored; ++i)
            ids.push(idAt(model, i));
        // Scrolled once the rows first made have their heights: the list finds a row it has not
        // made by the heights of those it has.
        tryVerify(function () { return rowsPlaced(list, data.stored); }, serviceWait, "the rows placed");
        if (data.top === "end")
            list.positionViewAtEnd();
        else
            list.positionViewAtIndex(data.top, ListView.Beginning);
        tryVerify(function () { return rowsPlaced(list, data.stored); }, serviceWait, "the rows placed, scrolled");
        settle();
        if (data.top === "end") {
            var end = list.itemAtIndex(data.stored - 1);
            verify(end && Math.abs(end.mapToItem(list, 0, 0).y + end.height - list.height) < 0.5, "the list at its end");
        } else {
            var topAt = placeOf(list, ids[data.top]);
            verify(topAt !== null && Math.abs(topAt - list.headerItem.height) < 0.5,
                   "row " + data.top + " at the top of the view, under the header: at " + topAt);
        }

        var ticked = data.ticked;
        var box = boxOf(rowOfId(list, ids[ticked[0]]));
        verify(box && box.visible, "row " + ticked[0] + " made");
        clickOn(box);
        tryVerify(function () { return box.activeFocus && box.checked; }, serviceWait, "row " + ticked[0] + " ticked");
        if (data.keys) {
            // Space twice: the box shows its frame, ticked again.
            keysAndSettle(["space"]);
            keysAndSettle(["space"]);
            tryVerify(function () { return box.activeFocus && box.checked && ringOf(box).shown; }, serviceWait,
                      "row " + ticked[0] + " ticked by the keyboard");
        }
        for (var k = 1; k < ticked.length; ++k) {
            var row = ticked[k];
            box = boxOf(rowOfId(list, ids[row]));
            if (data.keys) {
                var steps = [];
                for (var step = ticked[k - 1]; step !== row; step += row > step ? 1 : -1)
                    steps.push(row > step ? "Down" : "Up");
                keysAndSettle(steps);
                verify(box && box.activeFocus, "the arrows to row " + row + ", at " + controlKey(window.activeFocusItem));
                keysAndSettle(["space"]);
            } else {
                verify(box && box.visible, "row " + row + " made");
                clickOn(box);
            }
            tryVerify(function () { return box.activeFocus && box.checked; }, serviceWait, "row " + row + " ticked");
        }
        tryVerify(function () { return rowsPlaced(list, data.stored); }, serviceWait, "the rows placed once ticked");
        settle();
        compare(ringOf(box).shown, data.keys === true, "the frame on the last row ticked");

        var failing = data.failing || [];
        var restore = data.action === "restore";
        var leaving = ticked.filter(function (r) { return failing.indexOf(r) < 0; });
        var before = rowsInSight(list);
        leaving.concat(failing).forEach(function (r) {
            verify(before[ids[r]] !== undefined, "ticked row " + r + " in sight");
        });
        // The rows above the first that changes look the same afterwards: up to the first row that
        // leaves, the title of the first that fails a restore; less the frame a leaving row's box
        // draws above it.
        var ringRoom = Math.ceil(6 * localSettings.scale);
        var unchanged = list.height;
        leaving.forEach(function (r) { unchanged = Math.min(unchanged, before[ids[r]].y - ringRoom); });
        if (restore) {
            failing.forEach(function (r) {
                unchanged = Math.min(unchanged, before[ids[r]].y + boxOf(rowOfId(list, ids[r])).height);
            });
        }
        var strip = stripOnScreen(list, unchanged);
        var shown = strip.height > 0 ? desktop.cropped(desktop.screenPicture(), strip) : null;

        failing.forEach(function (r) {
            standin.ctl([restore ? "backup-fail-restore" : "backup-fail-remove", String(ids[r]), "0x80010105"]);
        });
        if (data.slow)
            standin.ctl(["latency", "IQeltBackupManager", "6", "600000"]);
        var dialog = dialogOf(page);
        clickOn(find(page, restore ? "restoreButton" : "removeButton"));
        tryCompare(dialog, "visible", true, serviceWait);
        clickOn(find(dialog.footer, "yes"));
        tryCompare(dialog, "visible", false, serviceWait);
        if (data.slow) {
            // One object restored at a time, in the list's order; each restored one leaves the
            // page while the product still holds the next restore and the page is off.
            var order = ticked.slice().sort(function (a, b) { return a - b; });
            var gone = 0;
            order.forEach(function (r, n) {
                tryVerify(function () { return Number(standin.ctl(["held"])) > 0; }, serviceWait,
                          "the restore of row " + r + " held");
                if (failing.indexOf(r) < 0)
                    ++gone;
                tryVerify(function () { return model.rowCount() === data.stored - gone; }, serviceWait,
                          "the rows restored up to row " + r + " gone from the page");
                verify(!page.enabled, "the page off while the restore of row " + r + " is held");
                if (n === order.length - 1)
                    standin.ctl(["latency", "IQeltBackupManager", "6", "0"]);
                standin.ctl(["release"]);
            });
        }
        var count = data.stored - leaving.length;
        tryCompare(model, "backupSize", count, serviceWait);
        if (restore) {
            failing.forEach(function (r) {
                tryVerify(function () {
                    var row = rowOfId(list, ids[r]);
                    return row && Helpers.findByName(row, "errorLine").visible;
                }, serviceWait, "the failed restore's text on row " + r);
            });
        }
        tryCompare(page, "enabled", true, serviceWait);

        // The focus stays on the last row ticked, or goes to the row that takes its place.
        var focusedRow = ticked[ticked.length - 1];
        if (leaving.indexOf(focusedRow) >= 0) {
            var next = focusedRow;
            while (next < data.stored && leaving.indexOf(next) >= 0)
                ++next;
            if (next === data.stored) {
                while (leaving.indexOf(next - 1) >= 0)
                    --next;
                --next;
            }
            focusedRow = next;
        }
        tryVerify(function () {
            var focused = window.activeFocusItem;
            return rowsPlaced(list, count) && focused === boxOf(rowOfId(list, ids[focusedRow]))
                    && ringOf(focused).shown === (data.keys === true);
        }, serviceWait, "the rows placed, the focus on row " + focusedRow + "'s box "
           + (data.keys ? "with" : "without") + " its frame");
        // Anything the list does once its rows are placed has been done.
        settle();
        verify(rowsPlaced(list, count), "the rows stay placed");
        var focused = window.activeFocusItem;
        verify(focused === boxOf(rowOfId(list, ids[focusedRow])),
               "the focus stays on row " + focusedRow + "'s box, not on " + controlKey(focused));

        // Where each row in sight should be: by the rows that left and the lines that came above it.
        var expected = {};
        var lastStaying = -1;
        for (var r = 0; r < data.stored; ++r) {
            var id = ids[r];
            if (leaving.indexOf(r) >= 0)
                continue;
            lastStaying = r;
            if (before[id] === undefined)
                continue;
            var y = before[id].y;
            for (var above = 0; above < r; ++above) {
                if (leaving.indexOf(above) >= 0)
                    y -= before[ids[above]].height;
                else if (restore && failing.indexOf(above) >= 0)
                    y += rowOfId(list, ids[above]).height - before[ids[above]].height;
            }
            expected[id] = y;
        }
        var last = rowOfId(list, ids[lastStaying]);
        var gap = 0;
        if (data.top === "end" && expected[ids[lastStaying]] !== undefined)
            gap = Math.max(0, list.height - (expected[ids[lastStaying]] + last.height));
        for (var key in expected)
            expected[key] += gap;
        for (var rowIndex = 0; rowIndex < data.stored; ++rowIndex) {
            var want = expected[ids[rowIndex]];
            if (want === undefined)
                continue;
            var at = placeOf(list, ids[rowIndex]);
            verify(at !== null && Math.abs(at - want) < 0.5,
                   "row " + rowIndex + " at " + (before[ids[rowIndex]].y) + " before, now at " + at + ", not at " + want);
        }
        // Where the rows came down, they are drawn anew.
        if (shown && gap === 0) {
            var changed = desktop.differingRect(shown, desktop.cropped(desktop.screenPicture(), strip));
            compare(changed.width, 0, "the screen above the first row that changed, from " + strip.y + " to "
                    + (strip.y + strip.height) + ", differs at " + JSON.stringify(changed));
        }
        var focusedItem = rowOfId(list, ids[focusedRow]);
        var focusedTop = focusedItem.mapToItem(list, 0, 0).y;
        if (focusedRow !== ticked[ticked.length - 1]) {
            verify(focusedTop > list.headerItem.height - 0.5 && focusedTop + focusedItem.height < list.height + 0.5,
                   "row " + focusedRow + ", which took the focus, wholly in sight: at " + focusedTop + " of "
                   + focusedItem.height + ", the view from " + list.headerItem.height + " to " + list.height);
        }
        model.selectAll(false);
        goBack(["MainWindow"]);
    }
}
