import QtQuick 2.8
import QtTest 1.2
import "../../TestHelpers.js" as Helpers

// The focus frame on a real desktop (openbox), clicks and keys through the X server: a click
// gives a control the focus without the frame, which only the keyboard brings. Each file clicks
// the controls of some pages: one file for them all outlasted its 300 s on a loaded machine.
FocusRingCase {
    // The controls this file clicks: the tags of test_clickShowsNoRing_data's rows.
    property var clickTags: []

    function test_clickShowsNoRing_data() {
        return clickRows().filter(function (row) { return clickTags.indexOf(row.tag) >= 0; });
    }
    function clickRows() {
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
}
