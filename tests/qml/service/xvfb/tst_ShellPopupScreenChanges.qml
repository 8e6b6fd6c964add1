// scenario: ok
// window manager: openbox
import QtQuick 2.8
import QtTest 1.2

// The screen changes under a shown pop-up (openbox, a screen of 1920 x 1080 that RandR resizes):
// it becomes smaller, or a panel comes along its bottom edge, and goes back. The pop-up moves
// with the primary screen's work area, whole in it and in its corner there, with a confirmation
// open or not (then clear of its buttons), and back again; closed, the next one shows in the
// corner. Before, the next one showed where the pop-up had been for a moment while Qt's work
// area lagged the screen's.
PopupCase {
    name: "ShellPopupScreenChanges"

    // A panel along the bottom of the screen that the window manager keeps clear of windows: a
    // dock window that reserves its strip, as a desktop's panel does.
    property int __panelPid: 0
    function showPanel(height) {
        var screen = xScreens()[0];
        __panelPid = desktop.start(desktop.dockWindow, ["bottom", String(height),
                                                        screen.width + "x" + screen.height + "+0+0"]);
        tryVerify(function () {
            try {
                return desktop.xdotool(["search", "--onlyvisible", "--classname", "vorn-dock"]).trim() !== "";
            } catch (none) {
                return false;  // not shown yet
            }
        }, serviceWait, "the panel shown");
    }
    function hidePanel() {
        if (__panelPid !== 0)
            desktop.stop(__panelPid);
        __panelPid = 0;
    }
    function workAreaIs(width, height) {
        waitUntil(function () {
            var area = primaryWorkArea();
            return area.width === width && area.height === height ? "" : rectText(area);
        }, "the work area " + width + "x" + height);
    }
    function placed(inCorner, what) {
        waitUntil(function () { return popupPlaceFault(inCorner); }, what);
    }

    function test_screenChanges_data() {
        return [
            { tag: "smaller screen", change: "size", kind: "" },
            { tag: "smaller screen, storage confirmation", change: "size", kind: "storage remove" },
            { tag: "panel", change: "panel", kind: "" },
            { tag: "panel, storage confirmation", change: "panel", kind: "storage remove" },
        ];
    }
    function test_screenChanges(data) {
        shellOnMainPage();
        var dialogs = [];
        try {
            if (data.kind !== "") {
                dialogs = openConfirmations(data.kind);
                dialogShown(dialogs[0]);
            }
            threat("EICAR-Test");
            popupAtRest();
            placed(dialogs.length === 0, "the pop-up in its place");

            if (data.change === "size") {
                desktop.run("xrandr", ["-s", "1024x768"]);
                workAreaIs(1024, 768);
            } else {
                showPanel(40);
                workAreaIs(1920, 1040);
            }
            placed(dialogs.length === 0, "the pop-up moved with the work area");
            if (dialogs.length > 0)
                controlsClearOfPopup(dialogs, data.kind);
            waitUntil(popupShownFault, "the pop-up shown whole");

            if (data.change === "size")
                desktop.run("xrandr", ["-s", "1920x1080"]);
            else
                hidePanel();
            workAreaIs(1920, 1080);
            placed(dialogs.length === 0, "the pop-up back in its place");
            // The desktop sets the same size again, as desktops do when they apply their layout:
            // for a moment Qt's work area is the smaller one, and the pop-up moves there and back.
            if (data.change === "size")
                desktop.run("xrandr", ["-s", "1920x1080"]);
            if (dialogs.length > 0) {
                dialogs[0].close();
                placed(true, "the pop-up in its corner once the confirmation has gone");
            }

            // Closed, the next one shows in the corner.
            popup.close();
            threat("EICAR-Test");
            popupAtRest();
            placed(true, "the next pop-up in its corner");
        } finally {
            hidePanel();
            if (xScreens()[0].width !== 1920)
                desktop.run("xrandr", ["-s", "1920x1080"]);
            for (var c = 0; c < dialogs.length; ++c)
                dialogs[c].close();
            if (dialogs.length > 0)
                dialogs[0].model.selectAll(false);
        }
    }
}
