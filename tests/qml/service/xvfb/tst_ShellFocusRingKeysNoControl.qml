// scenario: ok
// window manager: openbox
import QtQuick 2.8
import QtTest 1.2
import "../../TestHelpers.js" as Helpers

// Keys that reach no control, on a real desktop (openbox), keys through the X server: they act
// on nothing and show no frame, where the frame now shows once a key reaches a control (see
// FocusRingKeysCase).
FocusRingCase {
    name: "ShellFocusRingKeysNoControl"

    function test_keyReachingNoControl_data() {
        return [
            { tag: "settings", page: "settings" },
            { tag: "storage", page: "storage" },
            { tag: "reports, events", page: "reports, events" },
        ];
    }
    // The page opened by the mouse, no control of it has the focus: Space and the arrows change
    // nothing (no component, no row, no period), move no focus and show no frame. Before, the
    // arrows gave a list's row or a column's title the focus, which shows nothing (a deviation:
    // the arrows of a list whose rows hold controls step only from a row's control).
    function test_keyReachingNoControl(data) {
        shellOnMainPage();
        var page = openPage(data.page);
        var rings = function () {
            return Helpers.findAll(page, function (o) { return o.byKeyboard !== undefined && o.shown !== undefined; });
        };
        tryVerify(function () { return rings().length > 0; }, serviceWait, "the page's controls made");
        verify(rings().every(function (ring) { return !ring.control.activeFocus; }),
               "no control has the focus: " + window.activeFocusItem);
        var focused = window.activeFocusItem;
        var before = serviceState();
        var period = data.page === "reports, events" ? find(page, "periodCombo").currentIndex : -1;
        var selected = data.page === "storage" ? find(page, "backupList").model.selectCnt : -1;
        keysAndSettle(["space", "Down", "Right", "Up", "Left", "space"]);
        // The events' list steps its current row, which shows, the focus with it.
        var events = data.page === "reports, events" ? find(page, "eventsListView") : null;
        var now = window.activeFocusItem;
        verify(now === focused || events !== null && now.parent === events.contentItem,
               "the focus stays on " + focused + ", not " + now);
        var after = serviceState();
        compare(JSON.stringify(after.tasks.list.map(function (t) { return t.state; })),
                JSON.stringify(before.tasks.list.map(function (t) { return t.state; })), "the components' states");
        compare(after.product.appSettings.UseQRB, before.product.appSettings.UseQRB);
        if (period >= 0)
            compare(find(page, "periodCombo").currentIndex, period, "the period");
        if (selected >= 0)
            compare(find(page, "backupList").model.selectCnt, selected, "the rows ticked");
        var shown = rings().filter(function (ring) { return ring.shown; });
        verify(shown.length === 0, "no frame shows: " + shown.map(function (ring) { return ring.control.objectName; }));
        goBack(["MainWindow"]);
    }
}
