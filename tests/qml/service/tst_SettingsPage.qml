// scenario: demo
import QtQuick 2.8
import QtTest 1.2
import "qrc:/"
import "../TestHelpers.js" as Helpers

// The real Settings page and model against the demo service: a protection component switched
// off and on from the page, and the service's protection state following.
Item {
    id: root
    width: 800
    height: 1600

    Component { id: pageComponent; Settings { anchors.fill: parent } }

    TestCase {
        name: "SettingsPageService"
        when: windowShown

        function state() {
            return JSON.parse(standin.ctl(["state"]));
        }
        function taskState(id) {
            var tasks = state().tasks.list;
            for (var i = 0; i < tasks.length; ++i)
                if (tasks[i].id === id)
                    return tasks[i].state;
            return -1;
        }
        // What the main page shows as file threat protection on or off.
        function fileProtectionOn() {
            return state().product.appInfo.taskStates[0].enabled;
        }
        function cleanup() {
            standin.ctl(["latency", "IQelTaskManager", "3", "0"]);
            standin.ctl(["latency", "IQelTaskManager", "15", "0"]);
        }
        function switchOf(page, name) {
            var sw = null;
            tryVerify(function () {
                var row = Helpers.findByName(page, name);
                sw = row ? Helpers.findByName(row, "itemSwitch") : null;
                return sw !== null && sw.width > 0 && sw.enabled;
            }, 20000);
            return sw;
        }

        function test_switchFileProtectionOffAndOn() {
            tryCompare(serviceConnection, "isConnectedToProduct", true, 10000);
            verify(fileProtectionOn());
            var page = createTemporaryObject(pageComponent, root);
            verify(page);
            var sw = switchOf(page, "settingRow_1");
            tryCompare(sw, "checked", true, 20000);

            mouseClick(sw);
            tryVerify(function () { return taskState(1) === 6; }, 20000);
            tryVerify(function () { return !fileProtectionOn(); }, 20000);
            tryCompare(sw, "checked", false, 20000);

            sw = switchOf(page, "settingRow_1");
            mouseClick(sw);
            tryVerify(function () { return taskState(1) === 1; }, 20000);
            tryVerify(function () { return fileProtectionOn(); }, 20000);
            tryCompare(sw, "checked", true, 20000);
        }

        // A click reaches the service at once while a refresh is held by a slow task list, and
        // until the service has answered the switch stays where it was clicked, with the busy
        // ring; it then follows the service.
        function test_clickWaitsWithBusyRing() {
            tryCompare(serviceConnection, "isConnectedToProduct", true, 10000);
            var page = createTemporaryObject(pageComponent, root);
            var sw = switchOf(page, "settingRow_15");
            tryCompare(sw, "checked", true, 20000);
            var ring = Helpers.findByName(Helpers.findByName(page, "settingRow_15"), "busyIndicator");
            // The task list every refresh reads, and the stop, answer late.
            standin.ctl(["latency", "IQelTaskManager", "3", "2000"]);
            standin.ctl(["latency", "IQelTaskManager", "15", "3000"]);
            mouseClick(sw);
            compare(sw.checked, false);
            verify(ring.running);
            tryVerify(function () { return taskState(15) === 6; }, 20000);
            verify(parseInt(standin.ctl(["held"])) > 0);
            compare(sw.checked, false);
            verify(ring.running);
            // Reads answer quickly again: the row settles with the next read after the answer.
            standin.ctl(["latency", "IQelTaskManager", "3", "0"]);
            tryCompare(ring, "running", false, 60000);
            compare(sw.checked, false);
            sw = switchOf(page, "settingRow_15");
            mouseClick(sw);
            tryVerify(function () { return taskState(15) === 1; }, 20000);
            tryCompare(sw, "checked", true, 20000);
        }

        // The network mode written from the page reaches the service's settings.
        function test_leaveNetworkFromPage() {
            tryCompare(serviceConnection, "isConnectedToProduct", true, 10000);
            var page = createTemporaryObject(pageComponent, root);
            var sw = null;
            tryVerify(function () { sw = Helpers.findByName(page, "qrbSwitch"); return sw !== null && sw.enabled; },
                      20000);
            tryCompare(sw, "checked", true, 20000);
            mouseClick(sw);
            var confirm = null;
            for (var i = 0; i < page.contentData.length; ++i)
                if (page.contentData[i].objectName === "confirmationDialog")
                    confirm = page.contentData[i];
            tryCompare(confirm, "visible", true);
            var yes = Helpers.findByName(confirm.footer, "yes");
            tryVerify(function () { return yes.width > 0; });
            mouseClick(yes);
            tryVerify(function () { return state().product.appSettings.UseQRB === 0; }, 20000);
            tryCompare(sw, "checked", false, 20000);
        }
    }
}
