import QtQuick 2.8
import QtQuick.Controls 2.1
import QtTest 1.1
import "qrc:/"
import "TestHelpers.js" as Helpers

// Text from outside (file names, threat names, model strings) must never be read as markup:
// every control shows what it is given literally.
Item {
    id: root
    width: 600
    height: 400

    readonly property string markup: "<b>bold</b><img src=\"file:///etc/x\"><a href=\"x\">link</a>"

    QtObject { id: stack; function pop() {} }

    Component { id: label; YrLabel { textValue: root.markup } }
    Component { id: link; YrLabel { textValue: root.markup; linkValue: "kb" } }
    Component { id: button; YrButton { text: root.markup } }
    Component { id: linkButton; YrButtonAsLink { text: root.markup } }
    Component { id: toggle; YrToggleButton { textInactive: root.markup } }
    Component { id: checkBox; YrCheckBox { text: root.markup } }
    Component { id: radio; YrRadioButton { text: root.markup; width: 300 } }
    Component { id: combo; YrComboBox { model: [root.markup, "other"] } }
    Component { id: header; Page { header: YrPageHeader { title: root.markup } } }
    Component { id: tabTitle; YrInfoTab { title: root.markup } }
    Component { id: tabInfo; YrInfoTab { infoText: root.markup } }
    Component { id: tabError; YrInfoTab { errorText: root.markup } }
    Component { id: dialogTitle; YrConfirmationDialog { titleLabelText: root.markup } }
    Component { id: dialogText; YrConfirmationDialog { descriptionLabelText: root.markup } }
    Component { id: dialogLink; YrConfirmationDialog { moreInfoLinkText: root.markup } }
    Component { id: dialogYes; YrConfirmationDialog { yesButtonText: root.markup } }
    Component { id: dialogNo; YrConfirmationDialog { noButtonText: root.markup } }

    TestCase {
        name: "PlainText"
        when: windowShown

        function test_markupShownLiterally_data() {
            return [
                { tag: "label", component: label },
                { tag: "link", component: link },
                { tag: "button caption", component: button },
                { tag: "link button", component: linkButton },
                { tag: "toggle button", component: toggle },
                { tag: "check box", component: checkBox },
                { tag: "radio button", component: radio },
                { tag: "combo box", component: combo },
                { tag: "page header title", component: header },
                { tag: "info tab title", component: tabTitle },
                { tag: "info tab text", component: tabInfo },
                { tag: "info tab error", component: tabError },
                { tag: "dialog title", component: dialogTitle },
                { tag: "dialog text", component: dialogText },
                { tag: "dialog link", component: dialogLink },
                { tag: "dialog yes", component: dialogYes },
                { tag: "dialog no", component: dialogNo },
            ];
        }
        function test_markupShownLiterally(data) {
            var control = createTemporaryObject(data.component, root);
            verify(control);
            var start = control.contentItem && control.title !== undefined && control.show !== undefined
                        ? control.contentItem.parent : control;
            var texts = Helpers.textsShowing(start, root.markup).filter(function (o) {
                return o.font !== undefined && o.lineCount !== undefined;
            });
            verify(texts.length > 0, "no text item shows the markup");
            for (var i = 0; i < texts.length; ++i)
                compare(texts[i].textFormat, Text.PlainText);
        }
    }
}
