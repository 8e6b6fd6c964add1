import QtQuick 2.8
import QtQuick.Controls 2.1
import QtTest 1.1
import yr.qt.userRoles 1.0
import yr.qt.application.appInfo 1.0
import "TestHelpers.js" as Helpers

// The shell of main.qml against the fake connection: the page stack and its resets, the tray's
// double activation and the window geometry.
Item {
    id: root

    Component { id: shellComponent; Loader { source: "qrc:/main.qml" } }

    TestCase {
        name: "Shell"
        when: windowShown

        property var shell: null
        property var window: null
        property var stack: null
        property var stackImpl: null
        property var tray: null

        function objectIn(list, name) {
            for (var i = 0; i < list.length; ++i) {
                if (list[i].objectName === name)
                    return list[i];
            }
            return null;
        }

        function init() {
            serviceConnection.isConnectedToProduct = true;
            serviceConnection.currentUserRole = UserRoles.Admin;
            localSettings.mainWindowX = 30;
            localSettings.mainWindowY = 40;
            localSettings.mainWindowWidth = 1100;
            localSettings.mainWindowHeight = 650;
            FakeAppInfo.reset();
            var loader = createTemporaryObject(shellComponent, root);
            verify(loader && loader.item, "main.qml loads");
            shell = loader.item;
            window = objectIn(shell.data, "window");
            tray = objectIn(shell.data, "systemTray");
            verify(window && tray);
            stack = Helpers.findByName(window.contentItem, "stack");
            stackImpl = Helpers.findByName(window.contentItem, "stackImpl");
            verify(stack && stackImpl);
        }

        function cleanup() {
            if (window)
                window.hide();
            shell = window = stack = stackImpl = tray = null;
            localSettings.scale = 1;
        }

        // The names must match the pages one for one, or the back buttons pop the wrong page.
        function checkStack(names) {
            compare(stack.currentItemName, names);
            compare(stackImpl.depth, names.length);
        }

        function test_resetFollowsConnectionAndRole_data() {
            return [
                { tag: "disconnected", connected: false, role: UserRoles.User, page: "NoConnection" },
                { tag: "connected without role", connected: true, role: UserRoles.None, page: "NoConnection" },
                { tag: "administrator", connected: true, role: UserRoles.Admin, page: "MainWindow" },
                { tag: "user", connected: true, role: UserRoles.User, page: "MainWindow" },
                { tag: "auditor", connected: true, role: UserRoles.Auditor, page: "MainWindow" },
            ];
        }
        // Every change of the connection or the role throws away the open pages.
        function test_resetFollowsConnectionAndRole(data) {
            serviceConnection.isConnectedToProduct = false;
            checkStack(["NoConnection"]);
            stack.push("ProtectionState");
            checkStack(["NoConnection", "ProtectionState"]);
            serviceConnection.currentUserRole = data.role;
            serviceConnection.isConnectedToProduct = data.connected;
            checkStack([data.page]);
            compare(stack.getCurrentItemName(), data.page);
        }

        // A double click on a main page button must not stack the same page twice.
        function test_secondPushOfTopPageIsIgnored() {
            stack.push("ProtectionState");
            stack.push("ProtectionState");
            checkStack(["MainWindow", "ProtectionState"]);
            stack.push("MainWindow");
            checkStack(["MainWindow", "ProtectionState", "MainWindow"]);
        }

        function test_getItemName_data() {
            return [
                { tag: "top", id: 0, name: "ProtectionState" },
                { tag: "below the top", id: 1, name: "MainWindow" },
                { tag: "the count", id: 2, name: null },
                { tag: "negative", id: -1, name: null },
            ];
        }
        function test_getItemName(data) {
            stack.push("ProtectionState");
            compare(stack.getItemName(data.id), data.name);
        }

        // A page that is not there yet shows nothing and leaves the names matching the pages.
        function test_missingPageIsNotPushed() {
            ignoreWarning(new RegExp("page NoSuchPage cannot be shown"));
            stack.push("NoSuchPage");
            checkStack(["MainWindow"]);
            stack.showSettingsPageWithQrbEulaDlg();
            checkStack(["MainWindow", "Settings"]);
        }

        function test_popRemovesTopName() {
            stack.push("ProtectionState");
            stack.pop();
            checkStack(["MainWindow"]);
        }

        // The longest gap between two of its ticks since begin(): a round the machine held up
        // for longer tells nothing of the program's click interval.
        Timer {
            id: stallProbe

            property real last: 0
            property real worst: 0

            function begin() {
                last = Date.now();
                worst = 0;
                restart();
            }
            // The gap since its last tick counts too.
            function end() {
                stop();
                worst = Math.max(worst, Date.now() - last);
            }

            interval: 10
            repeat: true
            onTriggered: {
                var now = Date.now();
                worst = Math.max(worst, now - last);
                last = now;
            }
        }

        function test_trayActivations_data() {
            return [
                { tag: "200 ms apart", gap: 200, opens: true },
                { tag: "400 ms apart", gap: 400, opens: false },
            ];
        }
        // One activation alone does nothing; a second within the click interval (300 ms) opens
        // the window. The gap is timed by the wall clock, and only a round whose events ran all
        // along is judged: a machine that held them up past the gap is asked again.
        function test_trayActivations(data) {
            var judged = false;
            for (var round = 0; round < 5 && !judged; ++round) {
                tryCompare(tray, "wasClicked", false, 5000);
                verify(!window.visible);
                stallProbe.begin();
                var start = Date.now();
                tray.activated(1);
                verify(!window.visible);
                tryVerify(function() { return Date.now() - start >= data.gap; }, 5000);
                stallProbe.end();
                if (stallProbe.worst > 50 || Date.now() - start > data.gap + 50)
                    continue;
                judged = true;
                tray.activated(1);
                compare(window.visible, data.opens);
            }
            if (!judged)
                skip("the event loop stalled in every round");
        }

        // Moving the window and losing the connection puts it back where it was last closed. At
        // half the scale the window has room on the test's screen of 800 x 600.
        function test_geometrySavedOnCloseRestoredAtReset() {
            localSettings.scale = 0.5;
            window.openWindow();
            tryCompare(window, "visible", true);
            window.x = 210;
            window.y = 120;
            window.width = 560;
            window.height = 400;
            window.close();
            compare([localSettings.mainWindowX, localSettings.mainWindowY, localSettings.mainWindowWidth,
                     localSettings.mainWindowHeight], [210, 120, 560, 400]);
            window.openWindow();
            window.x = 400;
            window.y = 300;
            window.width = 600;
            serviceConnection.isConnectedToProduct = false;
            compare([window.x, window.y, window.width, window.height], [210, 120, 560, 400]);
        }

        // A deviation from "minimum = 1000 x 580 at the scale": on a screen smaller than that (the
        // test's screen is 800 x 600, its platform draws a frame of 2 around windows) the minimum
        // yields to the screen's usable area, the window opens within it, and the pages keep the
        // minimum size and scroll in the window; the bar they scroll sideways with takes its strip
        // below them out of their height, so nothing of theirs lies under it.
        function test_minimumYieldsToASmallScreen() {
            window.openWindow();
            tryCompare(window, "visible", true);
            var area = Qt.rect(0, 0, window.screen.desktopAvailableWidth, window.screen.desktopAvailableHeight);
            compare(area.width, 800);
            compare([window.minimumWidth, window.minimumHeight], [area.width - 4, 580]);
            verify(window.x >= 2 && window.y >= 2 && window.x + window.width + 2 <= area.width
                   && window.y + window.height + 2 <= area.height,
                   "the window " + [window.x, window.y, window.width, window.height] + " on the screen");
            var pages = Helpers.findByName(window.contentItem, "pageArea");
            var bar = Helpers.findByName(window.contentItem, "pageBarAcross");
            compare(bar.height, 12);
            compare([pages.contentWidth, pages.contentHeight], [1000, 580 - bar.height]);
            compare([pages.width, pages.height], [window.width, 580 - bar.height]);
            verify(bar.visible);
            verify(pages.interactive);
        }

        // A stored size below the minimum opens at the minimum.
        function test_storedSizeBelowMinimum() {
            localSettings.scale = 0.5;
            localSettings.mainWindowWidth = 300;
            localSettings.mainWindowHeight = 200;
            serviceConnection.isConnectedToProduct = false;
            compare(window.width, localSettings.mainWindowMinimumWidth);
            compare(window.height, localSettings.mainWindowMinimumHeight);
        }

        // Started tray-only, a second start of the program shows the window.
        function test_showWindowSignalOpensWindow() {
            verify(!window.visible);
            signalBridge.showWindow();
            tryCompare(window, "visible", true);
        }

        // A custom scan started elsewhere brings the hidden window up.
        function test_customScanOpensWindow() {
            verify(!window.visible);
            FakeAppInfo.customScanStarted();
            tryCompare(window, "visible", true);
            checkStack(["MainWindow", "ScanTasks"]);
        }

        // The page tree is repainted only while the window is shown.
        function test_repaintTimerFollowsVisibility() {
            var repaint = objectIn(window.contentData, "repaintTimer");
            verify(repaint);
            verify(!repaint.running);
            window.openWindow();
            tryCompare(repaint, "running", true);
            window.close();
            tryCompare(repaint, "running", false);
        }

        // The main page and its model live from one reset to the next.
        function test_resetDestroysMainPageModel() {
            tryCompare(FakeAppInfo, "instances", 1);
            serviceConnection.isConnectedToProduct = false;
            tryCompare(FakeAppInfo, "instances", 0);
            serviceConnection.isConnectedToProduct = true;
            tryCompare(FakeAppInfo, "instances", 1);
        }
    }
}
