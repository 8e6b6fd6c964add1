import QtQuick 2.8
import QtQuick.Controls 2.1
import QtTest 1.1
import "qrc:/"
import "TestHelpers.js" as Helpers

// The storage page over a fake model: the select-all box follows the selection, the
// confirmation window asks in its remove or restore form and lists only the selected rows,
// nothing can be selected by an exact Auditor, and the page is disabled while busy.
Item {
    id: root
    width: 900
    height: 600

    QtObject { id: stack; function pop() {} }

    Component { id: pageComponent; Storage { anchors.fill: parent } }

    TestCase {
        name: "Storage"
        when: windowShown

        function cleanup() {
            serviceConnection.currentUserRole = 1;
        }

        function openPage(rows) {
            var page = createTemporaryObject(pageComponent, root);
            verify(page);
            var model = Helpers.findByName(page, "backupList").model;
            for (var i = 0; i < rows; ++i)
                model.append(row("Threat " + i, "", ["storage-Path:/home/user/file" + i]));
            // The list makes its rows at its next layout.
            tryVerify(function () { return rowBoxes(page).length === rows; });
            return { page: page, model: model };
        }
        // A fake row; its detail lines are a nested list whose one role is `modelData`, as
        // the real model's string list shows to the row's repeater.
        function row(name, error, lines) {
            return { detectName: name, selected: false, errorInfo: error,
                     additionalInfo: lines.map(function (line) { return { modelData: line }; }) };
        }
        function named(item, name) {
            var found = Helpers.findByName(item, name);
            verify(found, name);
            return found;
        }
        function rowBoxes(page) {
            var boxes = Helpers.findAll(named(page, "backupList"), function (o) {
                return o.objectName === "rowCheckBox" && o.visible;
            });
            boxes.sort(function (a, b) { return a.text < b.text ? -1 : 1; });
            return boxes;
        }
        // A window is no child item of the page: it is among the page's content data.
        function dialogOf(page) {
            for (var i = 0; i < page.contentData.length; ++i)
                if (page.contentData[i].objectName === "confirmationDialog")
                    return page.contentData[i];
            return null;
        }

        function test_emptyStorage_data() {
            return [
                { tag: "empty", loadFailed: false, text: "storage-No objects in Storage" },
                { tag: "cannot be read", loadFailed: true, text: "storage-Cannot read objects from the product" },
            ];
        }
        // Only the header and the empty text are shown for an empty storage. A storage that
        // cannot be read says so: it showed as empty while 30 objects were stored.
        // deviation: the failure text is this program's own; the page had none.
        function test_emptyStorage(data) {
            var opened = openPage(0);
            opened.model.loadFailed = data.loadFailed;
            verify(named(opened.page, "emptyText").visible);
            compare(named(opened.page, "emptyText").textValue, qsTrId(data.text));
            verify(!named(opened.page, "backupList").visible);
        }

        // One of three selected: the box turns partial and the buttons come on; all three:
        // checked. A click on the partial box selects every row.
        function test_selectAllFollowsRows() {
            var opened = openPage(3);
            var selectAll = named(opened.page, "selectAll");
            var boxes = rowBoxes(opened.page);
            compare(boxes.length, 3);
            verify(!named(opened.page, "removeButton").enabled);
            mouseClick(boxes[0]);
            compare(opened.model.selectCnt, 1);
            compare(selectAll.checkState, Qt.PartiallyChecked);
            verify(named(opened.page, "removeButton").enabled);
            verify(named(opened.page, "restoreButton").enabled);
            mouseClick(boxes[1]);
            mouseClick(boxes[2]);
            compare(selectAll.checkState, Qt.Checked);
            mouseClick(boxes[2]);
            compare(selectAll.checkState, Qt.PartiallyChecked);
            mouseClick(selectAll);
            compare(opened.model.selectCnt, 3);
            compare(selectAll.checkState, Qt.Checked);
            mouseClick(selectAll);
            compare(opened.model.selectCnt, 0);
            compare(selectAll.checkState, Qt.Unchecked);
            verify(!named(opened.page, "restoreButton").enabled);
        }

        function test_confirmation_data() {
            return [
                { tag: "remove", button: "removeButton", question: "storage-confirm remove question n",
                  answer: "yes", requests: ["remove"] },
                { tag: "restore", button: "restoreButton", question: "storage-confirm restore question n",
                  answer: "yes", requests: ["restore"] },
                { tag: "remove cancelled", button: "removeButton", question: "storage-confirm remove question n",
                  answer: "no", requests: [] },
            ];
        }
        // The window asks its question, lists the selected rows only (without check boxes),
        // and only "Yes" makes a request.
        function test_confirmation(data) {
            var opened = openPage(3);
            var boxes = rowBoxes(opened.page);
            mouseClick(boxes[0]);
            mouseClick(boxes[2]);
            mouseClick(named(opened.page, data.button));
            var dialog = dialogOf(opened.page);
            verify(dialog);
            tryVerify(function () { return dialog.visible; });
            compare(named(dialog.header, "question").textValue, qsTrId(data.question, 2));
            var list = named(dialog.contentItem, "list");
            // An item's `visible` is false under a hidden row, so this lists the rows shown.
            function shownTitles() {
                return Helpers.findAll(list, function (o) { return o.objectName === "rowTitle" && o.visible; })
                    .map(function (o) { return o.textValue; }).sort();
            }
            tryVerify(function () { return shownTitles().length > 0; });
            compare(shownTitles(), ["Threat 0", "Threat 2"]);
            compare(Helpers.findAll(list, function (o) { return o.objectName === "rowCheckBox" && o.visible; }).length,
                    0);
            mouseClick(named(dialog.footer, data.answer));
            tryVerify(function () { return !dialog.visible; });
            compare(opened.model.requests, data.requests);
        }

        // Rows made by a list (the page's or the window's), whatever their height.
        function delegatesIn(list) {
            return Helpers.findAll(list.contentItem, function (o) { return o.selectable !== undefined; }).length;
        }
        // As many rows as the list can show and keep ready beyond its edges, at least.
        function showable(list, rowHeight) {
            return Math.ceil((list.height + 2 * list.cacheBuffer) / rowHeight) + 2;
        }

        function test_windowMakesShownRowsOnly_data() {
            return [
                { tag: "three of 400 selected", select: [5, 200, 399] },
                { tag: "all 400 selected", select: "all" },
            ];
        }
        // The window listed every row, the unselected ones at height 0, so its list made a row
        // for each of them looking for rows to fill itself: minutes for 20,000 objects. It now
        // makes rows only for selected ones it shows; so does the page.
        // deviation: the window lists the selected rows alone instead of every row with the
        // unselected ones drawn at height 0.
        function test_windowMakesShownRowsOnly(data) {
            var page = createTemporaryObject(pageComponent, root);
            var pageList = named(page, "backupList");
            var model = pageList.model;
            for (var i = 0; i < 400; ++i)
                model.append(row("Threat " + i, "", ["storage-Path:/home/user/file" + i, "storage-File size: 68 B"]));
            tryCompare(pageList, "count", 400);
            if (data.select === "all") {
                model.selectAll(true);
            } else {
                for (var s = 0; s < data.select.length; ++s)
                    model.select(data.select[s], true);
            }
            var selected = data.select === "all" ? 400 : data.select.length;
            mouseClick(named(page, "removeButton"));
            var dialog = dialogOf(page);
            tryVerify(function () { return dialog.visible; });
            var list = named(dialog.contentItem, "list");
            tryCompare(list, "count", selected);
            waitForRendering(list);
            var shownRow = Helpers.findAll(list.contentItem, function (o) { return o.selectable !== undefined; })[0];
            verify(shownRow && shownRow.height > 0);
            verify(delegatesIn(list) <= Math.min(selected, showable(list, shownRow.height)),
                   delegatesIn(list) + " rows made for " + selected + " selected");
            verify(delegatesIn(pageList) <= showable(pageList, shownRow.height), delegatesIn(pageList) + " rows on the page");
            mouseClick(named(dialog.footer, "no"));
            tryVerify(function () { return !dialog.visible; });
        }

        // While busy the whole page is off and the ring turns; both come back at the end.
        function test_busyDisablesPage() {
            var opened = openPage(2);
            var indicator = named(opened.page, "busyIndicator");
            verify(!indicator.visible);
            opened.model.storageIsBusy = true;
            verify(!opened.page.enabled);
            verify(!named(opened.page, "selectAll").enabled);
            verify(!rowBoxes(opened.page)[0].enabled);
            verify(indicator.visible && indicator.running);
            mouseClick(rowBoxes(opened.page)[0]);
            compare(opened.model.selectCnt, 0);
            opened.model.storageIsBusy = false;
            verify(opened.page.enabled);
            verify(!indicator.visible);
        }

        function test_roles_data() {
            return [
                { tag: "administrator", role: 1, enabled: true },
                { tag: "exact auditor", role: 4, enabled: false },
                { tag: "auditor and administrator", role: 5, enabled: true },
                { tag: "user", role: 2, enabled: true },
            ];
        }
        // Only the exact Auditor role is kept from selecting.
        function test_roles(data) {
            serviceConnection.currentUserRole = data.role;
            var opened = openPage(2);
            compare(named(opened.page, "selectAll").enabled, data.enabled);
            compare(rowBoxes(opened.page)[0].enabled, data.enabled);
            mouseClick(rowBoxes(opened.page)[0]);
            compare(opened.model.selectCnt, data.enabled ? 1 : 0);
            verify(named(opened.page, "removeButton").enabled === data.enabled);
        }

        function test_rowChangesWhileRowsSlide_data() {
            return [
                { tag: "the first row below the removed one gains an error", row: 0, error: "storage-Cannot restore." },
                { tag: "a middle row gains an error", row: 1, error: "storage-Cannot restore." },
                { tag: "the last row gains an error", row: 2, error: "storage-Cannot restore." },
                { tag: "an error that wraps", row: 0, error: "storage-Cannot restore. " + new Array(60).join("Unknown error. ") },
                { tag: "an error cleared", row: 0, error: "", before: "storage-Cannot restore." },
            ];
        }
        // The rows below a removed one slide up; a row whose error text came or went during the
        // slide was left with the rows below it where they were, drawn over its last lines or
        // apart from it, until the list was laid out again for another reason.
        function test_rowChangesWhileRowsSlide(data) {
            var opened = openPage(0);
            var list = named(opened.page, "backupList");
            for (var i = 0; i < 4; ++i)
                opened.model.append(row("Threat " + i, i === data.row + 1 ? (data.before || "") : "",
                                        ["storage-Path:/home/user/file" + i, "storage-File size: 68 B"]));
            tryVerify(function () { return rowBoxes(opened.page).length === 4; });
            waitForRendering(list);
            var slide = list.removeDisplaced;
            var changed = false;
            // The change comes while the rows slide, however slowly the test runs.
            function change() {
                if (!slide.running || changed)
                    return;
                changed = true;
                opened.model.setProperty(data.row, "errorInfo", data.error);
            }
            slide.runningChanged.connect(change);
            opened.model.remove(0);
            tryVerify(function () { return changed; }, 5000, "the rows slid");
            slide.runningChanged.disconnect(change);
            var fault = "";
            tryVerify(function () {
                var now = Helpers.storageRowsFault(list, function (i) {
                    var item = opened.model.get(i);
                    return { title: item.detectName, lines: item.additionalInfo.count + (item.errorInfo !== "" ? 1 : 0) };
                });
                if (now !== fault && now !== "")
                    console.warn(now);
                fault = now;
                return fault === "" && !slide.running;
            }, 5000, "every row placed by its whole height once the slide ends (the last fault is logged)");
        }

        // Details wrap within their width: a long path never widens the row.
        function test_longPathWraps() {
            var opened = openPage(0);
            opened.model.append(row("Long", "storage-Cannot restore.", ["storage-Path:/" + new Array(400).join("x")]));
            tryVerify(function () { return rowBoxes(opened.page).length === 1; });
            var errorLine = named(named(opened.page, "backupList"), "errorLine");
            verify(errorLine.visible);
            var line = named(named(opened.page, "backupList"), "detailLine");
            compare(line.width, 669);
            verify(line.lineCount > 1);
        }
    }
}
