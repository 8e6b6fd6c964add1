import QtQuick 2.8
import QtQuick.Window 2.2
import QtTest 1.1
import "qrc:/"

// Run on an Xvfb screen of 1920 x 1040 under each interface language: the pop-up window's size
// for the language, and its resting place 32 from the right and bottom of the available area.
Item {
    id: root

    readonly property var expected: ({
        en: { width: 378, height: 170, x: 1510, y: 838 },
        de: { width: 458, height: 170, x: 1430, y: 838 },
        ja: { width: 378, height: 200, x: 1510, y: 808 }
    })

    width: 100
    height: 100

    Component { id: popupsComponent; Popups {} }

    TestCase {
        name: "PopupPlace"
        when: windowShown

        function findObject(object, name) {
            if (object.objectName === name)
                return object;
            var lists = [object.children || [], object.resources || []];
            for (var l = 0; l < lists.length; ++l)
                for (var i = 0; i < lists[l].length; ++i) {
                    var found = findObject(lists[l][i], name);
                    if (found)
                        return found;
                }
            return null;
        }

        function test_restingPlace() {
            var want = root.expected[language];
            verify(want !== undefined, "no expectation for " + language);
            var popups = createTemporaryObject(popupsComponent, root);
            var model = findObject(popups, "popupEventsModel");
            var window = findObject(popups, "popupWindow");
            compare(window.Screen.desktopAvailableWidth, 1920);
            compare(window.Screen.desktopAvailableHeight, 1040);
            model.addEvents([{ "title": "Threat detected", "tabId": 1, "rows": [{ "fieldValue": "EICAR", "fieldFormat": 2 }] }]);
            model.tick();
            tryCompare(window, "visible", true);
            compare(window.width, want.width);
            compare(window.height, want.height);
            tryCompare(window, "x", want.x);
            compare(window.y, want.y);
        }
    }
}
