import QtQuick 2.8
import QtTest 1.2
import "../../TestHelpers.js" as Helpers

// A control that its own request disables until the service answers, on a real desktop, keys
// and clicks through the X server.
FocusRingCase {
    // The controls the file tries: "component switch", "tracing switch".
    property var controls: []

    // Where the control lies, and the requests that disable it (the interface and slot of each).
    readonly property var __controls: [
        { control: "component switch", page: "settings", name: "itemSwitch", task: 1,
          taskName: "File_Threat_Protection", slots: [["IQelTaskManager", "14"], ["IQelTaskManager", "15"]] },
        { control: "tracing switch", page: "support tracing", name: "tracingSwitch", task: -1,
          slots: [["IAppSettingsHandler", "4"]] },
    ]
    // The control named name of the page on top, shown and enabled (a component's switch: the
    // task's, on).
    function busyControl(name, task) {
        var control = null;
        tryVerify(function () {
            control = Helpers.findAll(currentPage(), function (o) {
                return o.objectName === name && o.visible && o.enabled && o.width > 0
                        && (name !== "itemSwitch" || o.checked && (task < 0 || settingOf(o) === task));
            })[0];
            return control !== undefined;
        }, serviceWait, name + " shown");
        return control;
    }
    // Every answer of slots the service gives holds ms before it goes.
    function slowDown(slots, ms) {
        slots.forEach(function (slot) { standin.ctl(["latency", slot[0], slot[1], String(ms)]); });
    }
    // Nothing a failed case held, slowed or failed is left for the next.
    function init() {
        __controls.forEach(function (row) { slowDown(row.slots, 0); });
        standin.ctl(["fail", "clear"]);
        standin.ctl(["release"]);
    }

    // A click on the control hides the frame, as on every other control, also where the keyboard
    // gave the control its focus and where the service is slow. Before, once two clicks had moved
    // a component's switch, the frame Shift+Tab and Tab brought stayed through every later click:
    // the list the switch lies in kept the release of the click that disabled it from the frame's
    // watch of presses, which then saw no press again.
    function test_clickOnBusyControl_data() {
        var rows = [];
        __controls.filter(function (row) { return controls.indexOf(row.control) >= 0; }).forEach(function (row) {
            rows.push({ tag: row.control, page: row.page, name: row.name, slots: row.slots, slow: false });
            // The request held at the service until the test lets it go.
            rows.push({ tag: row.control + ", slow service", page: row.page, name: row.name, slots: row.slots,
                        slow: true });
        });
        return rows;
    }
    function test_clickOnBusyControl(data) {
        shellOnMainPage();
        openPage(data.page);
        var control = busyControl(data.name, -1);
        var task = settingOf(control);
        // What the service holds for the control.
        var state = function () {
            return task >= 0 ? taskState(task) : serviceState().product.appSettings.TraceLevel;
        };
        // A click that moves the control: the service acts, the control is enabled again with the
        // focus and no frame.
        var clickAndSettle = function (where) {
            var before = state();
            if (data.slow)
                slowDown(data.slots, 600000);
            clickOn(control);
            if (data.slow) {
                tryVerify(function () { return Number(standin.ctl(["held"])) > 0; }, serviceWait,
                          where + ": the request held");
                verify(!control.enabled, where + ": the control disabled while its request runs");
                verify(!ringOf(control).shown, where + ": no frame while the request runs");
                slowDown(data.slots, 0);
                standin.ctl(["release"]);
            }
            tryVerify(function () { return state() !== before; }, serviceWait, where + ": the service acted (" + before + " before)");
            tryCompare(control, "enabled", true, serviceWait);
            tryCompare(control, "activeFocus", true, serviceWait);
            checkNoRing(control, data.tag + ", " + where);
        };
        clickAndSettle("clicked");
        clickAndSettle("clicked back");
        // The keyboard away and back brings the frame; a click then hides it, the next one too.
        var away = tab(true);
        verify(away !== control, "Shift+Tab leaves " + data.name);
        compare(tab(), control, "Tab back to " + data.name);
        checkRingShown(control, data.tag + ", Shift+Tab and Tab");
        clickAndSettle("clicked after the keyboard");
        clickAndSettle("clicked back after the keyboard");
        while (stack.currentItemName.length > 1)
            goBack(stack.currentItemName.slice(0, -1));
    }

    // Keys while the control's request runs, the service holding it until the test lets it go: the
    // focus stands for the disabled control, which shows no frame, and goes on from it as it would
    // from the control enabled (Tab and Shift+Tab to the control before and after it, Down and Up
    // in a list to the same control of the row below and above), with its frame; where a key
    // moves nothing, it acts on nothing. Once the request ends (or fails), the focus is back on
    // the control, as it left, where it still stood, also after another window was the active one
    // meanwhile; the focus moved on stays where it went. Before, Qt gave the focus of the disabled
    // control to the list or page around it, and Tab went on from the window's start, the page's
    // back button, whose next Space left the page; Down did nothing.
    function test_keysWhileBusy_data() {
        var rows = [];
        __controls.filter(function (row) { return controls.indexOf(row.control) >= 0; }).forEach(function (row) {
            var ways = [
                { way: "Space, Tab", key: "Tab" },
                { way: "Space, Shift+Tab", key: "shift+Tab" },
                { way: "Space, Down", key: "Down" },
                { way: "Space, Space", key: "space" },
                { way: "a click, Tab", key: "Tab", click: true },
                { way: "Space, the request failing", fails: true },
                { way: "Space, another window while the request ends", away: true },
            ];
            ways.forEach(function (way) {
                rows.push({ tag: row.control + ", " + way.way, page: row.page, name: row.name, task: row.task,
                            taskName: row.taskName, slots: row.slots, key: way.key, click: way.click === true,
                            fails: way.fails === true, away: way.away === true });
            });
            // The page's last control: Tab goes round to its first, Up to the row above.
            if (row.control === "component switch") {
                ["Tab", "Up"].forEach(function (key) {
                    rows.push({ tag: row.control + ", the page's last control, Space, " + key, page: row.page,
                                name: row.name, task: 15, taskName: "Device_Control", slots: row.slots, key: key,
                                click: false, fails: false, away: false });
                });
            }
        });
        return rows;
    }
    function test_keysWhileBusy(data) {
        shellOnMainPage();
        // The component on, also after a failed case.
        if (data.task >= 0 && taskState(data.task) !== 1)
            standin.ctl(["start", data.taskName]);
        openPage(data.page);
        var control = busyControl(data.name, data.task);
        var task = settingOf(control);
        var state = function () {
            return task >= 0 ? taskState(task) : serviceState().product.appSettings.TraceLevel;
        };
        var before = state();
        // The keyboard brings the focus to the control.
        for (var step = 0; step < 20 && window.activeFocusItem !== control; ++step)
            tab();
        verify(control.activeFocus, "Tab reaches " + controlKey(control));
        var at = controlKey(control);
        // Where the key goes from the control while it is enabled: the control the test expects it
        // on while the request runs; the control itself where the key moves nothing.
        var expected = at;
        if (data.key !== undefined && data.key !== "space") {
            keysAndSettle([data.key]);
            expected = controlKey(window.activeFocusItem);
            if (expected !== at) {
                keysAndSettle([{ "Tab": "shift+Tab", "shift+Tab": "Tab", "Down": "Up", "Up": "Down" }[data.key]]);
                compare(controlKey(window.activeFocusItem), at, data.tag + ": back to the control");
            }
        }
        checkRingShown(control, data.tag + ", reached by the keyboard");

        slowDown(data.slots, 600000);
        if (data.fails)
            data.slots.forEach(function (slot) { standin.ctl(["fail", slot[0], slot[1], "0x80000040"]); });
        if (data.click)
            clickOn(control);
        else
            key("space");
        tryVerify(function () { return Number(standin.ctl(["held"])) > 0; }, serviceWait,
                  data.tag + ": the request held");
        verify(!control.enabled, data.tag + ": the control disabled while its request runs");
        verify(!ringOf(control).shown, data.tag + ": no frame while the request runs");

        var other = null;
        if (data.key !== undefined) {
            keysAndSettle([data.key]);
            var focused = window.activeFocusItem;
            if (expected !== at) {
                compare(controlKey(focused), expected, data.tag + ": the key goes on from the control");
                checkRingShown(focused, data.tag + ", the key while the request runs");
            } else {
                verify(focused && !focused.activeFocusOnTab, data.tag + ": the key moves the focus to no control, have "
                       + controlKey(focused));
            }
        } else if (data.away) {
            other = createTemporaryObject(otherWindow, null);
            tryCompare(other, "visible", true);
            desktop.xdotool(["windowactivate", "--sync", desktop.windowId(other)]);
            tryVerify(function () { return activeWindow() === desktop.windowId(other) && !window.active; }, serviceWait,
                      data.tag + ": the other window active");
        }

        slowDown(data.slots, 0);
        standin.ctl(["release"]);
        if (data.fails) {
            tryCompare(control, "enabled", true, serviceWait);
            standin.ctl(["fail", "clear"]);
            compare(state(), before, data.tag + ": the request failed");
        } else {
            tryVerify(function () { return state() !== before; }, serviceWait, data.tag + ": the service acted ("
                      + before + " before)");
            tryCompare(control, "enabled", true, serviceWait);
        }
        if (other) {
            desktop.xdotool(["windowactivate", "--sync", desktop.windowId(window)]);
            tryVerify(function () { return activeWindow() === desktop.windowId(window) && window.active; }, serviceWait,
                      data.tag + ": the window active again");
        }
        // Moved on, the focus stays where it went; still standing for the control, it is back on
        // it as the keyboard had given it.
        settle();
        if (expected !== at) {
            compare(controlKey(window.activeFocusItem), expected, data.tag + ": the focus where the key took it");
            checkRingShown(window.activeFocusItem, data.tag + ", once the request ended");
        } else {
            checkRingShown(control, data.tag + ", once the request ended");
        }
        // The request was the only one: Space meanwhile acted on nothing.
        if (task >= 0 && !data.fails)
            compare(state(), before === 1 ? 6 : 1, data.tag + ": the component switched once");

        // As it was.
        if (state() !== before) {
            clickOn(control);
            tryVerify(function () { return state() === before; }, serviceWait,
                      data.tag + ": the control back as it was");
        }
        while (stack.currentItemName.length > 1)
            goBack(stack.currentItemName.slice(0, -1));
    }
}
