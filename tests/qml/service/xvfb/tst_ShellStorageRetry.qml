// scenario: ok
import QtQuick 2.8
import QtTest 1.2
import "../../TestHelpers.js" as Helpers

// The storage page's confirmation window in a real window, asked again after a failed restore,
// as a user retries: every row of the new question drawn whole, from the window's first frame.
// The window is made once per page and hidden between questions. Once a restore had failed
// there, the failed row took its error line while the window was hidden, its height without
// that line until the window drew again, and the next row's title was drawn over its last
// detail line ("File size: 68 B"). The window also opened on the last question's rows, fading
// out, with the rows left sliding up over the new ones. The page's own rows met the same when
// the failure came while the main window was hidden, or while the restored rows' neighbours
// slid up.
StorageCase {
    name: "ShellStorageRetry"

    readonly property string unknownErrorId: "storage-Cannot restore. Unknown error."

    function cleanup() {
        closeShell();
        localSettings.scale = 1;
        testTexts.set(unknownErrorId, "");
    }

    function rowOf(pageList, name) {
        for (var i = 0; i < pageList.count; ++i)
            if (pageList.model.data(pageList.model.index(i, 0), detectNameRole) === name)
                return i;
        return -1;
    }
    // A click on the box of the page's row of name, scrolled into sight.
    function tick(pageList, name) {
        var row = rowOf(pageList, name);
        verify(row >= 0, name + " listed");
        pageList.positionViewAtIndex(row, ListView.Contain);
        var box = null;
        tryVerify(function () {
            var boxes = boxesInSight(pageList, function (o) { return o.text === name; });
            box = boxes.length === 1 ? boxes[0] : null;
            return box !== null;
        }, serviceWait, name + "'s box in sight");
        verify(!box.checked, name + " not ticked yet");
        click(box);
        tryCompare(box, "checked", true);
    }
    // The names the window's list holds, in its order.
    function listedNames(list) {
        var names = [];
        for (var i = 0; i < list.count; ++i)
            names.push(list.model.data(list.model.index(i, 0), detectNameRole));
        return names;
    }
    // A row the list draws now that the question is not about, "" when none.
    function strayRow(list, names) {
        var rows = Helpers.findAll(list.contentItem, function (o) {
            return o.parent === list.contentItem && o.visible && o.opacity > 0
                   && Helpers.findByName(o, "rowTitle") !== null;
        });
        for (var i = 0; i < rows.length; ++i) {
            var title = Helpers.findByName(rows[i], "rowTitle").textValue;
            if (names.indexOf(title) < 0)
                return "a row of " + title + " at y " + rows[i].y + ", opacity " + rows[i].opacity;
        }
        return "";
    }

    // Each case stores five objects and goes through rounds: its rows ticked on the page, the
    // window opened for the action and checked; a confirmed restore fails for the rows named,
    // the others leave, and the failed ones stay ticked with their error for the next round.
    function test_askedAgain_data() {
        var failThird = { tick: [0, 1, 2], failing: [2], action: "restore", confirm: true };
        return [
            { tag: "remove after the third of five failed", rounds: [failThird, { tick: [3, 4], action: "remove" }] },
            { tag: "restore after the third of five failed", rounds: [failThird, { tick: [3, 4], action: "restore" }] },
            { tag: "the failed row last", rounds: [{ tick: [2, 3, 4], failing: [4], action: "restore", confirm: true },
                                                   { tick: [0, 1], action: "remove" }] },
            { tag: "several failed rows", rounds: [{ tick: [0, 1, 2, 3], failing: [1, 3], action: "restore", confirm: true },
                                                   { tick: [4], action: "restore" }] },
            // No English error text is this long; a translation's may be.
            { tag: "an error text that wraps", longError: true,
              rounds: [failThird, { tick: [3, 4], action: "remove" }] },
            { tag: "the window opened a third time",
              rounds: [failThird, { tick: [3], failing: [3], action: "restore", confirm: true },
                       { tick: [4], action: "remove" }] },
            { tag: "at scale 1.5", scale: 1.5, rounds: [failThird, { tick: [3, 4], action: "remove" }] },
            // The page's own rows take the failure while the main window is hidden.
            { tag: "the main window closed to the tray during the restore", closeMain: true,
              rounds: [failThird, { tick: [3, 4], action: "remove" }] }
        ];
    }
    function test_askedAgain(data) {
        if (data.scale)
            localSettings.scale = data.scale;
        if (data.longError)
            testTexts.set(unknownErrorId, new Array(11).join("Cannot restore the object. The reason is not known. "));
        loadShell();
        var page = openFromMain("storageButton", "Storage");
        var pageList = find(page, "backupList");
        var model = pageList.model;
        var dialog = dialogOf(page);
        verify(dialog, "confirmationDialog");
        // What the cases before left, removed, so the page shows this case's objects alone.
        tryCompare(model, "backupSize", storedCount(), serviceWait);
        if (model.backupSize > 0) {
            click(find(page, "selectAll"));
            tryCompare(model, "selectCnt", model.backupSize);
            click(find(page, "removeButton"));
            tryCompare(dialog, "visible", true, serviceWait);
            click(find(dialog.footer, "yes"));
            tryCompare(model, "backupSize", 0, serviceWait);
            tryCompare(page, "enabled", true, serviceWait);
        }
        var names = ["A", "B", "C", "D", "E"].map(function (letter) { return data.tag.replace(/ /g, "-") + "-" + letter; });
        for (var n = 0; n < names.length; ++n)
            standin.ctl(["backup-save", "/home/user/Downloads/" + names[n] + ".bin", names[n], "4", "68"]);
        tryCompare(model, "backupSize", names.length, serviceWait);
        waitForRendering(pageList);

        var ticked = [];   // indexes into names, as the page's boxes show them
        var failing = [];  // those whose restore the service fails, from their round on
        var stored = model.backupSize;
        for (var r = 0; r < data.rounds.length; ++r) {
            var round = data.rounds[r];
            var where = "round " + (r + 1) + " (" + round.action + ")";
            for (var t = 0; t < round.tick.length; ++t) {
                tick(pageList, names[round.tick[t]]);
                ticked.push(round.tick[t]);
            }
            ticked.sort(function (a, b) { return a - b; });
            var asked = ticked.map(function (i) { return names[i]; });
            tryCompare(model, "selectCnt", asked.length);
            (round.failing || []).forEach(function (i) {
                standin.ctl(["backup-fail-restore", String(objectId(names[i])), "0x80000040"]);
                failing.push(i);
            });

            click(find(page, round.action === "remove" ? "removeButton" : "restoreButton"));
            tryCompare(dialog, "visible", true, serviceWait);
            var list = find(dialog.contentItem, "list");
            waitForRendering(list);
            var stray = strayRow(list, asked);
            compare(listedNames(list), asked, where + ": the rows asked about");
            checkRows(list, where);
            compare(stray, "", where + ": the window's first frame draws only the rows asked about");
            if (data.longError && r > 0) {
                var wrapped = Helpers.findAll(list.contentItem, function (o) {
                    return o.objectName === "errorLine" && o.visible && o.lineCount > 1;
                });
                verify(wrapped.length > 0, where + ": the error text wraps");
            }

            if (!round.confirm) {
                click(find(dialog.footer, "no"));
                tryCompare(dialog, "visible", false, serviceWait);
                continue;
            }
            click(find(dialog.footer, "yes"));
            tryCompare(dialog, "visible", false, serviceWait);
            if (data.closeMain) {
                window.close();
                tryCompare(window, "visible", false);
            }
            var failed = ticked.filter(function (i) { return failing.indexOf(i) >= 0; });
            stored -= ticked.length - failed.length;
            tryCompare(model, "backupSize", stored, serviceWait);
            tryCompare(page, "enabled", true, serviceWait);
            tryVerify(function () {
                return failed.every(function (i) {
                    var row = rowOf(pageList, names[i]);
                    var index = model.index(row, 0);
                    return row >= 0 && model.data(index, errorInfoRole) !== "" && model.data(index, selectedRole);
                });
            }, serviceWait, where + ": the failed rows ticked, with their error");
            ticked = failed;
            if (data.closeMain) {
                window.openWindowForUser();
                tryCompare(window, "visible", true);
            }
            waitForRendering(pageList);
            checkRows(pageList, where + ", the page after it");
        }
    }
}
