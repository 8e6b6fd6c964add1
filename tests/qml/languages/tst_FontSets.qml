import QtQuick 2.8
import QtTest 1.1
import yr.customFonts 1.0

// The Japanese and Chinese font sets load the installed files, and their family names reach
// the fonts of the CJK collection.
TestCase {
    name: "FontSets"

    readonly property var expected: ({
        ja: {
            files: ["NotoSansJP-DemiLight.otf", "NotoSansJP-Medium.otf", "NotoSansJP-Medium.otf", "NotoSansJP-Medium.otf"],
            names: ["Noto Sans JP DemiLight", "Noto Sans JP Medium", "Noto Sans JP Medium", "Noto Sans JP Medium"],
            family: "Noto Sans CJK JP"
        },
        zh: {
            files: ["NotoSansZH-Light.otf", "NotoSansZH-Regular.otf", "NotoSansZH-Medium.otf", "NotoSansZH-Medium.otf"],
            names: ["Noto Sans ZH Light", "Noto Sans ZH Medium", "Noto Sans ZH Medium", "Noto Sans ZH Medium"],
            family: "Noto Sans CJK SC"
        }
    })

    Text { id: regular; text: "\u65e5\u672c"; font.family: RobotoFonts.robotoRegular.fontName }

    function test_fontSet() {
        var set = expected[language];
        verify(set !== undefined, "no font set for " + language);
        var loaders = [RobotoFonts.robotoLight, RobotoFonts.robotoRegular, RobotoFonts.robotoMedium, RobotoFonts.robotoBold];
        for (var i = 0; i < loaders.length; ++i) {
            compare(loaders[i].fontName, set.names[i]);
            verify(String(loaders[i].source).endsWith("/opt/ornaveld/vorn/resource/fonts/" + set.files[i]));
            tryCompare(loaders[i], "status", FontLoader.Ready);
        }
        compare(regular.fontInfo.family, set.family);
    }
}
