import QtQuick 2.8
import yr.qt.application.popupEvents 1.0
import yr.qt.modalWindows 1.0
import yr.qt.primaryWorkArea 1.0
import "CommonConstants.js" as CommonConstants
import "CommonFunctions.js" as CommonFunctions

// Owns the application's one pop-up model and its window: the window opens as soon as the model
// holds events, whatever dialog is open, and closing it drops them all. It rests in the corner of
// the primary screen's work area, where desktops show notifications: the corner of the rectangle
// around all screens lay on no screen where they differ in size or scale. It stands above every
// window, so it rests clear of the program's modal windows (a confirmation), or at least of
// their buttons: in its corner it lay over a confirmation's buttons on a small screen.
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

    PrimaryWorkArea {
        id: workArea

        window: popupWindow
    }

    Item {
        id: holder

        function dropEvents() {
            popups.showPopup = false;
            popupModel.CleanPopupModel();
        }

        function popupLinkAction(initiator) {
            var appWindow = CommonFunctions.getAppWindow();
            if (appWindow && typeof appWindow.openWindowForUser === "function")
                appWindow.openWindowForUser();
            popupModel.EraseCurrentPopup();
        }

        visible: popups.showPopup

        onVisibleChanged: {
            if (visible) {
                popupWindow.setModel(popupModel);
                popupWindow.entranceX = workArea.entranceX(Qt.rect(popupWindow.desirableX, popupWindow.desirableY,
                                                                   popupWindow.width, popupWindow.height));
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
            // Its corner, or the nearest place clear of the modal windows shown there; placed again
            // as they come, go and move, and as the screens change.
            readonly property point __restingPlace: {
                modalWindows.changes;
                var area = workArea.area;
                var home = Qt.rect(area.x + area.width - Math.round(CommonConstants.YrPopupScreenXOffset * localSettings.scale) - width,
                                   area.y + area.height - Math.round(CommonConstants.YrPopupScreenYOffset * localSettings.scale) - height,
                                   width, height);
                return modalWindows.placeClear(home, area, Math.round(8 * localSettings.scale));
            }

            desirableX: __restingPlace.x
            desirableY: __restingPlace.y

            onPopupLinkAction: holder.popupLinkAction(initiator)
            onVisibleChanged: {
                if (!visible)
                    holder.dropEvents();
            }
        }
    }
}
