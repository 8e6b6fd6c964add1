import QtQuick 2.8
import QtTest 1.1
import "qrc:/"
import "TestHelpers.js" as Helpers

Item {
    id: root
    width: 600
    height: 400

    Component {
        id: listComponent
        YrScrollableListView {
            width: 200
            height: 100
            model: ListModel { id: rows }
            delegate: Rectangle { width: 200; height: 30 }
            function addRows(count) {
                for (var i = 0; i < count; ++i)
                    model.append({});
            }
        }
    }
    Component { id: progressComponent; YrProgressBar {} }
    Component { id: busyComponent; YrBusyIndicator {} }

    TestCase {
        name: "ListsProgress"
        when: windowShown

        function cleanup() {
            localSettings.scale = 1;
        }

        function scrollBarOf(list) {
            return Helpers.findAll(list, function (o) { return o.orientation !== undefined && o.policy !== undefined; })[0];
        }

        function create(component, properties) {
            var item = createTemporaryObject(component, root, properties || {});
            verify(item);
            return item;
        }

        // While the rows fit there is neither handle nor rail; one row too many shows both.
        function test_scrollBarOnlyWhenContentDoesNotFit() {
            var list = create(listComponent);
            list.addRows(3);
            var bar = scrollBarOf(list);
            tryCompare(list, "contentHeight", 90);
            compare(bar.contentItem.visible, false);
            compare(bar.background.visible, false);
            list.addRows(1);
            tryVerify(function () { return bar.size < 1.0; });
            compare(bar.contentItem.visible, true);
            compare(bar.background.visible, true);
        }

        // At scale 1 the bar is 12 wide: handle from 2 to 10, rail from 10 to 11, last column clear.
        function test_scrollBarGeometry() {
            var list = create(listComponent);
            list.addRows(10);
            var bar = scrollBarOf(list);
            tryVerify(function () { return bar.size < 1.0; });
            compare(bar.width, 12);
            compare(bar.x, list.width - 12);
            compare(bar.contentItem.x, 2);
            compare(bar.contentItem.width, 8);
            compare(bar.contentItem.radius, 8);
            var rail = Helpers.findByName(bar.background, "rail");
            compare(rail.x, 10);
            compare(rail.width, 1);
            compare(rail.height, bar.height);
        }

        function test_listStopsAtBounds() {
            var list = create(listComponent);
            compare(list.boundsBehavior, Flickable.StopAtBounds);
            compare(list.clip, true);
            tryCompare(list, "activeFocus", true);
        }

        function test_progressFill_data() {
            // value = fill width / inner width × 100, so the rounded fill width is the one named.
            return [
                { tag: "1: zero", scale: 1, value: 0, width: 0, height: 14, radius: 3, y: 1, text: "0%" },
                { tag: "1: width 1", scale: 1, value: 100 / 298, width: 1, height: 12, radius: 2, y: 2, text: "0%" },
                { tag: "1: width 4", scale: 1, value: 400 / 298, width: 4, height: 12, radius: 2, y: 2, text: "1%" },
                { tag: "1: width 5", scale: 1, value: 500 / 298, width: 5, height: 10, radius: 1, y: 3, text: "1%" },
                { tag: "1: width 6", scale: 1, value: 600 / 298, width: 6, height: 14, radius: 3, y: 1, text: "2%" },
                { tag: "1: 99.7", scale: 1, value: 99.7, width: 297, height: 14, radius: 3, y: 1, text: "99%" },
                { tag: "1: above 100", scale: 1, value: 130, width: 298, height: 14, radius: 3, y: 1, text: "100%" },
                { tag: "1.5: width 5", scale: 1.5, value: 500 / 446, width: 5, height: 18, radius: 3, y: 3, text: "1%" },
                { tag: "1.5: width 6", scale: 1.5, value: 600 / 446, width: 6, height: 16, radius: 2, y: 4, text: "1%" },
                { tag: "1.5: width 7", scale: 1.5, value: 700 / 446, width: 7, height: 14, radius: 1, y: 5, text: "1%" },
                { tag: "1.5: width 8", scale: 1.5, value: 800 / 446, width: 8, height: 20, radius: 4, y: 2, text: "1%" },
            ];
        }
        // The fill keeps round ends: narrow fills are lowered and shortened.
        function test_progressFill(data) {
            localSettings.scale = data.scale;
            var progress = create(progressComponent, { value: data.value });
            var fill = Helpers.findByName(progress, "fill");
            compare(fill.width, data.width);
            compare(fill.visible, data.width > 0);
            if (data.width > 0) {
                compare(fill.height, data.height);
                compare(fill.radius, data.radius);
                compare(fill.y, data.y);
            }
            compare(Helpers.textsShowing(progress, "%")[0].text, data.text);
        }

        function test_progressBarSize_data() {
            return [
                { tag: "1", scale: 1, width: 300, height: 16, radius: 4, frame: 1 },
                { tag: "1.5", scale: 1.5, width: 450, height: 24, radius: 6, frame: 2 },
            ];
        }
        function test_progressBarSize(data) {
            localSettings.scale = data.scale;
            var outline = Helpers.findByName(create(progressComponent), "fill").parent;
            compare(outline.width, data.width);
            compare(outline.height, data.height);
            compare(outline.radius, data.radius);
            compare(outline.border.width, data.frame);
        }

        // A stopped ring draws nothing; a running one starts from 12 o'clock.
        function test_busyRing() {
            var busy = create(busyComponent, { width: 120, borderWidth: 9 });
            var halves = [busy.children[0], busy.children[1]];
            compare(halves[0].visible, false);
            compare(halves[1].visible, false);
            var ring = Helpers.findByName(busy, "leftRotor").children[0];
            compare(ring.width, 102);
            compare(ring.border.width, 9);
            busy.running = true;
            compare(halves[0].visible, true);
            compare(halves[1].visible, true);
            compare(Helpers.findByName(busy, "leftRotor").visible, false);
            busy.running = false;
            compare(halves[0].visible, false);
            compare(halves[1].visible, false);
        }
    }
}
