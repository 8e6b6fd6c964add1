// scenario: empty
import QtQuick 2.8
import QtQuick.Controls 2.1
import QtTest 1.2
import "qrc:/"
import "../TestHelpers.js" as Helpers

// The storage page with many stored objects, and many more arriving while it is open. Opening
// it with 20,000 objects froze the program for minutes (the confirmation window made a row for
// each object), and 2,000 new objects took minutes to appear (one row inserted at a time).
Item {
    id: root
    width: 900
    height: 600

    QtObject { id: stack; function pop() {} }

    Component { id: pageComponent; Storage { anchors.fill: parent } }
    Component { id: spyComponent; SignalSpy {} }

    TestCase {
        name: "StorageMany"
        when: windowShown

        function named(item, name) {
            var found = Helpers.findByName(item, name);
            verify(found, name);
            return found;
        }
        function dialogOf(page) {
            for (var i = 0; i < page.contentData.length; ++i)
                if (page.contentData[i].objectName === "confirmationDialog")
                    return page.contentData[i];
            return null;
        }
        function rowsIn(list) {
            return Helpers.findAll(list.contentItem, function (o) { return o.selectable !== undefined; });
        }
        // As many rows as the list can show and keep ready beyond its edges, at least.
        function showable(list) {
            var rows = rowsIn(list);
            verify(rows.length > 0, "no row shown");
            return Math.ceil((list.height + 2 * list.cacheBuffer) / rows[0].height) + 2;
        }

        function test_manyObjects() {
            tryCompare(serviceConnection, "isConnectedToProduct", true, 10000);
            standin.ctl(["backup-add", "1000"]);
            var page = createTemporaryObject(pageComponent, root);
            var pageList = named(page, "backupList");
            var model = pageList.model;
            tryCompare(model, "backupSize", 1000, 60000);
            var dialog = dialogOf(page);
            var list = named(dialog.contentItem, "list");
            waitForRendering(pageList);
            // Nothing selected: the window has no rows to make.
            compare(rowsIn(list).length, 0);
            verify(rowsIn(pageList).length <= showable(pageList), rowsIn(pageList).length + " rows on the page");

            // Objects saved while the page is open arrive in a block per pass (the worker asks for
            // each one's details first): the model announces its selection count once per pass
            // that had work.
            var inserted = createTemporaryObject(spyComponent, root, { target: model, signalName: "rowsInserted" });
            var passes = createTemporaryObject(spyComponent, root, { target: model, signalName: "selectCntChanged" });
            standin.ctl(["backup-add", "200"]);
            tryCompare(model, "backupSize", 1200, 120000);
            compare(pageList.count, 1200);
            verify(inserted.count <= passes.count, inserted.count + " insertions in " + passes.count + " passes");

            model.selectAll(true);
            mouseClick(named(page, "removeButton"));
            tryVerify(function () { return dialog.visible; });
            tryCompare(list, "count", 1200);
            waitForRendering(list);
            verify(rowsIn(list).length <= showable(list), rowsIn(list).length + " rows in the window");
            mouseClick(named(dialog.footer, "no"));
            tryVerify(function () { return !dialog.visible; });
        }
    }
}
