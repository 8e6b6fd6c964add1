import QtQuick 2.8
import QtTest 1.2
import "../../TestHelpers.js" as Helpers

// The arrows in the lists whose rows hold controls, on a real desktop (openbox), keys and clicks
// through the X server: from a row's control, Up and Down step to the same control of the row
// above or below (rows with none passed over), PageUp and PageDown a page of rows, Home and End
// to the first and last; the focus comes with its frame and is scrolled into sight, the key acts
// on nothing, and past either end nothing moves. Before, the arrows did nothing at all in these
// lists. The files split the lists between them, each within its time on a loaded machine.
KeyboardCase {
    // The rows of test_arrows_data this file runs, by tag.
    property var arrowTags: []

    readonly property int objectIdRole: 257
    readonly property int taskIdRole: 259
    readonly property int showFullInfoRole: 263
    // Each list: its name and the name of its rows' control.
    readonly property var lists: ({
        "storage": ["backupList", "rowCheckBox"],
        "settings": ["settingsList", "itemSwitch"],
        "scan tasks": ["taskListView", "expanderButton"],
    })

    function test_arrows_data() {
        return [
            { tag: "storage, 40 objects, after Tab", page: "storage", stored: 40, start: "tab" },
            { tag: "storage, 40 objects, after a click", page: "storage", stored: 40, start: "click" },
            { tag: "storage, 20,000 objects, after a click", page: "storage", stored: 20000, start: "click" },
            { tag: "settings, after Tab", page: "settings", start: "tab" },
            { tag: "settings, after a click", page: "settings", start: "click" },
            { tag: "scan tasks, after Tab", page: "scan tasks", start: "tab" },
            { tag: "scan tasks, after a click", page: "scan tasks", start: "click" },
        ].filter(function (row) { return arrowTags.indexOf(row.tag) >= 0; });
    }

    // Each case stores its own objects.
    startingObjects: 0
    // What storeExactly stored last, while nothing else changed the storage since.
    property int __stored: -1

    // A storage of many objects is filled before the program starts: with the program told of
    // each object it took a third longer.
    function initTestCase() {
        var many = test_arrows_data().filter(function (row) { return row.stored > 1000; });
        if (many.length > 0)
            storeExactly(many[0].stored);
    }
    // The storage holds count new objects and nothing else.
    function storeExactly(count) {
        if (__stored === count)
            return;
        var items = serviceState().product.backup.items;
        if (items.length > 0)
            standin.ctl(["backup-remove"].concat(items.map(function (item) { return String(item.objectId); })));
        standin.ctl(["backup-add", String(count)]);
        __stored = count;
    }
    function idAt(model, row) {
        return Number(model.data(model.index(row, 0), objectIdRole));
    }
    function rowOfId(model, id) {
        for (var row = 0; row < model.rowCount(); ++row) {
            if (idAt(model, row) === id)
                return row;
        }
        return -1;
    }
    // The rows whose control named name takes the focus: every row of the storage, the made rows
    // of the other lists (they make them all).
    function rowsWithControl(list, name) {
        var rows = [];
        for (var i = 0; i < list.count; ++i) {
            var row = list.itemAtIndex(i);
            if (name === "rowCheckBox") {
                rows.push(i);
            } else if (row && Helpers.findAll(row, function (o) {
                return o.objectName === name && o.visible && o.enabled && o.activeFocusOnTab;
            }).length > 0) {
                rows.push(i);
            }
        }
        return rows;
    }
    // The list has laid out the rows it holds, each at its own height below the one before: a row
    // just made under load was still placed at the header's end.
    function rowsLaidOut(list) {
        list.forceLayout();
        var above = null;
        for (var i = 0; i < list.count; ++i) {
            var row = list.itemAtIndex(i);
            if (row && (row.placedHeight !== undefined && row.placedHeight !== row.wholeHeight
                        || above && row.y < above.y + above.height - 0.5)) {
                return false;
            }
            above = row || above;
        }
        return true;
    }
    // The row of the list the focused control lies in, -1 outside the rows.
    function focusedRow(list) {
        var key = controlKey(window.activeFocusItem).split("@");
        return key.length > 1 ? Number(key[1]) : -1;
    }
    // The key, and where the focus is then: on the control named name of the row, with its frame,
    // wholly in sight below the list's header (once rows made meanwhile have their heights), and
    // nothing changed by the key.
    function arrowTo(list, name, key, row, state, where) {
        var before = state();
        keysAndSettle([].concat(key));
        var header = list.headerItem && list.headerPositioning !== ListView.InlineHeader ? list.headerItem.height : 0;
        var fault = function () {
            var control = window.activeFocusItem;
            if (controlKey(control) !== name + "@" + row)
                return "the focus on " + controlKey(control);
            if (!ringOf(control).shown)
                return "no frame on " + controlKey(control);
            var top = control.mapToItem(list, 0, 0).y;
            // A row at the list's end meets the view's end within a fraction of a pixel.
            if (top < header - 0.5 || top + control.height > list.height + 0.5)
                return controlKey(control) + " at " + top + " of " + control.height + ", the view from " + header + " to "
                        + list.height;
            return "";
        };
        var last = "";
        tryVerify(function () {
            var now = fault();
            if (now !== last && now !== "")
                console.warn(where + ", " + key + ": " + now);
            last = now;
            return now === "";
        }, serviceWait, where + ", " + key + ": the focus and its frame on " + name + "@" + row
           + " in sight (the last fault is logged)");
        compare(state(), before, where + ", " + key + " acts on nothing");
    }
    // The row a page below (step 1) or above (-1) row among rows: the last that starts within the
    // view's height (less its header) of it, one at least. Rows not made are taken as high as row.
    function pageFrom(list, rows, row, step) {
        var header = list.headerItem && list.headerPositioning !== ListView.InlineHeader ? list.headerItem.height : 0;
        var page = list.height - header;
        var from = list.itemAtIndex(row);
        var pitch = from.height + list.spacing;
        var k = rows.indexOf(row);
        var target = row;
        for (var j = k + step; j >= 0 && j < rows.length; j += step) {
            var item = list.itemAtIndex(rows[j]);
            var distance = item ? Math.abs(item.y - from.y) : Math.abs(rows[j] - row) * pitch;
            if (distance > page)
                break;
            target = rows[j];
        }
        return target !== row ? target : rows[Math.max(0, Math.min(rows.length - 1, k + step))];
    }

    function test_arrows(data) {
        shellOnMainPage();
        if (data.page === "storage")
            storeExactly(data.stored);
        var page = openPage(data.page);
        var list = find(page, lists[data.page][0]);
        var name = lists[data.page][1];
        var model = list.model;
        // What the arrows must leave as it is: the rows ticked, the components' states, the tasks'
        // details open.
        var state = function () {
            switch (data.page) {
            case "storage":
                return model.selectCnt;
            case "settings":
                return JSON.stringify(serviceState().tasks.list.map(function (task) { return task.state; }));
            default:
                // From the model: a row scrolled out of the view's cache has no delegate to ask.
                var shown = [];
                for (var row = 0; row < model.rowCount(); ++row) {
                    var index = model.index(row, 0);
                    shown.push(model.data(index, taskIdRole) + ":" + model.data(index, showFullInfoRole));
                }
                return JSON.stringify(shown.sort());
            }
        };
        if (data.page === "storage") {
            // Read as the page reads it: a read of many objects takes the longer call's time.
            tryCompare(model, "backupSize", data.stored, data.stored > 1000 ? 3 * serviceWait : serviceWait);
        } else if (data.page === "settings") {
            tryVerify(function () { return rowsWithControl(list, name).length === 2; }, serviceWait,
                      "the two components' switches");
        } else {
            taskRowOf(list, 2);
        }
        var rows = rowsWithControl(list, name);
        var first = rows[0];
        var last = rows[rows.length - 1];

        // The control of the first row, by Tab; or of the second, by a click, which acts on it.
        var start = data.start === "tab" ? first : rows[1];
        if (data.start === "tab") {
            for (var step = 0; step < 10 && controlKey(window.activeFocusItem) !== name + "@" + first; ++step)
                tab();
            compare(controlKey(window.activeFocusItem), name + "@" + first, "Tab reaches the first row");
        } else {
            list.positionViewAtIndex(start, ListView.Contain);
            tryVerify(function () { return rowsLaidOut(list); }, serviceWait, "the rows laid out");
            var clicked = Helpers.findByName(list.itemAtIndex(start), name);
            // The row's own key: the task, the component; a reset may move it.
            var clickedKey = JSON.stringify(list.model.data(list.model.index(start, 0), list.keyRoles[0]));
            var before = state();
            clickOn(clicked);
            tryVerify(function () {
                return state() !== before && clicked.enabled && clicked.activeFocus;
            }, serviceWait, "the click on row " + start + " acted and gave it the focus, " + before + " before");
            verify(!ringOf(clicked).shown, "no frame after the click");
        }

        // Up from the start to the first row and past it; Down over a few rows; End, Down past the
        // last row, Up; a page up and down; Home.
        var k = rows.indexOf(start);
        for (; k > 0; --k)
            arrowTo(list, name, "Up", rows[k - 1], state, "from row " + rows[k]);
        arrowTo(list, name, "Up", first, state, "at the first row");
        for (k = 1; k < Math.min(rows.length, 4); ++k)
            arrowTo(list, name, "Down", rows[k], state, "from row " + rows[k - 1]);
        arrowTo(list, name, "End", last, state, "from row " + rows[k - 1]);
        arrowTo(list, name, "Down", last, state, "at the last row");
        arrowTo(list, name, "Up", rows[rows.length - 2], state, "from the last row");
        var at = rows[rows.length - 2];
        var above = pageFrom(list, rows, at, -1);
        arrowTo(list, name, "Page_Up", above, state, "from row " + at);
        arrowTo(list, name, "Page_Down", pageFrom(list, rows, above, 1), state, "from row " + above);
        arrowTo(list, name, "Home", first, state, "from a page up");
        var below = pageFrom(list, rows, first, 1);
        arrowTo(list, name, "Page_Down", below, state, "from the first row");
        if (below !== last)
            arrowTo(list, name, "Down", rows[rows.indexOf(below) + 1], state, "from row " + below);

        // Rows added and removed meanwhile: the arrows step from the focused row as it is now.
        var focused = focusedRow(list);
        if (data.page === "storage") {
            var id = idAt(model, focused + 2);
            var next = idAt(model, focused + 3);
            var removed = [idAt(model, focused + 1), idAt(model, first)];
            arrowTo(list, name, "Down", focused + 1, state, "from row " + focused);
            arrowTo(list, name, "Down", focused + 2, state, "from row " + (focused + 1));
            var size = model.backupSize;
            __stored = -1;
            standin.ctl(["backup-remove"].concat(removed.map(String)));
            standin.ctl(["backup-add", "1"]);
            tryCompare(model, "backupSize", size - 1, serviceWait);
            tryCompare(list, "sliding", false, serviceWait);
            tryVerify(function () { return controlKey(window.activeFocusItem) === name + "@" + rowOfId(model, id); },
                      serviceWait, "the focus kept on object " + id);
            arrowTo(list, name, "Down", rowOfId(model, next), state, "after the rows changed");
            arrowTo(list, name, "Up", rowOfId(model, id), state, "after the rows changed");
        } else if (data.page === "settings") {
            // A third component may be switched: its row takes the arrows, and leaves them again.
            standin.ctl(["component", "3", "1", "on"]);
            tryVerify(function () { return rowsWithControl(list, name).length === 3; }, serviceWait, "a third switch");
            rows = rowsWithControl(list, name);
            arrowTo(list, name, "Home", rows[0], state, "with a third switch");
            for (k = 1; k < rows.length; ++k)
                arrowTo(list, name, "Down", rows[k], state, "with a third switch, from row " + rows[k - 1]);
            standin.ctl(["component", "3", "0"]);
            tryVerify(function () { return rowsWithControl(list, name).length === 2; }, serviceWait, "two switches again");
            rows = rowsWithControl(list, name);
            arrowTo(list, name, "Up", rows[0], state, "the third switch gone");
        } else {
            // A custom scan started elsewhere comes first: the list is made anew, its rows growing
            // to their heights after the focus is back. The last row keeps the focus, in sight.
            arrowTo(list, name, "End", last, state, "before the custom scan");
            var task = Number(list.model.data(list.model.index(last, 0), taskIdRole));
            var count = list.count;
            standin.ctl(["temp-scan", "1000:someone", "scope=/home/user/Documents"]);
            tryCompare(list, "count", count + 1, serviceWait);
            arrowTo(list, name, [], last + 1, state, "task " + task + " kept with the custom scan");
            rows = rowsWithControl(list, name);
            arrowTo(list, name, "Up", rows[rows.length - 2], state, "with the custom scan");
            arrowTo(list, name, "End", last + 1, state, "with the custom scan");
        }

        // As it was: the row clear, the component on, the task's details as they were.
        if (data.start === "click") {
            if (data.page === "storage") {
                model.selectAll(false);
            } else {
                var row = -1;
                for (var r = 0; r < list.count && row < 0; ++r) {
                    if (JSON.stringify(list.model.data(list.model.index(r, 0), list.keyRoles[0])) === clickedKey)
                        row = r;
                }
                list.positionViewAtIndex(row, ListView.Contain);
                tryVerify(function () { return rowsLaidOut(list); }, serviceWait, "the rows laid out again");
                var again = Helpers.findByName(list.itemAtIndex(row), name);
                var now = state();
                clickOn(again);
                tryVerify(function () { return state() !== now && again.enabled; }, serviceWait, "clicked back");
            }
        }
        goBack(["MainWindow"]);
    }
}
