import QtQuick 2.8
import QtQuick.Window 2.2
import yr.qt.application.popupEvents 1.0
import "CommonConstants.js" as CommonConstants
import "CommonFunctions.js" as CommonFunctions

// Owns the application's one pop-up model and its window: the window opens while the model
// holds events, and closing it drops them all.
Item {
    id: popups

    property bool showPopup: false

    function killPopups() {
        if (popupWindow.visible)
            popupWindow.close();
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

    Item {
        id: holder

        function popupLinkAction(initiator) {
            var appWindow = CommonFunctions.getAppWindow();
            if (appWindow && typeof appWindow.openWindow === "function")
                appWindow.openWindow();
            popupModel.EraseCurrentPopup();
        }

        visible: popups.showPopup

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
            onVisibleChanged: {
                if (!visible) {
                    popups.showPopup = false;
                    popupModel.CleanPopupModel();
                }
            }
        }
    }
}
