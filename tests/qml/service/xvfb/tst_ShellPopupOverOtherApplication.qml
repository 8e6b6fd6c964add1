// scenario: ok
// window manager: openbox
import QtQuick 2.8
import QtTest 1.2
import "../../TestHelpers.js" as Helpers

// A threat while the user works elsewhere, on a desktop of 1920 x 1080 (openbox): a confirmation
// of the program open or not, another application's window over the program or not. The pop-up
// shows as its threat comes, above every window, its threats kept while the confirmation stays
// and after it goes, and the keys stay where the user works. Before, with a confirmation open
// the pop-up showed nothing until the confirmation was answered, however long the user left it.
PopupCase {
    name: "ShellPopupOverOtherApplication"

    function test_popupShows_data() {
        return [
            { tag: "nothing open", confirmation: false, other: false },
            { tag: "another application", confirmation: false, other: true },
            { tag: "confirmation", confirmation: true, other: false },
            { tag: "confirmation, another application", confirmation: true, other: true },
        ];
    }
    function test_popupShows(data) {
        shellOnMainPage();
        var dialogs = [];
        try {
            if (data.confirmation) {
                dialogs = openConfirmations("storage remove");
                dialogShown(dialogs[0]);
            }
            var keys = data.other ? openOtherApplication() : desktop.windowId(data.confirmation ? dialogs[0] : window);

            threat("EICAR-Test");
            popupShown();
            // The X server shows the pop-up above every window; the keys stay where they were.
            var middle = popup.contentItem.mapToGlobal(popup.width / 2, popup.height / 2);
            compare(windowAt(middle.x, middle.y), desktop.windowId(popup), "the pop-up on top");
            compare(activeWindow(), keys, "the keys where the user works");
            verify(!popup.active, "the pop-up holds the keys");

            // A second threat joins the first; both stay once the confirmation goes.
            threat("EICAR-Test-2");
            tryCompare(popupPart("popupCounter"), "textValue", "1/2", serviceWait);
            closeOtherApplication();
            for (var d = dialogs.length - 1; d >= 0; --d) {
                click(Helpers.findByName(dialogs[d].footer, "no"));
                tryCompare(dialogs[d], "visible", false, serviceWait);
            }
            compare(popup.visible, true);
            compare(popupPart("popupCounter").textValue, "1/2");
        } finally {
            closeOtherApplication();
            for (var c = 0; c < dialogs.length; ++c)
                dialogs[c].close();
            if (dialogs.length > 0)
                dialogs[0].model.selectAll(false);
        }
        if (data.confirmation)
            goBack(["MainWindow"]);
    }
}
