import QtQuick 2.8
import QtTest 1.1
import "qrc:/CommonFunctions.js" as FunctionsLib
import "TestHelpers.js" as Helpers

TestCase {
    name: "CommonFunctions"

    // Measures in characters, so the tables read as text lengths.
    QtObject {
        id: charMetrics
        property string text
        readonly property real advanceWidth: text.length
        property var measured: []
        onTextChanged: measured.push(text)
    }

    // Every text the reference measures on the way, from the full path until only "..." is left.
    function stepsOf(template, path) {
        charMetrics.text = "";
        charMetrics.measured = [];
        Helpers.referenceElidePath(template, path, charMetrics, 0);
        return charMetrics.measured;
    }

    function test_elideSteps_data() {
        return [
            { tag: "deep absolute path", path: "/a/b/c/d/e/f/file",
              steps: ["/a/b/c/d/e/f/file", "/a/b/c/.../e/f/file", "/a/b/c/.../f/file", "/a/b/.../f/file",
                      "/a/b/.../file", "/a/.../file", "/.../file", ".../file", "..."] },
            { tag: "home path", path: "/home/user/docs/file",
              steps: ["/home/user/docs/file", "/home/.../docs/file", "/home/.../file", "/.../file", ".../file", "..."] },
            { tag: "relative pair", path: "dir/file", steps: ["dir/file", ".../file", "..."] },
            { tag: "root file", path: "/file", steps: ["/file", ".../file", "..."] },
            { tag: "no folder", path: "file", steps: ["file", "..."] },
        ];
    }
    // The middle folder gives way first and the file name last; a wrong neighbour rule would
    // drop the file name while folders remain. These pin the reference the search is held to.
    function test_elideSteps(data) {
        compare(stepsOf("%1", data.path), data.steps);
    }

    // Where the search and the reference could part: paths whose steps get wider before they
    // get narrower ("/file" becomes ".../file"), empty folders, folder names shorter than
    // "...", text around the path, and every width from nothing to more than the whole text.
    function test_sameAsReference_data() {
        var deep = "";
        for (var i = 0; i < 40; ++i)
            deep += "/" + "abcdefghij".substring(0, 1 + i % 7);
        return [
            { tag: "deep absolute path", template: "%1", path: "/a/b/c/d/e/f/file" },
            { tag: "home path", template: "%1", path: "/home/user/docs/file" },
            { tag: "relative pair", template: "%1", path: "dir/file" },
            { tag: "root file", template: "%1", path: "/file" },
            { tag: "no folder", template: "%1", path: "file" },
            { tag: "root only", template: "%1", path: "/" },
            { tag: "trailing slash", template: "%1", path: "/home/user/dir/" },
            { tag: "empty folders", template: "%1", path: "//a///b//c.txt" },
            { tag: "one-letter folders", template: "%1", path: "/a/b/c/d/e/f/g/h/i/j/k/l/m/n/o/p/q" },
            { tag: "odd count relative", template: "%1", path: "one/two/three/four/five/six/seven" },
            { tag: "text around the path", template: "Custom scan: %1 (and 2 more)", path: "/srv/data/projects/2024/report.pdf" },
            { tag: "forty uneven folders", template: "Scan of %1", path: deep + "/end.bin" },
        ];
    }
    function test_sameAsReference(data) {
        var full = FunctionsLib.fillTemplate(data.template, data.path).length;
        for (var room = -1; room <= full + 1; ++room) {
            var expected = Helpers.referenceElidePath(data.template, data.path, charMetrics, room);
            var got = FunctionsLib.elidePath(data.template, data.path, charMetrics, room);
            compare(got.text, expected.text, "text at width " + room);
            compare(got.width, expected.width, "width at width " + room);
            compare(charMetrics.text, got.text, "last measured text at width " + room);
        }
    }

    TextMetrics {
        id: fontMetrics
        font.family: "RobotoRegular"
        font.pixelSize: 16
    }

    // The same in a proportional font, where a step's width is not its length.
    function test_sameAsReferenceInFont_data() {
        return [
            { tag: "wide and narrow letters", path: "/WWW/iii/MMM/lll/mmm/.../ttt/WiW/report.txt" },
            { tag: "mixed scripts", path: "/home/élève/документы/文件/notes.md" },
            { tag: "empty folders", path: "//srv//a/b///c.txt" },
        ];
    }
    function test_sameAsReferenceInFont(data) {
        var full = Math.ceil(fontMetrics.font.pixelSize * data.path.length);
        for (var room = 0; room <= full; room += 3) {
            var expected = Helpers.referenceElidePath("Scan %1", data.path, fontMetrics, room);
            var got = FunctionsLib.elidePath("Scan %1", data.path, fontMetrics, room);
            compare(got.text, expected.text, "text at width " + room);
            compare(got.width, expected.width, "width at width " + room);
        }
    }

    // A scope of a thousand folders froze the scan page: every folder removed cost a measure of
    // the whole text. The fit now measures a few dozen texts, and gives the reference's answer.
    function test_longPathMeasuredFewTimes_data() {
        return [
            { tag: "fits near the short end", room: 300 },
            { tag: "fits after a few steps", room: 5990 },
            { tag: "nothing fits", room: 2 },
        ];
    }
    function test_longPathMeasuredFewTimes(data) {
        var path = "";
        for (var i = 0; i < 1000; ++i)
            path += "/d" + (1000 + i);
        path += "/file.bin";
        charMetrics.measured = [];
        var got = FunctionsLib.elidePath("%1", path, charMetrics, data.room);
        verify(charMetrics.measured.length <= 2 * Math.ceil(Math.log(1000) / Math.LN2) + 4,
               charMetrics.measured.length + " texts measured");
        compare(got, Helpers.referenceElidePath("%1", path, charMetrics, data.room));
    }

    function test_elideResult_data() {
        return [
            { tag: "fits", template: "Scan %1 now", path: "/a/b", room: 20, text: "Scan /a/b now", width: 13 },
            { tag: "empty path", template: "Scan %1", path: "", room: 1, text: "Scan ", width: 5 },
            { tag: "dollar pattern taken literally", template: "[%1]", path: "/x/$&/$1", room: 50,
              text: "[/x/$&/$1]", width: 10 },
            { tag: "only the first %1 replaced", template: "%1 and %1", path: "/p", room: 50,
              text: "/p and %1", width: 9 },
            { tag: "path holding %1", template: "<%1>", path: "/%1/f", room: 50, text: "</%1/f>", width: 7 },
            { tag: "width may stay above the room", template: "long template %1", path: "/a/b", room: 3,
              text: "long template ...", width: 17 },
        ];
    }
    // The result's width is the measured width of the returned text, and the measuring object
    // holds that text afterwards.
    function test_elideResult(data) {
        var result = FunctionsLib.elidePath(data.template, data.path, charMetrics, data.room);
        compare(result.text, data.text);
        compare(result.width, data.width);
        compare(charMetrics.text, data.text);
    }

    // Widths are whole pixels, rounded up.
    function test_elideRoundsWidthUp() {
        var metrics = Qt.createQmlObject('import QtQuick 2.8; QtObject { property string text; '
                                         + 'readonly property real advanceWidth: text.length * 1.1 }', this);
        var result = FunctionsLib.elidePath("%1", "/a/b/c", metrics, 6);
        compare(result.text, ".../c");
        compare(result.width, 6);
        metrics.destroy();
    }

    function test_neededLines_data() {
        return [
            { tag: "empty", value: "", max: 10, lines: 1 },
            { tag: "exactly one line", value: "0123456789", max: 10, lines: 1 },
            { tag: "one over", value: "0123456789a", max: 10, lines: 2 },
            { tag: "25 at 10", value: "0123456789012345678901234", max: 10, lines: 3 },
        ];
    }
    function test_neededLines(data) {
        compare(FunctionsLib.getNeededLinesCount(data.value, data.max), data.lines);
    }

    function test_stringValue() {
        compare(FunctionsLib.getStringValue(undefined), "");
        compare(FunctionsLib.getStringValue(null), null);
        compare(FunctionsLib.getStringValue("x"), "x");
    }

    Item {
        id: tree
        objectName: "root"
        Item { objectName: "a"; Item { objectName: "a1" } Item { objectName: "a2" } }
        Item { objectName: "b" }
    }

    // Parents before children, depth first, each once.
    function test_iterateChildrenOrder() {
        var names = [];
        FunctionsLib.iterateChildren(tree, function (item) { names.push(item.objectName); });
        compare(names, ["root", "a", "a1", "a2", "b"]);
    }

    // The window stored by the main window is seen by every importer of the shared library.
    function test_appWindowIsShared() {
        var other = Qt.createQmlObject('import QtQuick 2.8; import "qrc:/CommonFunctions.js" as F; '
                                       + 'QtObject { function read() { return F.getAppWindow(); } }', this);
        FunctionsLib.setAppWindow(tree);
        compare(other.read(), tree);
        other.destroy();
    }
}
