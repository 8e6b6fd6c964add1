import QtQuick 2.8
import QtQuick.Controls 2.1
import QtQuick.Window 2.2
import Qt.labs.platform 1.0 as Platform
import yr.customFonts 1.0
import yr.qt.userRoles 1.0

// The application shell: the main window with its page stack and the tray icon.
Item {
    id: root

    function isNuv() {
        return productName.toLowerCase() === "nuv";
    }

    ApplicationWindow {
        id: window

        function openWindow() {
            window.show();
            window.raise();
            window.requestActivate();
        }

        visible: false
        title: notLocalizedApplicationName
        minimumWidth: localSettings.mainWindowMinimumWidth
        minimumHeight: localSettings.mainWindowMinimumHeight
        width: minimumWidth
        height: minimumHeight

        // Closing hides the window; the program stays in the tray.
        onClosing: stack.saveGeometry()

        Item {
            id: stack

            property var currentItemName: []

            function getCurrentItemName() {
                return currentItemName[currentItemName.length - 1];
            }
            function push(page) {
                if (page === getCurrentItemName())
                    return;
                currentItemName.push(page);
                stackImpl.push("qrc:/" + page + ".qml");
            }
            function restoreGeometry() {
                window.x = localSettings.mainWindowX;
                window.y = localSettings.mainWindowY;
                window.width = Math.max(window.minimumWidth, localSettings.mainWindowWidth);
                window.height = Math.max(window.minimumHeight, localSettings.mainWindowHeight);
            }
            function saveGeometry() {
                localSettings.mainWindowX = window.x;
                localSettings.mainWindowY = window.y;
                localSettings.mainWindowWidth = window.width;
                localSettings.mainWindowHeight = window.height;
            }
            function resetStackState() {
                currentItemName = [];
                stackImpl.clear();
                restoreGeometry();
                if (serviceConnection.isConnectedToProduct && serviceConnection.currentUserRole !== UserRoles.None)
                    push("MainWindow");
                else
                    push("NoConnection");
            }

            anchors.fill: parent

            StackView {
                id: stackImpl
                anchors.fill: parent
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

        Connections {
            target: signalBridge
            function onShowWindow() {
                window.openWindow();
            }
        }

        // The geometry is placed before the window is first shown.
        Component.onCompleted: {
            stack.resetStackState();
            if (!isTrayOnly)
                window.openWindow();
        }
    }

    Platform.SystemTrayIcon {
        id: systemTray

        iconSource: "qrc:/icon-y"
        visible: true
        tooltip: window.title
        onActivated: window.openWindow()

        menu: Platform.Menu {
            Platform.MenuItem {
                text: window.title
                onTriggered: window.openWindow()
            }
            Platform.MenuItem {
                text: qsTrId("tray menu-Exit")
                onTriggered: {
                    window.close();
                    Qt.quit();
                }
            }
        }
    }
}
