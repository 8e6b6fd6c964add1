#pragma once

#include <QByteArray>
#include <QList>
#include <Qt>
#include <memory>

struct xcb_connection_t;

namespace qel::gui {

// Qt's environment for this program: the keyboard configuration root unless one is set, and
// QML's disk cache always off.
void AdjustQtEnvironment();

struct DisplayHoldEnd {
    void operator()(xcb_connection_t* connection) const;
};

// The X connection the desktop's settings were read over, to be let go once the application
// object has made its own. An X server whose last client leaves resets (the keyboard map compiled
// anew, the root window's properties dropped), or ends where it was started to end then: where
// the program was the server's only client, its own connection waited for the reset, a tenth of
// a second and more, or found no display at all. Null where nothing was read over X.
using DisplayHold = std::unique_ptr<xcb_connection_t, DisplayHoldEnd>;

// How the program draws on screens, set before the application object exists: Qt's own high-DPI
// scaling on, rounded as ScaleFactorRoundingPolicy says for the desktop's font resolution, and
// the desktop's fonts and palette not taken over. QT_SCALE_FACTOR_ROUNDING_POLICY still decides
// the rounding where it is set. argc and argv are the ones the application object will be given;
// hold what it returns until the application object exists.
[[nodiscard]] DisplayHold SetDisplayAttributes(int argc = 0, char** argv = nullptr);

// How Qt rounds the scale it derives from a screen's resolution. A resolution the desktop sets
// above 96 dpi is its scale as the user chose it, fractions kept (144 dpi draws at 1.5, not 2).
// Without one (0), or below 96, Qt's own rounding stays: the resolution it measures from the
// screen's size in whole millimetres is off by a fraction (96.1 dpi on 1366x768) that would draw
// everything blurred at 1.001, and a scale below 1 is the program's own.
[[nodiscard]] Qt::HighDpiScaleFactorRoundingPolicy ScaleFactorRoundingPolicy(int desktopFontDpi);

// The resolution Qt will scale the screens by where it is set rather than measured, 0 where it
// is not: QT_FONT_DPI over everything, as in Qt, else the X desktop's Xft.dpi where Qt will
// take its X platform. Read before the application object exists, over a connection of its own,
// which hold keeps where given.
[[nodiscard]] int DesktopFontDpi(int argc, char** argv, DisplayHold* hold = nullptr);

// The desktop's font resolution in an X resource database, as Qt's X platform reads it: the
// value of the last "Xft.dpi:<tab>" line Qt can read, a whole number or else a decimal one
// rounded to the nearest whole, 0 without one or where that value is not a positive number of
// dots per inch.
[[nodiscard]] int XftDpi(const QByteArray& resources);

// The platform plugins Qt tries, in order, until one starts: the list given by -platform on the
// command line, else QT_QPA_PLATFORM, else the one the desktop session names before X, the
// default. Each lower case, its arguments (after ':') left out.
[[nodiscard]] QList<QByteArray> QtPlatformNames(int argc, char** argv);

}  // namespace qel::gui
