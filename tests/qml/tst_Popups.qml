import QtQuick 2.8
import QtQuick.Window 2.2
import QtTest 1.1
import yr.qt.application.popupEvents 1.0
import "qrc:/"
import "qrc:/CommonConstants.js" as CommonConstants
import "qrc:/CommonFunctions.js" as CommonFunctions
import "TestHelpers.js" as Helpers

// The pop-up window over a fake queue: opening and closing with the queue, the counter and the
// arrows, the links and what they drop, the look of each kind of row.
Item {
    id: root

    property bool nuv: false

    // The shell's edition test and navigation stack, found by the pop-up through its context.
    function isNuv() {
        return root.nuv;
    }

    width: 400
    height: 300

    QtObject {
        id: stack

        property var pushes: []
        property int qrbDialogs: 0

        function pushWithParams(page, params) {
            pushes.push({ "page": page, "params": params });
        }
        function showSettingsPageWithQrbEulaDlg() {
            ++qrbDialogs;
        }
    }

    QtObject {
        id: appWindow

        // Times the main window was opened at the user's request; the program's own way counts
        // none, as a link the user clicks is the user's.
        property int opened: 0

        function openWindowForUser() {
            ++opened;
        }
        function openWindow() {
        }
    }

    Component { id: popupsComponent; Popups {} }

    TestCase {
        id: testCase

        property var popups: null
        property var model: null
        property var window: null

        // Like Helpers.findByName, also through the non-visual objects (model, window).
        function findObject(object, name) {
            if (!object)
                return null;
            if (object.objectName === name)
                return object;
            var lists = [object.children || [], object.resources || []];
            if (object.contentItem && object.contentItem !== object)
                lists.push([object.contentItem]);
            for (var l = 0; l < lists.length; ++l) {
                for (var i = 0; i < lists[l].length; ++i) {
                    var found = findObject(lists[l][i], name);
                    if (found)
                        return found;
                }
            }
            return null;
        }
        function part(name) {
            var found = Helpers.findByName(window.contentItem, name);
            verify(found, name);
            return found;
        }
        function all(name) {
            return Helpers.findAll(window.contentItem, function (o) { return o.objectName === name; });
        }
        function counterText() {
            return part("popupCounter").textValue;
        }
        function event(title, tab, rows, type) {
            return { "title": title, "tabId": tab, "rows": rows || [{ "fieldValue": title + " row", "fieldFormat": 0 }],
                     "type": type === undefined ? PopupEventsModel.CommonEvent : type };
        }
        function publish(events) {
            model.addEvents(events);
            model.tick();
            tryCompare(window, "visible", true);
        }

        name: "Popups"
        when: windowShown

        function init() {
            stack.pushes = [];
            stack.qrbDialogs = 0;
            appWindow.opened = 0;
            root.nuv = false;
            localSettings.scale = 1;
            CommonFunctions.setAppWindow(appWindow);
            popups = createTemporaryObject(popupsComponent, root);
            verify(popups);
            model = findObject(popups, "popupEventsModel");
            window = findObject(popups, "popupWindow");
            verify(model);
            verify(window);
        }

        function cleanup() {
            CommonFunctions.setAppWindow({});
        }

        // The report link opens Reports on the shown event's tab, brings up the main window and
        // drops only that event: 2/3 becomes 2/2 on the former third event.
        function test_reportLinkDropsShownEvent() {
            publish([event("first", 1), event("second", 22), event("third", 33)]);
            compare(counterText(), "1/3");
            mouseClick(part("popupNext"));
            compare(counterText(), "2/3");
            verify(part("popupPrevious").enabled);
            verify(part("popupNext").enabled);
            mouseClick(part("popupReportLink"));
            compare(stack.pushes.length, 1);
            compare(stack.pushes[0].page, "Reports");
            compare(stack.pushes[0].params.startupComponentId, 22);
            compare(appWindow.opened, 1);
            compare(model.eraseCount, 1);
            compare(counterText(), "2/2");
            compare(part("popupTitle").textValue, "third");
            verify(part("popupPrevious").enabled);
            verify(!part("popupNext").enabled);
            verify(window.visible);
        }

        function test_linkOnLastEvent_data() {
            return [
                { tag: "the last of three steps back", count: 3, at: 2, open: true, counter: "2/2", title: "e1" },
                { tag: "the only one closes the window", count: 1, at: 0, open: false },
            ];
        }
        function test_linkOnLastEvent(data) {
            var events = [];
            for (var i = 0; i < data.count; ++i)
                events.push(event("e" + i, i));
            publish(events);
            model.currentEventIdx = data.at;
            mouseClick(part("popupReportLink"));
            tryCompare(window, "visible", data.open);
            compare(popups.showPopup, data.open);
            if (data.open) {
                compare(counterText(), data.counter);
                compare(part("popupTitle").textValue, data.title);
            } else {
                compare(model.totalNumberOfEvents, 0);
                verify(model.cleanCount >= 1);
            }
        }

        // Closing drops every queued event, not only the shown one; the window comes back only
        // for events that arrive afterwards, on the first of them, with both arrows off.
        function test_closeDropsAllAndReopensForNewEvents() {
            publish([event("a", 1), event("b", 2), event("c", 3)]);
            mouseClick(part("popupClose"));
            tryCompare(window, "visible", false);
            compare(popups.showPopup, false);
            compare(model.cleanCount, 1);
            compare(model.totalNumberOfEvents, 0);
            publish([event("late", 4)]);
            compare(counterText(), "1/1");
            compare(part("popupTitle").textValue, "late");
            verify(!part("popupPrevious").enabled);
            verify(!part("popupNext").enabled);
        }

        function test_killPopups() {
            popups.killPopups();
            compare(model.cleanCount, 0);
            publish([event("a", 1)]);
            popups.killPopups();
            tryCompare(window, "visible", false);
            compare(model.cleanCount, 1);
            popups.resubscribeToProduct();
            compare(model.resubscribeCount, 1);
        }

        function test_rowLook_data() {
            return [
                { tag: "none", format: PopupEventsModel.InfoFormatNone, color: CommonConstants.popupText1Color, lines: 2, weight: Font.Normal },
                { tag: "bold", format: PopupEventsModel.InfoFormatBold, color: CommonConstants.popupText3Color, lines: 2, weight: Font.Medium },
                { tag: "red", format: PopupEventsModel.InfoFormatRed, color: CommonConstants.popupText4Color, lines: 2, weight: Font.Normal },
                { tag: "single line", format: PopupEventsModel.InfoSingleLine, color: CommonConstants.popupText2Color, lines: 1, weight: Font.Normal },
                { tag: "unknown", format: 9, color: CommonConstants.popupTextGeneralColor, lines: 2, weight: Font.Normal },
            ];
        }
        // Long texts are cut at their line limit with an ellipsis, never run over the window.
        function test_rowLook(data) {
            var text = "";
            for (var i = 0; i < 40; ++i)
                text += "/very/long/path" + i;
            publish([event("t", 1, [{ "fieldValue": text, "fieldFormat": data.format }])]);
            var rows = all("popupRow");
            compare(rows.length, 1);
            var row = rows[0];
            verify(row.visible);
            verify(Qt.colorEqual(row.colorLabel, data.color), String(row.colorLabel));
            compare(row.maximumLineCount, data.lines);
            compare(row.font.weight, data.weight);
            compare(row.tt.textFormat, Text.PlainText);
            tryCompare(row.tt, "truncated", true);
            compare(row.tt.lineCount, data.lines);
            verify(!all("popupRowLink")[0].visible);
        }

        // A link row shows no label, only a link in the lower third; following it opens the
        // statement on the Settings page and drops the event.
        function test_linkRow() {
            publish([event("cloud", 5, [{ "fieldValue": "state", "fieldFormat": 0 },
                                        { "fieldValue": "/opt/doc/statement.en", "fieldFormat": PopupEventsModel.InfoFormatLink }])]);
            var labels = all("popupRow");
            var links = all("popupRowLink");
            verify(labels[0].visible);
            verify(!labels[1].visible);
            verify(!links[0].visible);
            verify(links[1].visible);
            compare(links[1].text, "/opt/doc/statement.en");
            var info = links[1].parent.parent;
            verify(links[1].mapToItem(info, 0, 0).y >= Math.round(info.height * 2 / 3) - 1);
            mouseClick(links[1]);
            compare(stack.qrbDialogs, 1);
            compare(stack.pushes.length, 0);
            compare(model.eraseCount, 1);
            tryCompare(window, "visible", false);
        }

        function test_noFieldsEvent_data() {
            return [
                { tag: "common", type: PopupEventsModel.CommonEvent, nuv: false, top: 14, weight: Font.Medium, link: true },
                { tag: "no fields", type: PopupEventsModel.NoFieldsEvent, nuv: false, top: 40, weight: Font.Normal, link: true },
                { tag: "no fields in the nuv edition", type: PopupEventsModel.NoFieldsEvent, nuv: true, top: 40, weight: Font.Normal, link: false },
                { tag: "common in the nuv edition", type: PopupEventsModel.CommonEvent, nuv: true, top: 14, weight: Font.Medium, link: true },
            ];
        }
        function test_noFieldsEvent(data) {
            root.nuv = data.nuv;
            publish([event("service", 1, data.type === PopupEventsModel.NoFieldsEvent ? [] : undefined, data.type)]);
            var title = part("popupTitle");
            // The column places its items at the next polish.
            tryVerify(function () { return title.mapToItem(window.contentItem, 0, 0).y === data.top; }, 5000,
                      "title at " + title.mapToItem(window.contentItem, 0, 0).y);
            compare(title.font.weight, data.weight);
            compare(part("popupReportLink").parent.visible, data.link);
        }

        // The window comes in from the right edge and rests 32 from the right and bottom of the
        // available area, and follows a change of scale there.
        function test_restingPlace() {
            publish([event("a", 1)]);
            var area = window.Screen;
            tryCompare(window, "x", area.desktopAvailableWidth - 32 - window.width);
            compare(window.y, area.desktopAvailableHeight - 32 - window.height);
            localSettings.scale = 1.5;
            compare(window.width, 567);
            tryCompare(window, "x", area.desktopAvailableWidth - 48 - 567);
            compare(window.y, area.desktopAvailableHeight - 48 - 255);
        }
    }
}
