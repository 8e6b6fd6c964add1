// scenario: ok
// window manager: openbox
import QtQuick 2.8
import QtTest 1.2
import "../../TestHelpers.js" as Helpers

// The focus frame on a real desktop (openbox), clicks and keys through the X server: the frame
// shows where the keyboard gave the focus (Tab, Shift+Tab), never after a click, as desktop
// toolkits do, and a click hides it. The focus that leaves with the window's activation comes
// back as it was.
FocusRingClicksCase {
    name: "ShellFocusRing"
    clickTags: ["storage, total number of objects", "storage, a row", "settings, network mode"]

    // The period box, clicked, a period chosen and another source: no frame all along. Before,
    // its frame stayed through the choice of a source.
    function test_periodChosenByMouse() {
        shellOnMainPage();
        var page = openPage("reports, events");
        var box = find(page, "periodCombo");
        clickOn(box);
        tryCompare(box.popup, "opened", true, serviceWait);
        var entries = find(box.popup.contentItem, "entries");
        tryVerify(function () { return entries.itemAtIndex(1) !== null; }, serviceWait, "the periods listed");
        clickOn(entries.itemAtIndex(1));
        tryCompare(box, "currentIndex", 1, serviceWait);
        tryCompare(box.popup, "visible", false, serviceWait);
        checkNoRing(box, "period chosen");
        var source = find(page, "component12");
        clickOn(source);
        tryCompare(find(page, "reportsListOfComponents"), "currentActive", 12, serviceWait);
        checkNoRing(box, "another source chosen");
        goBack(["MainWindow"]);
    }

    // The focus that the window's activation takes and gives back comes back as it was: with
    // its frame where the keyboard gave it, without where a click did. The program giving the
    // focus shows no frame.
    function test_focusComesBack() {
        shellOnMainPage();
        var page = openFromMain("storageButton", "Storage");
        var list = find(page, "backupList");
        tryVerify(function () {
            return Helpers.findAll(list.contentItem, function (o) { return o.objectName === "rowCheckBox"; }).length === 5;
        }, serviceWait, "five rows");
        var box = null;
        while ((box = tab()).objectName !== "rowCheckBox") {}
        awayAndBack();
        tryCompare(box, "activeFocus", true, serviceWait);
        checkFocusShows(box, "keyboard, away and back");

        var boxes = Helpers.findAll(list.contentItem, function (o) { return o.objectName === "rowCheckBox"; });
        var other = boxes[boxes.indexOf(box) === 1 ? 2 : 1];
        clickOn(other);
        tryCompare(list.model, "selectCnt", 1, serviceWait);
        tryCompare(other, "activeFocus", true, serviceWait);
        awayAndBack();
        tryCompare(other, "activeFocus", true, serviceWait);
        checkNoRing(other, "mouse, away and back");
        clickOn(other);
        tryCompare(list.model, "selectCnt", 0, serviceWait);

        checkFocusShows(tab(), "Tab after the program's focus");
        box.forceActiveFocus();
        checkNoRing(box, "the program's focus");
        goBack(["MainWindow"]);
    }
}
