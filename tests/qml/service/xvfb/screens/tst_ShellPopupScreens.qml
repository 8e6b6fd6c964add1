// scenario: ok
import QtQuick 2.8
import QtTest 1.2
import ".."

// The pop-up on two screens of unequal size or scale, side by side or one above the other, with
// a window manager: CMake runs this file once per layout. A threat's pop-up lies whole in the
// primary screen's work area, 32 from its right and bottom edges, at its own size, and never
// passes onto the other screen on its way in from that screen's right edge; with a confirmation
// open it rests in that area clear of the confirmation's buttons. Before, it rested at the
// corner of the rectangle around both screens, on neither of them where they differed, and on a
// screen of another scale it came back a quarter of its size or twice it.
PopupCase {
    name: "ShellPopupScreens"

    function test_popupOnThePrimaryScreen_data() {
        return [
            { tag: "nothing open", kind: "" },
            { tag: "storage confirmation", kind: "storage remove" },
        ];
    }
    function test_popupOnThePrimaryScreen(data) {
        shellOnMainPage();
        var dialogs = [];
        try {
            if (data.kind !== "") {
                dialogs = openConfirmations(data.kind);
                dialogShown(dialogs[0]);
            }
            var primary = Qt.application.screens[0].name;
            recordEntrance();
            threat("EICAR-Test");
            popupAtRest();

            // On its way in it stayed on the primary screen, and came from its right edge.
            var ratio = desktop.devicePixelRatio(popup);
            var area = primaryWorkArea();
            var steps = recordedEntrance();
            verify(steps.length > 1, "the entrance's steps: " + JSON.stringify(steps));
            steps.forEach(function (step) {
                compare(step.screen, primary, "the pop-up's screen at x " + step.x + " on its way in");
            });
            verify(steps[0].x + popup.width >= (area.x + area.width) / ratio && steps[0].x > popup.desirableX,
                   "the entrance from the right edge " + (area.x + area.width) / ratio + ": " + JSON.stringify(steps));

            // At rest, as the X server shows it: whole in the primary screen's work area, at its
            // size, in the corner unless a confirmation is in the way.
            waitUntil(function () { return popupPlaceFault(dialogs.length === 0); },
                      "the pop-up in the primary screen's work area " + rectText(area) + " of " + JSON.stringify(xScreens()));
            waitUntil(popupShownFault, "the pop-up shown whole, above every window");
            verify(!popup.active, "the pop-up holds the keys");
            if (dialogs.length > 0) {
                controlsClearOfPopup(dialogs, data.kind);
                // Cancel by the real mouse, where the X server shows it.
                var cancel = deviceRect(dialogs[0], find(dialogs[0].footer, "no"));
                desktop.xdotool(["mousemove", String(cancel.x + Math.floor(cancel.width / 2)),
                                 String(cancel.y + Math.floor(cancel.height / 2)), "click", "1"]);
                tryCompare(dialogs[0], "visible", false, serviceWait);
            }
        } finally {
            for (var c = 0; c < dialogs.length; ++c)
                dialogs[c].close();
            if (dialogs.length > 0)
                dialogs[0].model.selectAll(false);
        }
        if (dialogs.length > 0)
            goBack(["MainWindow"]);
    }
}
