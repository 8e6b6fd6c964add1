import QtQuick 2.8
import QtTest 1.2
import yr.qt.userRoles 1.0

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
        verify(loader && loader.item, "main.qml loads");
        shell = loader.item;
        window = objectIn(shell.data, "window");
        stack = findIn(window.contentItem, "stack");
        stackImpl = findIn(window.contentItem, "stackImpl");
        verify(window && stack && stackImpl);
        window.openWindow();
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
}
