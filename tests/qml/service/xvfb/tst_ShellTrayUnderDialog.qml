// scenario: ok
// window manager: openbox
import QtQuick 2.8
import QtTest 1.2

// The tray icon under the storage's and the network's confirmations, and its Exit under one.
TrayUnderDialogCase {
    name: "ShellTrayUnderDialog"
    kinds: ["storage remove", "network off"]

    // Exit from the menu while a confirmation is open: the program asks to quit, nothing
    // confirmed, and the window's place is kept though the dialog refuses the window's closing.
    // Last of the file: the shell stays as the quit left it.
    function test_quitFromMenuUnderDialog() {
        shellOnMainPage();
        var dialogs = openConfirmations("storage remove");
        var before = serviceState();
        tryVerify(function () { return activeWindow() === desktop.windowId(dialogs[0]); }, serviceWait, "the dialog active");
        // Moved by the window manager since the place was last kept.
        var x = localSettings.mainWindowX;
        desktop.xdotool(["windowmove", desktop.windowId(window), String(x + 40), String(localSettings.mainWindowY + 30)]);
        tryVerify(function () { return window.x !== x; }, serviceWait, "the window moved");

        compare(desktop.quitRequests, 0);
        chooseMenuEntry(tray.menu.items.length - 1);
        tryCompare(desktop, "quitRequests", 1, serviceWait);
        compare(JSON.stringify([localSettings.mainWindowX, localSettings.mainWindowY, localSettings.mainWindowWidth,
                                localSettings.mainWindowHeight]),
                JSON.stringify([window.x, window.y, window.width, window.height]), "the window's place kept");
        compare(serviceState().product.backup.items.length, before.product.backup.items.length);
    }
}
