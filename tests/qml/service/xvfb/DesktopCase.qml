import QtQuick 2.8
import QtTest 1.2

// The shell with the desktop around it, as the X server and the window manager hold it: the
// program's icon in a real tray and its menu, the windows' map states, stacking, desktops and
// the active one, and other applications' windows.
ShellCase {
    property var tray: null
    // When the last click on the icon was given (Date.now()).
    property real iconClickedAt: 0

    SignalSpy {
        id: menuSpy

        signalName: "aboutToShow"
    }

    // Finds the tray icon of the shell loaded last.
    function findTray() {
        tray = objectIn(shell.data, "systemTray");
        verify(tray, "systemTray");
        menuSpy.target = tray.menu;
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
    // A CARDINAL of a window's (or, for "-root", the root's) as a number; -1 where it is not set.
    function cardinal(id, property) {
        var value = desktop.run("xprop", (id === "-root" ? ["-root"] : ["-id", id]).concat([property]))
                           .match(/= (\d+)/);
        return value ? Number(value[1]) : -1;
    }
    function currentDesktop() {
        return cardinal("-root", "_NET_CURRENT_DESKTOP");
    }
    // What is wrong with the main window and the dialogs as the X server holds them, "" when
    // nothing: all mapped, on the desktop the user is on, each dialog above the window below it
    // and all above the windows of below (ids), the top one active.
    function restoreFault(dialogs, below) {
        var windows = [window].concat(dialogs);
        var order = stacking();
        var current = currentDesktop();
        for (var i = 0; i < windows.length; ++i) {
            var id = desktop.windowId(windows[i]);
            if (mapState(windows[i]) !== "IsViewable")
                return id + " is " + mapState(windows[i]) + " (on desktop " + cardinal(id, "_NET_WM_DESKTOP")
                       + ", the user on " + current + ")";
            if (cardinal(id, "_NET_WM_DESKTOP") !== current)
                return id + " is on desktop " + cardinal(id, "_NET_WM_DESKTOP") + ", the user on " + current;
            var under = i > 0 ? [desktop.windowId(windows[i - 1])] : (below || []);
            for (var u = 0; u < under.length; ++u) {
                if (order.indexOf(id) < order.indexOf(under[u]))
                    return id + " below " + under[u] + " in " + order.join(" ");
            }
        }
        var top = desktop.windowId(windows[windows.length - 1]);
        return activeWindow() === top ? "" : "the active window is " + activeWindow() + ", not " + top;
    }

    // The window the X server shows at x, y (screen coordinates), as the real pointer finds it
    // there: a client's X id in hex, a frame counting as its client's.
    function windowAt(x, y) {
        var found = desktop.xdotool(["mousemove", String(Math.round(x)), String(Math.round(y)), "getmouselocation",
                                     "--shell"]).match(/WINDOW=(\d+)/);
        return found ? "0x" + Number(found[1]).toString(16) : "";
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
    // A click on the icon a double-click interval after the one before, as a user's second
    // click that is not meant as a double click: Qt makes the two one double click, which shows
    // no menu.
    function awayFromTheLastIconClick() {
        var left = iconClickedAt + Qt.styleHints.mouseDoubleClickInterval + 100 - Date.now();
        if (left > 0)
            wait(left);
    }
    // A right click on the icon; the menu's window once it is on the screen.
    function rightClickIcon() {
        var shown = menuSpy.count;
        var at = iconCentre();
        awayFromTheLastIconClick();
        desktop.xdotool(["mousemove", String(at.x), String(at.y), "click", "3"]);
        iconClickedAt = Date.now();
        tryCompare(menuSpy, "count", shown + 1, serviceWait);
        var menu = null;
        tryVerify(function () { return (menu = menuWindow()) !== null; }, serviceWait, "the menu on the screen");
        return menu;
    }
    // A click on the menu's entry at index (0 the top one), in the middle of its row.
    function chooseMenuEntry(index) {
        var menu = rightClickIcon();
        var rows = tray.menu.items.length;
        desktop.xdotool(["mousemove", String(menu.x + Math.round(menu.width / 2)),
                         String(menu.y + Math.round(menu.height * (2 * index + 1) / (2 * rows))), "click", "1"]);
    }
    // Two clicks on the icon within its 300 ms, until done() holds; a machine too loaded to read
    // them in time sees two single clicks, so the pair is given again, three times at most.
    function doubleClickIcon(done) {
        for (var attempt = 0; attempt < 3; ++attempt) {
            var at = iconCentre();
            awayFromTheLastIconClick();
            desktop.xdotool(["mousemove", String(at.x), String(at.y), "click", "--repeat", "2", "--delay", "60", "1"]);
            iconClickedAt = Date.now();
            for (var until = Date.now() + serviceWait / 3; Date.now() < until; wait(50)) {
                if (done())
                    return true;
            }
        }
        return done();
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

    // Another application's window over the screen below the tray, on the desktop the user is
    // on, which the user works in (it has the keys): its X id. With typing, a window the user
    // types in (typedInto() reads what reached it), clicked into as a user does. It runs until
    // closeOtherApplication() or the end of the file.
    property int __otherPid: 0
    function openOtherApplication(typing) {
        closeOtherApplication();
        var screen = desktop.run("xwininfo", ["-root"]);
        var width = Number(screen.match(/Width: (\d+)/)[1]);
        var height = Number(screen.match(/Height: (\d+)/)[1]);
        var geometry = width + "x" + (height - 40) + "+0+40";
        __otherPid = typing ? desktop.start(desktop.typingWindow, ["-name", "otherApplication", "-geometry", geometry])
                            : desktop.start("xmessage", ["-name", "otherApplication", "-geometry", geometry,
                                                         "another application"]);
        var id = "";
        tryVerify(function () {
            try {
                var found = desktop.xdotool(["search", "--onlyvisible", "--classname", "otherApplication"]).trim();
                id = found ? "0x" + Number(found.split("\n")[0]).toString(16) : "";
            } catch (none) {
                id = "";  // not shown yet
            }
            return id !== "";
        }, serviceWait, "another application's window shown");
        if (typing)
            desktop.xdotool(["mousemove", String(Math.round(width / 2)), String(Math.round(height / 2)), "click", "1"]);
        // The user clicks into it, whether or not the window manager gave it the keys, and again
        // while an open confirmation of the program takes them back: right after the other
        // window maps, the window manager gives them to the confirmation once or twice.
        var held = 0;
        tryVerify(function () {
            if (activeWindow() === id)
                return ++held >= 3;
            held = 0;
            desktop.xdotool(["windowactivate", id]);
            return false;
        }, serviceWait, "another application's window active");
        return id;
    }
    // What was typed into the typing application's window id so far.
    function typedInto(id) {
        return desktop.xdotool(["getwindowname", id]).trim().replace(/^typed:/, "");
    }
    function closeOtherApplication() {
        if (__otherPid !== 0)
            desktop.stop(__otherPid);
        __otherPid = 0;
    }
}
