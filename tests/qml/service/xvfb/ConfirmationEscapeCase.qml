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
// files split the confirmations between them, each within its time on a loaded machine.
PopupCase {
    // The confirmations the file opens: "storage remove", "storage restore", "network off",
    // "statement", "statement declined".
    property var kinds: []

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
            var ways = kind === "network off" || kind === "statement" ? ["mouse", "keyboard"] : ["mouse"];
            ways.forEach(function (way) {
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

    function mapState(shown) {
        var state = desktop.run("xwininfo", ["-id", desktop.windowId(shown)]).match(/Map State: (\w+)/);
        return state ? state[1] : "";
    }
    // In the statement, Tab until a choice not yet made holds the focus, and Space makes it; each
    // Tab moves the focus. The choice made.
    function chooseByKeys(statement) {
        var choices = [find(statement.contentItem, "acceptRadio"), find(statement.contentItem, "declineRadio")];
        for (var n = 0; n < 8; ++n) {
            var focused = statement.activeFocusItem;
            key("Tab");
            tryVerify(function () { return statement.activeFocusItem !== null && statement.activeFocusItem !== focused; },
                      serviceWait, "Tab moves the focus in the statement");
            var choice = choices.filter(function (c) { return c.activeFocus && !c.checked; })[0];
            if (choice) {
                key("space");
                tryCompare(choice, "checked", true, serviceWait);
                return choice;
            }
        }
        verify(false, "Tab reaches a choice not yet made");
        return null;
    }
    // The keys reach the window w on top: it holds the focus once Qt has read all the X server
    // sent it; in the statement Tab and Space make a choice, and a click still makes the other.
    function checkKeysReach(w) {
        xSettled(w);
        verify(w.contentItem.activeFocus, w.objectName + " holds the keys");
        if (w.objectName !== "qrbEulaDialog")
            return;
        var choice = chooseByKeys(w);
        var other = find(w.contentItem, choice.objectName === "acceptRadio" ? "declineRadio" : "acceptRadio");
        mouseAt(other);
        tryCompare(other, "checked", true, serviceWait);
    }

    function test_keysAfterRestore_data() {
        var rows = [];
        kinds.forEach(function (kind) {
            rows.push({ tag: kind + ", no pop-up", kind: kind, way: "mouse", popup: false });
            rows.push({ tag: kind + ", pop-up while minimized", kind: kind, way: "mouse", popup: true });
        });
        return rows;
    }
    // The window manager minimizes the main window with its confirmation, the user goes to
    // another window, and the program brings them back (as the tray icon, a second start or a
    // custom scan does): the confirmation on top has the keys again as when it opened (Tab and
    // Space reach the statement's choices, Escape cancels), and the one below it once it is
    // answered. A pop-up that came up while they were open stays up all along and takes none of
    // their keys.
    // Before, only Escape (a shortcut of the whole program) answered; Tab and Space went nowhere
    // until a click into the confirmation: Qt took its own request to activate the main window,
    // come back from the X server after the window manager had given the confirmation the keys,
    // as making the main window, which the confirmation holds, the focused one.
    function test_keysAfterRestore(data) {
        var page = shellFor(data.kind);
        var dialogs = open(page, data);
        var top = dialogs[dialogs.length - 1];
        dialogShown(top);
        // Qt has read that it is shown: the activation it asks for then would bring the windows
        // back from the window manager after the minimizing, sooner than a user could minimize.
        xSettled(top);
        var before = serviceState();
        if (data.popup) {
            threat();
            popupShown();
        }
        desktop.xdotool(["windowminimize", desktop.windowId(window)]);
        tryVerify(function () {
            return [window].concat(dialogs).every(function (w) { return mapState(w) === "IsUnMapped"; });
        }, serviceWait, "the window and its confirmations minimized");
        // The window manager gives the keys to another window (here the test's own).
        tryVerify(function () { return !window.active; }, serviceWait, "the keys gone to another window");
        if (data.popup)
            popupShown();
        window.openWindow();
        tryVerify(function () {
            return [window].concat(dialogs).every(function (w) { return mapState(w) === "IsViewable"; });
        }, serviceWait, "the window and its confirmations back");
        compare(popup.visible, data.popup);
        for (var d = dialogs.length - 1; d >= 0; --d) {
            dialogShown(dialogs[d]);
            checkKeysReach(dialogs[d]);
            key("Escape");
            tryCompare(dialogs[d], "visible", false, serviceWait);
        }
        var after = serviceState();
        compare(after.product.appSettings.UseQRB, before.product.appSettings.UseQRB);
        compare(after.product.backup.items.length, before.product.backup.items.length);
        if (data.popup) {
            popupShown();
            compare(popupPart("popupCounter").textValue, "1/1");
        }
    }
}
