// scenario: ok
// window manager: openbox
import QtQuick 2.8
import QtQuick.Controls 2.1
import QtTest 1.2

// Each list's scroll bar in a window of the design's size, where the pages fit and the page area
// scrolls nowhere: its bars showed nothing but took every press in the window's right and
// bottom strips, the lists' own bars' included (a drag moved nothing, a click on the track
// neither), and the pointer from whatever else lies there.
ScrollBarsCase {
    name: "ShellListScrollBars"

    function test_listBars_data() {
        return [
            { tag: "storage" },
            { tag: "storage confirmation" },
            { tag: "settings" },
            { tag: "network statement" },
            { tag: "scan tasks" },
            { tag: "reports" },
        ];
    }
    function test_listBars(data) {
        shellOnMainPage();
        var pages = find(window.contentItem, "pageArea");
        compare([pages.contentWidth, pages.contentHeight], [pages.width, pages.height], "the pages fit the window");
        checkListBar(data.tag);
    }

    // What lies in the window's bottom strip takes the pointer: the main page's help link, whose
    // lower part lies there, shows the pointer over it. The page area's bar, showing nothing,
    // took the pointer there (and every press) from whatever lay under it.
    function test_bottomStrip() {
        shellOnMainPage();
        var area = helpArea();
        var edge = window.contentItem;
        var strip = Math.round(12 * localSettings.scale);
        var y = area.mapFromItem(edge, 0, edge.height - strip / 2).y;
        verify(y < area.height, "the help link reaches into the bottom strip");
        desktop.xdotool(["mousemove"].concat(onScreen(area, area.width / 2, y)));
        tryCompare(area, "containsMouse", true, serviceWait);
        // Away again, for the next case's look at the link.
        desktop.xdotool(["mousemove"].concat(onScreen(area, area.width / 2, -20)));
        tryCompare(area, "containsMouse", false, serviceWait);
    }
}
