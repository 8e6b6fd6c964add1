#pragma once

#include <QByteArray>
#include <Qt>

namespace qel::gui {

// Qt's environment for this program: the keyboard configuration root unless one is set, and
// QML's disk cache always off.
void AdjustQtEnvironment();

// How the program draws on screens, set before the application object exists: Qt's own high-DPI
// scaling on, rounded as ScaleFactorRoundingPolicy says for the desktop's font resolution, and
// the desktop's fonts and palette not taken over. QT_SCALE_FACTOR_ROUNDING_POLICY still decides
// the rounding where it is set.
void SetDisplayAttributes();

// How Qt rounds the scale it derives from a screen's resolution. A resolution the desktop sets
// above 96 dpi is its scale as the user chose it, fractions kept (144 dpi draws at 1.5, not 2).
// Without one (0), or below 96, Qt's own rounding stays: the resolution it measures from the
// screen's size in whole millimetres is off by a fraction (96.1 dpi on 1366x768) that would draw
// everything blurred at 1.001, and a scale below 1 is the program's own.
[[nodiscard]] Qt::HighDpiScaleFactorRoundingPolicy ScaleFactorRoundingPolicy(int desktopFontDpi);

// The desktop's font resolution in an X resource database, as Qt's X platform reads it: N of
// the last "Xft.dpi:<tab>N" line whose N is a whole number, 0 without one or where that N is not
// positive.
[[nodiscard]] int XftDpi(const QByteArray& resources);

}  // namespace qel::gui
