import QtQuick 2.8
import QtTest 1.2
import "../../TestHelpers.js" as Helpers

// The tray icon answers while a confirmation is open, as on a user's desktop (openbox and a real
// tray): its menu shows, and once the window manager has minimized the main window with its
// dialog, a double click on the icon or the menu's first entry brings both back, the dialog on
// top, active and holding the keys. The dialog still holds the main window: a click there does
// nothing. Before, every confirmation blocked the whole program, the icon's window included, and
// the icon did nothing until the dialog was answered; and once it did, the keys went to the main
// window the dialog holds, and nowhere. Each file opens some kinds of confirmation: one file for
// them all took 293 s of its 300 on a loaded machine.
DesktopCase {
    // The confirmations this file opens: the kinds of test_iconAnswers_data's rows.
    property var kinds: []

    SignalSpy {
        id: menuHiddenSpy

        signalName: "aboutToHide"
    }

    // The one shell of the file, on its main page.
    function shellOnMainPage() {
        if (keptShell === null) {
            standin.ctl(["backup-save", "/home/user/Downloads/object.bin", "Threat-0"]);
            loadShell(true);
            findTray();
            menuHiddenSpy.target = tray.menu;
        }
        // What a failed case left open goes.
        while (stack.currentItemName.length > 1)
            stack.pop();
        waitForPage(["MainWindow"]);
    }

    function test_iconAnswers_data() {
        var rows = [];
        for (var k = 0; k < kinds.length; ++k) {
            rows.push({ tag: kinds[k] + ", double click", kind: kinds[k], menu: false });
            rows.push({ tag: kinds[k] + ", menu", kind: kinds[k], menu: true });
        }
        return rows;
    }
    function test_iconAnswers(data) {
        shellOnMainPage();
        var dialogs = openConfirmations(data.kind);
        var before = serviceState();
        var pages = stack.currentItemName.slice();
        var top = dialogs[dialogs.length - 1];
        // Each modal to the window it stands over only (a deviation: they held the whole program).
        for (var i = 0; i < dialogs.length; ++i) {
            compare(dialogs[i].modality, Qt.WindowModal);
            compare(dialogs[i].transientParent, i === 0 ? window : dialogs[i - 1]);
        }
        tryVerify(function () { return activeWindow() === desktop.windowId(top); }, serviceWait, "the dialog active");

        // Its menu shows over the open dialog.
        rightClickIcon();
        var hidden = menuHiddenSpy.count;
        tray.menu.close();
        tryCompare(menuHiddenSpy, "count", hidden + 1, serviceWait);

        // The window manager hides the main window and its dialogs together.
        desktop.xdotool(["windowminimize", desktop.windowId(window)]);
        tryVerify(function () {
            return [window].concat(dialogs).every(function (w) { return mapState(w) === "IsUnMapped"; });
        }, serviceWait, "the window and its dialogs minimized");

        if (data.menu) {
            chooseMenuEntry(0);
            tryVerify(function () { return restoreFault(dialogs) === ""; }, serviceWait,
                      "the menu's first entry restores the window, the dialog on top");
        } else {
            doubleClickIcon(function () { return restoreFault(dialogs) === ""; });
            compare(restoreFault(dialogs), "", "a double click on the icon restores the window, the dialog on top");
        }
        // The dialog on top has the keys again.
        xSettled(top);
        verify(top.contentItem.activeFocus, "the dialog on top holds the keys");

        // The dialog still holds the main window: a click on its back button does nothing.
        var back = find(currentPage().header, "back");
        var backAt = back.mapToGlobal(back.width / 2, back.height / 2);
        desktop.xdotool(["mousemove", String(Math.round(backAt.x)), String(Math.round(backAt.y)), "click", "1"]);
        // Answered with Cancel (the statement has none: closed), the last dialog first; the
        // click came before, so it was read.
        for (var d = dialogs.length - 1; d >= 0; --d) {
            var cancel = dialogs[d].footer ? Helpers.findByName(dialogs[d].footer, "no") : null;
            if (cancel)
                click(cancel);
            else
                dialogs[d].close();
            tryCompare(dialogs[d], "visible", false, serviceWait);
        }
        compare(JSON.stringify(stack.currentItemName), JSON.stringify(pages));
        var after = serviceState();
        compare(after.product.appSettings.UseQRB, before.product.appSettings.UseQRB);
        compare(after.product.backup.items.length, before.product.backup.items.length);
        goBack(["MainWindow"]);
    }
}
