import QtQuick 2.8
import QtTest 1.1
import "qrc:/"
import "qrc:/CommonConstants.js" as CommonConstants
import "TestHelpers.js" as Helpers

Item {
    id: root
    width: 600
    height: 400

    Component { id: checkBoxComponent; YrCheckBox { text: "Row" } }
    Component { id: radioComponent; YrRadioButton { text: "Mode"; width: 200 } }
    Component { id: switchComponent; YrSwitch {} }
    Component {
        id: recordingSwitchComponent
        YrSwitch {
            property var order: []
            onPressed: order.push("pressed")
            onClicked: order.push("clicked:" + checked)
        }
    }
    Component {
        id: comboComponent
        YrComboBox {
            textRole: "levelName"
            model: ListModel {
                ListElement { levelName: "Errors" }
                ListElement { levelName: "Warnings" }
                ListElement { levelName: "All" }
            }
        }
    }
    Component { id: spyComponent; SignalSpy {} }

    TestCase {
        name: "SelectionControls"
        when: windowShown

        function cleanup() {
            localSettings.scale = 1;
        }

        function create(component, properties) {
            var item = createTemporaryObject(component, root, properties || {});
            verify(item);
            return item;
        }

        // Names of the box's visible looks.
        function shownLooks(control) {
            return Helpers.findAll(control.indicator, function (o) {
                return o !== control.indicator && o.visible && o.objectName !== "";
            }).map(function (o) { return o.objectName; });
        }

        function test_checkBoxLook_data() {
            return [
                { tag: "enabled unchecked", enabled: true, state: Qt.Unchecked, look: "checkbox-empty" },
                { tag: "enabled checked", enabled: true, state: Qt.Checked, look: "checkbox-checked" },
                { tag: "enabled partial", enabled: true, state: Qt.PartiallyChecked, look: "partial" },
                { tag: "disabled unchecked", enabled: false, state: Qt.Unchecked, look: "checkbox-disabled" },
                { tag: "disabled checked", enabled: false, state: Qt.Checked, look: "checkbox-disabled" },
                { tag: "disabled partial", enabled: false, state: Qt.PartiallyChecked, look: "checkbox-disabled" },
            ];
        }
        // Exactly one look at a time; a disabled box shows no mark whatever its state.
        function test_checkBoxLook(data) {
            var box = create(checkBoxComponent, { enabled: data.enabled, checkState: data.state });
            compare(shownLooks(box), [data.look]);
            var text = Helpers.textsShowing(box, "Row")[0];
            verify(Qt.colorEqual(text.color, data.enabled ? CommonConstants.YrLabelLabelColor
                                                          : CommonConstants.YrLabelLabelDisabledColor));
        }

        function test_partialFrame() {
            var box = create(checkBoxComponent, { checkState: Qt.PartiallyChecked });
            var partial = Helpers.findByName(box.indicator, "partial");
            compare(partial.border.width, 4);
            verify(Qt.colorEqual(partial.border.color, CommonConstants.YrCheckBoxPartialBorderColor));
            verify(Qt.colorEqual(partial.color, CommonConstants.pageContentBackground));
            compare(box.indicator.width, 14);
            compare(box.indicator.height, 15);
        }

        function test_clickReadsSelectOrClear_data() {
            return [
                { tag: "unchecked", state: Qt.Unchecked, checked: true, after: Qt.Checked },
                { tag: "partial", state: Qt.PartiallyChecked, checked: true, after: Qt.Checked },
                { tag: "checked", state: Qt.Checked, checked: false, after: Qt.Unchecked },
            ];
        }
        // Pages pass `checked` to their model in `clicked`: an unchecked or partial box must
        // read as "select", a checked one as "clear".
        function test_clickReadsSelectOrClear(data) {
            var box = create(checkBoxComponent, { checkState: data.state });
            var checkedAtClick = [];
            box.clicked.connect(function () { checkedAtClick.push(box.checked); });
            mouseClick(box);
            compare(checkedAtClick, [data.checked]);
            compare(box.checkState, data.after);
        }

        // The text clears the box: box width plus spacing.
        function test_checkBoxTextPadding() {
            var box = create(checkBoxComponent);
            compare(box.textLeftPadding, 24);
        }

        function test_radioLook_data() {
            return [
                { tag: "enabled empty", enabled: true, checked: false, look: "radio-empty" },
                { tag: "enabled checked", enabled: true, checked: true, look: "radio-checked" },
                { tag: "disabled empty", enabled: false, checked: false, look: "radio-empty-disabled" },
                { tag: "disabled checked", enabled: false, checked: true, look: "radio-checked-disabled" },
            ];
        }
        // The circle alone shows the state; the text keeps the label colour.
        function test_radioLook(data) {
            var radio = create(radioComponent, { enabled: data.enabled, checked: data.checked });
            compare(shownLooks(radio), [data.look]);
            verify(Qt.colorEqual(Helpers.textsShowing(radio, "Mode")[0].color, CommonConstants.YrLabelLabelColor));
        }

        // While held down the circle already shows the checked look.
        function test_radioHeldShowsChecked() {
            var radio = create(radioComponent);
            mousePress(radio, 5, 5);
            compare(shownLooks(radio), ["radio-checked"]);
            mouseRelease(radio, 5, 5);
            compare(radio.checked, true);
        }

        function test_radioTextPlacement_data() {
            return [
                { tag: "1", scale: 1, width: 200, textWidth: 160, offset: -1, padding: 20 },
                { tag: "1.5", scale: 1.5, width: 300, textWidth: 240, offset: -2, padding: 30 },
            ];
        }
        // The text wraps at the control width less 40, clears the circle, and sits a pixel or
        // two above the centre line (rounded down).
        function test_radioTextPlacement(data) {
            localSettings.scale = data.scale;
            var radio = create(radioComponent, { width: data.width, text: "Mode" });
            var label = Helpers.textsShowing(radio, "Mode")[0].parent;
            var column = label.parent;
            compare(label.width, data.textWidth);
            compare(column.anchors.verticalCenterOffset, data.offset);
            compare(column.leftPadding, data.padding);
        }

        function test_switchGeometry_data() {
            return [
                { tag: "1", scale: 1, width: 32, height: 20, gap: 2, radius: 10, handle: 16, off: 2, on: 14 },
                { tag: "1.5", scale: 1.5, width: 48, height: 30, gap: 3, radius: 15, handle: 24, off: 3, on: 21 },
            ];
        }
        function test_switchGeometry(data) {
            localSettings.scale = data.scale;
            var control = create(switchComponent);
            var handle = Helpers.findByName(control, "handle");
            compare(control.width, data.width);
            compare(control.height, data.height);
            compare(control.gap, data.gap);
            compare(control.indicator.radius, data.radius);
            compare(handle.width, data.handle);
            compare(handle.height, data.handle);
            compare(handle.y, data.gap);
            compare(handle.x, data.off);
            control.checked = true;
            compare(handle.x, data.on);
        }

        function test_switchColours_data() {
            return [
                { tag: "on", enabled: true, checked: true, track: CommonConstants.YrSwitchEnabledCheckedBackground },
                { tag: "off", enabled: true, checked: false, track: CommonConstants.YrSwitchEnabledUncheckedBackground },
                { tag: "disabled on", enabled: false, checked: true, track: CommonConstants.YrSwitchDisabledCheckedBackground },
                { tag: "disabled off", enabled: false, checked: false, track: CommonConstants.YrSwitchDisabledUnheckedBackground },
            ];
        }
        function test_switchColours(data) {
            var control = create(switchComponent, { enabled: data.enabled, checked: data.checked });
            verify(Qt.colorEqual(control.indicator.color, data.track));
        }

        // A click toggles and reports; `pressed` comes first.
        function test_switchClick() {
            var control = create(recordingSwitchComponent);
            mouseClick(control);
            compare(control.order, ["pressed", "clicked:true"]);
        }

        // The entries exist only while the list is open.
        function test_comboPopupModel() {
            var combo = create(comboComponent, { currentIndex: 1 });
            var list = combo.popup.contentItem;
            compare(list.model, null);
            compare(combo.displayText, "Warnings");
            combo.popup.open();
            tryCompare(combo.popup, "opened", true);
            verify(list.model !== null);
            compare(list.count, 3);
            compare(list.currentIndex, combo.highlightedIndex);
            tryVerify(function () { return Helpers.textsShowing(list, "All").length > 0; });
            compare(Helpers.findByName(list, "highlight").y, list.currentItem.y);
            combo.popup.close();
            tryCompare(combo.popup, "visible", false);
            compare(list.model, null);
        }

        // Choosing an entry sets the index and reports it.
        function test_comboActivation() {
            var combo = create(comboComponent);
            var spy = createTemporaryObject(spyComponent, root, { target: combo, signalName: "activated" });
            combo.popup.open();
            tryCompare(combo.popup, "opened", true);
            tryVerify(function () { return Helpers.textsShowing(combo.popup.contentItem, "All").length > 0; });
            var entry = Helpers.textsShowing(combo.popup.contentItem, "All")[0];
            mouseClick(entry);
            compare(spy.count, 1);
            compare(spy.signalArguments[0][0], 2);
            compare(combo.currentIndex, 2);
        }

        // The page's font leaves the closed box alone; contentItemFont sets it.
        function test_comboFonts() {
            var combo = create(comboComponent);
            var shown = Helpers.textsShowing(combo.contentItem, "Errors")[0];
            var before = shown.font.pixelSize;
            combo.font.pixelSize = 30;
            compare(shown.font.pixelSize, before);
            combo.contentItemFont.pixelSize = 22;
            compare(shown.font.pixelSize, 22);
        }

        function test_comboFrame() {
            var combo = create(comboComponent);
            compare(combo.background.border.width, 0);
            compare(combo.width, 120);
            compare(combo.height, 20);
            compare(combo.indicator.width, 9);
            compare(combo.indicator.height, 5);
        }
    }
}
