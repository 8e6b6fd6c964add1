// scenario: ok
// window manager: openbox
import QtQuick 2.8
import QtTest 1.2
import "../../TestHelpers.js" as Helpers

// A pop-up notification and an open confirmation on a real desktop (openbox, a screen of
// 1024 x 600), the mouse through the X server. While a confirmation is open the pop-up waits, its
// events kept, and comes up once the confirmation is answered. Before, the pop-up stood above
// every window in its corner and lay over a confirmation's buttons until closed.
PopupCase {
    name: "ShellPopupOverConfirmation"

    function test_popupOverConfirmation_data() {
        var rows = [];
        ["storage remove", "storage restore", "network off", "statement", "statement declined"].forEach(function (kind) {
            rows.push({ tag: kind + ", pop-up before", kind: kind, before: true });
            rows.push({ tag: kind + ", pop-up while open", kind: kind, before: false });
        });
        return rows;
    }
    // On a small screen the pop-up in its corner lay over a confirmation's buttons until closed.
    // Whether it came up before or while the confirmation is open, the confirmation's buttons
    // take the real mouse; its threat comes up once every confirmation is answered.
    function test_popupOverConfirmation(data) {
        shellOnMainPage();
        if (data.before) {
            threat("EICAR-Test");
            popupShown();
        }
        var dialogs = openConfirmations(data.kind);
        var before = serviceState();
        if (!data.before)
            threat("EICAR-Test");
        for (var d = dialogs.length - 1; d >= 0; --d) {
            dialogShown(dialogs[d]);
            waitForRendering(dialogs[d].contentItem);
            var buttons = Helpers.findAll(dialogs[d].footer || dialogs[d].contentItem, function (o) {
                return ["yes", "no", "okButton"].indexOf(o.objectName) >= 0 && o.visible;
            });
            verify(buttons.length > 0, "the dialog's buttons");
            buttons.forEach(function (button) {
                var at = button.mapToGlobal(0, 0);
                verify(!popup.visible || at.x + button.width <= popup.x || at.x >= popup.x + popup.width
                       || at.y + button.height <= popup.y || at.y >= popup.y + popup.height,
                       "the pop-up lies over the button " + button.objectName);
            });
            var cancel = Helpers.findByName(dialogs[d].footer || dialogs[d].contentItem, "no");
            if (cancel)
                mouseAt(cancel);
            else
                key("Escape");  // the statement answers with OK alone; Escape leaves it as it came
            tryCompare(dialogs[d], "visible", false, serviceWait);
        }
        var after = serviceState();
        compare(after.product.appSettings.UseQRB, before.product.appSettings.UseQRB);
        compare(after.product.backup.items.length, before.product.backup.items.length);
        if (dialogs[0].model)
            dialogs[0].model.selectAll(false);
        popupShown();
        compare(popupPart("popupCounter").textValue, "1/1");
        verify(!popup.active, "the pop-up holds the keys");
        goBack(["MainWindow"]);
    }
}
