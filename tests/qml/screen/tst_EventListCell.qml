import QtQuick 2.8
import QtTest 1.1
import "qrc:/"

// An event list's text cell drawn on a real screen, so its pixels can be read back (the
// offscreen platform grabs nothing).
Item {
    id: root
    width: 400
    height: 100

    // The cell before the next column's blank ground.
    Component {
        id: cellComponent
        Rectangle {
            property alias cell: eventCell
            width: 300
            height: 30
            color: "white"
            EventListCell { id: eventCell; cellText: "a name far too long for its column" }
        }
    }

    TestCase {
        name: "EventListCell"
        when: windowShown

        function cleanup() {
            localSettings.scale = 1;
        }

        // Pixels other than the white ground between the columns from and to.
        function inkBetween(box, from, to) {
            waitForRendering(box);
            var image = grabImage(box);
            compare(image.width, box.width, "the grabbed image");
            var ink = 0;
            for (var x = from; x < to; ++x) {
                for (var y = 0; y < box.height; ++y) {
                    if (String(image.pixel(x, y)) !== "#ffffff")
                        ++ink;
                }
            }
            return ink;
        }

        function test_leastWidth_data() {
            return [ { tag: "1", scale: 1 }, { tag: "1.5", scale: 1.5 } ];
        }
        // A cell dragged to its least width (16 px) elides its text and draws nothing past its
        // edge: its label once became 0 wide, and a Text of width 0 need not elide. The clip
        // that keeps the edge must not hide the text at an ordinary width either.
        function test_leastWidth(data) {
            localSettings.scale = data.scale;
            var box = createTemporaryObject(cellComponent, root);
            verify(box);
            var label = box.cell.children[0];
            label.colorLabel = "black";  // whatever the theme, ink on the white ground

            verify(inkBetween(box, 0, box.cell.width) > 0, "the text shows in its cell");
            compare(inkBetween(box, box.cell.width, box.width), 0, "ink past the cell's edge");

            box.cell.cellWidth = Math.round(16 * localSettings.scale);
            verify(label.width >= 1, "label width " + label.width);
            tryCompare(label.tt, "truncated", true);
            compare(inkBetween(box, box.cell.width, box.width), 0, "ink past the cell's edge");
        }
    }
}
