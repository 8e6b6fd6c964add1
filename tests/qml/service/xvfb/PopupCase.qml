import QtQuick 2.8
import QtTest 1.2

// The shell in a real window with a window manager, with what the tests of the pop-up
// notification share: the pop-up and its model, threats that bring it up, the real keyboard and
// mouse through the X server, and the window the window manager holds active.
DesktopCase {
    property var popup: null
    property var popupModel: null

    // The shell, kept for the whole file, with the pop-up found; once its model's subscription is
    // in place (a threat injected before that is not its to show). A fence event, which queues
    // nothing, is handled once the subscription is in.
    function loadPopupShell() {
        loadShell(true);
        waitForConnection(true);
        popup = dataObject(shell, "popupWindow");
        popupModel = dataObject(shell, "popupEventsModel");
        verify(popup && popupModel, "the pop-up and its model");
        var fences = standin.traceCount("PopupEventsModel::OnContainerEvent");
        tryVerify(function () {
            standin.ctl(["inject", "ContainerStopped"]);
            return standin.traceCount("PopupEventsModel::OnContainerEvent") > fences;
        }, serviceWait, "the pop-up model's subscription in place");
    }
    // The one shell of the file, on its main page, active; the storage holds three objects, the
    // network switch is on and no pop-up is up.
    function shellOnMainPage() {
        if (keptShell === null) {
            for (var n = 0; n < 3; ++n)
                standin.ctl(["backup-save", "/home/user/Downloads/object-" + n + ".bin", "Threat-" + n]);
            loadPopupShell();
        }
        standin.ctl(["use-qrb", "Extended"]);
        closePopup();
        while (stack.currentItemName.length > 1)
            stack.pop();
        waitForPage(["MainWindow"]);
        tryVerify(function () { return activeWindow() === desktop.windowId(window); }, serviceWait, "the window active");
    }

    // What a failed case left up goes.
    function closePopup() {
        if (popup.visible)
            popup.close();
        tryCompare(popupModel, "totalNumberOfEvents", 0, serviceWait);
    }

    // The object named name among what item holds, windows and models included.
    function dataObject(item, name) {
        var seen = [];
        function visit(object) {
            if (!object || seen.indexOf(object) >= 0)
                return null;
            seen.push(object);
            if (object.objectName === name)
                return object;
            var lists = [object.data || [], object.children || []];
            for (var l = 0; l < lists.length; ++l)
                for (var i = 0; i < lists[l].length; ++i) {
                    var found = visit(lists[l][i]);
                    if (found)
                        return found;
                }
            return object.contentItem ? visit(object.contentItem) : null;
        }
        return visit(item);
    }

    function key(name) {
        desktop.xdotool(["key", name]);
    }
    // A click of the real mouse in the middle of item, once it is shown.
    function mouseAt(item) {
        tryVerify(function () { return item.visible && item.enabled && item.width > 0; }, serviceWait,
                  item.objectName + " shown");
        tryCompare(stackImpl, "busy", false);
        var at = item.mapToGlobal(item.width / 2, item.height / 2);
        desktop.xdotool(["mousemove", String(Math.round(at.x)), String(Math.round(at.y))]);
        desktop.xdotool(["click", "1"]);
    }

    // A threat comes up: once it is in the pop-up model, the pop-up at rest in its corner, or
    // held back behind a confirmation.
    function threat(name) {
        var before = popupModel.totalNumberOfEvents;
        standin.ctl(["inject", "ThreatDetected", "DetectType=u32:1", "DetectName=s16:" + (name || "EICAR-Test")]);
        tryCompare(popupModel, "totalNumberOfEvents", before + 1, serviceWait);
        tryVerify(function () { return !popup.visible || popup.x === popup.desirableX; }, serviceWait,
                  "the pop-up at rest");
    }
    function popupShown() {
        tryCompare(popup, "visible", true, serviceWait);
        tryCompare(popup, "x", popup.desirableX, serviceWait);
        waitForRendering(popup.contentItem);
    }
    function popupPart(name) {
        return find(popup.contentItem, name);
    }

    // The dialog shown and held active by the window manager.
    function dialogShown(dialog) {
        tryCompare(dialog, "visible", true, serviceWait);
        tryVerify(function () { return activeWindow() === desktop.windowId(dialog); }, serviceWait, "the dialog active");
    }
}
