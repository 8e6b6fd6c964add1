#include "gui/vorn_gui/qt_environment.h"

#include <QCoreApplication>
#include <QGuiApplication>

#include <cstdlib>

#include "gui/vorn_gui/qml_fonts.h"

namespace qel::gui {

void AdjustQtEnvironment() {
    ::setenv("QT_XKB_CONFIG_ROOT", "/usr/share/X11/xkb/", 0);
    ::unsetenv("QML_FORCE_DISK_CACHE");
    ::setenv("QML_DISABLE_DISK_CACHE", "1", 1);
    UseProductFontConfig();
}

void SetDisplayAttributes() {
    QGuiApplication::setDesktopSettingsAware(false);
    QCoreApplication::setAttribute(Qt::AA_EnableHighDpiScaling, true);
}

}  // namespace qel::gui
