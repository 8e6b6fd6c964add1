import QtQuick 2.8
import QtQuick.Window 2.2
import yr.qt.application.popupEvents 1.0
import yr.qt.modalWindows 1.0
import "CommonConstants.js" as CommonConstants
import "CommonFunctions.js" as CommonFunctions

// Owns the application's one pop-up model and its window: the window opens while the model
// holds events, and closing it drops them all. While a modal window of the program (a
// confirmation) is shown the pop-up stays out of its way, its events kept: it lay over the
// confirmation's buttons, above every window, until closed.
Item {
    id: popups

    property bool showPopup: false

    function killPopups() {
        if (popupWindow.visible)
            popupWindow.close();
        else if (popups.showPopup)
            holder.dropEvents();
    }

    function resubscribeToProduct() {
        popupModel.ResubscribeToProduct();
    }

    width: 0
    height: 0

    PopupEventsModel {
        id: popupModel

        objectName: "popupEventsModel"
        onTotalNumberOfEventsChanged: popups.showPopup = popupModel.totalNumberOfEvents > 0
    }

    ModalWindows {
        id: modalWindows
    }

    Item {
        id: holder

        function dropEvents() {
            popups.showPopup = false;
            popupModel.CleanPopupModel();
        }

        function popupLinkAction(initiator) {
            var appWindow = CommonFunctions.getAppWindow();
            if (appWindow && typeof appWindow.openWindow === "function")
                appWindow.openWindow();
            popupModel.EraseCurrentPopup();
        }

        visible: popups.showPopup && !modalWindows.shown

        onVisibleChanged: {
            if (visible) {
                popupWindow.setModel(popupModel);
                popupWindow.showPopup();
            } else if (popupWindow.visible) {
                popupWindow.close();
            }
        }

        Component.onDestruction: {
            if (popups.showPopup) {
                popups.showPopup = false;
                popupWindow.close();
            }
        }

        YrPopup {
            id: popupWindow

            objectName: "popupWindow"
            popupTitle: popupModel.popupEventName
            popupLinkText: popupModel.link
            desirableX: Screen.desktopAvailableWidth - Math.round(CommonConstants.YrPopupScreenXOffset * localSettings.scale) - width
            desirableY: Screen.desktopAvailableHeight - Math.round(CommonConstants.YrPopupScreenYOffset * localSettings.scale) - height

            onPopupLinkAction: holder.popupLinkAction(initiator)
            // Put away for a modal window, it comes back with its events once that one goes.
            onVisibleChanged: {
                if (!visible && !modalWindows.shown)
                    holder.dropEvents();
            }
        }
    }
}
