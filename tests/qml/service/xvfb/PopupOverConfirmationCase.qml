import QtQuick 2.8
import QtTest 1.2
import "../../TestHelpers.js" as Helpers

// A pop-up notification and an open confirmation on a small screen (openbox, 1024 x 600), the
// mouse through the X server. The pop-up shows as soon as its threat comes, whatever
// confirmation is open, with its threat, never taking the keys; it rests clear of the
// confirmation's buttons and choices, which take the real mouse, and back in its corner once the
// confirmation goes (a deviation: its corner alone lay over them). Before, the pop-up waited,
// its events kept, until every confirmation was answered; before that, it lay in its corner over
// a confirmation's buttons until closed. Each file opens some kinds of confirmation: one file
// for them all took 291 s of its 300 on a loaded machine.
PopupCase {
    // The confirmations this file opens: the kinds of test_popupOverConfirmation_data's rows.
    property var kinds: []

    // The pop-up's corner: the primary screen's work area less its margins, in the pop-up's
    // coordinates.
    function corner() {
        var area = primaryWorkArea();
        var ratio = desktop.devicePixelRatio(popup);
        return Qt.point((area.x + area.width) / ratio - Math.round(32 * localSettings.scale) - popup.width,
                        (area.y + area.height) / ratio - Math.round(32 * localSettings.scale) - popup.height);
    }

    function test_popupOverConfirmation_data() {
        var rows = [];
        kinds.forEach(function (kind) {
            rows.push({ tag: kind + ", pop-up before", kind: kind, before: true });
            rows.push({ tag: kind + ", pop-up while open", kind: kind, before: false });
        });
        return rows;
    }
    function test_popupOverConfirmation(data) {
        shellOnMainPage();
        if (data.before) {
            threat("EICAR-Test");
            popupShown();
            // Its width follows its text once shown, and its place the width.
            tryVerify(function () { return popup.x === corner().x && popup.y === corner().y; }, serviceWait,
                      "the pop-up in its corner");
        }
        var dialogs = openConfirmations(data.kind);
        var before = serviceState();
        var top = dialogs[dialogs.length - 1];
        dialogShown(top);
        if (!data.before)
            threat("EICAR-Test");
        // Up while the confirmation is open, with its threat, the keys left to the confirmation.
        popupShown();
        compare(popupPart("popupCounter").textValue, "1/1");
        verify(!popup.active, "the pop-up holds the keys");
        compare(activeWindow(), desktop.windowId(top));

        // Each confirmation's buttons and choices lie clear of the pop-up.
        controlsClearOfPopup(dialogs, data.kind);
        // Answered by the real mouse: Cancel, the last one first; the statement, which has
        // none, takes a choice by the mouse and leaves by Escape, as it came.
        for (var d = dialogs.length - 1; d >= 0; --d) {
            var cancel = Helpers.findByName(dialogs[d].footer || dialogs[d].contentItem, "no");
            if (cancel) {
                mouseAt(cancel);
            } else {
                var choice = find(dialogs[d].contentItem, "acceptRadio");
                mouseAt(choice);
                tryCompare(choice, "checked", true, serviceWait);
                key("Escape");
            }
            tryCompare(dialogs[d], "visible", false, serviceWait);
        }
        var after = serviceState();
        compare(after.product.appSettings.UseQRB, before.product.appSettings.UseQRB);
        compare(after.product.backup.items.length, before.product.backup.items.length);
        if (dialogs[0].model)
            dialogs[0].model.selectAll(false);
        // Still up with its threat, back in its corner.
        compare(popup.visible, true);
        compare(popupPart("popupCounter").textValue, "1/1");
        tryVerify(function () { return popup.x === corner().x && popup.y === corner().y; }, serviceWait,
                  "the pop-up back in its corner");
        goBack(["MainWindow"]);
    }
}
