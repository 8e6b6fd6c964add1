import QtQuick 2.8
import QtTest 1.2

// Draws every screen the shell reaches against the running scenario, one PNG each in the
// working folder. A screen is a row of `screens`: its file name and how to reach it from the
// main page (pages pushed in order, and whether the service is stopped first).
TestCase {
    id: shots

    name: "Screenshots"
    when: windowShown

    readonly property var screens: [
        { file: "main-window.png", pages: ["MainWindow"] },
        { file: "protection-state.png", pages: ["MainWindow", "ProtectionState"] },
        { file: "no-connection.png", pages: ["NoConnection"], stopService: true },
    ]
    readonly property int serviceWait: 20000
    property var window: null
    property var stack: null
    property var stackImpl: null

    property Component __loaderComponent: Component { Loader { source: "qrc:/main.qml" } }

    function findIn(item, name) {
        if (item.objectName === name)
            return item;
        var children = item.children || [];
        for (var i = 0; i < children.length; ++i) {
            var found = findIn(children[i], name);
            if (found)
                return found;
        }
        return null;
    }

    // Idle: the names wanted, no transition running, the models' first answers drawn.
    function waitForIdle(pages) {
        tryVerify(function () { return JSON.stringify(stack.currentItemName) === JSON.stringify(pages); },
                  serviceWait, "pages " + JSON.stringify(pages));
        tryCompare(stackImpl, "busy", false, serviceWait);
        var panel = findIn(stackImpl.currentItem, "statusIndicator");
        if (panel) {
            var pictures = ["bgPicture", "bgPictureWarn", "bgPictureCrit"].map(function (name) {
                return findIn(panel, name);
            });
            tryVerify(function () {
                return pictures.every(function (picture) { return picture.opacity === 0 || picture.opacity === 1; });
            }, serviceWait, "the panel's pictures have faded");
        }
        waitForRendering(window.contentItem);
    }

    function test_screens() {
        var loader = createTemporaryObject(__loaderComponent, null);
        verify(loader && loader.item);
        var data = loader.item.data;
        for (var i = 0; i < data.length; ++i) {
            if (data[i].objectName === "window")
                window = data[i];
        }
        verify(window);
        stack = findIn(window.contentItem, "stack");
        stackImpl = findIn(window.contentItem, "stackImpl");
        window.openWindow();
        tryCompare(window, "visible", true);
        tryCompare(serviceConnection, "isConnectedToProduct", true, serviceWait);
        for (var s = 0; s < screens.length; ++s) {
            var screen = screens[s];
            if (screen.stopService) {
                standin.stop();
                tryCompare(serviceConnection, "isConnectedToProduct", false, serviceWait);
            }
            waitForIdle([screen.pages[0]]);
            for (var p = 1; p < screen.pages.length; ++p)
                stack.push(screen.pages[p]);
            waitForIdle(screen.pages);
            var saved = null;
            verify(stack.grabToImage(function (result) { saved = result.saveToFile(screen.file); }));
            tryVerify(function () { return saved !== null; }, serviceWait);
            verify(saved, screen.file);
            console.info("wrote " + screen.file);
            while (stack.currentItemName.length > 1)
                stack.pop();
        }
    }
}
