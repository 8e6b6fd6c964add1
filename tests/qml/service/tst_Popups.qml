// scenario: demo
import QtQuick 2.8
import QtQuick.Window 2.2
import QtTest 1.2
import "qrc:/"
import "qrc:/CommonFunctions.js" as CommonFunctions
import "../TestHelpers.js" as Helpers

// The pop-up window with its real model against the demo service: a threat injected into the
// service comes up in the corner with its rows; the user follows its report link or closes the
// window; with pop-ups switched off in the service, threats stay out of the window.
Item {
    id: root

    width: 400
    height: 300

    // The main window's navigation stack and the main window, as the pop-up reaches them.
    QtObject {
        id: stack

        property var pushes: []

        function pushWithParams(page, params) {
            pushes = pushes.concat([{ "page": page, "params": params }]);
        }
        function showSettingsPageWithQrbEulaDlg() {
        }
    }

    QtObject {
        id: appWindow

        // Times the main window was opened at the user's request; the program's own way counts
        // none, as a link the user clicks is the user's.
        property int opened: 0

        function openWindowForUser() {
            ++opened;
        }
        function openWindow() {
        }
    }

    Component { id: popupsComponent; Popups {} }

    TestCase {
        id: testCase

        property var popups: null
        property var window: null

        function findObject(object, name) {
            if (object.objectName === name)
                return object;
            var lists = [object.children || [], object.resources || []];
            for (var l = 0; l < lists.length; ++l)
                for (var i = 0; i < lists[l].length; ++i) {
                    var found = findObject(lists[l][i], name);
                    if (found)
                        return found;
                }
            return null;
        }
        function part(name) {
            var found = Helpers.findByName(window.contentItem, name);
            verify(found, name);
            return found;
        }
        function rowTexts() {
            return Helpers.findAll(window.contentItem, function (o) { return o.objectName === "popupRow" && o.visible; })
                .map(function (row) { return row.textValue; });
        }
        // The pop-up models the service delivers events to.
        function subscribedModels() {
            return JSON.parse(standin.ctl(["state"])).subscriptions.filter(function (s) {
                return s.receiver === "PopupEventsModel";
            }).length;
        }
        function injectThreat(name) {
            standin.ctl(["inject", "ThreatDetected", "DetectType=i32:1", "DetectName=s16:" + name,
                         "FileName=s16:/home/user/" + name + ".com"]);
        }

        name: "PopupsWithService"
        when: windowShown

        function initTestCase() {
            tryCompare(serviceConnection, "isConnectedToProduct", true, 10000);
            // The demo's full scan finds threats of its own on the real clock; on a loaded
            // machine one came up between a test's threats.
            standin.ctl(["clock", "stepped"]);
        }

        function init() {
            stack.pushes = [];
            appWindow.opened = 0;
            CommonFunctions.setAppWindow(appWindow);
            standin.ctl(["popups", "on"]);
            popups = popupsComponent.createObject(root);
            verify(popups);
            window = findObject(popups, "popupWindow");
            verify(window);
            // The model subscribes on its worker: a threat injected before the service holds that
            // subscription is not the model's to show (on a loaded machine the first test's threat
            // came too early).
            tryVerify(function () { return subscribedModels() === 1; }, 10000, "the pop-up model's subscription in place");
        }

        function cleanup() {
            CommonFunctions.setAppWindow({});
            // The model ends its subscription on its worker after it has gone. The next test's model
            // is then the only one the service delivers to, so a fence's trace is that model's: the
            // model left over from the test before, and fences injected until a model heard one,
            // passed a later test's fence before its threat was handled.
            if (popups)
                popups.destroy();
            popups = null;
            window = null;
            tryVerify(function () { return subscribedModels() === 0; }, 10000, "the closed pop-up model's subscription ended");
        }

        // The threat comes up in the corner, titled and with its name and file; its report link
        // opens the main window on the Reports page and drops it, which closes the window.
        function test_injectedThreatShowsInCorner() {
            injectThreat("EICAR-Test-File");
            tryCompare(window, "visible", true, 10000);
            tryCompare(part("popupCounter"), "textValue", "1/1");
            var rows = rowTexts();
            compare(rows.length, 3);
            compare(rows[1], "EICAR-Test-File");
            compare(rows[2], "/home/user/EICAR-Test-File.com");
            verify(part("popupTitle").textValue !== "");
            tryCompare(window, "x", window.Screen.desktopAvailableWidth - 32 - window.width);
            compare(window.y, window.Screen.desktopAvailableHeight - 32 - window.height);

            mouseClick(part("popupReportLink"));
            compare(stack.pushes.length, 1);
            compare(stack.pushes[0].page, "Reports");
            compare(appWindow.opened, 1);
            tryCompare(window, "visible", false);
            compare(popups.showPopup, false);
        }

        // Closing drops all: three threats read 1/3, the close button empties the queue, and
        // only a later threat opens the window again.
        function test_closeDropsTheQueue() {
            injectThreat("first");
            injectThreat("second");
            injectThreat("third");
            tryCompare(window, "visible", true, 10000);
            tryCompare(part("popupCounter"), "textValue", "1/3", 10000);
            mouseClick(part("popupClose"));
            tryCompare(window, "visible", false);
            injectThreat("fourth");
            tryCompare(window, "visible", true, 10000);
            tryCompare(part("popupCounter"), "textValue", "1/1");
            compare(rowTexts()[1], "fourth");
        }

        // Switched off in the service, a threat never reaches the window; the threat after the
        // switch is turned on again is the only one shown.
        function test_switchedOffInService() {
            standin.ctl(["popups", "off"]);
            injectThreat("unseen");
            // A fence: events are handled in order, so once this one is, the threat was, and the
            // switch read for it; it lacks its mandatory field and queues nothing itself. Before,
            // a fence of init's still on its way passed this one, the switch was turned on again
            // and the threat, read late, was shown.
            var fences = standin.traceCount("PopupEventsModel::OnContainerEvent");
            standin.ctl(["inject", "ContainerStopped"]);
            tryVerify(function () { return standin.traceCount("PopupEventsModel::OnContainerEvent") > fences; }, 10000,
                      "the threat handled while pop-ups were off");
            standin.ctl(["popups", "on"]);
            injectThreat("seen");
            tryCompare(window, "visible", true, 10000);
            tryCompare(part("popupCounter"), "textValue", "1/1");
            compare(rowTexts()[1], "seen");
        }
    }
}
