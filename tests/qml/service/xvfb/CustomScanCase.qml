import QtQuick 2.8
import QtTest 1.2

// A custom scan started elsewhere while the user types in another application: the window comes
// up on the scan tasks as the program's own request, which the window manager of the file's
// display weighs against the user's typing. The window is left on the user's desktop, on another
// one (two desktops) or hidden to the tray, with and without a confirmation open. No window
// moves to another desktop; where the window manager refuses, the keys stay where the user types
// and the window that would have taken them asks for attention; where it grants, the window is
// on top with the keys. Before, the program asked as if the user had asked: the window was pulled
// onto the user's desktop and took the keys typed after it (the confirmation, if one was open),
// whatever the window manager's rule against focus stealing.
BringBackCase {
    // Whether the window manager refuses the program the keys on the user's own desktop too, as
    // metacity does; openbox grants an application's request there, and refuses it only for a
    // window on another desktop.
    property bool refusesOnUsersDesktop: true

    // The rows for the window left in states ("same desktop", "other desktop", "hidden"); a
    // hidden window can have no confirmation open.
    function scanRows(states) {
        return [
            { tag: "same desktop", state: "same desktop", confirmation: false },
            { tag: "same desktop, confirmation", state: "same desktop", confirmation: true },
            { tag: "other desktop", state: "other desktop", confirmation: false },
            { tag: "other desktop, confirmation", state: "other desktop", confirmation: true },
            { tag: "hidden", state: "hidden", confirmation: false },
        ].filter(function (row) { return states.indexOf(row.state) >= 0; });
    }

    function demandsAttention(w) {
        return desktop.run("xprop", ["-id", desktop.windowId(w), "_NET_WM_STATE"])
                      .indexOf("_NET_WM_STATE_DEMANDS_ATTENTION") >= 0;
    }
    function desktopsOf(windows) {
        return windows.map(function (w) { return cardinal(desktop.windowId(w), "_NET_WM_DESKTOP"); });
    }

    function scanWhileTyping(data) {
        shellOnFirstDesktop();
        var dialogs = [];
        try {
            scanWhileTypingWith(data, dialogs);
        } finally {
            closeOtherApplication();
            for (var d = dialogs.length - 1; d >= 0; --d)
                dialogs[d].close();
            if (dialogs.length > 0)
                dialogs[0].model.selectAll(false);
        }
    }
    function scanWhileTypingWith(data, dialogs) {
        if (data.confirmation) {
            Array.prototype.push.apply(dialogs, openConfirmations("storage remove"));
            dialogShown(dialogs[0]);
        }
        var windows = [window].concat(dialogs);
        var top = windows[windows.length - 1];
        // Qt has read that the window on top has the keys: read after the desktop changed, its
        // own asking for them back (a window a confirmation holds passes them on) came from the
        // other desktop.
        xSettled(top);
        if (data.state === "hidden") {
            window.close();
            tryCompare(window, "visible", false, serviceWait);
        } else if (data.state === "other desktop") {
            desktop.xdotool(["set_desktop", "1"]);
            tryVerify(function () { return currentDesktop() === 1 && mapState(window) !== "IsViewable"; }, serviceWait,
                      "the user on the other desktop, the window not shown there");
        }
        var userDesktop = currentDesktop();
        // Where the windows are; a hidden one comes to the desktop the user is on.
        var desktops = data.state === "hidden" ? [userDesktop] : desktopsOf(windows);
        var other = openOtherApplication(true);
        desktop.xdotool(["type", "ab"]);
        tryVerify(function () { return typedInto(other) === "ab"; }, serviceWait, "ab typed in the other application");

        var pages = stack.currentItemName.concat(["ScanTasks"]);
        standin.ctl(["temp-scan", "1001:bob", "scope=/tmp"]);
        waitForPage(pages);
        if (!refusesOnUsersDesktop && data.state !== "other desktop") {
            compare(waitForBringBack(dialogs, [other]), "", "the window up on the user's desktop, granted the keys");
            compare(desktopsOf(windows), desktops, "each window on the desktop it was on");
            tryVerify(function () { return !demandsAttention(top); }, serviceWait,
                      "the window granted the keys asks for no attention");
            return;
        }
        // The window manager has answered the program's request once the window asks for
        // attention or has the keys.
        tryVerify(function () { return demandsAttention(top) || activeWindow() !== other; }, serviceWait,
                  "the window manager's answer to the program's request");
        compare(activeWindow(), other, "the keys stay in the other application");
        verify(demandsAttention(top), "the window that would take the keys asks for attention");
        compare(currentDesktop(), userDesktop, "the user on the desktop they were on");
        compare(desktopsOf(windows), desktops, "each window on the desktop it was on");
        if (data.state !== "other desktop")
            compare(mapState(window), "IsViewable", "the window shown");

        desktop.xdotool(["type", "hello world"]);
        tryVerify(function () { return typedInto(other) === "abhello world"; }, serviceWait,
                  "the keys typed after the scan in the other application, which has " + typedInto(other));
        verify(!windows.some(function (w) { return w.active; }), "no window of the program active");
    }
}
