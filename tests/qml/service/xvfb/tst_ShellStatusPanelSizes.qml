// scenario: ok
import QtQuick 2.8

// The status panel's text column at the window's smallest size, taller than wide, and wide. The
// panel's picture keeps its aspect from the panel's height; once a window was taller than wide,
// the picture took the whole width and the status text ran down the panel one letter per line
// with the Details button cut off at its right edge. The picture's width is now bounded so the
// column keeps a readable width: a deviation from the panel's prescribed layout, whose picture is
// always as wide as the panel is high. Read in English, as a user sees it (the runner's
// VORN_TEST_TRANSLATE), on a screen larger than every size here.
ShellCase {
    name: "ShellStatusPanelSizes"

    function sizeWindow(width, height) {
        window.width = width;
        window.height = height;
        tryCompare(window, "width", width, serviceWait);
        tryCompare(window, "height", height, serviceWait);
        tryCompare(window.contentItem, "width", width, serviceWait);
        tryCompare(window.contentItem, "height", height, serviceWait);
    }

    // The panel's text fits in two lines and its button lies inside the panel.
    function checkPanel(panel, what) {
        var label = find(panel, "statusLabel");
        verify(label.textValue.length > 0, what + ": a status text");
        verify(label.lineCount >= 1 && label.lineCount <= 2,
               what + ": \"" + label.textValue + "\" in " + label.lineCount + " lines, " + label.width + " px wide");
        var button = find(panel, "lookUp");
        var place = button.mapToItem(panel, 0, 0, button.width, button.height);
        verify(place.x >= 0 && place.y >= 0 && place.x + place.width <= panel.width && place.y + place.height <= panel.height,
               what + ": the button at " + JSON.stringify(place) + " inside a panel of " + panel.width + " x " + panel.height);
    }

    function test_statusPanelAtSize_data() {
        return [
            { tag: "1000 x 580, the smallest", width: 1000, height: 580 },
            { tag: "1200 x 1400, taller than wide", width: 1200, height: 1400 },
            { tag: "1920 x 1080", width: 1920, height: 1080 },
        ];
    }
    function test_statusPanelAtSize(data) {
        loadShell();
        waitForConnection(true);
        waitForPage(["MainWindow"]);
        sizeWindow(data.width, data.height);
        var panel = waitForLevel("OK");
        compare(find(panel, "statusLabel").textValue, qsTrId("appInfo-Your device is protected well"));
        waitForRendering(window.contentItem);
        checkPanel(panel, "main page");

        // The same panel on the page shown without the service, with its own longer text. The
        // page change puts back the saved geometry, so the window is sized again.
        standin.stop();
        waitForConnection(false);
        waitForPage(["NoConnection"]);
        sizeWindow(data.width, data.height);
        waitForRendering(window.contentItem);
        checkPanel(find(currentPage(), "statusIndicator"), "no connection");
        standin.start();
        waitForConnection(true);
        waitForPage(["MainWindow"]);
    }
}
