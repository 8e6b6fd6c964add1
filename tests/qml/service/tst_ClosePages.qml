// scenario: demo
import QtQuick 2.8
import QtTest 1.2
import "qrc:/"
import "../TestHelpers.js" as Helpers

// Closing a page while its model waits on a slow service: the page goes while the stand-in
// still holds the call, and the program then ends with that call still hanging (the runner
// closes the connection and waits for the closed page's work, under the sanitizers). Each call
// is held until the test lets it go (the calls' timeout is longer here): a page slow to build on
// a loaded machine still goes while its call is held.
Item {
    id: root
    width: 800
    height: 1600

    Component { id: settingsPage; Settings { anchors.fill: parent } }
    Component { id: reportsPage; Reports { anchors.fill: parent } }

    TestCase {
        name: "ClosePages"
        when: windowShown

        function held() {
            return parseInt(standin.ctl(["held"]));
        }

        function closeWhileHeld(component, latency) {
            tryCompare(serviceConnection, "isConnectedToProduct", true, 10000);
            standin.ctl(["latency"].concat(latency));
            var closed = false;
            var page = component.createObject(root);
            verify(page);
            page.Component.destruction.connect(function () { closed = true; });
            tryVerify(function () { return held() > 0; }, 20000, "the page never called the service");
            page.destroy();
            tryVerify(function () { return closed; }, 20000, "the page was never destroyed");
            // deviation: the page went without waiting for the service's answer.
            verify(held() > 0, "the page waited for the service's answer");
        }

        function test_1_settingsPageGoesAtOnce() {
            closeWhileHeld(settingsPage, ["IQelTaskManager", "3", "90000"]);
            standin.ctl(["latency", "IQelTaskManager", "3", "0"]);
            standin.ctl(["release"]);
            tryVerify(function () { return held() === 0; }, 20000);
        }

        // The Reports page is made while the service holds its subscription (before, it came
        // only with the answer), and goes while the service still holds it.
        function test_1b_reportsPageOpensAndGoesWhileSubscriptionHeld() {
            closeWhileHeld(reportsPage, ["IEventSubscriber", "3", "90000"]);
            standin.ctl(["latency", "IEventSubscriber", "3", "0"]);
            standin.ctl(["release"]);
            tryVerify(function () { return held() === 0; }, 20000);
        }

        // Last: the call is still held by the stand-in when the test ends and the program quits.
        function test_2_quitWhileHeld() {
            closeWhileHeld(settingsPage, ["IQelTaskManager", "3", "90000"]);
        }
    }
}
