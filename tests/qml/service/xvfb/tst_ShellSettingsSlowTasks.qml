// scenario: ok
import QtQuick 2.8

// A settings row settles on the service's own word, never behind a refresh. Every task read is
// slowed (the task list answers in 4 s, so one refresh of the page's dozen rows takes most of a
// minute); a switch turned off and on again, and the AEP switch, each show the busy ring while
// their request is out, then leave it, with the switch where the service now stands, well
// within one slowed read of the moment the service acted. A row that waited for a read begun
// after the answer could not: that read alone takes the whole 4 s.
ShellCase {
    name: "ShellSettingsSlowTasks"

    readonly property string slowMs: "4000"
    // Short of one slowed read, long for anything else: the row must not wait for a read.
    readonly property int settleBound: 3000
    readonly property int settingIdRole: 257
    readonly property int isAepRole: 264
    readonly property string mainPageRefresh: "void qel::gui::AppInfoModel::SetAppInfo()"

    // The row of the component (the AEP row when aep), scrolled into view; null until the list
    // has it.
    function settingRow(list, id, aep) {
        for (var i = 0; i < list.count; ++i) {
            var index = list.model.index(i, 0);
            if (Number(list.model.data(index, settingIdRole)) === id && list.model.data(index, isAepRole) === aep) {
                list.positionViewAtIndex(i, ListView.Center);
                return list.itemAtIndex(i);
            }
        }
        return null;
    }
    function switchOf(list, id, aep) {
        var row = settingRow(list, id, aep);
        return row ? findIn(row, "itemSwitch") : null;
    }
    // The row follows the service again: no request out, no busy ring, the switch free and
    // where the service stands.
    function settled(list, id, aep, on) {
        var row = settingRow(list, id, aep);
        if (!row)
            return false;
        var control = findIn(row, "itemSwitch");
        return !row.busy && !findIn(row, "busyIndicator").running && control.enabled && control.checked === on;
    }
    function serviceTask(id) {
        var tasks = serviceState().tasks.list;
        for (var i = 0; i < tasks.length; ++i) {
            if (tasks[i].id === id)
                return tasks[i];
        }
        return null;
    }
    // Waits on the wall clock, however long the window's thread was held meanwhile (tryVerify
    // counts its own steps instead): {took: the milliseconds it took, or -1 past the bound,
    // held: the longest the window's thread was held at once meanwhile}.
    function wallClockWait(condition, bound) {
        var start = Date.now();
        var held = 0;
        while (!condition()) {
            if (Date.now() - start > bound)
                return {took: -1, held: held};
            var before = Date.now();
            wait(10);
            held = Math.max(held, Date.now() - before - 10);
        }
        var took = Date.now() - start;
        return {took: took <= bound ? took : -1, held: held};
    }

    // A task's state change also has the main page refresh (mainPageRefreshes): each such row
    // waits for that refresh before the next row, so its calls do not fall into the next row's
    // measurement.
    function test_rowSettlesOnTheServicesWordWhileReadsAreSlow_data() {
        return [
            {tag: "AEP off", id: 20, aep: true, on: false, mainPageRefreshes: false,
             acted: function () { return !serviceTask(20).settings.fields.useAEP; }},
            {tag: "AEP on", id: 20, aep: true, on: true, mainPageRefreshes: false,
             acted: function () { return serviceTask(20).settings.fields.useAEP; }},
            {tag: "device control off", id: 15, aep: false, on: false, mainPageRefreshes: true,
             acted: function () { return serviceTask(15).state === 6; }},
            {tag: "device control on", id: 15, aep: false, on: true, mainPageRefreshes: true,
             acted: function () { return serviceTask(15).state === 1; }},
        ];
    }

    function init() {
        if (!keptShell) {
            // The two components available, so their switches may be turned.
            standin.ctl(["component", "6", "1", "on"]);  // Device Control
            standin.ctl(["component", "9", "1", "on"]);  // Behavior Detection, and so AEP
            loadShell(true);
            waitForConnection(true);
            openFromMain("settingsButton", "Settings");
        }
        standin.ctl(["latency", "IQelTaskManager", "3", "0"]);
    }
    function cleanupTestCase() {
        standin.ctl(["latency", "IQelTaskManager", "3", "0"]);
    }

    function test_rowSettlesOnTheServicesWordWhileReadsAreSlow(data) {
        var list = find(currentPage(), "settingsList");
        tryVerify(function () { return settled(list, data.id, data.aep, !data.on); }, serviceWait,
                  "the switch " + (data.on ? "off" : "on") + " and free before the click");
        standin.ctl(["latency", "IQelTaskManager", "3", slowMs]);
        // A refresh is under way behind a slowed read.
        tryVerify(function () { return Number(standin.ctl(["held"])) > 0; }, serviceWait, "a slowed read");

        var mainPageRefreshes = standin.traceCount(mainPageRefresh);
        var clicked = Date.now();
        click(switchOf(list, data.id, data.aep));
        verify(settingRow(list, data.id, data.aep).busy, "the request shows at once");
        var toAct = wallClockWait(data.acted, serviceWait).took;
        verify(toAct >= 0, "the service acted");
        var settle = wallClockWait(function () { return settled(list, data.id, data.aep, data.on); }, settleBound);
        verify(settle.took >= 0, "the row settled within " + settleBound + " ms of the service acting (the window's "
                                 + "thread was held up to " + settle.held + " ms at once meanwhile)");
        console.log(data.tag + ": the service acted " + toAct + " ms after the click, the row settled " + settle.took
                    + " ms after that (" + (Date.now() - clicked) + " ms from the click)");
        // It stays settled when the refresh that was under way lands.
        standin.ctl(["latency", "IQelTaskManager", "3", "0"]);
        tryVerify(function () { return Number(standin.ctl(["held"])) === 0; }, serviceWait, "the slowed reads answered");
        verify(settled(list, data.id, data.aep, data.on));
        if (data.mainPageRefreshes) {
            tryVerify(function () { return standin.traceCount(mainPageRefresh) > mainPageRefreshes; }, serviceWait,
                      "the main page's refresh after the state change");
        }
    }
}
