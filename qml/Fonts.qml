pragma Singleton
import QtQuick 2.8

// Font families of the interface, loaded from the files installed with the product.
QtObject {
    readonly property string folder: "file:///opt/ornaveld/vorn/resource/fonts/"

    readonly property QtObject robotoLight: QtObject {
        readonly property FontLoader loader: FontLoader { source: folder + "RobotoLight.ttf" }
        readonly property string fontName: loader.name
    }
    readonly property QtObject robotoRegular: QtObject {
        readonly property FontLoader loader: FontLoader { source: folder + "RobotoRegular.ttf" }
        readonly property string fontName: loader.name
    }
    readonly property QtObject robotoMedium: QtObject {
        readonly property FontLoader loader: FontLoader { source: folder + "RobotoMedium.ttf" }
        readonly property string fontName: loader.name
    }
    readonly property QtObject robotoBold: QtObject {
        readonly property FontLoader loader: FontLoader { source: folder + "RobotoBold.ttf" }
        readonly property string fontName: loader.name
    }
}
