import QtQuick 2.8

// The font singleton (registered by the shell): Japanese font families of the interface,
// loaded from the files installed with the product.
// Three loaders share the Medium file.
QtObject {
    property string folder: "file:///opt/ornaveld/vorn/resource/fonts/"

    readonly property FontLoader robotoLight: FontLoader {
        readonly property string fontName: "Noto Sans JP DemiLight"
        source: folder + "NotoSansJP-DemiLight.otf"
    }

    readonly property FontLoader robotoRegular: FontLoader {
        readonly property string fontName: "Noto Sans JP Medium"
        source: folder + "NotoSansJP-Medium.otf"
    }

    readonly property FontLoader robotoMedium: FontLoader {
        readonly property string fontName: "Noto Sans JP Medium"
        source: folder + "NotoSansJP-Medium.otf"
    }

    readonly property FontLoader robotoBold: FontLoader {
        readonly property string fontName: "Noto Sans JP Medium"
        source: folder + "NotoSansJP-Medium.otf"
    }
}
