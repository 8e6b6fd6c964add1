import QtQuick 2.8

// The font singleton (registered by the shell): font families of the interface, loaded from
// the files installed with the product.
// The family names are fixed; the fontconfig file beside the fonts gives them to the files'
// own families.
QtObject {
    property string folder: "file:///opt/ornaveld/vorn/resource/fonts/"

    readonly property FontLoader robotoLight: FontLoader {
        readonly property string fontName: "RobotoLight"
        source: folder + "RobotoLight.ttf"
    }

    readonly property FontLoader robotoRegular: FontLoader {
        readonly property string fontName: "RobotoRegular"
        source: folder + "RobotoRegular.ttf"
    }

    readonly property FontLoader robotoMedium: FontLoader {
        readonly property string fontName: "RobotoMedium"
        source: folder + "RobotoMedium.ttf"
    }

    readonly property FontLoader robotoBold: FontLoader {
        readonly property string fontName: "RobotoBold"
        source: folder + "RobotoBold.ttf"
    }
}
