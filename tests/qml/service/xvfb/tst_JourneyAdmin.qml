// scenario: demo
import QtQuick 2.8
import QtTest 1.2
import yr.qt.application.reportsData 1.0
import "../../TestHelpers.js" as Helpers

// A newcomer's first session as an administrator, one step per function in order on one shell
// that stays open: every page reached as a user reaches it, by the main window's tabs and
// buttons and the back button, and the program left from the tray menu of a real tray. The
// scans run on the service's stepped clock, so no step waits for wall time; every wait is
// bounded for a loaded machine.
ShellCase {
    id: journey

    name: "JourneyAdmin"

    readonly property int stepWait: 30000
    readonly property int roleTaskId: 259
    readonly property int fullScan: 2
    readonly property int update: 6

    function serviceState() {
        return JSON.parse(standin.ctl(["state"]));
    }
    function back() {
        click(find(currentPage().header, "back"));
    }
    function open(buttonName, page) {
        waitForPage(["MainWindow"]);
        var button = find(currentPage(), buttonName);
        tryVerify(function () { return button.enabled; }, stepWait, buttonName + " enabled");
        click(button);
        waitForPage(["MainWindow", page]);
        return currentPage();
    }

    // The task pages' rows, looked up anew each time: a publication makes the delegates anew.
    function taskRow(list, id) {
        for (var i = 0; i < list.count; ++i)
            if (Number(list.model.data(list.model.index(i, 0), roleTaskId)) === id)
                return list.itemAtIndex(i);
        return null;
    }
    function taskPart(list, id, name) {
        var row = taskRow(list, id);
        return row ? Helpers.findByName(row, name) : null;
    }
    function clickTaskButton(list, id, text) {
        var button = null;
        tryVerify(function () {
            button = taskPart(list, id, "startStopButton");
            return button && button.visible && button.enabled && button.text === text;
        }, stepWait, "an enabled " + text + " on task " + id);
        click(button);
    }
    function statisticsShown(list, id) {
        var layout = taskPart(list, id, "progressLayout");
        return layout !== null && layout.visible
               && Helpers.findAll(layout, function (o) { return o.objectName === "progressLine"; }).length === 2;
    }

    // The pop-up holder lives among the shell's non-visual parts, the pop-up window in its data.
    function popupWindow() {
        for (var i = 0; i < shell.data.length; ++i) {
            var holder = shell.data[i];
            for (var j = 0; holder.data && j < holder.data.length; ++j) {
                var inner = holder.data[j];
                for (var k = 0; inner.data && k < inner.data.length; ++k)
                    if (inner.data[k].objectName === "popupWindow")
                        return inner.data[k];
            }
        }
        return null;
    }

    function closePopup(popup) {
        var close = Helpers.findByName(popup.contentItem, "popupClose");
        verify(close, "popupClose");
        mouseClick(close);
        tryCompare(popup, "visible", false, stepWait);
    }

    // The entry showing text in an open combo box's list.
    function pickFromCombo(box, text) {
        click(box);
        tryCompare(box.popup, "opened", true, stepWait);
        var entries = [];
        tryVerify(function () {
            entries = Helpers.textsShowing(box.popup.contentItem, text);
            return entries.length > 0 && entries[0].width > 0;
        }, stepWait, "the entry " + text);
        mouseClick(entries[0]);
        tryCompare(box.popup, "visible", false, stepWait);
    }

    function test_01_start() {
        standin.ctl(["clock", "stepped"]);
        loadShell(true);
        waitForConnection(true);
        waitForPage(["MainWindow"]);
    }

    // The demo's status, and its protection page with what it lists.
    function test_02_mainPage() {
        var panel = find(currentPage(), "statusIndicator");
        tryVerify(function () { return panel.state === "OK" || panel.state === "Warning" || panel.state === "Critical"; },
                  stepWait, "the status answered, have " + panel.state);
        verify(find(currentPage(), "scanTab").enabled);
        verify(find(currentPage(), "updateTab").enabled);
    }

    function test_03_protectionPage() {
        click(find(currentPage(), "statusIndicator"));
        waitForPage(["MainWindow", "ProtectionState"]);
        var page = currentPage();
        var list = find(page, "issueList");
        tryVerify(function () { return page.protectionNoIssues ? list.count === 0 : list.count > 0; }, stepWait);
        compare(find(page, "emptyState").visible, page.protectionNoIssues);
        back();
        waitForPage(["MainWindow"]);
    }

    // The full scan started from its button runs; a custom scan made elsewhere shows on top of
    // the list, runs to its end, and its end comes up in the pop-up window.
    function test_04_scanTasks() {
        var page = open("scanTab", "ScanTasks");
        var list = find(page, "taskListView");
        tryVerify(function () { return list.count > 0; }, stepWait);
        if (taskState(fullScan) !== 6) {
            clickTaskButton(list, fullScan, "button-Stop");
            tryVerify(function () { return taskState(fullScan) === 6; }, stepWait);
        }
        clickTaskButton(list, fullScan, "button-Start");
        tryVerify(function () { return taskState(fullScan) === 1; }, stepWait, "the full scan runs");
        standin.ctl(["step", "20"]);
        tryVerify(function () {
            var bar = taskPart(list, fullScan, "progressBar");
            return bar && bar.value > 0 && bar.value < 100;
        }, stepWait, "the full scan's progress moves");

        // It runs to its end with the threats it found, which come up in the pop-up; the user
        // closes it.
        standin.ctl(["step", "60"]);
        tryVerify(function () { return statisticsShown(list, fullScan); }, stepWait, "the full scan's statistics");
        tryVerify(function () { return taskState(fullScan) === 6; }, stepWait);
        var popup = popupWindow();
        verify(popup, "the pop-up window");
        if (popup.visible)
            closePopup(popup);

        var id = Number(standin.ctl(["temp-scan", "1000:someone", "scope=/home/user/Documents"]));
        tryVerify(function () { return taskRow(list, id) !== null; }, stepWait, "the custom scan is listed");
        compare(Number(list.model.data(list.model.index(0, 0), roleTaskId)), id);
        waitForPage(["MainWindow", "ScanTasks"]);
        standin.ctl(["step", "20"]);
        tryVerify(function () { return statisticsShown(list, id); }, stepWait, "the custom scan's statistics");
        // Among what the pop-up holds, the user pages to the custom scan's end.
        var title = qsTrId("popup-Custom scan completed");
        tryVerify(function () {
            if (!popup.visible)
                return false;
            if (popup.popupTitle === title)
                return true;
            var next = Helpers.findByName(popup.contentItem, "popupNext");
            if (next && next.visible && next.enabled)
                mouseClick(next);
            return false;
        }, stepWait, "the pop-up shows the custom scan's end");
        closePopup(popup);
        back();
        waitForPage(["MainWindow"]);
    }

    // The update from its button, run to its end, and started once more from the same row.
    function test_05_updateTasks() {
        var page = open("updateTab", "UpdateTasks");
        var list = find(page, "taskListView");
        tryVerify(function () { return list.count > 0; }, stepWait);
        clickTaskButton(list, update, "button-Start");
        tryVerify(function () { return taskState(update) === 1; }, stepWait, "the update runs");
        standin.ctl(["step", "6"]);
        tryVerify(function () { return taskState(update) === 6; }, stepWait, "the update ends");
        // Its row offers the start again once the page has the end.
        clickTaskButton(list, update, "button-Start");
        tryVerify(function () { return taskState(update) === 1; }, stepWait, "the update runs again");
        standin.ctl(["step", "6"]);
        tryVerify(function () { return taskState(update) === 6; }, stepWait);
        back();
        waitForPage(["MainWindow"]);
    }

    // A source, all time, a search, a row's details, then the statistics.
    function test_06_reports() {
        var page = open("reportsButton", "Reports");
        var events = findChild(page, "eventsListModel");
        verify(events, "eventsListModel");
        var rows = find(page, "eventsListView");
        var source = null;
        tryVerify(function () { source = findIn(page, "component13"); return source !== null && source.width > 0; },
                  stepWait, "the scan tasks source");
        click(source);
        tryVerify(function () { return find(page, "eventList").visible; }, stepWait);
        verify(!find(page, "statistics").visible);
        compare(events.title, qsTrId("reports-Scan tasks"));

        pickFromCombo(find(page, "periodCombo"), events.getPeriodName(EventsListModel.All));
        tryVerify(function () { return !events.isDataLoading && rows.count > 0; }, stepWait, "events of all time");
        var all = rows.count;

        // Typed through the X server: the test's own key events reach only the test's window.
        var field = find(page, "searchField");
        var at = field.mapToGlobal(field.width / 2, field.height / 2);
        desktop.xdotool(["mousemove", String(Math.round(at.x)), String(Math.round(at.y)), "click", "1", "type", "eic"]);
        tryCompare(events, "searchString", "eic", stepWait);
        tryVerify(function () { return !events.isDataLoading && rows.count > 0; }, stepWait, "the search finds the test file");
        verify(rows.count <= all);

        var details = find(page, "detailsPane");
        tryVerify(function () { return rows.currentIndex === 0 && details.visible; }, stepWait);
        var index = rows.count > 1 ? 1 : 0;
        click(rows.itemAtIndex(index));
        tryCompare(rows, "currentIndex", index, stepWait);
        verify(details.visible);
        verify(find(page, "detailsTitle").textValue !== "");

        click(find(page, "statisticsEntry"));
        tryVerify(function () { return find(page, "statistics").visible && !find(page, "eventList").visible; }, stepWait);
        back();
        waitForPage(["MainWindow"]);
    }

    // One stored object restored through the confirmation window: the service lets it go and
    // its row leaves the list.
    function test_07_storageRestore() {
        var page = open("storageButton", "Storage");
        // The box of the object's row as the list has placed it: a row the list is still making
        // beyond its edge sits at the top until placed, over the first row.
        function rowBox(detectName) {
            var list = find(page, "backupList");
            for (var i = 0; i < list.count; ++i) {
                if (list.model.data(list.model.index(i, 0), 259) !== detectName)
                    continue;
                var row = list.itemAtIndex(i);
                return row ? Helpers.findByName(row, "rowCheckBox") : null;
            }
            return null;
        }
        function storedNames() {
            return serviceState().product.backup.items.map(function (item) { return item.detectName; });
        }
        var name = "EICAR-Test-File";
        tryVerify(function () { return rowBox(name) !== null; }, stepWait, "the stored object is listed");
        verify(storedNames().indexOf(name) >= 0);
        // The scans stored more objects on top; the user scrolls down to it.
        var list = find(page, "backupList");
        tryVerify(function () {
            var box = rowBox(name);
            var at = box.mapToItem(list, 0, 0);
            if (list.moving)
                return false;
            // Below the header, which stays over the rows.
            if (at.y >= list.headerItem.height && at.y + box.height <= list.height)
                return true;
            mouseWheel(list, list.width / 2, list.height / 2, 0, -120);
            return false;
        }, stepWait, "the stored object scrolled into view");
        click(rowBox(name));
        var restore = find(page, "restoreButton");
        tryVerify(function () { return restore.enabled; }, stepWait, "restore offered for the selection");
        click(restore);
        var dialog = null;
        for (var i = 0; i < page.contentData.length; ++i)
            if (page.contentData[i].objectName === "confirmationDialog")
                dialog = page.contentData[i];
        verify(dialog, "confirmationDialog");
        tryCompare(dialog, "visible", true, stepWait);
        var yes = find(dialog.footer, "yes");
        tryVerify(function () { return yes.width > 0; }, stepWait);
        click(yes);
        tryCompare(dialog, "visible", false, stepWait);
        tryVerify(function () { return storedNames().indexOf(name) < 0; }, stepWait, "the service restored it");
        tryVerify(function () { return rowBox(name) === null; }, stepWait, "its row left the list");
        back();
        waitForPage(["MainWindow"]);
    }

    // File threat protection off from its switch, and on again; the service follows each time.
    function test_08_settings() {
        var page = open("settingsButton", "Settings");
        function fileProtectionSwitch() {
            var sw = null;
            tryVerify(function () {
                var row = findIn(page, "settingRow_1");
                sw = row ? findIn(row, "itemSwitch") : null;
                return sw !== null && sw.width > 0 && sw.enabled;
            }, stepWait, "the file threat protection switch");
            return sw;
        }
        function fileProtectionOn() {
            return serviceState().product.appInfo.taskStates[0].enabled;
        }
        verify(fileProtectionOn());
        var sw = fileProtectionSwitch();
        tryCompare(sw, "checked", true, stepWait);
        click(sw);
        tryVerify(function () { return !fileProtectionOn(); }, stepWait, "the service turned it off");
        tryCompare(fileProtectionSwitch(), "checked", false, stepWait);
        click(fileProtectionSwitch());
        tryVerify(fileProtectionOn, stepWait, "the service turned it on");
        tryCompare(fileProtectionSwitch(), "checked", true, stepWait);
        back();
        waitForPage(["MainWindow"]);
    }

    // Tracing on from the support page's link and off again.
    function test_09_supportTracing() {
        var page = open("supportButton", "Support");
        var link = find(page, "tracingLink");
        tryCompare(link, "visible", true, stepWait);
        click(link);
        waitForPage(["MainWindow", "Support", "SupportTracing"]);
        page = currentPage();
        var control = find(page, "tracingSwitch");
        compare(serviceState().product.appSettings.TraceLevel, 0);
        tryCompare(control, "enabled", true, stepWait);
        click(control);
        tryCompare(control, "checked", true, stepWait);
        verify(serviceState().product.appSettings.TraceLevel > 0);
        compare(find(page, "recordingState").textValue, qsTrId("support-Trace file recording"));
        click(control);
        tryCompare(control, "checked", false, stepWait);
        compare(serviceState().product.appSettings.TraceLevel, 0);
        back();
        waitForPage(["MainWindow", "Support"]);
        back();
        waitForPage(["MainWindow"]);
    }

    function test_10_serviceStopAndStart() {
        checkServiceStopAndStart();
    }

    // The tray icon's menu opened by a right click on the icon in the tray, its last entry,
    // Exit, chosen from the keyboard: the window goes and the program asks to quit.
    function test_11_quitFromTrayMenu() {
        var tray = objectIn(shell.data, "systemTray");
        verify(tray, "systemTray");
        tryVerify(function () { return tray.available && tray.geometry.width > 0 && tray.geometry.height > 0; }, stepWait,
                  "the icon sits in the tray");
        menuSpy.target = tray.menu;
        var g = tray.geometry;
        desktop.xdotool(["mousemove", String(Math.round(g.x + g.width / 2)), String(Math.round(g.y + g.height / 2)),
                         "click", "3"]);
        tryCompare(menuSpy, "count", 1, stepWait);
        compare(desktop.quitRequests, 0);
        desktop.xdotool(["key", "Up", "Return"]);
        tryCompare(desktop, "quitRequests", 1, stepWait);
        tryCompare(window, "visible", false, stepWait);
    }

    SignalSpy {
        id: menuSpy

        signalName: "aboutToShow"
    }
}
