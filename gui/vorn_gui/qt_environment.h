#pragma once

#include <QByteArray>
#include <QList>
#include <Qt>
#include <cstdint>
#include <memory>
#include <optional>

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
// above 96 dpi (Xft.dpi, a settings daemon's Xft/DPI, QT_FONT_DPI) is its scale as the user chose
// it, fractions kept (144 dpi draws at 1.5, not 2).
// Without one (0), or below 96, Qt's own rounding stays: the resolution it measures from the
// screen's size in whole millimetres is off by a fraction (96.1 dpi on 1366x768) that would draw
// everything blurred at 1.001, and a scale below 1 is the program's own.
[[nodiscard]] Qt::HighDpiScaleFactorRoundingPolicy ScaleFactorRoundingPolicy(int desktopFontDpi);

// The resolution Qt will scale the screens by where it is set rather than measured, 0 where it
// is not: QT_FONT_DPI over everything, as in Qt, else the X desktop's (XDesktopFontDpi) where Qt
// will take its X platform. Read before the application object exists, over a connection of its
// own, which hold keeps where given.
[[nodiscard]] int DesktopFontDpi(int argc, char** argv, DisplayHold* hold = nullptr);

// The X desktop's font resolution on X screen screenNumber as Qt's X platform takes it at its
// start: a settings daemon's Xft/DPI where the daemon publishes one Qt can read (the daemon's
// value over the resources, as in Qt), else the resource database's Xft.dpi; 0 where neither
// sets a positive one, and the screen's measured resolution holds.
[[nodiscard]] int XDesktopFontDpi(xcb_connection_t* connection, int screenNumber);

// The desktop's font resolution in an X resource database, as Qt's X platform reads it: the
// value of the last "Xft.dpi:<tab>" line Qt can read, a whole number or else a decimal one
// rounded to the nearest whole, 0 without one or where that value is not a positive number of
// dots per inch.
[[nodiscard]] int XftDpi(const QByteArray& resources);

// What Qt 5.15's high-DPI scaling reads from the environment, once, when it starts.
struct QtScaling {
    enum class DpiAdjustment { Enabled, Disabled, UpOnly };

    qreal globalFactor = 1;        // QT_SCALE_FACTOR
    bool byResolution = true;      // screens scaled by their resolution (off where the environment vetoes it)
    bool scaleFactorsSet = false;  // QT_SCALE_FACTOR or QT_SCREEN_SCALE_FACTORS
    int fontDpi = 0;               // QT_FONT_DPI, over every screen's resolution
    std::optional<Qt::HighDpiScaleFactorRoundingPolicy> rounding;  // QT_SCALE_FACTOR_ROUNDING_POLICY
    DpiAdjustment dpiAdjustment = DpiAdjustment::UpOnly;           // QT_DPI_ADJUSTMENT_POLICY

    // As Qt reads them, with the attributes SetDisplayAttributes set.
    [[nodiscard]] static QtScaling FromEnvironment();
};

// The desktop's resolution, as Qt's X platform gives it to every screen.
struct DesktopResolution {
    int fontDpi = 0;         // Xft.dpi as Qt reads it, 0 where the desktop sets none
    qreal measuredX = 96.0;  // the X screen's pixels over its millimetres, across and down
    qreal measuredY = 96.0;
};

// A screen as Qt has it at a start.
struct QtScreenScale {
    qreal factor = 1.0;       // Qt's scale of the screen, its device pixel ratio on X
    qreal logicalDpi = 96.0;  // the logical resolution Qt reports for it
};

// What Qt makes of each screen when the program starts on desktop, as SetDisplayAttributes sets
// it up: ownFactors holds each screen's factor from QT_SCREEN_SCALE_FACTORS, 0 where it has none.
// Qt rounds its scale once, at its start; a desktop whose resolution changes later is drawn as a
// start would draw it by setting these factors.
[[nodiscard]] QList<QtScreenScale> ScreensAtStart(const QtScaling& scaling, const DesktopResolution& desktop,
                                                  const QList<qreal>& ownFactors);

// XftDpi() of the resource database on the X root window root, read over connection.
[[nodiscard]] int RootXftDpi(xcb_connection_t* connection, uint32_t root);

// The desktop's font resolution in the settings a settings daemon publishes (the XSETTINGS
// format; Xft/DPI is in 1024ths of a dot per inch), as Qt's X platform reads it: whole dots per
// inch, the fraction dropped (153.6 is 153), and what is not positive as such (the measured
// resolution then holds, whatever the resources say). None where the settings hold no Xft/DPI
// Qt can read as a number; the resources' value holds then.
[[nodiscard]] std::optional<int> XSettingsXftDpi(const QByteArray& settings);

// The window of the settings daemon of X screen screenNumber (the owner of its _XSETTINGS_S
// selection), 0 where none runs.
[[nodiscard]] uint32_t SettingsDaemonWindow(xcb_connection_t* connection, int screenNumber);

// The platform plugins Qt tries, in order, until one starts: the list given by -platform on the
// command line, else QT_QPA_PLATFORM, else the one the desktop session names before X, the
// default. Each lower case, its arguments (after ':') left out.
[[nodiscard]] QList<QByteArray> QtPlatformNames(int argc, char** argv);

}  // namespace qel::gui
