import QtQuick 2.8
import QtTest 1.2
import "../../TestHelpers.js" as Helpers

// The window brought back to the user, as the window manager of the file's display holds it (two
// desktops): from the tray icon (a double click, the menu's first entry), a pop-up's report link
// or a second start (the signal bridge's showWindow), with and without a confirmation open, the
// window left on another desktop (shown, minimized, or hidden to the tray) or on the user's. It
// comes to the desktop the user is on, above the application the user works in there, active,
// a confirmation on top with the keys. Before, a window left on another desktop stayed unmapped
// there with nothing active: Qt waits with an activation until a window is mapped, and the
// window manager maps no window of another desktop.
PopupCase {
    // The ways back in paths ("tray double click", "tray menu", "pop-up link", "second start"),
    // with and without a confirmation, for a window shown on another desktop. A file tries two:
    // all four in one took 239 s of its 300 on a loaded machine.
    function otherDesktopRows(paths) {
        var rows = [];
        paths.forEach(function (path) {
            rows.push({ tag: path, state: "other desktop", path: path, confirmation: false });
            rows.push({ tag: path + ", confirmation", state: "other desktop", path: path, confirmation: true });
        });
        return rows;
    }
    // The window minimized on another desktop, hidden to the tray there (no confirmation can be
    // open then), or left on the user's desktop under another application: two ways back each;
    // the rows of the states named in states.
    function otherStateRows(states) {
        return [
            { tag: "minimized, tray double click, confirmation", state: "other desktop, minimized",
              path: "tray double click", confirmation: true },
            { tag: "minimized, second start", state: "other desktop, minimized", path: "second start",
              confirmation: false },
            { tag: "hidden, tray menu", state: "other desktop, closed", path: "tray menu", confirmation: false },
            { tag: "hidden, pop-up link", state: "other desktop, closed", path: "pop-up link", confirmation: false },
            { tag: "same desktop, second start, confirmation", state: "same desktop", path: "second start",
              confirmation: true },
            { tag: "same desktop, tray menu", state: "same desktop", path: "tray menu", confirmation: false },
        ].filter(function (row) { return states.indexOf(row.state) >= 0; });
    }

    // The one shell of the file, its window shown and active on the first of two desktops, the
    // user there, on the main page; no pop-up and no other application.
    function shellOnFirstDesktop() {
        if (keptShell === null) {
            standin.ctl(["backup-save", "/home/user/Downloads/object.bin", "Threat-0"]);
            loadPopupShell();
            findTray();
            desktop.xdotool(["set_num_desktops", "2"]);
            tryVerify(function () { return cardinal("-root", "_NET_NUMBER_OF_DESKTOPS") === 2; }, serviceWait,
                      "two desktops");
        }
        closeOtherApplication();
        closePopup();
        if (currentDesktop() !== 0) {
            desktop.xdotool(["set_desktop", "0"]);
            tryVerify(function () { return currentDesktop() === 0; }, serviceWait, "the user on the first desktop");
        }
        // Where a row left it, by the window manager's own means.
        if (!window.visible)
            window.show();
        desktop.xdotool(["set_desktop_for_window", desktop.windowId(window), "0"]);
        // xdotool's windowactivate first takes the user to the desktop the window is on: asked
        // before the window manager had moved it, it took the user to the desktop the last row
        // left it on, and the row began there.
        tryVerify(function () { return cardinal(desktop.windowId(window), "_NET_WM_DESKTOP") === 0; }, serviceWait,
                  "the window on the first desktop");
        // Activated again, as a user clicks a window again that did not come up at the first;
        // said in the log, with what was wrong, so a run shows when it took more than one.
        var fault = "";
        var activated = 0;
        for (var until = Date.now() + serviceWait; Date.now() < until; wait(50)) {
            if (Date.now() - activated >= 2000) {
                if (activated > 0)
                    console.log("the window activated again: " + fault);
                desktop.xdotool(["windowactivate", desktop.windowId(window)]);
                activated = Date.now();
            }
            fault = currentDesktop() !== 0 ? "the user on desktop " + currentDesktop() : restoreFault([]);
            if (fault === "")
                break;
        }
        compare(fault, "", "the window shown and active");
        // A page at a time: a second pop while the first one's transition runs left the stack
        // busy for good.
        while (stack.currentItemName.length > 1) {
            var below = stack.currentItemName.slice(0, -1);
            stack.pop();
            waitForPage(below);
        }
    }

    // What is wrong with the windows brought back, once it stays so for the wait.
    function waitForBringBack(dialogs, below) {
        var fault = "";
        for (var until = Date.now() + serviceWait; Date.now() < until; wait(50)) {
            if ((fault = restoreFault(dialogs, below)) === "")
                break;
        }
        return fault;
    }

    function bringBack(data) {
        shellOnFirstDesktop();
        var dialogs = [];
        try {
            bringBackWith(data, dialogs);
        } finally {
            // What the row opened goes however it ended: a confirmation left open held every row
            // after it.
            closeOtherApplication();
            for (var d = dialogs.length - 1; d >= 0; --d)
                dialogs[d].close();
            if (dialogs.length > 0)
                dialogs[0].model.selectAll(false);
        }
    }
    function bringBackWith(data, dialogs) {
        if (data.confirmation) {
            Array.prototype.push.apply(dialogs, openConfirmations("storage remove"));
            dialogShown(dialogs[0]);
        }

        // The window is left as the row says; the user goes to the other desktop and works in
        // another application there.
        if (data.state === "other desktop, minimized") {
            desktop.xdotool(["windowminimize", desktop.windowId(window)]);
            tryVerify(function () {
                return [window].concat(dialogs).every(function (w) { return mapState(w) === "IsUnMapped"; });
            }, serviceWait, "the window and its confirmation minimized");
        } else if (data.state === "other desktop, closed") {
            window.close();
            tryCompare(window, "visible", false, serviceWait);
        }
        if (data.state !== "same desktop") {
            desktop.xdotool(["set_desktop", "1"]);
            // What was seen, where it does not come: the desktop, and where each window is.
            var away = "";
            var until = Date.now() + serviceWait;
            tryVerify(function () {
                away = currentDesktop() === 1 && mapState(window) !== "IsViewable" ? ""
                       : "on desktop " + currentDesktop() + ", " + [window].concat(dialogs).map(function (w) {
                             return mapState(w) + " on " + desktop.run("xprop", ["-id", desktop.windowId(w), "_NET_WM_DESKTOP"])
                                                           .replace(/^.*= */, "").trim();
                         }).join(", ");
                return away === "" || Date.now() >= until;
            }, 1000 * serviceWait, "the user on the other desktop, the window not shown there");
            compare(away, "", "the user on the other desktop, the window not shown there");
        }
        var other = openOtherApplication();
        var pages = stack.currentItemName.slice();

        if (data.path === "tray double click") {
            doubleClickIcon(function () { return restoreFault(dialogs, [other]) === ""; });
        } else if (data.path === "tray menu") {
            chooseMenuEntry(0);
        } else if (data.path === "pop-up link") {
            // The pop-up shows on every desktop, above the other application.
            threat("EICAR-Test");
            popupShown();
            mouseAt(popupPart("popupReportLink"));
            pages.push("Reports");
        } else {
            signalBridge.showWindow();
        }
        compare(waitForBringBack(dialogs, [other]), "", "the window brought back to the user");
        // The window on top has the keys: the confirmation's content, or the main window's.
        var top = dialogs.length > 0 ? dialogs[dialogs.length - 1] : window;
        xSettled(top);
        verify(top.active, "the window on top is Qt's active one");
        if (dialogs.length > 0)
            verify(top.contentItem.activeFocus, "the confirmation holds the keys");
        waitForPage(pages);
        // The confirmation still answers.
        for (var d = dialogs.length - 1; d >= 0; --d) {
            click(Helpers.findByName(dialogs[d].footer, "no"));
            tryCompare(dialogs[d], "visible", false, serviceWait);
        }
    }
}
