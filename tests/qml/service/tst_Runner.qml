// scenario: demo
import QtQuick 2.8
import QtTest 1.2
import yr.qt.userRoles 1.0
import yr.qt.application.popupEvents 1.0

// The runner itself: the real connection follows the service, the control commands reach it,
// and the registered page types work against it.
TestCase {
    name: "Runner"

    Component {
        id: popupsComponent
        PopupEventsModel {}
    }

    function test_1_connectionFollowsTheService() {
        tryCompare(serviceConnection, "isConnectedToProduct", true, 10000);
        compare(serviceConnection.currentUserRole, UserRoles.Admin);
        standin.stop();
        tryCompare(serviceConnection, "isConnectedToProduct", false, 10000);
        standin.start();
        tryCompare(serviceConnection, "isConnectedToProduct", true, 10000);
    }

    function test_2_refusedCommandRaises() {
        var raised = false;
        try {
            standin.ctl(["no-such-command"]);
        } catch (e) {
            raised = true;
        }
        verify(raised);
    }

    function test_3_pageTypesReachTheService() {
        tryCompare(serviceConnection, "isConnectedToProduct", true, 10000);
        standin.ctl(["popups", "on"]);
        var model = createTemporaryObject(popupsComponent, null);
        verify(model !== null);
        standin.ctl(["inject", "ThreatDetected", "DetectType=i32:1", "DetectName=s16:EICAR-Test"]);
        tryVerify(function() { return model.totalNumberOfEvents >= 1; }, 20000);
    }
}
