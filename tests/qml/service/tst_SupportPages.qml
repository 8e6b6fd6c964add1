// scenario: demo
import QtQuick 2.8
import QtTest 1.2
import "qrc:/"
import "../TestHelpers.js" as Helpers

// The support pages with their real model against the demo service, driven as a user would:
// an administrator turns the product's tracing on, changes its level and turns it off again,
// and the service's settings follow each step.
Item {
    id: root
    width: 800
    height: 600

    // The main window's navigation stack, as the pages reach it.
    QtObject {
        id: stack
        property var pushed: []
        function push(name) {
            pushed = pushed.concat([name]);
        }
    }

    Component { id: supportComponent; Support { width: 800; height: 600 } }
    Component { id: tracingComponent; SupportTracing { width: 800; height: 600 } }

    TestCase {
        name: "SupportPagesWithService"
        when: windowShown

        function serviceTraceLevel() {
            return JSON.parse(standin.ctl(["state"])).product.appSettings.TraceLevel;
        }

        function item(page, name) {
            var found = Helpers.findByName(page, name);
            verify(found, name);
            return found;
        }

        function initTestCase() {
            tryCompare(serviceConnection, "isConnectedToProduct", true, 10000);
        }

        // An administrator sees the databases' date, the system and the tracing link, which
        // opens the tracing page.
        function test_1_supportPageFacts() {
            var page = createTemporaryObject(supportComponent, root);
            verify(page);
            // The page's facts are read on the model's worker.
            tryVerify(function () {
                var date = item(page, "basesDateValue").textValue;
                return date !== "" && date !== qsTrId("support-AVBases are not loaded");
            }, 10000, "the databases' date");
            verify(item(page, "osValue").textValue !== "");
            verify(!item(page, "managementValue").visible);
            var link = item(page, "tracingLink");
            tryCompare(link, "visible", true);
            mouseClick(link);
            compare(stack.pushed, ["SupportTracing"]);
        }

        // The switch turns tracing on at the shown level and moves once the service reports
        // it; a new level is sent at once; the switch turns it off again.
        function test_2_tracingRoundTrip() {
            compare(serviceTraceLevel(), 0);
            var page = createTemporaryObject(tracingComponent, root);
            verify(page);
            var control = item(page, "tracingSwitch");
            var box = item(page, "levelBox");
            compare(control.checked, false);
            compare(box.currentIndex, 0);

            mouseClick(control);
            // Each level is sent on the model's worker.
            tryVerify(function () { return serviceTraceLevel() === 1; }, 20000, "tracing on");
            tryCompare(control, "checked", true, 20000);
            compare(item(page, "recordingState").textValue, qsTrId("support-Trace file recording"));
            verify(control.enabled);

            box.popup.open();
            tryCompare(box.popup, "opened", true);
            var entryText = qsTrId("support-Informational (700)");
            tryVerify(function () { return Helpers.textsShowing(box.popup.contentItem, entryText).length > 0; });
            mouseClick(Helpers.textsShowing(box.popup.contentItem, entryText)[0]);
            tryVerify(function () { return serviceTraceLevel() === 3; }, 20000, "the new level");
            compare(box.currentIndex, 1);

            // The switch waits while the level's send is answered; a click before then is lost.
            tryVerify(function () { return control.enabled; }, 20000, "the switch back after the level's answer");
            mouseClick(control);
            tryVerify(function () { return serviceTraceLevel() === 0; }, 20000, "tracing off");
            tryCompare(control, "checked", false, 20000);
            compare(box.currentIndex, 1);
        }

        // The console's report reaches an open page: the policy rows appear with the quoted
        // profile list.
        function test_3_policyReportShows() {
            var page = createTemporaryObject(supportComponent, root);
            verify(page);
            standin.ctl(["policy", "on", "1"]);
            standin.ctl(["policy-details", "Office", "0", "Sales", "A", "B", "C"]);
            var profiles = item(page, "policyProfilesValue");
            tryCompare(profiles, "visible", true, 20000);
            var separator = qsTrId("comma-space");
            compare(profiles.textValue, '"A"' + separator + '"B"' + separator + '"C"');
            verify(item(page, "managementValue").visible);
            compare(item(page, "policyNameValue").textValue, "Office");
            verify(!item(page, "policyDateValue").visible);
        }
    }
}
