// scenario: ok
// window manager: openbox
import QtQuick 2.8
import QtTest 1.2
import "../../TestHelpers.js" as Helpers

// A pop-up notification on a real desktop (openbox, a screen of 1024 x 600), the keyboard and the
// mouse through the X server. The keys stay with the window the user types in when a pop-up comes
// up: Tab and Space act on the main window's controls, a search goes on being typed, Escape
// cancels a confirmation. Before, the pop-up took the keys from the program's other windows
// (though the X focus stayed where it was): Tab ringed its report link and Space opened Reports,
// typing went nowhere, and Escape left the confirmation open. Its buttons answer the mouse as
// before. While a confirmation is open the pop-up waits, its events kept, and comes up once the
// confirmation is answered: it lay over the confirmation's buttons until closed.
PopupCase {
    name: "ShellPopupKeys"

    // The one shell of the file, on its main page, active; the storage holds three objects, the
    // network switch is on and no pop-up is up.
    function shellOnMainPage() {
        if (keptShell === null) {
            for (var n = 0; n < 3; ++n)
                standin.ctl(["backup-save", "/home/user/Downloads/object-" + n + ".bin", "Threat-" + n]);
            loadPopupShell();
        }
        standin.ctl(["use-qrb", "Extended"]);
        closePopup();
        while (stack.currentItemName.length > 1)
            stack.pop();
        waitForPage(["MainWindow"]);
        tryVerify(function () { return activeWindow() === desktop.windowId(window); }, serviceWait, "the window active");
    }

    // Tab from the window's focused control; the control it gave the focus to.
    function tab() {
        var before = window.activeFocusItem;
        key("Tab");
        tryVerify(function () { return window.activeFocusItem !== before; }, serviceWait,
                  "Tab moves the focus in the main window, from " + before);
        return window.activeFocusItem;
    }

    function test_keysStayWithTheWindow_data() {
        return [
            { tag: "settings switch", sequence: "settings", popup: false },
            { tag: "settings switch, pop-up", sequence: "settings", popup: true },
            { tag: "reports search", sequence: "search", popup: false },
            { tag: "reports search, pop-up", sequence: "search", popup: true },
            { tag: "storage confirmation", sequence: "storage", popup: false },
            { tag: "storage confirmation, pop-up", sequence: "storage", popup: true },
        ];
    }
    function test_keysStayWithTheWindow(data) {
        shellOnMainPage();
        var before = serviceState();
        if (data.sequence === "settings") {
            // Tab twice rings the network switch; a pop-up comes up; Tab moves the main window's
            // focus, and Space on the switch, focused again, asks whether to leave the network.
            var page = openFromMain("settingsButton", "Settings");
            var networkSwitch = find(page, "qrbSwitch");
            tryCompare(networkSwitch, "checked", true, serviceWait);
            tab();
            compare(tab(), networkSwitch);
            if (data.popup)
                threat("EICAR-Test");
            verify(tab() !== networkSwitch);
            verify(!popupPart("popupReportLink").activeFocus, "the pop-up's report link has the focus");
            networkSwitch.forceActiveFocus(Qt.TabFocusReason);
            var dialog = contentObject(page, "confirmationDialog");
            key("space");
            dialogShown(dialog);
            key("Escape");
            tryCompare(dialog, "visible", false, serviceWait);
            tryCompare(networkSwitch, "activeFocus", true, serviceWait);
            compare(JSON.stringify(stack.currentItemName), JSON.stringify(["MainWindow", "Settings"]));
        } else if (data.sequence === "search") {
            // "abc", a pop-up, "def": the field holds all six.
            page = openFromMain("reportsButton", "Reports");
            var source = find(page, "component13");
            tryCompare(source, "visible", true, serviceWait);
            click(source);
            var field = find(page, "searchField");
            tryVerify(function () { return field.visible && field.width > 0; }, serviceWait, "the search field");
            mouseAt(field);
            tryCompare(field, "activeFocus", true, serviceWait);
            desktop.xdotool(["type", "abc"]);
            tryCompare(field, "text", "abc", serviceWait);
            if (data.popup)
                threat("EICAR-Test");
            desktop.xdotool(["type", "def"]);
            tryCompare(field, "text", "abcdef", serviceWait);
        } else {
            // A threat while a confirmation is open: Escape cancels it, nothing removed.
            page = openFromMain("storageButton", "Storage");
            var box = null;
            tryVerify(function () {
                box = Helpers.findByName(find(page, "backupList"), "rowCheckBox");
                return box !== null && box.visible;
            }, serviceWait, "a row");
            mouseAt(box);
            tryCompare(box, "checked", true, serviceWait);
            dialog = contentObject(page, "confirmationDialog");
            mouseAt(find(page, "removeButton"));
            dialogShown(dialog);
            if (data.popup)
                threat("EICAR-Test");
            key("Escape");
            tryCompare(dialog, "visible", false, serviceWait);
            compare(serviceState().product.backup.items.length, before.product.backup.items.length);
            dialog.model.selectAll(false);
        }
        compare(serviceState().product.appSettings.UseQRB, before.product.appSettings.UseQRB);
        if (data.popup) {
            // Up all along, or up once the confirmation went, with its one threat.
            popupShown();
            compare(popupPart("popupCounter").textValue, "1/1");
            verify(!popupPart("popupReportLink").activeFocus, "the pop-up's report link has the focus");
            verify(!popup.active, "the pop-up holds the keys");
            compare(activeWindow(), desktop.windowId(window));
        }
        goBack(["MainWindow"]);
    }

    // The pop-up's buttons under the real mouse, with the keys left where they were: the arrows
    // step through the threats, the report link opens Reports on the main window and drops the
    // threat shown, the close button drops the rest. Tab still moves the main window's focus.
    function test_popupMouse() {
        shellOnMainPage();
        var page = openFromMain("settingsButton", "Settings");
        var networkSwitch = find(page, "qrbSwitch");
        tab();
        compare(tab(), networkSwitch);
        threat("first");
        threat("second");
        popupShown();
        compare(popupPart("popupCounter").textValue, "1/2");
        mouseAt(popupPart("popupNext"));
        tryCompare(popupPart("popupCounter"), "textValue", "2/2", serviceWait);
        mouseAt(popupPart("popupPrevious"));
        tryCompare(popupPart("popupCounter"), "textValue", "1/2", serviceWait);
        verify(!popup.active, "the pop-up holds the keys");
        verify(tab() !== networkSwitch);
        verify(!popupPart("popupReportLink").activeFocus, "the pop-up's report link has the focus");

        mouseAt(popupPart("popupReportLink"));
        waitForPage(["MainWindow", "Settings", "Reports"]);
        tryCompare(popupPart("popupCounter"), "textValue", "1/1", serviceWait);
        tryVerify(function () { return activeWindow() === desktop.windowId(window); }, serviceWait, "the window active");
        mouseAt(popupPart("popupClose"));
        tryCompare(popup, "visible", false, serviceWait);
        compare(popupModel.totalNumberOfEvents, 0);
        goBack(["MainWindow", "Settings"]);
        goBack(["MainWindow"]);
    }

    function test_popupOverConfirmation_data() {
        var rows = [];
        ["storage remove", "storage restore", "network off", "statement", "statement declined"].forEach(function (kind) {
            rows.push({ tag: kind + ", pop-up before", kind: kind, before: true });
            rows.push({ tag: kind + ", pop-up while open", kind: kind, before: false });
        });
        return rows;
    }
    // On a small screen the pop-up in its corner lay over a confirmation's buttons until closed.
    // Whether it came up before or while the confirmation is open, the confirmation's buttons
    // take the real mouse; its threat comes up once every confirmation is answered.
    function test_popupOverConfirmation(data) {
        shellOnMainPage();
        if (data.before) {
            threat("EICAR-Test");
            popupShown();
        }
        var dialogs = openConfirmations(data.kind);
        var before = serviceState();
        if (!data.before)
            threat("EICAR-Test");
        for (var d = dialogs.length - 1; d >= 0; --d) {
            dialogShown(dialogs[d]);
            waitForRendering(dialogs[d].contentItem);
            var buttons = Helpers.findAll(dialogs[d].footer || dialogs[d].contentItem, function (o) {
                return ["yes", "no", "okButton"].indexOf(o.objectName) >= 0 && o.visible;
            });
            verify(buttons.length > 0, "the dialog's buttons");
            buttons.forEach(function (button) {
                var at = button.mapToGlobal(0, 0);
                verify(!popup.visible || at.x + button.width <= popup.x || at.x >= popup.x + popup.width
                       || at.y + button.height <= popup.y || at.y >= popup.y + popup.height,
                       "the pop-up lies over the button " + button.objectName);
            });
            var cancel = Helpers.findByName(dialogs[d].footer || dialogs[d].contentItem, "no");
            if (cancel)
                mouseAt(cancel);
            else
                key("Escape");  // the statement answers with OK alone; Escape leaves it as it came
            tryCompare(dialogs[d], "visible", false, serviceWait);
        }
        var after = serviceState();
        compare(after.product.appSettings.UseQRB, before.product.appSettings.UseQRB);
        compare(after.product.backup.items.length, before.product.backup.items.length);
        if (dialogs[0].model)
            dialogs[0].model.selectAll(false);
        popupShown();
        compare(popupPart("popupCounter").textValue, "1/1");
        verify(!popup.active, "the pop-up holds the keys");
        goBack(["MainWindow"]);
    }
}
