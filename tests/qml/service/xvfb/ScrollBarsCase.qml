import QtQuick 2.8
import QtQuick.Controls 2.1
import QtQuick.Window 2.2
import QtTest 1.2
import "../../TestHelpers.js" as Helpers

// The scroll bars of the window's lists and of its page area in a real window on a desktop
// (openbox), used with the mouse through the X server: a press on the track takes the view
// there, and the handle drags it. A bar drawn over another one, or one that showed nothing,
// took those presses before.
KeyboardCase {
    // A case that failed in the middle of a drag lets go of the button.
    function cleanup() {
        desktop.xdotool(["mouseup", "1"]);
    }

    // A click through the X server at the middle of item; one the page area has scrolled away (a
    // window lower than the pages) is brought into sight first, as the user scrolls to it.
    function clickOn(item) {
        var pages = findIn(window.contentItem, "pageArea");
        var onPage = false;
        for (var up = item; up && !onPage; up = up.parent)
            onPage = up === pages.contentItem;
        if (onPage) {
            var at = item.mapToItem(pages, 0, 0);
            if (at.y < 0 || at.y + item.height > pages.height)
                pages.contentY = Math.max(pages.originY, Math.min(pages.contentY + at.y + (item.height - pages.height) / 2,
                                                                  pages.originY + pages.contentHeight - pages.height));
        }
        desktop.xdotool(["mousemove"].concat(onScreen(item, item.width / 2, item.height / 2), ["click", "1"]));
    }

    // The storage holds count new objects and nothing else.
    function storeExactly(count) {
        var items = serviceState().product.backup.items;
        if (items.length > 0)
            standin.ctl(["backup-remove"].concat(items.map(function (item) { return String(item.objectId); })));
        standin.ctl(["backup-add", String(count)]);
    }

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
        clickOn(item);
    }

    // The network statement's bars: the text's (as long as the product's), and the window's
    // content's where the window is lower than it.
    function checkStatementBars(statement, tag) {
        var text = find(statement.contentItem, "eulaText");
        tryVerify(function () { return text.length > 0; }, serviceWait, "the statement's text");
        // The stand-in's statement is a paragraph; the product's runs to pages.
        var pages = text.text;
        for (var part = 0; part < 30; ++part)
            pages += "\n\n" + text.text;
        text.text = pages;
        // The window's content scrolls by a bar of its own; then the text is brought into sight.
        var body = find(statement.contentItem, "body");
        if (body.contentHeight > body.height) {
            checkBar(body, tag + ", the window's content");
            var frameTop = text.parent.parent.mapToItem(body.contentItem, 0, 0).y;
            body.contentY = Math.min(frameTop, body.originY + body.contentHeight - body.height);
        }
        checkBar(text.parent.parent, tag);
    }

    // The list named by tag opened as a user opens it, long enough to scroll, its bar checked
    // (checkBar), then closed again.
    function checkListBar(tag) {
        var page = null;
        var list = null;
        switch (tag) {
        case "storage":
        case "storage confirmation":
            storeExactly(40);
            page = openPage("storage");
            list = find(page, "backupList");
            tryCompare(list.model, "backupSize", 40, serviceWait);
            if (tag === "storage") {
                checkBar(list, tag);
                break;
            }
            clickWhenShown(find(page, "selectAll"));
            tryCompare(list.model, "selectCnt", 40, serviceWait);
            clickWhenShown(find(page, "removeButton"));
            var dialog = contentObject(page, "confirmationDialog");
            tryCompare(dialog, "visible", true, serviceWait);
            try {
                var rows = find(dialog.contentItem, "list");
                tryCompare(rows, "count", 40, serviceWait);
                checkBar(rows, tag);
            } finally {
                clickWhenShown(find(dialog.footer, "no"));
                tryCompare(dialog, "visible", false, serviceWait);
            }
            break;
        case "settings":
            page = openPage("settings");
            list = find(page, "settingsList");
            tryVerify(function () { return list.count > 0; }, serviceWait, "the components");
            checkBar(list, tag);
            break;
        case "network statement":
            standin.ctl(["use-qrb", "No"]);
            page = openPage("settings");
            var networkSwitch = find(page, "qrbSwitch");
            tryCompare(networkSwitch, "checked", false, serviceWait);
            clickWhenShown(networkSwitch);
            var statement = contentObject(page, "qrbEulaDialog");
            tryCompare(statement, "visible", true, serviceWait);
            try {
                checkStatementBars(statement, tag);
            } finally {
                key("Escape");
                tryCompare(statement, "visible", false, serviceWait);
            }
            break;
        case "scan tasks":
            page = openPage("scan tasks");
            list = find(page, "taskListView");
            taskRowOf(list, 2);
            // Custom scans started elsewhere, till the tasks run past the page.
            for (var n = 0; n < 10 && list.contentHeight < 2 * list.height; ++n) {
                var count = list.count;
                standin.ctl(["temp-scan", "1000:someone", "scope=/home/user/Documents/" + n]);
                tryCompare(list, "count", count + 1, serviceWait);
            }
            checkBar(list, tag);
            break;
        case "reports":
            if (!__seeded) {
                standin.ctl(["seed", "400", "0"]);
                __seeded = true;
            }
            page = openPage("reports, statistics");
            var source = find(page, "component0");
            tryCompare(source, "visible", true, serviceWait);
            clickOn(source);
            tryCompare(find(page, "eventList"), "visible", true, serviceWait);
            list = find(page, "eventsListView");
            tryVerify(function () { return list.count > 40 && !list.model.isDataLoading; }, serviceWait, "the events");
            // The whole list read first: a read at the list's end would move the handle from
            // under the pointer.
            for (var reads = 0; reads < 20 && list.model.hasMoreData; ++reads) {
                list.positionViewAtEnd();
                tryVerify(function () { return !list.model.isDataLoading; }, serviceWait, "the list's next read");
            }
            verify(!list.model.hasMoreData, "the whole list read");
            list.positionViewAtBeginning();
            checkBar(list, tag);
            break;
        default:
            verify(false, "no list " + tag);
        }
        while (stack.currentItemName.length > 1)
            goBack(stack.currentItemName.slice(0, -1));
    }
    property bool __seeded: false

    // The vertical bar of flickable, once its content runs past it.
    function barOf(flickable, name) {
        var bar = flickable.ScrollBar.vertical;
        verify(bar, name + " has a scroll bar");
        tryVerify(function () { return bar.visible && bar.size > 0 && bar.size < 0.98 && bar.height > 0; }, serviceWait,
                  name + "'s scroll bar shown, its content past it (size " + bar.size + ")");
        return bar;
    }
    // How far down the bar shows, in its own pixels: an item that clips it (the page area in a
    // small window) or the window's edge may hide its end.
    function shownHeight(bar) {
        var shown = Math.min(bar.height, bar.mapFromItem(null, 0, bar.Window.height).y);
        for (var up = bar.parent; up; up = up.parent) {
            if (up.clip)
                shown = Math.min(shown, bar.mapFromItem(up, 0, up.height).y);
        }
        return shown;
    }
    // Where the press lands on the bar, as the screen's pixels: x across the handle's middle.
    function barPoint(bar, y) {
        return onScreen(bar, bar.contentItem.x + bar.contentItem.width / 2, y);
    }
    function settledAt(flickable, name) {
        tryVerify(function () { return !flickable.moving; }, serviceWait, name + " at rest");
        return flickable.contentY;
    }
    // A click on the track near the end of the bar that shows takes the view down there; then the
    // handle dragged back up takes it up again. Each through the X server, the view's position
    // compared: at least half of the way the gesture asks, as far as the view goes.
    function checkBar(flickable, name) {
        var bar = barOf(flickable, name);
        var top = settledAt(flickable, name);
        var handle = bar.contentItem;
        var bottom = shownHeight(bar);
        verify(handle.y + handle.height < bottom - 6, name + ": track below the handle, above " + bottom);
        var end = flickable.originY + flickable.contentHeight - flickable.height;
        desktop.xdotool(["mousemove"].concat(barPoint(bar, bottom - 4), ["click", "1"]));
        tryVerify(function () {
            return flickable.contentY > top + Math.min(flickable.height, end - top) / 2 && !bar.pressed;
        }, serviceWait, name + ": a click on the track scrolls down from " + top + ", at " + flickable.contentY);
        var down = settledAt(flickable, name);

        // The handle dragged up by a third of the bar, in a few moves.
        var from = Math.min(handle.y + handle.height / 2, (handle.y + bottom) / 2);
        var rise = Math.round(bar.height / 3);
        var moves = ["mousemove"].concat(barPoint(bar, from), ["mousedown", "1"]);
        for (var step = 1; step <= 4; ++step)
            moves = moves.concat(["mousemove"], barPoint(bar, from - rise * step / 4));
        desktop.xdotool(moves.concat(["mouseup", "1"]));
        tryVerify(function () {
            return flickable.contentY < down - Math.min(rise, down - flickable.originY) / 2 && !bar.pressed;
        }, serviceWait, name + ": the handle dragged up by " + rise + " scrolls up from " + down + ", at " + flickable.contentY);
        settledAt(flickable, name);
    }
}
