// scenario: ok
import QtQuick 2.8
import QtTest 1.2
import "../../TestHelpers.js" as Helpers

// The storage page's confirmation window in a real window: it lists exactly the selected
// objects, each row its title, then its error and detail lines, no row over another. Its rows
// once overlapped: those made while the window was hidden kept the places they had before their
// title line counted, so 6 of the first 9 rows of 50 covered each other. The objects are chosen
// as a user does, with the page's boxes.
ShellCase {
    name: "ShellStorage"

    readonly property int objectIdRole: 257
    readonly property int detectNameRole: 259
    readonly property int selectedRole: 262

    function storedCount() {
        return serviceState().product.backup.items.length;
    }
    // Stores objects until the storage holds count: the first ones each with a name of its own,
    // the bulk in one command.
    function storeUpTo(count) {
        var n = storedCount();
        for (; n < Math.min(count, 60); ++n)
            standin.ctl(["backup-save", "/home/user/Downloads/object-" + n + ".bin", "Threat-" + n]);
        if (n < count)
            standin.ctl(["backup-add", String(count - n)]);
        compare(storedCount(), count);
    }
    function dialogOf(page) {
        for (var i = 0; i < page.contentData.length; ++i)
            if (page.contentData[i].objectName === "confirmationDialog")
                return page.contentData[i];
        return null;
    }
    function ids(model, rows, accept) {
        var found = [];
        for (var row = 0; row < rows; ++row) {
            var index = model.index(row, 0);
            if (accept(model, index))
                found.push(String(model.data(index, objectIdRole)));
        }
        return found.sort();
    }
    function objectId(detectName) {
        var items = serviceState().product.backup.items;
        for (var i = 0; i < items.length; ++i)
            if (items[i].detectName === detectName)
                return items[i].objectId;
        return -1;
    }
    // The boxes of the page's rows in sight, below the list's header, that pass accept. Rows are
    // taken as the list has placed them: one it is still making sits at the top until placed.
    function boxesInSight(pageList, accept) {
        var boxes = [];
        for (var i = 0; i < pageList.count; ++i) {
            var row = pageList.itemAtIndex(i);
            var box = row ? Helpers.findByName(row, "rowCheckBox") : null;
            if (!box || !box.visible || !accept(box))
                continue;
            var at = box.mapToItem(pageList, 0, 0);
            if (at.y >= pageList.headerItem.height && at.y + box.height <= pageList.height)
                boxes.push(box);
        }
        return boxes;
    }
    // What is wrong with the rows the window's list shows now, "" when nothing: each row in sight
    // shows its own object's title with its lines below it, inside the row, and no row reaches
    // over the next.
    function rowFault(list) {
        var made = 0;
        var last = null;
        for (var i = 0; i < list.count; ++i) {
            var row = list.itemAtIndex(i);
            if (!row || row.y + row.height <= list.contentY || row.y >= list.contentY + list.height)
                continue;
            ++made;
            var title = Helpers.findByName(row, "rowTitle");
            if (!title || !title.visible || title.height <= 0)
                return "row " + i + " shows no title";
            var name = list.model.data(list.model.index(i, 0), detectNameRole);
            if (title.textValue !== name)
                return "row " + i + " titled " + title.textValue + ", not " + name;
            var titleTop = title.mapToItem(row, 0, 0).y;
            var titleBottom = title.mapToItem(row, 0, title.height).y;
            if (titleTop < 0)
                return "row " + i + " title above the row";
            var lines = Helpers.findAll(row, function (o) {
                return (o.objectName === "detailLine" || o.objectName === "errorLine") && o.visible;
            });
            if (lines.length < 3)
                return "row " + i + " shows " + lines.length + " lines";
            for (var l = 0; l < lines.length; ++l) {
                var top = lines[l].mapToItem(row, 0, 0).y;
                if (top < titleBottom - 0.5)
                    return "row " + i + " line " + l + " at " + top + " over the title ending at " + titleBottom;
                if (top + lines[l].height > row.height + 0.5)
                    return "row " + i + " line " + l + " ends at " + (top + lines[l].height) + " past the row's "
                           + row.height;
            }
            if (last !== null && last.row.y + last.row.height > row.y + 0.5)
                return "row " + last.index + " (y " + last.row.y + ", height " + last.row.height + ") reaches over row "
                       + i + " at y " + row.y;
            last = { row: row, index: i };
        }
        return made > 0 ? "" : "no row in sight";
    }
    function checkRows(list, where) {
        var fault = "";
        tryVerify(function () {
            var now = rowFault(list);
            if (now !== fault && now !== "")
                console.warn(where + ": " + now);
            fault = now;
            return fault === "";
        }, serviceWait, where + ": rows in order, each its title over its lines (the last fault is logged)");
    }
    // The rows in sight showing an error line.
    function rowsWithError(list) {
        return Helpers.findAll(list.contentItem, function (o) {
            if (o.objectName !== "errorLine" || !o.visible)
                return false;
            var at = o.mapToItem(list, 0, 0);
            return at.y + o.height > 0 && at.y < list.height;
        }).length;
    }

    function test_confirmationRows_data() {
        // The first case unselects some rows, so the window lists the selected ones, not the
        // page's; its first object failed a restore before, so its row shows the error line.
        return [
            { tag: "50 selected of 53", stored: 53, unselect: 3, failedRestore: "Threat-0" },
            { tag: "2,220 selected", stored: 2220, unselect: 0, failedRestore: "" }
        ];
    }
    function test_confirmationRows(data) {
        storeUpTo(data.stored);
        loadShell();
        var page = openFromMain("storageButton", "Storage");
        var pageList = find(page, "backupList");
        var model = pageList.model;
        tryCompare(model, "backupSize", data.stored, serviceWait);
        waitForRendering(pageList);
        var dialog = dialogOf(page);
        verify(dialog, "confirmationDialog");

        if (data.failedRestore !== "") {
            standin.ctl(["backup-fail-restore", String(objectId(data.failedRestore)), "0x80010105"]);
            var own = boxesInSight(pageList, function (o) { return o.text === data.failedRestore; });
            compare(own.length, 1, data.failedRestore + " in sight");
            click(own[0]);
            click(find(page, "restoreButton"));
            tryCompare(dialog, "visible", true, serviceWait);
            click(find(dialog.footer, "yes"));
            tryCompare(dialog, "visible", false, serviceWait);
            tryVerify(function () {
                return Helpers.findAll(pageList, function (o) { return o.objectName === "errorLine" && o.visible; }).length === 1;
            }, serviceWait, "the failed restore's text on its row");
            tryCompare(page, "enabled", true, serviceWait);
        }

        click(find(page, "selectAll"));
        tryCompare(model, "selectCnt", data.stored);
        // The user's clicks on the boxes of selected rows in sight.
        for (var n = 0; n < data.unselect; ++n) {
            var boxes = boxesInSight(pageList, function (o) { return o.checked && o.text !== data.failedRestore; });
            verify(boxes.length > 0, "a selected row in sight");
            click(boxes[0]);
        }
        var selected = data.stored - data.unselect;
        tryCompare(model, "selectCnt", selected);

        click(find(page, "removeButton"));
        tryCompare(dialog, "visible", true, serviceWait);
        var list = find(dialog.contentItem, "list");
        tryCompare(list, "count", selected);
        compare(ids(list.model, list.count, function () { return true; }),
                ids(model, model.rowCount(), function (m, index) { return m.data(index, selectedRole); }));
        waitForRendering(list);
        checkRows(list, "opened");
        compare(rowsWithError(list), data.failedRestore !== "" ? 1 : 0, "rows showing an error");

        // Further down, the rows the list makes as it scrolls, and the last ones.
        list.positionViewAtIndex(Math.floor(selected / 2), ListView.Beginning);
        waitForRendering(list);
        checkRows(list, "middle");
        list.positionViewAtEnd();
        waitForRendering(list);
        checkRows(list, "end");

        click(find(dialog.footer, "no"));
        tryCompare(dialog, "visible", false);
        compare(storedCount(), data.stored);
    }
}
