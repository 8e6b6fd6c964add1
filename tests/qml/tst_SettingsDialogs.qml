import QtQuick 2.8
import QtQuick.Controls 2.1
import QtTest 1.1
import yr.qt.application.settings 1.0
import "qrc:/"
import "TestHelpers.js" as Helpers

Item {
    id: root
    width: 600
    height: 400

    Component { id: modelComponent; SettingsModel { qrbEulaText: "<b>Statement</b>\nline two" } }
    Component { id: eulaComponent; QRBEulaDialog {} }
    Component { id: disableComponent; DisableQRBDialog {} }
    Component { id: spyComponent; SignalSpy {} }

    TestCase {
        name: "SettingsDialogs"
        when: windowShown

        function init() {
            localSettings.mainWindowHeight = 600;
        }

        // The statement's own confirmation window, which is not among its items.
        function ownedDialog(dialog) {
            for (var i = 0; i < dialog.contentData.length; ++i)
                if (dialog.contentData[i].objectName === "disableDialog")
                    return dialog.contentData[i];
            return null;
        }

        function openEula(readOnly) {
            var model = createTemporaryObject(modelComponent, root);
            var dialog = createTemporaryObject(eulaComponent, root, { showEulaMode: readOnly, qrbSettingsModel: model });
            var spy = createTemporaryObject(spyComponent, root, { target: dialog, signalName: "changeQrbState" });
            dialog.show();
            tryCompare(dialog, "visible", true);
            var ok = Helpers.findByName(dialog.contentItem, "okButton");
            tryVerify(function () { return ok.width > 0 && ok.height > 0; });
            return { model: model, dialog: dialog, spy: spy, ok: ok,
                     accept: Helpers.findByName(dialog.contentItem, "acceptRadio"),
                     decline: Helpers.findByName(dialog.contentItem, "declineRadio"),
                     disable: ownedDialog(dialog) };
        }

        // Read-only: the statement as plain text, no choice, and OK only closes.
        function test_readOnlyOnlyCloses() {
            var e = openEula(true);
            verify(!Helpers.findByName(e.dialog.contentItem, "radioColumn").visible);
            compare(Helpers.findByName(e.dialog.contentItem, "eulaText").text, "<b>Statement</b>\nline two");
            verify(e.ok.enabled);
            mouseClick(e.ok);
            tryCompare(e.dialog, "visible", false);
            compare(e.spy.count, 0);
            compare(e.model.calls, []);
        }

        // With the choice, OK waits for one; accepting answers true, closes and resets the choice.
        function test_acceptAnswersAndResets() {
            var e = openEula(false);
            verify(Helpers.findByName(e.dialog.contentItem, "radioColumn").visible);
            verify(!e.ok.enabled);
            mouseClick(e.accept);
            verify(e.ok.enabled);
            mouseClick(e.ok);
            tryCompare(e.dialog, "visible", false);
            compare(e.spy.count, 1);
            compare(e.spy.signalArguments[0][0], true);
            verify(!e.accept.checked);
            verify(!e.decline.checked);
        }

        function test_declineAsksFirst_data() {
            return [
                { tag: "confirmed", button: "yes", answers: 1, open: false },
                { tag: "cancelled", button: "no", answers: 0, open: true },
            ];
        }
        // Declining asks for confirmation; yes answers false and closes, cancel keeps the
        // statement open with its choice.
        function test_declineAsksFirst(data) {
            var e = openEula(false);
            mouseClick(e.decline);
            mouseClick(e.ok);
            tryCompare(e.disable, "visible", true);
            compare(e.spy.count, 0);
            var button = Helpers.findByName(e.disable.footer, data.button);
            tryVerify(function () { return button.width > 0; });
            mouseClick(button);
            tryCompare(e.disable, "visible", false);
            compare(e.spy.count, data.answers);
            if (data.answers > 0)
                compare(e.spy.signalArguments[0][0], false);
            compare(e.dialog.visible, data.open);
            compare(e.decline.checked, data.open);
            e.dialog.close();
        }

        // Closing by the title bar drops the choice.
        function test_titleBarCloseResets() {
            var e = openEula(false);
            mouseClick(e.accept);
            e.dialog.close();
            tryCompare(e.dialog, "visible", false);
            verify(!e.accept.checked);
            compare(e.spy.count, 0);
        }

        // The confirmation: cancel preferred, a size for the language, fixed texts.
        function test_disableDialog() {
            var dialog = createTemporaryObject(disableComponent, root);
            compare(dialog.width, 400);
            compare(dialog.height, 234);
            compare(dialog.minimumHeight, 234);
            verify(!dialog.yesButtonPreferable);
            compare(dialog.titleLabelText, qsTrId("qrb-Do not participate in QRB?"));
            compare(dialog.noButtonText, qsTrId("button-Cancel"));
        }
    }
}
