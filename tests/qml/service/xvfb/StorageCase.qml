import QtQuick 2.8
import QtTest 1.2
import "../../TestHelpers.js" as Helpers

// The shell in a real window, with what the storage page's tests share: the model's roles, the
// page's confirmation window, the boxes a user clicks, and what a row of the window must look
// like.
ShellCase {
    readonly property int objectIdRole: 257
    readonly property int detectNameRole: 259
    readonly property int errorInfoRole: 260
    readonly property int additionalInfoRole: 261
    readonly property int selectedRole: 262

    function storedCount() {
        return serviceState().product.backup.items.length;
    }
    function objectId(detectName) {
        var items = serviceState().product.backup.items;
        for (var i = 0; i < items.length; ++i)
            if (items[i].detectName === detectName)
                return items[i].objectId;
        return -1;
    }
    function dialogOf(page) {
        for (var i = 0; i < page.contentData.length; ++i)
            if (page.contentData[i].objectName === "confirmationDialog")
                return page.contentData[i];
        return null;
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

    // What is wrong with the rows a list of stored objects shows now, "" when nothing (see
    // Helpers.storageRowsFault): each row shows its object's title and its error and detail lines.
    function rowFault(list) {
        return Helpers.storageRowsFault(list, function (i) {
            var index = list.model.index(i, 0);
            return {
                title: list.model.data(index, detectNameRole),
                lines: list.model.data(index, additionalInfoRole).length + (list.model.data(index, errorInfoRole) !== "" ? 1 : 0)
            };
        });
    }
    function checkRows(list, where) {
        var fault = "";
        tryVerify(function () {
            var now = rowFault(list);
            if (now !== fault && now !== "")
                console.warn(where + ": " + now);
            fault = now;
            return fault === "";
        }, serviceWait, where + ": every row's lines drawn, in order, above the next row (the last fault is logged)");
    }
}
