// scenario: empty
import QtQuick 2.8
import QtTest 1.2
import "qrc:/"

// The Reports page on a service with an empty event store.
Item {
    id: root
    width: 1200
    height: 800

    Component {
        id: reportsComponent
        Reports {
            width: root.width
            height: root.height
        }
    }

    TestCase {
        name: "ReportsEmpty"
        when: windowShown

        // Guards the empty period: the table says so once loading has ended, and the details
        // pane is hidden.
        function test_emptyPeriodSaysSo() {
            tryCompare(serviceConnection, "isConnectedToProduct", true, 10000);
            var page = createTemporaryObject(reportsComponent, root, {"startupComponentId": 13});
            var model = findChild(page, "eventsListModel");
            var text = findChild(page, "emptyTableText");
            tryVerify(function() { return !model.isDataLoading; }, 20000);
            tryCompare(text, "textValue", "reports-No data for this period", 5000);
            verify(text.visible);
            verify(!findChild(page, "detailsPane").visible);
        }

        // Guards a failed read: the table tells it apart from an empty period.
        function test_failedReadSaysSo() {
            tryCompare(serviceConnection, "isConnectedToProduct", true, 10000);
            standin.ctl(["fail", "IEventStorer", "4", "0x80000045"]);
            var page = createTemporaryObject(reportsComponent, root, {"startupComponentId": 13});
            var text = findChild(page, "emptyTableText");
            tryCompare(text, "textValue", "reports-Cannot read events from the product", 10000);
            standin.ctl(["fail", "clear"]);
        }
    }
}
