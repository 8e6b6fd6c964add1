#pragma once

#include <QList>
#include <QObject>
#include <QRect>
#include <QSettings>

namespace qel::gui {

// What the window settings need to know of the screens; injectable for tests.
struct ScreenLayout {
    double logicalDpi = 96.0;
    double physicalDpi = 96.0;  // as Qt reports it: in its scaled pixels
    double devicePixelRatio = 1.0;
    bool scaleFactorsSet = false;      // QT_SCALE_FACTOR or QT_SCREEN_SCALE_FACTORS in the environment
    QList<QRect> availableGeometries;  // in the application's screen-list order
    int primary = 0;

    // The primary screen's DPI and pixel ratio and every screen's available area.
    static ScreenLayout FromApplication();
};

// Keeps the main window's position and size between runs and derives the interface
// scale, the minimum window size and the font pixel sizes from the primary screen.
// Seen by the QML as "localSettings"; GUI thread only.
class AppLocalSettings : public QObject {
    Q_OBJECT
    Q_PROPERTY(int mainWindowX READ mainWindowX WRITE setMainWindowX NOTIFY mainWindowXChanged)
    Q_PROPERTY(int mainWindowY READ mainWindowY WRITE setMainWindowY NOTIFY mainWindowYChanged)
    Q_PROPERTY(int mainWindowWidth READ mainWindowWidth WRITE setMainWindowWidth NOTIFY mainWindowWidthChanged)
    Q_PROPERTY(int mainWindowHeight READ mainWindowHeight WRITE setMainWindowHeight NOTIFY mainWindowHeightChanged)
    Q_PROPERTY(int mainWindowMinimumWidth READ mainWindowMinimumWidth WRITE setMainWindowMinimumWidth NOTIFY
                   mainWindowMinimumWidthChanged)
    Q_PROPERTY(int mainWindowMinimumHeight READ mainWindowMinimumHeight WRITE setMainWindowMinimumHeight NOTIFY
                   mainWindowMinimumHeightChanged)
    Q_PROPERTY(double scale READ scale WRITE setScale NOTIFY scaleChanged)
    Q_PROPERTY(int pixelSizeSmall READ pixelSizeSmall WRITE setPixelSizeSmall NOTIFY pixelSizeSmallChanged)
    Q_PROPERTY(int pixelSizeMedium READ pixelSizeMedium WRITE setPixelSizeMedium NOTIFY pixelSizeMediumChanged)
    Q_PROPERTY(int pixelSizeLarge READ pixelSizeLarge WRITE setPixelSizeLarge NOTIFY pixelSizeLargeChanged)
    Q_PROPERTY(int pixelSizeEmptyStatusSmall READ pixelSizeEmptyStatusSmall WRITE setPixelSizeEmptyStatusSmall NOTIFY
                   pixelSizeEmptyStatusSmallChanged)
    Q_PROPERTY(int pixelSizeEmptyStatusLarge READ pixelSizeEmptyStatusLarge WRITE setPixelSizeEmptyStatusLarge NOTIFY
                   pixelSizeEmptyStatusLargeChanged)

public:
    AppLocalSettings();
    explicit AppLocalSettings(const ScreenLayout& screens);
    ~AppLocalSettings() override;

    [[nodiscard]] int mainWindowX() const { return m_mainWindowX; }
    void setMainWindowX(int val);
    [[nodiscard]] int mainWindowY() const { return m_mainWindowY; }
    void setMainWindowY(int val);
    [[nodiscard]] int mainWindowWidth() const { return m_mainWindowWidth; }
    void setMainWindowWidth(int val);
    [[nodiscard]] int mainWindowHeight() const { return m_mainWindowHeight; }
    void setMainWindowHeight(int val);
    [[nodiscard]] int mainWindowMinimumWidth() const { return m_mainWindowMinimumWidth; }
    void setMainWindowMinimumWidth(int val);
    [[nodiscard]] int mainWindowMinimumHeight() const { return m_mainWindowMinimumHeight; }
    void setMainWindowMinimumHeight(int val);
    [[nodiscard]] double scale() const { return m_scale; }
    void setScale(double val);
    [[nodiscard]] int pixelSizeSmall() const { return m_pixelSizeSmall; }
    void setPixelSizeSmall(int val);
    [[nodiscard]] int pixelSizeMedium() const { return m_pixelSizeMedium; }
    void setPixelSizeMedium(int val);
    [[nodiscard]] int pixelSizeLarge() const { return m_pixelSizeLarge; }
    void setPixelSizeLarge(int val);
    [[nodiscard]] int pixelSizeEmptyStatusSmall() const { return m_pixelSizeEmptyStatusSmall; }
    void setPixelSizeEmptyStatusSmall(int val);
    [[nodiscard]] int pixelSizeEmptyStatusLarge() const { return m_pixelSizeEmptyStatusLarge; }
    void setPixelSizeEmptyStatusLarge(int val);

    // Sets the scale and the five pixel sizes; the initial form emits nothing.
    void UpdateScale(double scale, bool initial);
    // Takes the screens as they are after the desktop's scale changed: the scale, the minimum size
    // and the pixel sizes become what a start on them gives, each signalled where it changed. The
    // stored geometry is the user's and stays.
    void UpdateScreens(const ScreenLayout& screens);
    // Available area of the screen nearest to the point; the earlier screen wins a tie.
    [[nodiscard]] QRect GetNearestScreenGeometry(int x, int y) const;
    // Keeps a stored window on the screens: raised to the minimum size, moved inside the
    // nearest screens, centred on the primary screen when no size was stored.
    void FitWindowGeometry(int& x, int& y, int& width, int& height, int minimumWidth, int minimumHeight,
                           bool keepSize) const;

    // Ratio of logical to physical DPI rounded to the nearest 5 percent.
    [[nodiscard]] static double ScaleFromDpi(double logicalDpi, double physicalDpi);
    // The interface's own scale on top of the one Qt applies to the screen (see the definition).
    [[nodiscard]] static double ScaleForScreen(const ScreenLayout& screen);

Q_SIGNALS:
    void mainWindowXChanged(int val);
    void mainWindowYChanged(int val);
    void mainWindowWidthChanged(int val);
    void mainWindowHeightChanged(int val);
    void mainWindowMinimumWidthChanged(int val);
    void mainWindowMinimumHeightChanged(int val);
    void scaleChanged(double val);
    void pixelSizeSmallChanged(int val);
    void pixelSizeMediumChanged(int val);
    void pixelSizeLargeChanged(int val);
    void pixelSizeEmptyStatusSmallChanged(int val);
    void pixelSizeEmptyStatusLargeChanged(int val);

private:
    void SetGeometryValue(int& member, int val, const char* key, void (AppLocalSettings::*signal)(int));
    void SetValue(int& member, int val, void (AppLocalSettings::*signal)(int));

    int m_mainWindowX = 0;
    int m_mainWindowY = 0;
    int m_mainWindowWidth = 0;
    int m_mainWindowHeight = 0;
    int m_mainWindowMinimumWidth = 0;
    int m_mainWindowMinimumHeight = 0;
    double m_scale = 1.0;
    int m_pixelSizeSmall = 0;
    int m_pixelSizeMedium = 0;
    int m_pixelSizeLarge = 0;
    int m_pixelSizeEmptyStatusSmall = 0;
    int m_pixelSizeEmptyStatusLarge = 0;
    QSettings m_settings;
    ScreenLayout m_screens;
};

}  // namespace qel::gui
