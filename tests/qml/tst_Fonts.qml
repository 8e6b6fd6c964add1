import QtQuick 2.8
import QtTest 1.1
import yr.customFonts 1.0

// The font singleton loads the installed files, and its fixed family names reach them.
TestCase {
    name: "Fonts"

    Text { id: regular; text: "Abc"; font.family: RobotoFonts.robotoRegular.fontName }
    Text { id: medium; text: "Abc"; font.family: RobotoFonts.robotoMedium.fontName; font.weight: Font.Medium }

    function test_fixedNames_data() {
        return [
            { tag: "light", loader: RobotoFonts.robotoLight, name: "RobotoLight", file: "RobotoLight.ttf" },
            { tag: "regular", loader: RobotoFonts.robotoRegular, name: "RobotoRegular", file: "RobotoRegular.ttf" },
            { tag: "medium", loader: RobotoFonts.robotoMedium, name: "RobotoMedium", file: "RobotoMedium.ttf" },
            { tag: "bold", loader: RobotoFonts.robotoBold, name: "RobotoBold", file: "RobotoBold.ttf" },
        ];
    }
    // A loader that could not read its file would leave the pages on a fallback face.
    function test_fixedNames(data) {
        compare(data.loader.fontName, data.name);
        verify(String(data.loader.source).endsWith("/opt/ornaveld/vorn/resource/fonts/" + data.file));
        tryCompare(data.loader, "status", FontLoader.Ready);
    }

    // The renamed files keep their own family; the names the pages use must still resolve to it
    // and not to fontconfig's default face.
    function test_familyNamesResolve() {
        tryCompare(RobotoFonts.robotoRegular, "status", FontLoader.Ready);
        compare(regular.fontInfo.family, "Roboto");
        compare(medium.fontInfo.family, "Roboto");
    }
}
