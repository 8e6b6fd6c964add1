pragma Singleton
import QtQuick 2.8

// Font families of the interface, loaded from the files installed with the product.
QtObject {
    readonly property string folder: "file:///opt/ornaveld/vorn/resource/fonts/"

    readonly property QtObject robotoLight: QtObject {
        readonly property FontLoader loader: FontLoader { source: folder + "NotoSansZH-Light.otf" }
        readonly property string fontName: loader.name
    }
    readonly property QtObject robotoRegular: QtObject {
        readonly property FontLoader loader: FontLoader { source: folder + "NotoSansZH-Regular.otf" }
        readonly property string fontName: loader.name
    }
    readonly property QtObject robotoMedium: QtObject {
        readonly property FontLoader loader: FontLoader { source: folder + "NotoSansZH-Medium.otf" }
        readonly property string fontName: loader.name
    }
    readonly property QtObject robotoBold: QtObject {
        readonly property FontLoader loader: FontLoader { source: folder + "NotoSansZH-Bold.otf" }
        readonly property string fontName: loader.name
    }
}
