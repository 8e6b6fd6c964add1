// scenario: ok
// window manager: openbox
import QtQuick 2.8
import QtTest 1.2
import QtQml.Models 2.2
import "../../TestHelpers.js" as Helpers

// The keyboard on a real desktop (openbox), keys sent through the X server. Each control that
// takes the focus from Tab shows it: its picture with the focus differs from its picture
// without, at the control. Space acts on the focused control (one a click focused too, which
// shows its frame once the key reaches it), and Escape closes each confirmation window as
// Cancel, nothing confirmed.
// Before, six Tabs on Settings changed no pixel and Space then stopped a protection component;
// confirmation windows ignored Escape. The frame and Escape are deviations: the controls drew no
// focus, and a confirmation closed only by its buttons and its title bar.
KeyboardCase {
    name: "ShellKeyboardFocus"

    function test_settings() {
        shellOnMainPage();
        var page = openFromMain("settingsButton", "Settings");
        var list = find(page, "settingsList");
        tryVerify(function () {
            return Helpers.findAll(list.contentItem, function (o) {
                return o.objectName === "itemSwitch" && o.enabled && o.checked;
            }).length === 2;
        }, serviceWait, "the two components on, their switches enabled");
        var before = componentStates(list);
        var mode = serviceState().product.appSettings.UseQRB;

        // Space with the focus on the list, where nothing shows it, acts on nothing: read once
        // the later Space has acted.
        key("space");
        // Tab to the first component's switch, which shows the focus; Space stops it, then starts it.
        var control = null;
        while ((control = tab()).objectName !== "itemSwitch") {}
        checkFocusShows(control, "Settings, before Space");
        var task = settingOf(control);
        compare(before[task], 1);
        key("space");
        tryVerify(function () { return componentStates(list)[task] === 6; }, serviceWait, "Space stops the focused component");
        var after = componentStates(list);
        for (var id in before)
            compare(after[id], id === String(task) ? 6 : before[id], "component " + id);
        compare(serviceState().product.appSettings.UseQRB, mode);
        // Disabled while the service works, it has the focus again once enabled, and shows it.
        tryCompare(control, "enabled", true, serviceWait);
        tryCompare(control, "activeFocus", true, serviceWait);
        checkFocusShows(control, "Settings, enabled again");
        key("space");
        tryVerify(function () { return componentStates(list)[task] === 1; }, serviceWait, "Space starts it again");
        tryCompare(control, "enabled", true, serviceWait);

        // The mouse on the same switch: the frame goes, and the switch, disabled while the
        // service works, has the focus again without it.
        for (var state = 6; state > 0; state -= 5) {
            clickOn(control);
            tryVerify(function () { return componentStates(list)[task] === state; }, serviceWait,
                      "the click moves the component to " + state);
            tryCompare(control, "enabled", true, serviceWait);
            tryCompare(control, "activeFocus", true, serviceWait);
            checkNoRing(control, "Settings, clicked to " + state);
        }
        goBack(["MainWindow"]);
    }

    function test_storage() {
        shellOnMainPage();
        var page = openFromMain("storageButton", "Storage");
        var list = find(page, "backupList");
        var model = list.model;
        tryCompare(model, "backupSize", 5, serviceWait);
        tryVerify(function () {
            return Helpers.findAll(list.contentItem, function (o) { return o.objectName === "rowCheckBox"; }).length === 5;
        }, serviceWait, "five rows");

        // Space ticks the row whose box shows the focus.
        var box = null;
        while ((box = tab()).objectName !== "rowCheckBox") {}
        checkFocusShows(box, "Storage, before Space");
        key("space");
        tryCompare(model, "selectCnt", 1, serviceWait);
        verify(box.checked, "the focused row ticked");

        // A click gives its box the focus, without the frame: Space then clears that box.
        var other = Helpers.findAll(list.contentItem, function (o) { return o.objectName === "rowCheckBox" && o !== box; })[1];
        clickOn(other);
        tryCompare(model, "selectCnt", 2, serviceWait);
        tryCompare(other, "activeFocus", true);
        checkNoRing(other, "Storage, clicked");
        key("space");
        tryCompare(model, "selectCnt", 1, serviceWait);
        verify(!other.checked && box.checked, "the clicked row cleared, the other kept");
        // Tab from it shows the frame on the next box; a click on a box then shows none.
        checkFocusShows(tab(), "Storage, Tab after a click");
        clickOn(box);
        tryCompare(model, "selectCnt", 0, serviceWait);
        tryCompare(box, "activeFocus", true);
        checkNoRing(box, "Storage, clicked after Tab");
        goBack(["MainWindow"]);
    }
    function test_escapeCancels_data() {
        return [
            { tag: "storage remove" },
            { tag: "storage restore" },
            { tag: "network off" },
            { tag: "statement" },
            { tag: "statement declined" },
        ];
    }
    // Return, Tab and Space change nothing in a confirmation window (its buttons take no focus);
    // Escape then closes the window on top as its Cancel, the one below staying open, and the
    // service's state is as before.
    function test_escapeCancels(data) {
        shellOnMainPage();
        var dialogs = openConfirmations(data.tag);
        var before = serviceState();
        var pages = stack.currentItemName.slice();
        var selected = dialogs[0].model ? dialogs[0].model.selectCnt : 0;
        for (var d = dialogs.length - 1; d >= 0; --d) {
            tryVerify(function () { return activeWindow() === desktop.windowId(dialogs[d]); }, serviceWait,
                      "the window on top active");
            desktop.xdotool(["key", "Return", "Tab", "space", "Return", "Escape"]);
            tryCompare(dialogs[d], "visible", false, serviceWait);
            for (var below = 0; below < d; ++below)
                verify(dialogs[below].visible, "the window below stays open");
        }
        var after = serviceState();
        compare(after.product.appSettings.UseQRB, before.product.appSettings.UseQRB);
        compare(after.product.backup.items.length, before.product.backup.items.length);
        compare(JSON.stringify(stack.currentItemName), JSON.stringify(pages));
        if (dialogs[0].model) {
            compare(dialogs[0].model.selectCnt, selected, "the selection kept");
            dialogs[0].model.selectAll(false);
        }
        goBack(["MainWindow"]);
    }
}
