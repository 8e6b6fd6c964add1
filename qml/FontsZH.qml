import QtQuick 2.8

// The font singleton (registered by the shell): Chinese font families of the interface,
// loaded from the files installed with the product.
// The regular loader reads the Regular file under the Medium family name.
QtObject {
    property string folder: "file:///opt/ornaveld/vorn/resource/fonts/"

    readonly property FontLoader robotoLight: FontLoader {
        readonly property string fontName: "Noto Sans ZH Light"
        source: folder + "NotoSansZH-Light.otf"
    }

    readonly property FontLoader robotoRegular: FontLoader {
        readonly property string fontName: "Noto Sans ZH Medium"
        source: folder + "NotoSansZH-Regular.otf"
    }

    readonly property FontLoader robotoMedium: FontLoader {
        readonly property string fontName: "Noto Sans ZH Medium"
        source: folder + "NotoSansZH-Medium.otf"
    }

    readonly property FontLoader robotoBold: FontLoader {
        readonly property string fontName: "Noto Sans ZH Medium"
        source: folder + "NotoSansZH-Medium.otf"
    }
}
