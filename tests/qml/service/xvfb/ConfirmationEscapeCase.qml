import QtQuick 2.8
import QtTest 1.2
import "../../TestHelpers.js" as Helpers

// Escape on a confirmation just opened, on a real desktop (openbox), keys and clicks through the
// X server: each confirmation opened with the mouse and, where the keyboard reaches it, with the
// keyboard; Escape after a pause of 0, 0.5 or 2 s, with no pop-up, with one coming while it is
// open, and with one up before it opened. Escape cancels it every time, and nothing it asks about
// changes. Before, a pop-up that came up took the keys from every other window of the program
// although the confirmation kept the active window and the X focus: Escape, and the next one, did
// nothing until a click into the confirmation (the longer the pause, the more often a pop-up of a
// running scan came in between); with one up, Tab and Space went to it and nothing opened. The
// files split the confirmations and the ways between them, each within its time on a loaded
// machine; the keys after the windows come back are ConfirmationRestoreCase's.
PopupCase {
    // The confirmations the file opens: "storage remove", "storage restore", "network off",
    // "statement", "statement declined".
    property var kinds: []
    // The ways the file opens them: "mouse", and "keyboard" where the keyboard reaches one.
    property var ways: ["mouse", "keyboard"]

    // The one shell of the file, active, with three objects in the storage, the first of them
    // selected on the storage page; no pop-up is up. The page that opens kind stays on top
    // between the cases that use it.
    function shellFor(kind) {
        if (keptShell === null) {
            for (var n = 0; n < 3; ++n)
                standin.ctl(["backup-save", "/home/user/Downloads/object-" + n + ".bin", "Threat-" + n]);
            loadPopupShell();
        }
        // What a failed case left open goes.
        function hideWindows(holder) {
            for (var i = 0; holder.contentData && i < holder.contentData.length; ++i) {
                var w = holder.contentData[i];
                if (w.modality === undefined)
                    continue;
                hideWindows(w);
                if (w.visible)
                    w.hide();
            }
        }
        if (stack.currentItemName.length > 1)
            hideWindows(currentPage());
        closePopup();
        var name = kind.indexOf("storage") === 0 ? "Storage" : "Settings";
        if (stack.currentItemName[stack.currentItemName.length - 1] !== name) {
            while (stack.currentItemName.length > 1)
                stack.pop();
            openFromMain(name === "Storage" ? "storageButton" : "settingsButton", name);
        }
        tryVerify(function () { return activeWindow() === desktop.windowId(window); }, serviceWait, "the window active");
        return currentPage();
    }

    // Opens the confirmation of kind as data says; its windows, outermost first.
    function open(page, data) {
        if (data.kind.indexOf("storage") === 0) {
            var box = Helpers.findByName(find(page, "backupList"), "rowCheckBox");
            verify(box, "a row");
            if (!box.checked)
                mouseAt(box);
            var dialog = contentObject(page, "confirmationDialog");
            tryCompare(dialog.model, "selectCnt", 1, serviceWait);
            mouseAt(find(page, data.kind === "storage remove" ? "removeButton" : "restoreButton"));
            return [dialog];
        }
        standin.ctl(["use-qrb", data.kind === "network off" ? "Extended" : "No"]);
        var networkSwitch = find(page, "qrbSwitch");
        tryCompare(networkSwitch, "checked", data.kind === "network off", serviceWait);
        if (data.way === "keyboard") {
            // Tab from the page's back button rings the switch; Space presses it. The back button
            // is focused as no key would: the list reads a focus given for Tab as a Tab from the
            // control that had the focus before, and goes on from there.
            var back = find(page, "back");
            back.forceActiveFocus(Qt.OtherFocusReason);
            key("Tab");
            tryCompare(networkSwitch, "activeFocus", true, serviceWait);
            key("space");
        } else {
            mouseAt(networkSwitch);
        }
        if (data.kind === "network off")
            return [contentObject(page, "confirmationDialog")];
        var statement = contentObject(page, "qrbEulaDialog");
        if (data.kind === "statement")
            return [statement];
        dialogShown(statement);
        mouseAt(find(statement.contentItem, "declineRadio"));
        mouseAt(find(statement.contentItem, "okButton"));
        return [statement, contentObject(statement, "disableDialog")];
    }

    // Each confirmation by each way that reaches it, each pause, with no pop-up, with one coming
    // while it is open and, opened by the keyboard, with one up before.
    function test_escape_data() {
        var rows = [];
        kinds.forEach(function (kind) {
            var reached = kind === "network off" || kind === "statement" ? ["mouse", "keyboard"] : ["mouse"];
            reached.filter(function (way) { return ways.indexOf(way) >= 0; }).forEach(function (way) {
                var popups = way === "keyboard" ? ["no pop-up", "pop-up before", "pop-up while open"]
                                                : ["no pop-up", "pop-up while open"];
                [0, 500, 2000].forEach(function (pause) {
                    popups.forEach(function (popup) {
                        rows.push({ tag: kind + ", " + way + ", " + pause + " ms, " + popup, kind: kind, way: way,
                                    pause: pause, popup: popup });
                    });
                });
            });
        });
        return rows;
    }
    function test_escape(data) {
        var page = shellFor(data.kind);
        if (data.popup === "pop-up before")
            threat();
        var dialogs = open(page, data);
        var top = dialogs[dialogs.length - 1];
        dialogShown(top);
        var before = serviceState();
        if (data.popup === "pop-up while open")
            threat();
        if (data.pause > 0)
            wait(data.pause);  // the user's pause before the key, not a wait for something
        key("Escape");
        tryCompare(top, "visible", false, serviceWait);
        for (var d = dialogs.length - 2; d >= 0; --d) {
            verify(dialogs[d].visible, "the window below stays open");
            dialogShown(dialogs[d]);
            key("Escape");
            tryCompare(dialogs[d], "visible", false, serviceWait);
        }
        var after = serviceState();
        compare(after.product.appSettings.UseQRB, before.product.appSettings.UseQRB);
        compare(after.product.backup.items.length, before.product.backup.items.length);
    }
}
