import QtQuick 2.8
import QtTest 1.2
import "../../TestHelpers.js" as Helpers

// The focus frame on a control that opened a confirmation, once the confirmation closes, on a
// real desktop (openbox), keys and clicks through the X server: the focus the confirmation gives
// back comes with its frame where the keyboard had put it on the control, without where a click
// had, whether Escape or the mouse closes it, another program's window active meanwhile or not.
// Before, the frame stayed away after a confirmation the keyboard had opened, the focus back on
// the control: the frame took the focus a window of the program's own took for a focus the
// program moved, as Qt counts the main window active while the confirmation over it has the keys.
// The files split the confirmations between them, each within its time on a loaded machine.
FocusRingCase {
    // The confirmations the file opens: "network off", "statement", "storage remove".
    property var kinds: []

    function test_focusBackFromDialog_data() {
        var rows = [];
        kinds.forEach(function (kind) {
            ["keyboard", "mouse"].forEach(function (way) {
                rows.push({ tag: kind + ", " + way + ", Escape", kind: kind, way: way, close: "Escape" });
            });
            // The statement has no button that leaves it unanswered.
            if (kind !== "statement")
                rows.push({ tag: kind + ", keyboard, no button", kind: kind, way: "keyboard", close: "no" });
        });
        // Another program's window active while the confirmation is open, then the confirmation.
        if (kinds.indexOf("network off") >= 0) {
            ["keyboard", "mouse"].forEach(function (way) {
                rows.push({ tag: "network off, " + way + ", another window, Escape", kind: "network off", way: way,
                            close: "Escape", away: true });
            });
        }
        return rows;
    }
    // The confirmation opened from a control by the keyboard (Tab to it, Space) or by the mouse
    // (a click; the storage's Remove is clicked either way) and closed unanswered: the control
    // has the focus again, with its frame where the keyboard had given it.
    function test_focusBackFromDialog(data) {
        shellOnMainPage();
        var page = null;
        var control = null;
        var dialog = null;
        if (data.kind === "storage remove") {
            page = openPage("storage");
            var list = find(page, "backupList");
            tryVerify(function () {
                return Helpers.findAll(list.contentItem, function (o) { return o.objectName === "rowCheckBox"; }).length === 5;
            }, serviceWait, "five rows");
            if (data.way === "keyboard") {
                control = tabTo("rowCheckBox");
                key("space");
            } else {
                control = Helpers.findByName(list.contentItem, "rowCheckBox");
                clickOn(control);
            }
            tryCompare(list.model, "selectCnt", 1, serviceWait);
            clickOn(find(page, "removeButton"));
            dialog = contentObject(page, "confirmationDialog");
        } else {
            standin.ctl(["use-qrb", data.kind === "network off" ? "Extended" : "No"]);
            page = openPage("settings");
            control = find(page, "qrbSwitch");
            tryCompare(control, "checked", data.kind === "network off", serviceWait);
            tryCompare(control, "enabled", true, serviceWait);
            if (data.way === "keyboard") {
                verify(tabTo("qrbSwitch") === control, "Tab reaches the network switch");
                key("space");
            } else {
                clickOn(control);
            }
            dialog = contentObject(page, data.kind === "network off" ? "confirmationDialog" : "qrbEulaDialog");
        }
        var before = serviceState();
        tryCompare(dialog, "visible", true, serviceWait);
        tryVerify(function () { return activeWindow() === desktop.windowId(dialog); }, serviceWait, "the dialog active");
        if (data.away) {
            var other = createTemporaryObject(otherWindow, null);
            tryCompare(other, "visible", true);
            desktop.xdotool(["windowactivate", "--sync", desktop.windowId(other)]);
            tryVerify(function () { return activeWindow() === desktop.windowId(other); }, serviceWait, "the other window active");
            desktop.xdotool(["windowactivate", "--sync", desktop.windowId(dialog)]);
            tryVerify(function () { return activeWindow() === desktop.windowId(dialog); }, serviceWait, "the dialog active again");
            xSettled(dialog);
        }
        if (data.close === "Escape") {
            key("Escape");
        } else {
            var no = find(dialog.footer, "no");
            clickOn(no);
        }
        tryCompare(dialog, "visible", false, serviceWait);
        tryVerify(function () { return activeWindow() === desktop.windowId(window); }, serviceWait, "the window active again");
        tryCompare(control, "activeFocus", true, serviceWait);
        if (data.way === "keyboard")
            checkRingShown(control, data.tag);
        else
            checkNoRing(control, data.tag);
        var after = serviceState();
        compare(after.product.appSettings.UseQRB, before.product.appSettings.UseQRB);
        compare(after.product.backup.items.length, before.product.backup.items.length);
        if (data.kind === "storage remove")
            find(page, "backupList").model.selectAll(false);
        goBack(["MainWindow"]);
    }
}
