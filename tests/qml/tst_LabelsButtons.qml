import QtQuick 2.8
import QtTest 1.1
import "qrc:/"
import "qrc:/CommonConstants.js" as CommonConstants
import "TestHelpers.js" as Helpers

Item {
    id: root
    width: 600
    height: 400

    Component { id: labelComponent; YrLabel {} }
    Component { id: buttonComponent; YrButton {} }
    Component { id: linkButtonComponent; YrButtonAsLink { text: "More" } }
    Component { id: toggleComponent; YrToggleButton {} }
    Component { id: lineComponent; Item { width: 100; height: 10; property alias line: line; YrLineBreak { id: line } } }

    SignalSpy { id: openSpy; target: urlHelper; signalName: "opened" }

    TestCase {
        name: "LabelsButtons"
        when: windowShown

        function cleanup() {
            localSettings.scale = 1;
            openSpy.clear();
        }

        function create(component, properties) {
            var item = createTemporaryObject(component, root, properties || {});
            verify(item);
            return item;
        }

        function test_buttonGeometry_data() {
            return [
                { tag: "1", scale: 1, width: 160, height: 32, radius: 8 },
                { tag: "1.25", scale: 1.25, width: 200, height: 40, radius: 10 },
                { tag: "1.5", scale: 1.5, width: 240, height: 48, radius: 12 },
            ];
        }
        // The frame stays one pixel at every scale; the rest scales and rounds.
        function test_buttonGeometry(data) {
            localSettings.scale = data.scale;
            var button = create(buttonComponent);
            compare(button.width, data.width);
            compare(button.height, data.height);
            compare(button.radius, data.radius);
            compare(button.border.width, 1);
        }

        function test_lineBreak_data() {
            return [
                { tag: "0.8", scale: 0.8, height: 1 },
                { tag: "1", scale: 1, height: 1 },
                { tag: "1.25", scale: 1.25, height: 2 },
                { tag: "1.5", scale: 1.5, height: 2 },
            ];
        }
        // Rounded up, so a separator never vanishes.
        function test_lineBreak(data) {
            localSettings.scale = data.scale;
            var holder = create(lineComponent);
            compare(holder.line.height, data.height);
            compare(holder.line.width, 100);
        }

        function test_buttonIconAtScale_data() {
            return [
                { tag: "0.85", scale: 0.85, width: 14 },
                { tag: "1", scale: 1, width: 16 },
                { tag: "1.25", scale: 1.25, width: 20 },
            ];
        }
        // A 16 px icon is drawn anew at its scaled width, not stretched.
        function test_buttonIconAtScale(data) {
            localSettings.scale = data.scale;
            var button = create(buttonComponent, { image: "reports-normal", text: "" });
            var icons = Helpers.findAll(button, function (o) { return o.sourceSize !== undefined && o.visible && String(o.source).indexOf("reports-normal") >= 0 && o.width > 0; });
            verify(icons.length > 0);
            tryCompare(icons[0], "status", Image.Ready);
            compare(icons[0].sourceSize.width, data.width);
            compare(icons[0].width, data.width);
            compare(icons[0].height, data.width);
        }

        // Without an image the icon slot takes no room: the caption is centred alone.
        function test_buttonWithoutImageCentresCaption() {
            var button = create(buttonComponent, { text: "Go" });
            var caption = Helpers.textsShowing(button, "Go")[0];
            var centre = caption.mapToItem(button, caption.width / 2, 0).x;
            verify(Math.abs(centre - button.width / 2) <= 1, "caption centre " + centre);
        }

        function test_buttonClick() {
            var button = create(buttonComponent);
            var spy = createTemporaryObject(spyComponent, root, { target: button, signalName: "clicked" });
            mouseClick(button);
            compare(spy.count, 1);
            compare(spy.signalArguments[0][1], button);
        }

        // Pressing, leaving and releasing outside is no click, and the rest look comes back.
        function test_buttonPressDragOutIsNoClick() {
            var button = create(buttonComponent, { x: 10, y: 10 });
            var spy = createTemporaryObject(spyComponent, root, { target: button, signalName: "clicked" });
            mousePress(button, 5, 5);
            tryVerify(function () { return Qt.colorEqual(button.border.color, CommonConstants.YrButtonPressedBorderColor); }, 5000, "border.color");
            mouseMove(button, button.width + 50, button.height + 50);
            mouseRelease(button, button.width + 50, button.height + 50);
            compare(spy.count, 0);
            tryVerify(function () { return Qt.colorEqual(button.color, CommonConstants.YrButtonNormalBackground); }, 5000, "color");
            tryVerify(function () { return Qt.colorEqual(button.border.color, CommonConstants.YrButtonNormalBorderColor); }, 5000, "border.color");
        }

        // Hovering and leaving again brings back every part of the rest look.
        function test_buttonHoverAndLeave() {
            var button = create(buttonComponent, { x: 10, y: 10, text: "Go", image: "storage-normal",
                                                   imageHover: "storage-hover" });
            var caption = Helpers.textsShowing(button, "Go")[0];
            function opaqueIcons() {
                return Helpers.findAll(button, function (o) { return o.sourceSize !== undefined && o.width > 0 && o.opacity > 0; })
                    .map(function (o) { return String(o.source).replace(/.*\//, ""); });
            }
            mouseMove(button, 20, 10);
            tryVerify(function () { return Qt.colorEqual(button.color, CommonConstants.YrButtonHoveredBackground); });
            tryVerify(function () { return Qt.colorEqual(button.border.color, CommonConstants.YrButtonHoveredBorderColor); });
            tryVerify(function () { return opaqueIcons().join() === "storage-hover"; });
            mouseMove(root, 590, 390);
            tryVerify(function () { return Qt.colorEqual(button.color, CommonConstants.YrButtonNormalBackground); });
            tryVerify(function () { return Qt.colorEqual(button.border.color, CommonConstants.YrButtonNormalBorderColor); });
            tryVerify(function () { return opaqueIcons().join() === "storage-normal"; });
            verify(Qt.colorEqual(caption.color, CommonConstants.YrButtonNormalTextColor));
        }

        // Inverted, frame and fill take the text colour and the caption the background colour.
        function test_invertedColours() {
            var button = create(buttonComponent, { invertColors: true, text: "Yes" });
            tryVerify(function () { return Qt.colorEqual(button.color, CommonConstants.YrButtonNormalTextColor); }, 5000, "color");
            verify(Qt.colorEqual(button.border.color, CommonConstants.YrButtonNormalTextColor));
            verify(Qt.colorEqual(Helpers.textsShowing(button, "Yes")[0].color, CommonConstants.YrButtonNormalBackground));
        }

        // The disabled look falls back to the rest icon when no disabled icon is given.
        function test_disabledButtonShowsRestIcon() {
            var button = create(buttonComponent, { image: "storage-normal", imageHover: "storage-hover",
                                                   imagePressed: "storage-pressed", enabled: false });
            var opaque = Helpers.findAll(button, function (o) { return o.sourceSize !== undefined && o.width > 0 && o.opacity === 1; });
            tryVerify(function () {
                opaque = Helpers.findAll(button, function (o) { return o.sourceSize !== undefined && o.width > 0 && o.opacity === 1; });
                return opaque.length === 1;
            });
            verify(String(opaque[0].source).endsWith("storage-normal"));
        }

        Component { id: spyComponent; SignalSpy {} }

        function test_labelKinds_data() {
            return [
                { tag: "plain", link: "", text: "Hello", external: true, isLink: false, icon: false, shown: "Hello" },
                { tag: "link value without text", link: "kb", text: "", external: true, isLink: false, icon: false, shown: "" },
                { tag: "internal link", link: " ", text: "Open", external: false, isLink: true, icon: false, shown: "Open" },
                { tag: "external link", link: "kb", text: "Open", external: true, isLink: true, icon: true, shown: "Open " },
            ];
        }
        // Only a label with both a link value and a text is a link; only an external link shows
        // the icon and the blank before it.
        function test_labelKinds(data) {
            var label = create(labelComponent, { linkValue: data.link, textValue: data.text, externalLink: data.external });
            compare(label.__link, data.isLink);
            compare(label.__showIcon, data.icon);
            compare(label.tt.text, data.shown);
            compare(label.tt.textFormat, Text.PlainText);
            if (data.icon) {
                verify(label.implicitWidth > label.tt.implicitWidth);
                compare(label.implicitWidth, label.tt.implicitWidth + 16);
            } else {
                compare(label.implicitWidth, label.tt.implicitWidth);
            }
        }

        // A width set by the page is the wrapping width less the icon.
        function test_labelWidthLessIcon() {
            var label = create(labelComponent, { linkValue: "kb", textValue: "A long text that wraps",
                                                 width: 100, wrapMode: Text.WordWrap });
            compare(label.tt.width, 84);
            verify(label.lineCount > 1);
        }

        // The link value reaches the opener unchanged, whatever it holds.
        function test_externalLinkPassesValueUnchanged() {
            var value = " support?id=1&x=%20 ";
            var label = create(labelComponent, { linkValue: value, textValue: "Support" });
            mouseClick(label);
            compare(openSpy.count, 1);
            compare(urlHelper.lastLink, value);
        }

        function test_linkClicks_data() {
            return [
                { tag: "enabled link", link: "kb", text: "Open", enabled: true, clicks: 1 },
                { tag: "disabled link", link: "kb", text: "Open", enabled: false, clicks: 0 },
                { tag: "not a link", link: "kb", text: "", enabled: true, clicks: 0 },
            ];
        }
        function test_linkClicks(data) {
            var label = create(labelComponent, { linkValue: data.link, textValue: data.text, enabled: data.enabled,
                                                 width: 80, height: 20 });
            var clicks = 0;
            label.whenClicked = function () { ++clicks; };
            mouseClick(label);
            compare(clicks, data.clicks);
        }

        // A disabled link shows its disabled colour; a disabled plain label keeps its own.
        function test_disabledColours() {
            var link = create(labelComponent, { linkValue: "kb", textValue: "Open", enabled: false,
                                                colorlinkDisabled: "#123456" });
            verify(Qt.colorEqual(link.tt.color, "#123456"));
            var plain = create(labelComponent, { textValue: "Text", enabled: false, colorLabel: "#654321" });
            verify(Qt.colorEqual(plain.tt.color, "#654321"));
        }

        function test_linkButtonDisabled() {
            var button = create(linkButtonComponent, { enabled: false });
            var spy = createTemporaryObject(spyComponent, root, { target: button, signalName: "clicked" });
            compare(button.contentItem.opacity, 0.3);
            mouseClick(button);
            compare(spy.count, 0);
            button.enabled = true;
            compare(button.contentItem.opacity, 1);
            mouseClick(button);
            compare(spy.count, 1);
        }

        // The toggle asks for the opposite state and leaves switching to its owner.
        function test_toggleAsksForOppositeState_data() {
            return [ { tag: "inactive", active: false }, { tag: "active", active: true } ];
        }
        function test_toggleAsksForOppositeState(data) {
            var toggle = create(toggleComponent, { active: data.active });
            var spy = createTemporaryObject(spyComponent, root, { target: toggle, signalName: "toggled" });
            mouseClick(toggle);
            compare(spy.count, 1);
            compare(spy.signalArguments[0][0], !data.active);
            compare(toggle.active, data.active);
            compare(toggle.text, data.active ? "Active" : "Inactive");
            compare(toggle.invertColors, !data.active);
            compare(toggle.width, 116);
        }
    }
}
