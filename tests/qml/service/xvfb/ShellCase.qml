import QtQuick 2.8
import QtTest 1.2
import yr.qt.userRoles 1.0
import "../../TestHelpers.js" as Helpers

// The real main.qml in a real window against the real connection and models: loads the shell,
// finds its window and pages, and drives them with the mouse as a user would. The connection
// checks once a second; every wait for it is bounded at 30 s, for a loaded machine.
TestCase {
    id: shellCase

    property var shell: null
    property var window: null
    property var stack: null
    property var stackImpl: null
    property var keptShell: null
    readonly property int serviceWait: 30000

    when: windowShown

    property Component __loaderComponent: Component { Loader { source: "qrc:/main.qml" } }
    property var __temporaryShells: []

    // The test function's shell is unloaded here, before the test case destroys its loader: that
    // destruction may come in the middle of a page's model changing a value (the collector runs
    // during its bindings), and the bindings still running then crashed in the QML engine.
    // Unloaded at this point nothing of the shell's runs again.
    function cleanup() {
        closeShell();
    }
    // The stock tryVerify counts 50 ms a try and not the time the check takes: a check that runs
    // an X client (xprop, xwininfo), which on a loaded machine takes longer than the wait, and
    // never holds ran for several times its bound, past the test's own time limit, and ended
    // killed with no message. Here the clock ends it as well, at twice the bound, so a loaded
    // machine still gets at least the stock bound's tries or time. Nor is a check that held
    // asked once more, as the stock one does: what it reads may have moved on meanwhile.
    function tryVerify(expressionFunction, timeout, msg) {
        if (!(expressionFunction instanceof Function) || (timeout && typeof timeout !== "number")
            || (msg && typeof msg !== "string"))
            qtest_fail("tryVerify(function, timeout in ms, message)", 1);
        var bound = timeout ? timeout : 5000;
        var late = Date.now() + 2 * bound;
        var held = expressionFunction();
        if (!held) {
            wait(0);
            held = expressionFunction();
        }
        for (var spent = 0; !held && spent < bound && Date.now() < late; spent += 50) {
            wait(50);
            held = expressionFunction();
        }
        if (!held)
            qtest_fail(msg === undefined ? "function returned false" : msg, 1);
    }
    function closeShell() {
        for (var i = 0; i < __temporaryShells.length; ++i) {
            if (__temporaryShells[i])
                __temporaryShells[i].source = "";
        }
        __temporaryShells = [];
    }

    function objectIn(list, name) {
        for (var i = 0; i < list.length; ++i) {
            if (list[i].objectName === name)
                return list[i];
        }
        return null;
    }
    function findIn(item, name) {
        if (item.objectName === name)
            return item;
        var children = item.children || [];
        var seenContent = false;
        for (var i = 0; i < children.length; ++i) {
            seenContent = seenContent || children[i] === item.contentItem;
            var found = findIn(children[i], name);
            if (found)
                return found;
        }
        // A page's or window's content is not always among its children.
        if (item.contentItem && item.contentItem !== item && !seenContent)
            return findIn(item.contentItem, name);
        return null;
    }
    function find(item, name) {
        var found = findIn(item, name);
        verify(found, name);
        return found;
    }

    // The shell, shown; its first page is built at once from the connection's state. A kept
    // shell outlives the test function, for steps that go on where the last one stopped.
    function loadShell(keep) {
        // Parentless, as the program's root is: a hidden parent would hide the pop-up holder.
        var loader = keep ? __loaderComponent.createObject(null) : createTemporaryObject(__loaderComponent, null);
        if (keep)
            keptShell = loader;
        else
            __temporaryShells.push(loader);
        verify(loader && loader.item, "main.qml loads");
        shell = loader.item;
        window = objectIn(shell.data, "window");
        stack = findIn(window.contentItem, "stack");
        stackImpl = findIn(window.contentItem, "stackImpl");
        verify(window && stack && stackImpl);
        // As the program's start shows it.
        window.openWindowForUser();
        tryCompare(window, "visible", true);
        waitForRendering(window.contentItem);
    }

    function currentPage() {
        return stackImpl.currentItem;
    }
    // Waits until page is on top, alone or over the names below, and the stack has settled.
    function waitForPage(names) {
        tryVerify(function () { return JSON.stringify(stack.currentItemName) === JSON.stringify(names); },
                  serviceWait, "pages " + JSON.stringify(names) + ", have " + JSON.stringify(stack.currentItemName));
        tryCompare(stackImpl, "depth", names.length);
        tryCompare(stackImpl, "busy", false);
    }

    function waitForConnection(connected) {
        tryCompare(serviceConnection, "isConnectedToProduct", connected, serviceWait);
    }

    // The panel's state once the model has answered.
    function waitForLevel(level) {
        var panel = find(currentPage(), "statusIndicator");
        tryCompare(panel, "state", level, serviceWait);
        return panel;
    }

    // The protection page's row offering the action, once the list has it.
    function issueRow(page, actionsType) {
        var list = find(page, "issueList");
        var row = null;
        tryVerify(function () {
            for (var i = 0; i < list.count; ++i) {
                var item = list.itemAtIndex(i);
                if (item && item.actionsType === actionsType) {
                    row = item;
                    return true;
                }
            }
            return false;
        }, serviceWait, "a row with action " + actionsType);
        return row;
    }

    // The state of the service's task taskId.
    function taskState(taskId) {
        var tasks = JSON.parse(standin.ctl(["state"])).tasks.list;
        for (var i = 0; i < tasks.length; ++i) {
            if (tasks[i].id === taskId)
                return tasks[i].state;
        }
        return -1;
    }

    function click(item) {
        tryCompare(stackImpl, "busy", false);
        mouseClick(item);
    }

    // The service goes away and comes back: the no-connection page, then the main page again,
    // with any open page lost.
    function checkServiceStopAndStart() {
        waitForPage(["MainWindow"]);
        click(find(currentPage(), "statusIndicator"));
        waitForPage(["MainWindow", "ProtectionState"]);
        standin.stop();
        waitForConnection(false);
        waitForPage(["NoConnection"]);
        compare(find(currentPage(), "statusLabel").textValue, qsTrId("app info-The application is currently unavailable."));
        standin.start();
        waitForConnection(true);
        waitForPage(["MainWindow"]);
    }

    // The service's whole state as its control command dumps it.
    function serviceState() {
        return JSON.parse(standin.ctl(["state"]));
    }

    // From the main page, a click on the control named control opens the page named page.
    function openFromMain(control, page) {
        waitForPage(["MainWindow"]);
        var item = find(currentPage(), control);
        tryCompare(item, "enabled", true, serviceWait);
        click(item);
        waitForPage(["MainWindow", page]);
        return currentPage();
    }

    // The header's back button of the page on top, which leads back to the names below it.
    function goBack(names) {
        click(find(currentPage(), "back"));
        waitForPage(names);
    }

    // The row of the task list whose task is taskId, once the list shows it.
    function taskRowOf(list, taskId) {
        var taskIdRole = 259;
        var row = null;
        tryVerify(function () {
            for (var i = 0; i < list.count; ++i) {
                if (Number(list.model.data(list.model.index(i, 0), taskIdRole)) === taskId) {
                    row = list.itemAtIndex(i);
                    return row !== null;
                }
            }
            return false;
        }, serviceWait, "a row for task " + taskId);
        return row;
    }

    // The part named name of the task's row as the list shows it now: a publication whose tasks
    // came, went or moved makes the rows anew, so parts are looked up again every time.
    function taskPart(list, taskId, name) {
        return find(taskRowOf(list, taskId), name);
    }

    // Steps that every role without the administrator's rights goes through alike.

    // The update page's rollback, which no role rule holds back: the click is refused, and
    // neither the service's rollback nor the page's offer and status move.
    function checkRollbackRefused(list) {
        // The rollback sits in the update's details, which the header opens.
        click(taskPart(list, 6, "headerArea"));
        tryVerify(function () {
            var link = taskPart(list, 6, "rollbackLink");
            return link.visible && link.linkValue.length > 0;
        }, serviceWait, "the rollback is offered");
        var before = standin.traceCount("cannot start rollback task:");
        click(taskPart(list, 6, "rollbackLink"));
        // The click's command runs on the model's worker.
        tryVerify(function () { return standin.traceCount("cannot start rollback task:") === before + 1; }, serviceWait,
                  "the rollback's refusal");
        compare(taskState(7), 6);
        verify(!serviceState().tasks.rollbackRunning);
        compare(list.model.rollbackStatus, "");
        verify(list.model.isRollbackAvailable);
        verify(taskPart(list, 6, "rollbackLink").linkValue.length > 0);
    }

    // Reading the reports is every role's right: a source picked from the main page's reports
    // shows its events.
    function checkReportsSource() {
        standin.ctl(["inject", "TaskStateChanged", "TaskType=s16:ContainerScan", "TaskId=u64:2"]);
        var page = openFromMain("reportsButton", "Reports");
        var source = find(page, "component13");
        tryCompare(source, "visible", true, serviceWait);
        click(source);
        tryCompare(find(page, "eventList"), "visible", true, serviceWait);
        verify(!find(page, "statistics").visible);
        var rows = find(page, "eventsListView");
        tryVerify(function () { return rows.count > 0; }, serviceWait, "the source's events");
        goBack(["MainWindow"]);
    }

    // The support page of a role the service refuses the settings (every role reads them by
    // default, so the refusal is set here): once the refusal is in, the tracing link stays hidden.
    function checkTracingHidden(roleBits) {
        standin.ctl(["app-settings-read", String(roleBits), "0x80000045"]);
        var refusals = standin.traceCount("cannot update product info");
        var page = openFromMain("supportButton", "Support");
        tryVerify(function () { return standin.traceCount("cannot update product info") > refusals; }, serviceWait,
                  "the settings read is refused");
        verify(!find(page, "tracingLink").visible);
        standin.ctl(["app-settings-read", String(roleBits), "default"]);  // the service outlives the test
        goBack(["MainWindow"]);
    }

    // The tracing switch, which no role rule holds back, where the service lets the role read
    // the settings but not change them: the change is refused, the trace level stays off, and
    // the page shows tracing off again, ready for another try.
    function checkTracingRefused(roleBits) {
        standin.ctl(["app-settings-read", String(roleBits), "0"]);
        var page = openFromMain("supportButton", "Support");
        var link = find(page, "tracingLink");
        tryCompare(link, "visible", true, serviceWait);
        click(link);
        waitForPage(["MainWindow", "Support", "SupportTracing"]);
        page = currentPage();
        var control = find(page, "tracingSwitch");
        compare(control.checked, false);
        verify(control.enabled);

        var before = standin.traceCount("ChangeTraceLevel");
        click(control);
        // The level is sent on the model's worker.
        tryVerify(function () { return standin.traceCount("ChangeTraceLevel") === before + 1; }, serviceWait,
                  "the level's sending");
        tryCompare(control, "enabled", true, serviceWait);
        standin.ctl(["app-settings-read", String(roleBits), "default"]);  // the service outlives the test
        compare(serviceState().product.appSettings.TraceLevel, 0);
        compare(control.checked, false);
        verify(control.enabled);
        compare(find(page, "recordingState").textValue, qsTrId("support-Trace file recording disabled"));
        goBack(["MainWindow", "Support"]);
        goBack(["MainWindow"]);
    }

    // Confirmation windows, opened as a user opens them.

    function contentObject(holder, name) {
        for (var i = 0; i < holder.contentData.length; ++i)
            if (holder.contentData[i].objectName === name)
                return holder.contentData[i];
        verify(false, name);
        return null;
    }
    function clickWhenShown(item) {
        tryVerify(function () { return item.visible && item.enabled && item.width > 0; }, serviceWait,
                  item.objectName + " shown");
        click(item);
    }
    // From the main page, the confirmation of kind ("storage remove", "storage restore" of the
    // first object, which the storage must hold; "network off", "statement", "statement
    // declined"): its windows, outermost first, the last one on top.
    function openConfirmations(kind) {
        if (kind === "storage remove" || kind === "storage restore") {
            var page = openFromMain("storageButton", "Storage");
            var box = null;
            tryVerify(function () {
                box = Helpers.findByName(find(page, "backupList"), "rowCheckBox");
                return box !== null && box.visible;
            }, serviceWait, "a row");
            click(box);
            clickWhenShown(find(page, kind === "storage remove" ? "removeButton" : "restoreButton"));
            return [contentObject(page, "confirmationDialog")];
        }
        // The network switch: off, it opens the statement; on, the confirmation to leave.
        standin.ctl(["use-qrb", kind === "network off" ? "Extended" : "No"]);
        page = openFromMain("settingsButton", "Settings");
        var networkSwitch = find(page, "qrbSwitch");
        tryCompare(networkSwitch, "checked", kind === "network off", serviceWait);
        clickWhenShown(networkSwitch);
        if (kind === "network off")
            return [contentObject(page, "confirmationDialog")];
        var statement = contentObject(page, "qrbEulaDialog");
        if (kind === "statement")
            return [statement];
        // Declining the statement asks once more, over the statement.
        tryCompare(statement, "visible", true, serviceWait);
        clickWhenShown(find(statement.contentItem, "declineRadio"));
        clickWhenShown(find(statement.contentItem, "okButton"));
        return [statement, contentObject(statement, "disableDialog")];
    }
    // The window the window manager holds active, as an X id in hex ("" for none).
    function activeWindow() {
        var id = desktop.run("xprop", ["-root", "_NET_ACTIVE_WINDOW"]).match(/0x[0-9a-f]+/);
        return id ? "0x" + parseInt(id[0], 16).toString(16) : "";
    }
    // Returns once Qt has read all that the X server had sent it before the call: the pointer
    // moves over the window w twice, each move seen by a probe over w's content. The second move
    // comes after all Qt was sent before it had read the first, what came back of its own
    // requests then (an activation it asked for) included.
    // Qt can drop a lone move that comes just after the pointer entered the window (a hand's
    // next move lands): one not seen within a second is made again, a pixel aside.
    function xSettled(w) {
        var probe = Qt.createQmlObject("import QtQuick 2.8; MouseArea { anchors.fill: parent; z: 1000; "
                                       + "hoverEnabled: true; acceptedButtons: Qt.NoButton }", w.contentItem);
        try {
            [0.25, 0.75].forEach(function (part) {
                var seen = function () {
                    return probe.containsMouse && Math.abs(probe.mouseX - probe.width * part) < 2;
                };
                var deadline = Date.now() + serviceWait;
                var n = 0;
                do {
                    verify(Date.now() < deadline, "the pointer seen over " + w.objectName);
                    var at = probe.mapToGlobal(probe.width * part + n++ % 2, probe.height / 2);
                    desktop.xdotool(["mousemove", String(Math.round(at.x)), String(Math.round(at.y))]);
                    for (var t = 0; t < 20 && !seen(); ++t)
                        wait(50);
                } while (!seen());
            });
        } finally {
            probe.destroy();
        }
    }
}
