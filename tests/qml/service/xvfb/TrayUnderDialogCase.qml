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
ShellCase {
    // The confirmations this file opens: the kinds of test_iconAnswers_data's rows.
    property var kinds: []
    property var tray: null

    SignalSpy {
        id: menuSpy

        signalName: "aboutToShow"
    }
    SignalSpy {
        id: menuHiddenSpy

        signalName: "aboutToHide"
    }

    // The one shell of the file, on its main page.
    function shellOnMainPage() {
        if (keptShell === null) {
            standin.ctl(["backup-save", "/home/user/Downloads/object.bin", "Threat-0"]);
            loadShell(true);
            tray = objectIn(shell.data, "systemTray");
            verify(tray, "systemTray");
            menuSpy.target = tray.menu;
            menuHiddenSpy.target = tray.menu;
        }
        // What a failed case left open goes.
        while (stack.currentItemName.length > 1)
            stack.pop();
        waitForPage(["MainWindow"]);
    }

    function mapState(shown) {
        var state = desktop.run("xwininfo", ["-id", desktop.windowId(shown)]).match(/Map State: (\w+)/);
        return state ? state[1] : "";
    }
    // The managed windows, bottom first, as X ids in hex.
    function stacking() {
        var ids = desktop.run("xprop", ["-root", "_NET_CLIENT_LIST_STACKING"]).match(/0x[0-9a-f]+/g) || [];
        return ids.map(function (id) { return "0x" + parseInt(id, 16).toString(16); });
    }
    // What is wrong with the main window and the dialogs as the X server holds them, "" when
    // nothing: all mapped, each dialog above the window below it, the top one active.
    function restoreFault(dialogs) {
        var windows = [window].concat(dialogs);
        var order = stacking();
        for (var i = 0; i < windows.length; ++i) {
            var id = desktop.windowId(windows[i]);
            if (mapState(windows[i]) !== "IsViewable")
                return id + " is " + mapState(windows[i]);
            if (i > 0 && order.indexOf(id) < order.indexOf(desktop.windowId(windows[i - 1])))
                return id + " below " + desktop.windowId(windows[i - 1]) + " in " + order.join(" ");
        }
        var top = desktop.windowId(dialogs[dialogs.length - 1]);
        return activeWindow() === top ? "" : "the active window is " + activeWindow() + ", not the dialog " + top;
    }

    // The middle of the program's icon in the tray host's window, from the X server's own tree.
    function iconCentre() {
        var panel = desktop.xdotool(["search", "--classname", "panel"]).trim().split("\n")[0];
        var tree = desktop.run("xwininfo", ["-tree", "-id", panel]).split("\n");
        for (var i = 0; i < tree.length; ++i) {
            if (tree[i].indexOf("(\"" + Qt.application.name + "\"") < 0)
                continue;
            var g = tree[i].match(/(\d+)x(\d+)[+-]-?\d+[+-]-?\d+\s+\+?(-?\d+)\+?(-?\d+)\s*$/);
            verify(g, "the icon's geometry in " + tree[i]);
            return { x: Number(g[3]) + Math.floor(Number(g[1]) / 2), y: Number(g[4]) + Math.floor(Number(g[2]) / 2) };
        }
        verify(false, "the program's icon among the tray's windows:\n" + tree.join("\n"));
        return null;
    }
    // A right click on the icon; the menu's window once it is on the screen.
    function rightClickIcon() {
        var shown = menuSpy.count;
        var at = iconCentre();
        desktop.xdotool(["mousemove", String(at.x), String(at.y), "click", "3"]);
        tryCompare(menuSpy, "count", shown + 1, serviceWait);
        var menu = null;
        tryVerify(function () { return (menu = menuWindow()) !== null; }, serviceWait, "the menu on the screen");
        return menu;
    }
    // The program's pop-up window that shows the menu: a mapped override-redirect window of the
    // program straight under the root.
    function menuWindow() {
        var lines = desktop.run("xwininfo", ["-root", "-children"]).split("\n");
        for (var i = 0; i < lines.length; ++i) {
            var id = lines[i].match(/^\s*(0x[0-9a-f]+) "[^"]*": \("([^"]*)"/);
            if (!id || id[2] !== Qt.application.name)
                continue;
            var info = desktop.run("xwininfo", ["-id", id[1]]);
            if (!/Map State: IsViewable/.test(info) || !/Override Redirect State: yes/.test(info))
                continue;
            var number = function (label) { return Number(info.match(new RegExp(label + ":\\s*(-?\\d+)"))[1]); };
            return { x: number("Absolute upper-left X"), y: number("Absolute upper-left Y"), width: number("Width"),
                     height: number("Height") };
        }
        return null;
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
            // A click on its first entry, in the top one of its rows.
            var menu = rightClickIcon();
            desktop.xdotool(["mousemove", String(menu.x + Math.round(menu.width / 2)),
                             String(menu.y + Math.round(menu.height / (2 * tray.menu.items.length))), "click", "1"]);
            tryVerify(function () { return restoreFault(dialogs) === ""; }, serviceWait,
                      "the menu's first entry restores the window, the dialog on top");
        } else {
            // Two clicks within the icon's 300 ms; a machine too loaded to read them in time
            // sees two single clicks, so the pair is given again.
            var restored = false;
            for (var attempt = 0; attempt < 3 && !restored; ++attempt) {
                var at = iconCentre();
                desktop.xdotool(["mousemove", String(at.x), String(at.y), "click", "--repeat", "2", "--delay", "60", "1"]);
                for (var until = Date.now() + serviceWait / 3; !restored && Date.now() < until; wait(50))
                    restored = restoreFault(dialogs) === "";
            }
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
