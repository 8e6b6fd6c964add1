import QtQuick 2.8
import QtTest 1.1

// Every image of the resource set, by its extensionless name, at its natural size.
Item {
    id: root
    width: 300
    height: 300

TestCase {
    name: "Images"
    when: windowShown

    Component {
        id: imageComponent
        Image {}
    }

    function load(properties) {
        var image = createTemporaryObject(imageComponent, root, properties);
        tryVerify(function () { return image.status !== Image.Loading; });
        return image;
    }

    function test_naturalSize_data() {
        return [
            { tag: "back-dark-hover", w: 48, h: 32 },
            { tag: "back-dark-normal", w: 48, h: 32 },
            { tag: "back-dark-pressed", w: 48, h: 32 },
            { tag: "checkbox-checked", w: 15, h: 14 },
            { tag: "checkbox-disabled", w: 14, h: 14 },
            { tag: "checkbox-empty", w: 14, h: 14 },
            { tag: "comboboxIndicator", w: 12, h: 8 },
            { tag: "delete-icon", w: 10, h: 10 },
            { tag: "icon-arrow-down", w: 8, h: 4 },
            { tag: "icon-arrow-left-disabled", w: 5, h: 6 },
            { tag: "icon-arrow-left-hover", w: 5, h: 6 },
            { tag: "icon-arrow-left-normal", w: 5, h: 6 },
            { tag: "icon-arrow-left-pressed", w: 5, h: 6 },
            { tag: "icon-arrow-right-disabled", w: 5, h: 6 },
            { tag: "icon-arrow-right-hover", w: 5, h: 6 },
            { tag: "icon-arrow-right-normal", w: 5, h: 6 },
            { tag: "icon-arrow-right-pressed", w: 5, h: 6 },
            { tag: "icon-close-black-hover", w: 48, h: 32 },
            { tag: "icon-close-black-normal", w: 48, h: 32 },
            { tag: "icon-close-black-pressed", w: 48, h: 32 },
            { tag: "icon-close-hover", w: 48, h: 32 },
            { tag: "icon-close-normal", w: 48, h: 32 },
            { tag: "icon-close-pressed", w: 48, h: 32 },
            { tag: "icon-help-black-hover", w: 48, h: 32 },
            { tag: "icon-help-black-normal", w: 48, h: 32 },
            { tag: "icon-help-black-pressed", w: 48, h: 32 },
            { tag: "icon-help-hover", w: 48, h: 32 },
            { tag: "icon-help-normal", w: 48, h: 32 },
            { tag: "icon-help-pressed", w: 48, h: 32 },
            { tag: "icon-reports-critical", w: 11, h: 11 },
            { tag: "icon-reports-error", w: 11, h: 11 },
            { tag: "icon-reports-high", w: 11, h: 11 },
            { tag: "icon-reports-info", w: 11, h: 11 },
            { tag: "icon-reports-low", w: 11, h: 11 },
            { tag: "icon-reports-warning", w: 11, h: 11 },
            { tag: "icon-search", w: 12, h: 13 },
            { tag: "link-external", w: 16, h: 16 },
            { tag: "marker-for-qrb", w: 9, h: 12 },
            { tag: "notify-gray", w: 15, h: 13 },
            { tag: "notify-interceptor-mode", w: 15, h: 13 },
            { tag: "path-hover", w: 12, h: 8 },
            { tag: "path-pressed", w: 12, h: 8 },
            { tag: "path", w: 12, h: 8 },
            { tag: "protection-rest", w: 16, h: 17 },
            { tag: "qrb-black-icon", w: 38, h: 40 },
            { tag: "radio-checked-disabled", w: 16, h: 16 },
            { tag: "radio-checked", w: 16, h: 16 },
            { tag: "radio-empty-disabled", w: 16, h: 16 },
            { tag: "radio-empty", w: 16, h: 16 },
            { tag: "reports-hover", w: 16, h: 16 },
            { tag: "reports-normal", w: 16, h: 16 },
            { tag: "reports-pressed", w: 16, h: 16 },
            { tag: "settings-hover", w: 16, h: 16 },
            { tag: "settings-normal", w: 16, h: 16 },
            { tag: "settings-pressed", w: 16, h: 16 },
            { tag: "status-critical", w: 120, h: 140 },
            { tag: "status-ok-green", w: 120, h: 140 },
            { tag: "status-ok-hover-pressed", w: 120, h: 140 },
            { tag: "status-ok", w: 120, h: 140 },
            { tag: "status-warning", w: 120, h: 140 },
            { tag: "storage-hover", w: 16, h: 16 },
            { tag: "storage-normal", w: 16, h: 16 },
            { tag: "storage-pressed", w: 16, h: 16 },
            { tag: "support-hover", w: 16, h: 16 },
            { tag: "support-normal", w: 16, h: 16 },
            { tag: "support-pressed", w: 16, h: 16 },
            { tag: "update-rest", w: 16, h: 17 },
            { tag: "zep-icon-popup", w: 38, h: 40 },
            { tag: "zep-icon", w: 12, h: 16 },
            { tag: "icon-y", w: 48, h: 48 },
            { tag: "infotab-protected", w: 1024, h: 1024 },
            { tag: "infotab-warning", w: 1024, h: 1024 },
            { tag: "infotab-critical", w: 1024, h: 1024 }
        ];
    }
    // A missing entry, a wrong alias or a drawing of the wrong size would misplace every
    // control that sizes itself from its image.
    function test_naturalSize(data) {
        var image = load({ source: "qrc:/" + data.tag });
        compare(image.status, Image.Ready);
        compare(image.implicitWidth, data.w);
        compare(image.implicitHeight, data.h);
    }

    // Entries carry no extension, so a name with one is not found.
    function test_nameWithExtensionIsNotFound() {
        ignoreWarning(new RegExp("Cannot open: qrc:/status-ok.svg"));
        compare(load({ source: "qrc:/status-ok.svg" }).status, Image.Error);
    }

    function test_iconAtScale_data() {
        return [
            { tag: "1.25", scale: 1.25, width: 20 },
            { tag: "0.85", scale: 0.85, width: 14 },
        ];
    }
    // Drawn anew at the scaled width, keeping the square shape.
    function test_iconAtScale(data) {
        var image = load({ source: "qrc:/settings-normal", "sourceSize.width": Math.round(16 * data.scale) });
        compare(image.status, Image.Ready);
        compare(image.implicitWidth, data.width);
        compare(image.implicitHeight, data.width);
    }

    // The resource's bytes (the test environment allows reading resources this way).
    function contentOf(name) {
        var request = new XMLHttpRequest();
        request.open("GET", "qrc:/" + name, false);
        request.send();
        return request.responseText;
    }

    // The three names of the protected shield are one picture.
    function test_protectedShieldIsOnePicture() {
        var ok = contentOf("status-ok");
        verify(ok.length > 0);
        compare(contentOf("status-ok-green"), ok);
        compare(contentOf("status-ok-hover-pressed"), ok);
        verify(contentOf("status-critical") !== ok);
    }
}
}
