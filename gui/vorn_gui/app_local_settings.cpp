#include "gui/vorn_gui/app_local_settings.h"

#include <QGuiApplication>
#include <QScreen>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <limits>

namespace qel::gui {
namespace {

constexpr int kMinimumWidth = 1000;
constexpr int kMinimumHeight = 580;

const char kKeyX[] = "mainWindowX";
const char kKeyY[] = "mainWindowY";
const char kKeyWidth[] = "mainWindowWidth";
const char kKeyHeight[] = "mainWindowHeight";

int Round(double v) { return static_cast<int>(std::round(v)); }
int MinimumWidth(double scale) { return Round(kMinimumWidth * scale); }
int MinimumHeight(double scale) { return Round(kMinimumHeight * scale); }

int ReadInt(const QSettings& settings, const char* key) {
    bool ok = false;
    const int value = settings.value(QLatin1String(key), 0).toInt(&ok);
    return ok ? value : 0;
}

int ClampToInt(std::int64_t value) {
    return static_cast<int>(
        std::clamp<std::int64_t>(value, std::numeric_limits<int>::min(), std::numeric_limits<int>::max()));
}

std::int64_t Distance(int point, int low, int high) {
    if (point < low) return static_cast<std::int64_t>(low) - point;
    if (point > high) return static_cast<std::int64_t>(point) - high;
    return 0;
}

}  // namespace

ScreenLayout ScreenLayout::FromApplication() {
    ScreenLayout layout;
    const QList<QScreen*> screens = QGuiApplication::screens();
    QScreen* primary = QGuiApplication::primaryScreen();
    for (int i = 0; i < screens.size(); ++i) {
        layout.availableGeometries.append(screens[i]->availableGeometry());
        if (screens[i] == primary) layout.primary = i;
    }
    if (primary) {
        layout.logicalDpi = primary->logicalDotsPerInch();
        layout.physicalDpi = primary->physicalDotsPerInch();
        layout.devicePixelRatio = primary->devicePixelRatio();
    }
    layout.scaleFactorsSet =
        qEnvironmentVariableIsSet("QT_SCALE_FACTOR") || qEnvironmentVariableIsSet("QT_SCREEN_SCALE_FACTORS");
    return layout;
}

AppLocalSettings::AppLocalSettings() : AppLocalSettings(ScreenLayout::FromApplication()) {}

AppLocalSettings::AppLocalSettings(const ScreenLayout& screens) : QObject(nullptr), m_screens(screens) {
    const double factor = ScaleForScreen(m_screens);
    m_mainWindowMinimumWidth = MinimumWidth(factor);
    m_mainWindowMinimumHeight = MinimumHeight(factor);
    m_mainWindowX = ReadInt(m_settings, kKeyX);
    m_mainWindowY = ReadInt(m_settings, kKeyY);
    m_mainWindowWidth = ReadInt(m_settings, kKeyWidth);
    m_mainWindowHeight = ReadInt(m_settings, kKeyHeight);
    FitWindowGeometry(m_mainWindowX, m_mainWindowY, m_mainWindowWidth, m_mainWindowHeight,
                      m_mainWindowMinimumWidth, m_mainWindowMinimumHeight, true);
    UpdateScale(factor, true);
}

AppLocalSettings::~AppLocalSettings() {
    m_settings.setValue(QLatin1String(kKeyX), m_mainWindowX);
    m_settings.setValue(QLatin1String(kKeyY), m_mainWindowY);
    m_settings.setValue(QLatin1String(kKeyWidth), m_mainWindowWidth);
    m_settings.setValue(QLatin1String(kKeyHeight), m_mainWindowHeight);
}

double AppLocalSettings::ScaleFromDpi(double logicalDpi, double physicalDpi) {
    // A screen that reports no usable DPI gets the plain scale rather than zero or infinity.
    if (!(physicalDpi > 0) || !std::isfinite(physicalDpi) || !(logicalDpi > 0) || !std::isfinite(logicalDpi))
        return 1.0;
    const double ratio = 100.0 * logicalDpi / physicalDpi;
    if (ratio > std::numeric_limits<int>::max()) return 1.0;
    const int percent = Round(ratio);
    const double factor = std::round(percent / 5.0) / 20.0;
    return factor > 0 ? factor : 1.0;
}

// Qt scales a screen by its device pixel ratio: a global factor (QT_SCALE_FACTOR), a factor of its
// own (QT_SCREEN_SCALE_FACTORS) or its automatic one, from the desktop's logical DPI (a fraction
// where the desktop sets a DPI above 96, whole where Qt measures it). It reports
// the physical DPI in its scaled pixels, and divides only its automatic factor out of the logical
// DPI; the ratio of the two as reported holds the global and the screen's own factors once more.
// So the ratio is taken with the physical DPI in the screen's device pixels. Where Qt scales, a
// ratio below 1 is its automatic factor seen from the other side (192 dpi: logical 96, physical
// 192), never applied twice; a ratio above 1 is a desktop's font DPI raised beyond what Qt
// applied, which Qt leaves to the program.
double AppLocalSettings::ScaleForScreen(const ScreenLayout& screen) {
    const double ratio =
        screen.devicePixelRatio > 0 && std::isfinite(screen.devicePixelRatio) ? screen.devicePixelRatio : 1.0;
    const double factor = ScaleFromDpi(screen.logicalDpi, screen.physicalDpi * ratio);
    const bool qtScales = ratio != 1.0 || screen.scaleFactorsSet;
    return qtScales ? std::max(1.0, factor) : factor;
}

void AppLocalSettings::SetGeometryValue(int& member, int val, const char* key,
                                        void (AppLocalSettings::*signal)(int)) {
    if (member == val) return;
    member = val;
    m_settings.setValue(QLatin1String(key), val);
    Q_EMIT(this->*signal)(val);
}

void AppLocalSettings::SetValue(int& member, int val, void (AppLocalSettings::*signal)(int)) {
    if (member == val) return;
    member = val;
    Q_EMIT(this->*signal)(val);
}

void AppLocalSettings::setMainWindowX(int val) {
    SetGeometryValue(m_mainWindowX, val, kKeyX, &AppLocalSettings::mainWindowXChanged);
}
void AppLocalSettings::setMainWindowY(int val) {
    SetGeometryValue(m_mainWindowY, val, kKeyY, &AppLocalSettings::mainWindowYChanged);
}
void AppLocalSettings::setMainWindowWidth(int val) {
    SetGeometryValue(m_mainWindowWidth, val, kKeyWidth, &AppLocalSettings::mainWindowWidthChanged);
}
void AppLocalSettings::setMainWindowHeight(int val) {
    SetGeometryValue(m_mainWindowHeight, val, kKeyHeight, &AppLocalSettings::mainWindowHeightChanged);
}
void AppLocalSettings::setMainWindowMinimumWidth(int val) {
    SetValue(m_mainWindowMinimumWidth, val, &AppLocalSettings::mainWindowMinimumWidthChanged);
}
void AppLocalSettings::setMainWindowMinimumHeight(int val) {
    SetValue(m_mainWindowMinimumHeight, val, &AppLocalSettings::mainWindowMinimumHeightChanged);
}
void AppLocalSettings::setScale(double val) {
    if (m_scale == val) return;
    m_scale = val;
    Q_EMIT scaleChanged(val);
}
void AppLocalSettings::setPixelSizeSmall(int val) {
    SetValue(m_pixelSizeSmall, val, &AppLocalSettings::pixelSizeSmallChanged);
}
void AppLocalSettings::setPixelSizeMedium(int val) {
    SetValue(m_pixelSizeMedium, val, &AppLocalSettings::pixelSizeMediumChanged);
}
void AppLocalSettings::setPixelSizeLarge(int val) {
    SetValue(m_pixelSizeLarge, val, &AppLocalSettings::pixelSizeLargeChanged);
}
void AppLocalSettings::setPixelSizeEmptyStatusSmall(int val) {
    SetValue(m_pixelSizeEmptyStatusSmall, val, &AppLocalSettings::pixelSizeEmptyStatusSmallChanged);
}
void AppLocalSettings::setPixelSizeEmptyStatusLarge(int val) {
    SetValue(m_pixelSizeEmptyStatusLarge, val, &AppLocalSettings::pixelSizeEmptyStatusLargeChanged);
}

void AppLocalSettings::UpdateScale(double scale, bool initial) {
    if (initial) {
        m_scale = scale;
        m_pixelSizeSmall = Round(13 * scale);
        m_pixelSizeMedium = Round(14 * scale);
        m_pixelSizeLarge = Round(16 * scale);
        m_pixelSizeEmptyStatusSmall = Round(18 * scale);
        m_pixelSizeEmptyStatusLarge = Round(28 * scale);
        return;
    }
    setScale(scale);
    setPixelSizeSmall(Round(13 * m_scale));
    setPixelSizeMedium(Round(14 * m_scale));
    setPixelSizeLarge(Round(16 * m_scale));
    setPixelSizeEmptyStatusSmall(Round(18 * m_scale));
    setPixelSizeEmptyStatusLarge(Round(28 * m_scale));
}

void AppLocalSettings::UpdateScreens(const ScreenLayout& screens) {
    m_screens = screens;
    const double factor = ScaleForScreen(m_screens);
    setMainWindowMinimumWidth(MinimumWidth(factor));
    setMainWindowMinimumHeight(MinimumHeight(factor));
    UpdateScale(factor, false);
}

QRect AppLocalSettings::GetNearestScreenGeometry(int x, int y) const {
    QRect best;
    bool found = false;
    std::uint64_t bestDistance = 0;
    for (const QRect& area : m_screens.availableGeometries) {
        // Each distance is below 2^32, so its square fits; only the sum may need to saturate.
        const auto dx = static_cast<std::uint64_t>(Distance(x, area.left(), area.right()));
        const auto dy = static_cast<std::uint64_t>(Distance(y, area.top(), area.bottom()));
        const std::uint64_t dx2 = dx * dx;
        const std::uint64_t dy2 = dy * dy;
        const std::uint64_t distance = dx2 > std::numeric_limits<std::uint64_t>::max() - dy2
                                           ? std::numeric_limits<std::uint64_t>::max()
                                           : dx2 + dy2;
        if (!found || distance < bestDistance) {
            found = true;
            bestDistance = distance;
            best = area;
        }
    }
    return best;
}

void AppLocalSettings::FitWindowGeometry(int& x, int& y, int& width, int& height, int minimumWidth,
                                         int minimumHeight, bool keepSize) const {
    // Without any screen there is nothing to fit into: only the minimum size holds.
    if (m_screens.availableGeometries.isEmpty()) {
        width = std::max(width, minimumWidth);
        height = std::max(height, minimumHeight);
        return;
    }
    if (width == 0 || height == 0) {
        const int primary =
            (m_screens.primary >= 0 && m_screens.primary < m_screens.availableGeometries.size()) ? m_screens.primary : 0;
        const QRect area = m_screens.availableGeometries.at(primary);
        width = minimumWidth;
        height = minimumHeight;
        x = area.left() + (area.width() - width) / 2;
        y = area.top() + (area.height() - height) / 2;
        return;
    }
    // The stored values come from a file: near INT_MAX, x + width does not fit an int. The
    // fitting runs in 64 bits; its results lie on the screens and fit again.
    std::int64_t left = x;
    std::int64_t top = y;
    std::int64_t w = std::max(width, minimumWidth);
    std::int64_t h = std::max(height, minimumHeight);

    const QRect s1 = GetNearestScreenGeometry(ClampToInt(left), ClampToInt(top));
    left = std::max<std::int64_t>(left, s1.left());
    top = std::max<std::int64_t>(top, s1.top());
    if (!keepSize) {
        w = minimumWidth;
        h = minimumHeight;
    }
    const QRect s2 = GetNearestScreenGeometry(ClampToInt(left + w), ClampToInt(top + h));
    if (left + w - 1 > s2.right()) {
        const std::int64_t span = static_cast<std::int64_t>(s2.right()) - s1.left() + 1;
        if (w > span) {
            left = s1.left();
            w = span;
        } else {
            left = s2.right() - w + 1;
        }
    }
    if (top + h - 1 > s2.bottom()) {
        const std::int64_t span = static_cast<std::int64_t>(s2.bottom()) - s1.top() + 1;
        if (h > span) {
            top = s1.top();
            h = span;
        } else {
            top = s2.bottom() - h + 1;
        }
    }
    x = ClampToInt(left);
    y = ClampToInt(top);
    width = ClampToInt(w);
    height = ClampToInt(h);
}

}  // namespace qel::gui
