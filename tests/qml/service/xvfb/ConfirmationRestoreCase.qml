import QtQuick 2.8
import QtTest 1.2

// As ConfirmationEscapeCase, and the keys once the window manager has given the confirmation
// back (its own base, so a file that opens the confirmations only by the keyboard has no table
// of these without rows).
ConfirmationEscapeCase {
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
    // another window, and the user brings them back (the tray icon, a second start): the
    // confirmation on top has the keys again as when it opened (Tab and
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
        window.openWindowForUser();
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
