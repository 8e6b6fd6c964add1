import QtQuick 2.8
import QtTest 1.2
import "../../TestHelpers.js" as Helpers

// The storage page's rows in a real window as objects leave around the rows a user looks at, keys
// and clicks through the X server: what these tests share.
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
}
