#include "gui/vorn_gui/qt_environment.h"

#include <QCoreApplication>
#include <QGuiApplication>
#include <QList>

#include <xcb/xcb.h>

#include <cstdlib>
#include <memory>

#include "gui/vorn_gui/qml_fonts.h"

namespace qel::gui {
namespace {

constexpr int kBaseDpi = 96;

// Xft.dpi on the root window of the display's default screen, where Qt's X platform reads it.
// Qt reads it only once it has connected, after the rounding must be chosen: so it is read
// here first, over a connection of its own.
int XDesktopFontDpi() {
    const QByteArray platform = qgetenv("QT_QPA_PLATFORM");
    if (!platform.isEmpty() && !platform.startsWith("xcb")) return 0;
    if (qEnvironmentVariableIsEmpty("DISPLAY")) return 0;
    int screenNumber = 0;
    const std::unique_ptr<xcb_connection_t, decltype(&xcb_disconnect)> connection(xcb_connect(nullptr, &screenNumber),
                                                                                  &xcb_disconnect);
    if (xcb_connection_has_error(connection.get())) return 0;
    xcb_screen_iterator_t screen = xcb_setup_roots_iterator(xcb_get_setup(connection.get()));
    for (int i = 0; i < screenNumber && screen.rem > 0; ++i) xcb_screen_next(&screen);
    if (screen.rem <= 0) return 0;
    // A resource database is a few kilobytes; a megabyte (the length counts 32-bit words) is
    // more than any desktop writes.
    const xcb_get_property_cookie_t cookie = xcb_get_property(connection.get(), 0, screen.data->root,
                                                              XCB_ATOM_RESOURCE_MANAGER, XCB_ATOM_STRING, 0, 1 << 18);
    const std::unique_ptr<xcb_get_property_reply_t, decltype(&std::free)> reply(
        xcb_get_property_reply(connection.get(), cookie, nullptr), &std::free);
    if (!reply || reply->format != 8) return 0;
    return XftDpi(QByteArray(static_cast<const char*>(xcb_get_property_value(reply.get())),
                             xcb_get_property_value_length(reply.get())));
}

// The resolution Qt scales a screen by when it is set rather than measured: QT_FONT_DPI over
// everything, as in Qt, then the X desktop's.
int DesktopFontDpi() {
    const int forced = qEnvironmentVariableIntValue("QT_FONT_DPI");
    return forced > 0 ? forced : XDesktopFontDpi();
}

}  // namespace

void AdjustQtEnvironment() {
    ::setenv("QT_XKB_CONFIG_ROOT", "/usr/share/X11/xkb/", 0);
    ::unsetenv("QML_FORCE_DISK_CACHE");
    ::setenv("QML_DISABLE_DISK_CACHE", "1", 1);
    UseProductFontConfig();
}

void SetDisplayAttributes() {
    QGuiApplication::setDesktopSettingsAware(false);
    QCoreApplication::setAttribute(Qt::AA_EnableHighDpiScaling, true);
    // Qt reads QT_SCALE_FACTOR_ROUNDING_POLICY first and keeps it over this.
    QGuiApplication::setHighDpiScaleFactorRoundingPolicy(ScaleFactorRoundingPolicy(DesktopFontDpi()));
}

Qt::HighDpiScaleFactorRoundingPolicy ScaleFactorRoundingPolicy(int desktopFontDpi) {
    return desktopFontDpi > kBaseDpi ? Qt::HighDpiScaleFactorRoundingPolicy::PassThrough
                                     : Qt::HighDpiScaleFactorRoundingPolicy::Round;
}

int XftDpi(const QByteArray& resources) {
    static const QByteArray kKey("Xft.dpi:\t");
    int dpi = 0;
    const QList<QByteArray> lines = resources.split('\n');
    for (const QByteArray& line : lines) {
        if (!line.startsWith(kKey)) continue;
        bool ok = false;
        const int value = line.mid(kKey.size()).toInt(&ok);
        if (ok) dpi = value;
    }
    return dpi > 0 ? dpi : 0;
}

}  // namespace qel::gui
