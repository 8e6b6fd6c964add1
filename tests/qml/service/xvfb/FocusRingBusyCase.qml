import QtQuick 2.8
import QtTest 1.2
import "../../TestHelpers.js" as Helpers

// A click on a control that its own request disables until the service answers, on a real
// desktop (openbox), keys and clicks through the X server: the click hides the frame, as on every
// other control, also where the keyboard gave the control its focus and where the service is slow.
// Before, once two clicks had moved a component's switch, the frame Shift+Tab and Tab brought stayed
// through every later click: the list the switch lies in kept the release of the click that
// disabled it from the frame's watch of presses, which then saw no press again.
FocusRingCase {
    // The controls the file tries: the tags of test_clickOnBusyControl_data's controls.
    property var controls: []

    function test_clickOnBusyControl_data() {
        var rows = [];
        [
            { control: "component switch", page: "settings", name: "itemSwitch",
              slots: [["IQelTaskManager", "14"], ["IQelTaskManager", "15"]] },
            { control: "tracing switch", page: "support tracing", name: "tracingSwitch",
              slots: [["IAppSettingsHandler", "4"]] },
        ].filter(function (row) { return controls.indexOf(row.control) >= 0; }).forEach(function (row) {
            rows.push({ tag: row.control, page: row.page, name: row.name, slots: row.slots, slow: false });
            // The request held at the service until the test lets it go.
            rows.push({ tag: row.control + ", slow service", page: row.page, name: row.name, slots: row.slots,
                        slow: true });
        });
        return rows;
    }
    function test_clickOnBusyControl(data) {
        shellOnMainPage();
        var page = openPage(data.page);
        var control = null;
        tryVerify(function () {
            control = Helpers.findAll(page, function (o) {
                return o.objectName === data.name && o.visible && o.enabled && o.width > 0
                        && (data.name !== "itemSwitch" || o.checked);
            })[0];
            return control !== undefined;
        }, serviceWait, data.name + " shown");
        var task = settingOf(control);
        // What the service holds for the control.
        var state = function () {
            return task >= 0 ? taskState(task) : serviceState().product.appSettings.TraceLevel;
        };
        var slowDown = function (ms) {
            data.slots.forEach(function (slot) { standin.ctl(["latency", slot[0], slot[1], String(ms)]); });
        };
        // A click that moves the control: the service acts, the control is enabled again with the
        // focus and no frame.
        var clickAndSettle = function (where) {
            var before = state();
            if (data.slow)
                slowDown(600000);
            clickOn(control);
            if (data.slow) {
                tryVerify(function () { return Number(standin.ctl(["held"])) > 0; }, serviceWait,
                          where + ": the request held");
                verify(!control.enabled, where + ": the control disabled while its request runs");
                verify(!ringOf(control).shown, where + ": no frame while the request runs");
                slowDown(0);
                standin.ctl(["release"]);
            }
            tryVerify(function () { return state() !== before; }, serviceWait, where + ": the service acted (" + before + " before)");
            tryCompare(control, "enabled", true, serviceWait);
            tryCompare(control, "activeFocus", true, serviceWait);
            checkNoRing(control, data.tag + ", " + where);
        };
        clickAndSettle("clicked");
        clickAndSettle("clicked back");
        // The keyboard away and back brings the frame; a click then hides it, the next one too.
        var away = tab(true);
        verify(away !== control, "Shift+Tab leaves " + data.name);
        compare(tab(), control, "Tab back to " + data.name);
        checkRingShown(control, data.tag + ", Shift+Tab and Tab");
        clickAndSettle("clicked after the keyboard");
        clickAndSettle("clicked back after the keyboard");
        while (stack.currentItemName.length > 1)
            goBack(stack.currentItemName.slice(0, -1));
    }
}
