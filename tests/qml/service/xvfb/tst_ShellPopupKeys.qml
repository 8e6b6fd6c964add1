// scenario: ok
// window manager: openbox
import QtQuick 2.8
import QtTest 1.2
import "../../TestHelpers.js" as Helpers

// A pop-up notification on a real desktop (openbox), the keyboard and the mouse through the X
// server. The keys stay with the window the user types in when a pop-up comes up: Tab and Space
// act on the main window's controls, a search goes on being typed, Escape cancels a confirmation. Before, the pop-up took the keys from the program's other windows
// (though the X focus stayed where it was): Tab ringed its report link and Space opened Reports,
// typing went nowhere, and Escape left the confirmation open. Its buttons answer the mouse as
// before.
PopupCase {
    name: "ShellPopupKeys"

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
            // focus, Shift+Tab brings it back, and Space on the switch asks whether to leave the
            // network.
            var page = openFromMain("settingsButton", "Settings");
            var networkSwitch = find(page, "qrbSwitch");
            tryCompare(networkSwitch, "checked", true, serviceWait);
            tab();
            compare(tab(), networkSwitch);
            if (data.popup)
                threat("EICAR-Test");
            verify(tab() !== networkSwitch);
            verify(!popupPart("popupReportLink").activeFocus, "the pop-up's report link has the focus");
            key("shift+Tab");
            tryCompare(networkSwitch, "activeFocus", true, serviceWait);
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
            // The pop-up up over the open confirmation takes none of the keys.
            if (data.popup) {
                threat("EICAR-Test");
                popupShown();
            }
            key("Escape");
            tryCompare(dialog, "visible", false, serviceWait);
            compare(serviceState().product.backup.items.length, before.product.backup.items.length);
            dialog.model.selectAll(false);
        }
        compare(serviceState().product.appSettings.UseQRB, before.product.appSettings.UseQRB);
        if (data.popup) {
            // Up all along, with its one threat.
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
}
