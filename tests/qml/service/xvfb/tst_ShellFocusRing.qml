// scenario: ok
// window manager: openbox
import QtQuick 2.8
import QtTest 1.2
import "../../TestHelpers.js" as Helpers

// The focus frame on a real desktop (openbox), clicks and keys through the X server: the frame
// shows where the keyboard gave the focus (Tab, Shift+Tab), never after a click, as desktop
// toolkits do, and a click hides it. The focus that leaves with the window's activation comes
// back as it was.
KeyboardCase {
    name: "ShellFocusRing"

    function test_clickShowsNoRing_data() {
        return [
            { tag: "storage, total number of objects", page: "storage", control: "selectAll" },
            { tag: "storage, a row", page: "storage", control: "rowCheckBox" },
            { tag: "settings, network mode", page: "settings", control: "qrbBasicRadioButton" },
            { tag: "reports, period", page: "reports, events", control: "periodCombo" },
            { tag: "reports, search", page: "reports, events", control: "searchField" },
            { tag: "reports, event field", page: "reports, events", control: "fieldValue" },
            { tag: "support tracing, level", page: "support tracing", control: "levelBox" },
            { tag: "support tracing, folder", page: "support tracing", control: "folderValue" },
        ];
    }
    // A click gives each kind of control the focus without the frame, which only the keyboard
    // brings; Tab then shows it on the next control, and a click again hides it. Before, a click
    // left the frame on every kind. (The component switch: test_settings.)
    function test_clickShowsNoRing(data) {
        shellOnMainPage();
        if (data.page === "settings")
            standin.ctl(["use-qrb", "No"]);
        var page = openPage(data.page);
        var control = null;
        tryVerify(function () {
            control = Helpers.findAll(page, function (o) {
                return o.objectName === data.control && o.visible && o.enabled && o.width > 0;
            })[0];
            return control !== undefined;
        }, serviceWait, data.control + " shown");
        // A drop-down list opens on the click; a second click closes it, the focus staying (a
        // key would show the frame).
        var clickAndClose = function () {
            clickOn(control);
            tryCompare(control, "activeFocus", true, serviceWait);
            if (control.popup !== undefined) {
                tryCompare(control.popup, "opened", true, serviceWait);
                clickOn(control);
                tryCompare(control.popup, "visible", false, serviceWait);
            }
        };
        clickAndClose();
        checkNoRing(control, data.tag + ", clicked");
        var next = tab();
        checkFocusShows(next, data.tag + ", Tab after the click");
        clickAndClose();
        checkNoRing(control, data.tag + ", clicked after Tab");
        verify(!ringOf(next).shown, data.tag + ": the frame left the control Tab came to");
        while (stack.currentItemName.length > 1)
            goBack(stack.currentItemName.slice(0, -1));
    }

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
