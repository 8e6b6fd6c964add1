// scenario: ok
import QtQuick 2.8
import QtTest 1.2
import "../../TestHelpers.js" as Helpers

// The storage page's confirmation window in a real window: it lists exactly the selected
// objects, each row its title, then its error and detail lines, no row over another. Its rows
// once overlapped: those made while the window was hidden kept the places they had before their
// title line counted, so 6 of the first 9 rows of 50 covered each other. The objects are chosen
// as a user does, with the page's boxes.
StorageCase {
    name: "ShellStorage"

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
    function ids(model, rows, accept) {
        var found = [];
        for (var row = 0; row < rows; ++row) {
            var index = model.index(row, 0);
            if (accept(model, index))
                found.push(String(model.data(index, objectIdRole)));
        }
        return found.sort();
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
