import QtQuick 2.8
import QtTest 1.2
import "../../TestHelpers.js" as Helpers

// Tab round every page on a real desktop (openbox), keys through the X server: Tab goes through
// the page's controls in the order they read, each showing its frame (its picture with the focus
// differs from its picture without, at the control), and Shift+Tab the same way back. The main
// page has no control that takes the focus. Each file goes the rounds of some pages: a round
// takes pictures at every stop, and one file for them all outlasted its time on a loaded machine.
KeyboardCase {
    // The rounds this file goes: the tags of test_rounds_data's rows.
    property var roundTags: []

    function test_rounds_data() {
        return roundsData().filter(function (row) { return roundTags.indexOf(row.tag) >= 0; });
    }
    function roundsData() {
        var rows = function (name, count) {
            var keys = [];
            for (var i = 0; i < count; ++i)
                keys.push(name + "@" + i);
            return keys;
        };
        return [
            { tag: "main", stops: [] },
            { tag: "protection", stops: ["back"] },
            { tag: "scan tasks", stops: ["back", "expanderButton@0", "expanderButton@1", "expanderButton@3"] },
            { tag: "update tasks", stops: ["back", "expanderButton@0"] },
            { tag: "reports, statistics", stops: ["back"] },
            { tag: "reports, events", stops: ["back", "periodCombo", "searchField"] },
            { tag: "storage", stops: ["back", "selectAll"].concat(rows("rowCheckBox", 5)) },
            { tag: "settings", stops: ["back", "qrbSwitch", "qrbStatisticsRadioButton", "qrbBasicRadioButton"] },
            { tag: "settings, every component", stops: ["back", "qrbSwitch", "qrbStatisticsRadioButton", "qrbBasicRadioButton"] },
            { tag: "support", stops: ["back"] },
            { tag: "support tracing", stops: ["back", "tracingSwitch", "levelBox", "folderValue"] },
        ];
    }
    // Tab goes round each page through its controls in the order they read, each showing its
    // frame, and Shift+Tab the same way back. Before, on Settings Shift+Tab from the back button
    // missed the last component, which the list had not made, and went through the rows in the
    // order the list had made them.
    function test_rounds(data) {
        shellOnMainPage();
        var taskStates = serviceState().product.appInfo.taskStates;
        var everyComponent = data.tag === "settings, every component";
        if (data.tag.indexOf("settings") === 0)
            standin.ctl(["use-qrb", "No"]);
        for (var slot = 0; everyComponent && slot < taskStates.length; ++slot)
            standin.ctl(["component", String(slot), "1", "on"]);
        var page = openPage(data.tag);
        if (data.stops.length === 0) {
            // No control there takes the focus: neither key moves it.
            var before = window.activeFocusItem;
            compare(tab(), before, "Tab");
            compare(tab(true), before, "Shift+Tab");
            return;
        }
        // The rows of the list, once its model has answered: the rows of the components that may
        // be switched, in their order.
        var rows = [];
        var list = Helpers.findAll(page, function (o) { return o.objectName === "settingsList"; })[0];
        if (list) {
            tryCompare(find(page, "qrbBasicRadioButton"), "enabled", true, serviceWait);
            tryVerify(function () {
                rows = Helpers.findAll(list.contentItem, function (o) {
                    return o.objectName === "itemSwitch" && o.enabled;
                }).map(controlKey).sort(function (a, b) { return Number(a.split("@")[1]) - Number(b.split("@")[1]); });
                return everyComponent ? list.count > 0 && rows.indexOf("itemSwitch@0") >= 0 : rows.length === 2;
            }, serviceWait, "the components' switches");
            if (everyComponent) {
                rows = [];
                for (var i = 0; i < list.count; ++i)
                    rows.push("itemSwitch@" + i);
            }
        }
        if (data.tag === "reports, events") {
            for (var field = 0; field < find(page, "eventInfo").count; ++field)
                rows.push("fieldValue@" + field);
        }

        var forward = tabRound(data.tag, false);
        compare(forward.join(", "), data.stops.concat(rows).join(", "));
        var backward = tabRound(data.tag + ", Shift+Tab", true);
        compare(backward.slice().reverse().join(", "), forward.join(", "), "Shift+Tab goes the way back");

        while (stack.currentItemName.length > 1)
            goBack(stack.currentItemName.slice(0, -1));
        for (slot = 0; everyComponent && slot < taskStates.length; ++slot) {
            standin.ctl(["component", String(slot), String(taskStates[slot].availability),
                         taskStates[slot].enabled ? "on" : "off"]);
        }
    }
}
