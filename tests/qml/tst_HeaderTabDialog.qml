import QtQuick 2.8
import QtQuick.Controls 2.1
import QtTest 1.1
import "qrc:/"
import "qrc:/CommonConstants.js" as CommonConstants
import "TestHelpers.js" as Helpers

Item {
    id: root
    width: 600
    height: 400

    // Stands in for the main window's navigation stack, which pages reach by id.
    QtObject {
        id: stack
        property var events: []
        function pop() { events.push("pop"); }
    }

    Component {
        id: pageComponent
        Page {
            width: 500
            height: 300
            property var events: stack.events
            header: YrPageHeader {
                title: "Tracing"
                onCleanup: stack.events.push("cleanup")
            }
        }
    }
    Component { id: tabComponent; YrInfoTab { title: "Scan"; imageSource: "protection-rest" } }
    Component { id: expanderComponent; YrExpander {} }
    Component { id: dialogComponent; YrConfirmationDialog { titleLabelText: "Stop?"; yesButtonText: "Yes"; noButtonText: "No" } }
    Component { id: spyComponent; SignalSpy {} }
    SignalSpy { id: openSpy; target: urlHelper; signalName: "opened" }

    TestCase {
        name: "HeaderTabDialog"
        when: windowShown

        function cleanup() {
            localSettings.scale = 1;
            stack.events = [];
            openSpy.clear();
        }

        function create(component, properties) {
            var item = createTemporaryObject(component, root, properties || {});
            verify(item);
            return item;
        }

        // Handlers of cleanup() run while the page is still on top, before the pop.
        function test_backButtonCleansUpThenPops() {
            var page = create(pageComponent);
            var back = Helpers.findByName(page.header, "back");
            mouseClick(back);
            compare(stack.events, ["cleanup", "pop"]);
        }

        // Pressing the back button and leaving it before the release is no click.
        function test_backButtonPressDragAway() {
            var page = create(pageComponent);
            var back = Helpers.findByName(page.header, "back");
            mousePress(back, 5, 5);
            mouseMove(back, 300, 200);
            mouseRelease(back, 300, 200);
            compare(stack.events, []);
        }

        function test_helpLinkOpensOnlineHelp() {
            var page = create(pageComponent);
            mouseClick(Helpers.findByName(page.header, "help"));
            compare(openSpy.count, 1);
            compare(urlHelper.lastLink, onlineHelpLink);
        }

        function test_headerLayout() {
            var page = create(pageComponent);
            compare(page.header.height, 44);
            compare(Helpers.findByName(page.header, "title").x, 56);
            var help = Helpers.findByName(page.header, "help");
            compare(help.x + help.width, page.header.width - 16);
        }

        function test_infoTabClicks_data() {
            return [ { tag: "enabled", enabled: true, calls: 1 }, { tag: "disabled", enabled: false, calls: 0 } ];
        }
        // A disabled tile still sees the mouse but ignores clicks and shows the arrow cursor.
        function test_infoTabClicks(data) {
            var tab = create(tabComponent, { enabled: data.enabled });
            var calls = 0;
            tab.onClicked = function () { ++calls; };
            mouseClick(tab);
            compare(calls, data.calls);
            compare(Helpers.findByName(tab, "content").opacity, data.enabled ? 1 : 0.3);
            var inner = Helpers.findByName(tab, "inner");
            if (!data.enabled)
                verify(Qt.colorEqual(inner.border.color, CommonConstants.InfoTabDisabledBorderColor));
        }

        // Under the pointer the tile takes the hovered frame and fill; leaving restores them.
        function test_infoTabHover() {
            var tab = create(tabComponent, { x: 10, y: 10 });
            var inner = Helpers.findByName(tab, "inner");
            mouseMove(tab, 20, 20);
            tryVerify(function () { return Qt.colorEqual(inner.border.color, CommonConstants.InfoTabHoveredBorderColor); });
            verify(Qt.colorEqual(inner.color, CommonConstants.InfoTabHoveredBackground));
            mouseMove(root, 590, 390);
            tryVerify(function () { return Qt.colorEqual(inner.border.color, CommonConstants.InfoTabNormalBorderColor); });
            verify(Qt.colorEqual(inner.color, CommonConstants.InfoTabPressedBackground));
        }

        // The error text stands directly below the information text, in the error colour.
        function test_infoTabErrorText() {
            var tab = create(tabComponent, { infoText: "Last scan: never", errorText: "Failed" });
            var info = Helpers.findByName(tab, "info");
            var error = Helpers.findByName(tab, "error");
            compare(error.y, info.y + info.height);
            verify(Qt.colorEqual(error.tt.color, CommonConstants.errorTextColor));
        }

        // Clicking asks the owner; the chevron turns only when the owner's state changes.
        function test_expanderLeavesStateToOwner() {
            var expander = create(expanderComponent);
            var spy = createTemporaryObject(spyComponent, root, { target: expander, signalName: "beforeToggle" });
            var chevron = Helpers.findByName(expander, "chevron");
            mouseClick(expander);
            compare(spy.count, 1);
            compare(expander.expanded, false);
            compare(chevron.rotation, 0);
            expander.expanded = true;
            compare(chevron.rotation, 180);
        }

        function test_dialogSize_data() {
            return [
                { tag: "default", props: {}, width: 400, height: 184 },
                { tag: "set by owner", props: { width: 520, height: 240 }, width: 520, height: 240 },
            ];
        }
        // The window cannot be resized to anything but its own size.
        function test_dialogSize(data) {
            var dialog = create(dialogComponent, data.props);
            compare(dialog.width, data.width);
            compare(dialog.height, data.height);
            compare(dialog.minimumWidth, data.width);
            compare(dialog.maximumWidth, data.width);
            compare(dialog.minimumHeight, data.height);
            compare(dialog.maximumHeight, data.height);
            // Modal to its window only, so the tray icon still answers (a deviation: the whole
            // application was blocked).
            compare(dialog.modality, Qt.WindowModal);
            compare(dialog.title, notLocalizedApplicationName);
        }

        function test_dialogButtonOrder_data() {
            return [
                { tag: "yes preferred", preferable: true, order: ["no", "yes"], inverted: "yes" },
                { tag: "no preferred", preferable: false, order: ["yes", "no"], inverted: "no" },
            ];
        }
        // The preferred button stands rightmost, 16 from the right edge, drawn inverted.
        function test_dialogButtonOrder(data) {
            var dialog = create(dialogComponent, { yesButtonPreferable: data.preferable });
            dialog.show();
            tryCompare(dialog, "visible", true);
            var yes = Helpers.findByName(dialog.footer, "yes");
            var no = Helpers.findByName(dialog.footer, "no");
            var left = yes.mapToItem(dialog.footer, 0, 0).x < no.mapToItem(dialog.footer, 0, 0).x ? "yes" : "no";
            compare(left, data.order[0]);
            var right = data.order[1] === "yes" ? yes : no;
            tryCompare(right, "x", right.x);
            compare(right.mapToItem(dialog.footer, right.width, 0).x, dialog.width - 16);
            compare(yes.invertColors, data.inverted === "yes");
            compare(no.invertColors, data.inverted === "no");
            dialog.close();
        }

        function test_dialogAnswers_data() {
            return [
                { tag: "yes", button: "yes", yes: 1, no: 0 },
                { tag: "no", button: "no", yes: 0, no: 1 },
                { tag: "title bar close", button: "", yes: 0, no: 0 },
            ];
        }
        // Each button answers once and closes; closing by the title bar answers nothing.
        function test_dialogAnswers(data) {
            var dialog = create(dialogComponent);
            var yesSpy = createTemporaryObject(spyComponent, root, { target: dialog, signalName: "yesClicked" });
            var noSpy = createTemporaryObject(spyComponent, root, { target: dialog, signalName: "noClicked" });
            dialog.show();
            tryCompare(dialog, "visible", true);
            if (data.button !== "") {
                var button = Helpers.findByName(dialog.footer, data.button);
                tryVerify(function () { return button.width > 0; });
                mouseClick(button);
            } else {
                dialog.close();
            }
            tryCompare(dialog, "visible", false);
            compare(yesSpy.count, data.yes);
            compare(noSpy.count, data.no);
        }

        // With no link text the more-info label is no link and shows no icon.
        function test_dialogMoreInfoLink() {
            var dialog = create(dialogComponent);
            var labels = Helpers.findAll(dialog.contentItem, function (o) { return o.__link !== undefined && o.linkValue === " "; });
            compare(labels.length, 1);
            compare(labels[0].__link, false);
            dialog.moreInfoLinkText = "More";
            dialog.moreInfoLinkLink = "qrb_marketing";
            compare(labels[0].__showIcon, true);
        }
    }
}
