// scenario: ok
// window manager: openbox
import QtQuick 2.8
import QtQuick.Controls 2.1
import QtTest 1.2

// The scroll bars on a screen of 1024 x 600 with a panel, where the window is lower than the
// pages, which scroll down in it: the page area's bar and a list's bar at the same right edge.
// The page area's bar lay over the pages, over the list's own bar, and took its presses.
ScrollBarsCase {
    name: "ShellListScrollBarsSmallScreen"

    function pageArea() {
        var pages = find(window.contentItem, "pageArea");
        tryVerify(function () { return pages.contentHeight > pages.height; }, serviceWait, "the pages scroll down");
        return pages;
    }

    // The page area scrolls down alone, its bar beside the pages, with the room the pages leave
    // for it: their right edge, a list's bar with it, shows whole.
    function test_pageBar() {
        shellOnMainPage();
        var pages = pageArea();
        checkBar(pages, "the page area");
        compare(pages.contentWidth, pages.width, "the pages as wide as the room beside the bar");
        compare(pages.width + pages.ScrollBar.vertical.width, window.contentItem.width, "the bar beside the pages");
        compare(pages.ScrollBar.horizontal.visible, false, "nothing scrolls sideways");
    }

    function test_listBars_data() {
        return [
            { tag: "storage" },
            { tag: "settings" },
            { tag: "network statement" },
            { tag: "reports" },
        ];
    }
    // Each list's bar beside the page area's: a press on it moves the list.
    function test_listBars(data) {
        shellOnMainPage();
        pageArea();
        checkListBar(data.tag);
    }
}
