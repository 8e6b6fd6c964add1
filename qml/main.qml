import QtQuick 2.8
import QtQuick.Controls 2.1
import QtQuick.Layouts 1.1
import QtQuick.Window 2.2
import Qt.labs.platform 1.0 as Platform
import yr.customFonts 1.0
import yr.qt.modalWindows 1.0
import yr.qt.userRoles 1.0
import yr.qt.windowFit 1.0
import "CommonFunctions.js" as FunctionsLib
import "CommonConstants.js" as CommonConstants

// The application shell: the main window with its page stack, the tray icon and the one pop-up
// holder. Every page is created inside this file, so `stack`, `window` and isNuv() reach them all.
Item {
    id: root

    function isNuv() {
        return productName.toLowerCase() === "nuv";
    }

    ApplicationWindow {
        id: window

        objectName: "window"

        // Shown, raised and active, as the program's own request (a custom scan): the window
        // manager may refuse it while the user works elsewhere, and the window then asks for
        // attention where it is.
        function openWindow() {
            modalWindows.bringUp(window);
        }
        // At the user's own request (the program's start, a second start, the tray icon, a
        // pop-up's link): shown, raised and active on the desktop the user is on; a confirmation
        // over the window comes along and takes the keys, as when it opened.
        function openWindowForUser() {
            modalWindows.bringToUser(window);
        }

        // Shown by openWindowForUser() once the geometry is placed, unless started tray-only.
        visible: false
        title: notLocalizedApplicationName
        // The minimum yields to a screen too small for it, frame included.
        minimumWidth: Math.min(localSettings.mainWindowMinimumWidth, windowFit.availableWidth)
        minimumHeight: Math.min(localSettings.mainWindowMinimumHeight, windowFit.availableHeight)
        width: minimumWidth
        height: minimumHeight

        // A frame over the content; with a border width of 0 nothing shows.
        background: Rectangle {
            z: 10
            color: "transparent"
            border.width: Math.ceil(CommonConstants.pageBorderWidth * localSettings.scale)
            border.color: CommonConstants.pageBorderColor
        }

        // Closing hides the window; the program stays in the tray.
        onClosing: stack.saveGeometry()

        ModalWindows {
            id: modalWindows
        }

        // Its frame stays in the screen's usable area.
        WindowFit {
            id: windowFit

            window: window
        }

        // The pages take at least the design's minimum size; in a window smaller than that (a
        // small screen) they scroll. The area's scroll bars lie beside the pages, each only while
        // its direction scrolls, and take their strip out of the pages' least size the other way:
        // a bar over the pages took the presses meant for a list's own bar at the same edge, and
        // pages kept wider than the room beside the bar hid that bar.
        Flickable {
            id: pageArea

            readonly property bool __scrollsDown: parent.height < localSettings.mainWindowMinimumHeight
            readonly property bool __scrollsAcross: parent.width < localSettings.mainWindowMinimumWidth

            objectName: "pageArea"
            anchors.left: parent.left
            anchors.top: parent.top
            width: parent.width - (__scrollsDown ? pageBarDown.implicitWidth : 0)
            height: parent.height - (__scrollsAcross ? pageBarAcross.implicitHeight : 0)
            clip: true
            contentWidth: Math.max(width, localSettings.mainWindowMinimumWidth - (__scrollsDown ? pageBarDown.implicitWidth : 0))
            contentHeight: Math.max(height, localSettings.mainWindowMinimumHeight
                                            - (__scrollsAcross ? pageBarAcross.implicitHeight : 0))
            boundsBehavior: Flickable.StopAtBounds
            interactive: contentWidth > width || contentHeight > height
            ScrollBar.vertical: YrScrollBar {
                id: pageBarDown

                objectName: "pageBarDown"
                parent: pageArea.parent
                anchors.left: pageArea.right
                anchors.top: pageArea.top
                anchors.bottom: pageArea.bottom
            }
            ScrollBar.horizontal: YrScrollBar {
                id: pageBarAcross

                objectName: "pageBarAcross"
                parent: pageArea.parent
                anchors.left: pageArea.left
                anchors.right: pageArea.right
                anchors.top: pageArea.bottom
            }

            Item {
                id: stack

                objectName: "stack"

                // One name per page of stackImpl, bottom first.
                property var currentItemName: []
                // Loaded page components by name, kept so a page is compiled once.
                property var __components: ({})
                readonly property int __sign: stackImpl.LayoutMirroring.enabled ? -1 : 1

                function getCurrentItemName() {
                    return currentItemName[currentItemName.length - 1];
                }
                function getItemName(id) {
                    if (id < 0 || id >= currentItemName.length)
                        return null;
                    return currentItemName[currentItemName.length - 1 - id];
                }
                // A page whose file is missing or broken is not pushed, so the names keep matching
                // the pages.
                function __component(page) {
                    var component = __components[page];
                    if (component === undefined) {
                        component = Qt.createComponent("qrc:/" + page + ".qml");
                        if (component.status !== Component.Ready) {
                            console.warn("page " + page + " cannot be shown: " + component.errorString());
                            return null;
                        }
                        __components[page] = component;
                    }
                    return component;
                }
                function pushWithParams(page, params) {
                    if (page === getCurrentItemName())
                        return;
                    var component = __component(page);
                    if (component === null)
                        return;
                    if (stackImpl.push(component, params || {}) === null) {
                        console.warn("page " + page + " cannot be shown");
                        return;
                    }
                    currentItemName.push(page);
                }
                function push(page) {
                    pushWithParams(page, {});
                }
                function pop() {
                    currentItemName.pop();
                    stackImpl.pop();
                }
                function showSettingsPageWithQrbEulaDlg() {
                    if (getCurrentItemName() === "Settings") {
                        stackImpl.currentItem.showQrbEulaNow();
                        return;
                    }
                    pushWithParams("Settings", { "showQrbEula": true });
                }
                function restoreGeometry() {
                    window.x = localSettings.mainWindowX;
                    window.y = localSettings.mainWindowY;
                    window.width = Math.max(window.minimumWidth, localSettings.mainWindowWidth);
                    window.height = Math.max(window.minimumHeight, localSettings.mainWindowHeight);
                    // The stored place counts no frame: the title bar is kept on the usable area.
                    windowFit.place();
                }
                function saveGeometry() {
                    localSettings.mainWindowX = window.x;
                    localSettings.mainWindowY = window.y;
                    localSettings.mainWindowWidth = window.width;
                    localSettings.mainWindowHeight = window.height;
                }
                function resetStackState() {
                    applicationPopups.killPopups();
                    currentItemName = [];
                    stackImpl.clear();
                    restoreGeometry();
                    if (serviceConnection.isConnectedToProduct && serviceConnection.currentUserRole !== UserRoles.None) {
                        push("MainWindow");
                        applicationPopups.resubscribeToProduct();
                    } else {
                        push("NoConnection");
                    }
                }

                width: pageArea.contentWidth
                height: pageArea.contentHeight

                StackView {
                    id: stackImpl

                    objectName: "stackImpl"
                    anchors.fill: parent

                    pushEnter: Transition {
                        PropertyAnimation { property: "x"; from: stack.__sign * stackImpl.width; to: 0; duration: 500; easing.type: Easing.OutCubic }
                    }
                    pushExit: Transition {
                        PropertyAnimation { property: "x"; from: 0; to: -stack.__sign * stackImpl.width; duration: 500; easing.type: Easing.OutCubic }
                    }
                    popEnter: Transition {
                        PropertyAnimation { property: "x"; from: -stack.__sign * stackImpl.width; to: 0; duration: 500; easing.type: Easing.OutCubic }
                    }
                    popExit: Transition {
                        PropertyAnimation { property: "x"; from: 0; to: stack.__sign * stackImpl.width; duration: 500; easing.type: Easing.OutCubic }
                    }
                    replaceEnter: Transition {
                        PropertyAnimation { property: "x"; from: stack.__sign * stackImpl.width; to: 0; duration: 500; easing.type: Easing.OutCubic }
                    }
                    replaceExit: Transition {
                        PropertyAnimation { property: "x"; from: 0; to: -stack.__sign * stackImpl.width; duration: 500; easing.type: Easing.OutCubic }
                    }

                    Component.onCompleted: stack.resetStackState()
                }

                Connections {
                    target: serviceConnection
                    function onIsConnectedToProductChanged() {
                        stack.resetStackState();
                    }
                    function onCurrentUserRoleChanged() {
                        stack.resetStackState();
                    }
                }
            }
        }

        // Repaints the page tree: once a second while active, once a minute while only visible.
        Timer {
            id: timer

            objectName: "repaintTimer"
            running: window.visible
            interval: window.active ? 1000 : 60000
            repeat: true
            triggeredOnStart: true
            onTriggered: FunctionsLib.updateRecursive(stack)
        }

        Timer {
            id: resetClickTimer

            objectName: "resetClickTimer"
            interval: 300
            repeat: false
            onTriggered: systemTray.wasClicked = false
        }

        // Re-assigns the tray icon 1, 6, 16, 46 and 106 s after start, then hourly, for trays
        // that lose it.
        Timer {
            id: redrawSystemTrayIconTimer

            property var intervals: [1000, 5000, 10000, 30000, 60000, 3600000]
            property int index: 0

            interval: intervals[0]
            running: true
            repeat: false
            onTriggered: {
                systemTray.iconSource = systemTray.iconSource;
                index = Math.min(index + 1, intervals.length - 1);
                interval = intervals[index];
                restart();
            }
        }

        Connections {
            target: signalBridge
            function onShowWindow() {
                window.openWindowForUser();
            }
        }

        Component.onCompleted: {
            FunctionsLib.setAppWindow(window);
            if (!isTrayOnly)
                window.openWindowForUser();
        }
    }

    Popups {
        id: applicationPopups
    }

    Platform.SystemTrayIcon {
        id: systemTray

        objectName: "systemTray"

        property bool wasClicked: false

        iconSource: "icon-y"
        iconName: "icon-y"
        visible: true
        tooltip: window.title

        // Two activations within 300 ms open the window; one alone does nothing.
        onActivated: {
            if (wasClicked) {
                window.openWindowForUser();
                return;
            }
            wasClicked = true;
            resetClickTimer.restart();
        }

        menu: Platform.Menu {
            id: systemTrayMenu

            Platform.MenuItem {
                text: window.title
                onTriggered: window.openWindowForUser()
            }
            Platform.MenuItem {
                text: "Exit"
                onTriggered: {
                    // Kept here as well: a confirmation over the window refuses its closing.
                    stack.saveGeometry();
                    window.close();
                    Qt.quit();
                }
            }
        }
    }
}
