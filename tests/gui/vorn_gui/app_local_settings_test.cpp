/*
 * Checks how AppLocalSettings turns a description of the screens and the values kept in QSettings
 * into an interface scale, pixel sizes and a main window rectangle. Most cases build a
 * ScreenLayout by hand, put values into the store if the case needs them, construct the settings
 * object and compare its getters. Other cases look at the signals, at what a property write stores
 * and at what is left in the store once the object is destroyed. The cases share the process-wide
 * QSettings location, which has to be redirected before a case touches the store. The table-driven
 * slots take their rows from the matching _data slots.
 */
#include "gui/vorn_gui/app_local_settings.h"

#include <QCoreApplication>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QtTest>

#include <limits>
#include <memory>
#include <vector>

using qel::gui::AppLocalSettings;
using qel::gui::ScreenLayout;

// QTest::addColumn and QFETCH carry a column through QVariant, so its type has to be known to the
// metatype system. The "screens" columns below use this one.
Q_DECLARE_METATYPE(QList<QRect>)

namespace {

// With the default arguments logical and physical DPI are equal, so the scale is 1 and the
// unscaled sizes apply: a 1000x580 minimum window and 13 pixels for the small text. The device
// pixel ratio and the scaleFactorsSet flag keep the defaults of ScreenLayout; a test that depends
// on them sets them afterwards.
ScreenLayout OneScreen(QRect area = QRect(0, 0, 1920, 1080), double logical = 96, double physical = 96) {
    ScreenLayout layout;
    layout.logicalDpi = logical;
    layout.physicalDpi = physical;
    layout.availableGeometries = {area};
    return layout;
}

}  // namespace

class AppLocalSettingsTest : public QObject {
    Q_OBJECT

private:
    // Holds the directory of the running case. Assigning a new one destroys the old QTemporaryDir,
    // which removes its directory and with it the settings of the case before.
    std::unique_ptr<QTemporaryDir> m_dir;

    QSettings Stored() { return QSettings(); }
    // Must run before the AppLocalSettings under test is constructed, since the stored rectangle
    // is fitted to the screens at construction. The keys have to stay the same as the ones the
    // tests read back. No explicit sync is needed: QSettings objects for the same file in one
    // process see each other's changes at once.
    void Store(int x, int y, int width, int height) {
        QSettings settings;
        settings.setValue(QStringLiteral("mainWindowX"), x);
        settings.setValue(QStringLiteral("mainWindowY"), y);
        settings.setValue(QStringLiteral("mainWindowWidth"), width);
        settings.setValue(QStringLiteral("mainWindowHeight"), height);
    }

private Q_SLOTS:
    void initTestCase() {
        // A default-constructed QSettings derives its file from these two names, so they are set
        // once before the first case opens one.
        QCoreApplication::setOrganizationName(QStringLiteral("ornaveld"));
        QCoreApplication::setApplicationName(QStringLiteral("vorn-gui"));
    }

    // Each case gets its own settings file.
    void init() {
        m_dir = std::make_unique<QTemporaryDir>();
        QVERIFY(m_dir->isValid());
        // setPath affects only QSettings objects created after the call, so it has to come before
        // a case creates its own. QTest calls init() for each data row as well, so a rectangle
        // stored by one row cannot reach the next.
        QSettings::setPath(QSettings::NativeFormat, QSettings::UserScope, m_dir->path());
    }

    void scaleAndSizes_data() {
        QTest::addColumn<double>("logical");
        QTest::addColumn<double>("physical");
        QTest::addColumn<double>("scale");
        QTest::addColumn<QList<int>>("sizes");  // minimum width, height, then the five pixel sizes

        QTest::newRow("96/96") << 96.0 << 96.0 << 1.0 << QList<int>{1000, 580, 13, 14, 16, 18, 28};
        // 96 / 120 gives 0.8, and each size is the unscaled one times the scale, rounded to a
        // whole pixel: 580 becomes 464, 13 becomes 10.4 and then 10, 16 becomes 12.8 and then 13.
        QTest::newRow("96/120") << 96.0 << 120.0 << 0.8 << QList<int>{800, 464, 10, 11, 13, 14, 22};
        // The halves are 14 * 1.25 = 17.5, which becomes 18, and 18 * 1.25 = 22.5, which becomes
        // 23. Truncation or rounding to even would give 22 for the second.
        QTest::newRow("120/96 halves round up") << 120.0 << 96.0 << 1.25 << QList<int>{1250, 725, 16, 18, 20, 23, 35};
        // 90 / 80 is 1.125, yet the expected scale is 1.15: the scale moves in steps of 0.05 and
        // this tie goes up. The sizes follow from the rounded scale, so the minimum width is 1150
        // and not 1125.
        QTest::newRow("90/80 rounds the percentage first") << 90.0 << 80.0 << 1.15
                                                           << QList<int>{1150, 667, 15, 16, 18, 21, 32};
        // A physical DPI of zero or infinity gives no usable quotient (a division by zero here, a
        // scale of 0 in the next row), so both must fall back to a scale of 1.
        QTest::newRow("zero physical dpi") << 96.0 << 0.0 << 1.0 << QList<int>{1000, 580, 13, 14, 16, 18, 28};
        QTest::newRow("infinite physical dpi") << 96.0 << std::numeric_limits<double>::infinity() << 1.0
                                               << QList<int>{1000, 580, 13, 14, 16, 18, 28};
    }

    void scaleAndSizes() {
        QFETCH(double, logical);
        QFETCH(double, physical);
        QFETCH(double, scale);
        QFETCH(QList<int>, sizes);

        AppLocalSettings settings(OneScreen(QRect(0, 0, 3840, 2160), logical, physical));
        QCOMPARE(settings.scale(), scale);
        // The order has to match the "sizes" column, because the two lists are compared position
        // by position.
        const QList<int> actual{settings.mainWindowMinimumWidth(),    settings.mainWindowMinimumHeight(),
                                settings.pixelSizeSmall(),            settings.pixelSizeMedium(),
                                settings.pixelSizeLarge(),            settings.pixelSizeEmptyStatusSmall(),
                                settings.pixelSizeEmptyStatusLarge()};
        QCOMPARE(actual, sizes);
    }

    // The program's scale on top of Qt's, from what Qt 5.15 reports under Xvfb (logical and
    // physical DPI, device pixel ratio) on each screen and environment. Qt reports the physical DPI
    // in its scaled pixels: the plain ratio of the two took Qt's factor once more (QT_SCALE_FACTOR=2
    // drew at 4x). A deviation from the plain ratio of logical to physical DPI: it is taken with the
    // physical DPI in device pixels, and where Qt scales it is never below 1.
    void scaleOnTopOfQt_data() {
        QTest::addColumn<double>("logical");
        QTest::addColumn<double>("physical");
        QTest::addColumn<double>("ratio");
        QTest::addColumn<bool>("factorsSet");
        QTest::addColumn<double>("scale");

        QTest::newRow("100 dpi") << 99.99 << 99.99 << 1.0 << false << 1.0;
        QTest::newRow("100 dpi, QT_SCALE_FACTOR=1") << 99.99 << 99.99 << 1.0 << true << 1.0;
        // The physical DPI is brought back to device pixels by multiplying with the ratio: 66.66 *
        // 1.5 = 99.99, and 100.04 / 99.99 rounds to 1.0. Without that step the quotient would be
        // about 1.5, on top of the 1.5 Qt already applies.
        QTest::newRow("100 dpi, QT_SCALE_FACTOR=1.5") << 100.04 << 66.66 << 1.5 << true << 1.0;
        QTest::newRow("100 dpi, QT_SCALE_FACTOR=2") << 100.04 << 49.99 << 2.0 << true << 1.0;
        QTest::newRow("100 dpi, QT_SCREEN_SCALE_FACTORS=2") << 100.04 << 49.99 << 2.0 << true << 1.0;
        QTest::newRow("96 dpi, QT_SCALE_FACTOR=0.5") << 96.0 << 191.92 << 0.5 << true << 1.0;
        QTest::newRow("144 dpi, below Qt's own factor") << 143.74 << 143.74 << 1.0 << false << 1.0;
        // 95.96 * 2 = 191.92, and 96 / 191.92 is about 0.5. Since Qt already scales here, the
        // lower limit of 1 applies; otherwise the interface would be shrunk to half of what Qt
        // enlarged.
        QTest::newRow("192 dpi, Qt's own factor 2") << 96.0 << 95.96 << 2.0 << false << 1.0;
        QTest::newRow("192 dpi, QT_SCALE_FACTOR=2 on Qt's 2") << 96.0 << 47.98 << 4.0 << true << 1.0;
        // The ratio is 1.0 because the two factors cancel, so the ratio alone does not show that
        // Qt is scaling. The factorsSet flag does, and it lifts 96 / 191.92, about 0.5, to 1.
        QTest::newRow("192 dpi, QT_SCALE_FACTOR=0.5 on Qt's 2") << 96.0 << 191.92 << 1.0 << true << 1.0;
        QTest::newRow("192 dpi, Qt's scaling off") << 191.92 << 191.92 << 1.0 << false << 1.0;
        QTest::newRow("192 dpi, Qt's scaling off, QT_SCALE_FACTOR=2") << 191.92 << 95.96 << 2.0 << true << 1.0;
        QTest::newRow("Xft.dpi 120 on 96 dpi") << 120.0 << 95.96 << 1.0 << false << 1.25;
        // A scale above 1 is kept even where Qt scales: 47.98 * 2 = 95.96, and 120 / 95.96 rounds
        // to 1.25. The limit works downwards only.
        QTest::newRow("Xft.dpi 120, QT_SCALE_FACTOR=2") << 120.0 << 47.98 << 2.0 << true << 1.25;
        QTest::newRow("Xft.dpi 192 on 96 dpi: Qt's factor 2") << 96.0 << 47.98 << 2.0 << false << 1.0;
        QTest::newRow("Xft.dpi 192, Qt's scaling off") << 192.0 << 95.96 << 1.0 << false << 2.0;
        QTest::newRow("Xft.dpi 120 passed through") << 96.0 << 76.77 << 1.25 << false << 1.0;
        QTest::newRow("Xft.dpi 144 passed through") << 96.0 << 63.97 << 1.5 << false << 1.0;
        QTest::newRow("Xft.dpi 168 passed through") << 96.0 << 54.82 << 1.75 << false << 1.0;
        QTest::newRow("Xft.dpi 144 on 1366x768 passed through") << 96.0 << 64.08 << 1.5 << false << 1.0;
        QTest::newRow("Xft.dpi 144 passed through, QT_SCALE_FACTOR=1.5") << 96.0 << 42.64 << 2.25 << true << 1.0;
        QTest::newRow("Xft.dpi 144 rounded down by the environment") << 144.0 << 95.96 << 1.0 << false << 1.5;
        // The counterpart to the lower limit: with a ratio of 1 and no factors set, Qt does not
        // scale, so 72 / 95.96 is allowed to stay at 0.75.
        QTest::newRow("Xft.dpi 72 on 96 dpi") << 72.0 << 95.96 << 1.0 << false << 0.75;
        QTest::newRow("Xft.dpi 72, QT_SCALE_FACTOR=2") << 96.0 << 47.98 << 2.0 << true << 1.0;
        // A ratio of zero or infinity cannot convert the physical DPI, so these two rows expect
        // the plain quotient, 120 / 96 = 1.25.
        QTest::newRow("no ratio reported") << 120.0 << 96.0 << 0.0 << false << 1.25;
        QTest::newRow("infinite ratio") << 120.0 << 96.0 << std::numeric_limits<double>::infinity() << false << 1.25;
    }
    void scaleOnTopOfQt() {
        QFETCH(double, logical);
        QFETCH(double, physical);
        QFETCH(double, ratio);
        QFETCH(bool, factorsSet);
        QFETCH(double, scale);

        ScreenLayout layout = OneScreen(QRect(0, 0, 1920, 1080), logical, physical);
        // Both fields have to be set before the constructor call below, which works out the scale
        // from the layout.
        layout.devicePixelRatio = ratio;
        layout.scaleFactorsSet = factorsSet;
        AppLocalSettings settings(layout);
        QCOMPARE(settings.scale(), scale);
        QCOMPARE(settings.mainWindowMinimumWidth(), qRound(1000 * scale));
    }

    void fitting_data() {
        QTest::addColumn<QList<QRect>>("screens");
        QTest::addColumn<QRect>("stored");  // x, y, width, height; null means no settings file
        QTest::addColumn<QRect>("expected");

        const QList<QRect> one{QRect(0, 0, 1920, 1080)};
        const QList<QRect> panel{QRect(0, 30, 1920, 1050)};
        const QList<QRect> sideBySide{QRect(0, 0, 1920, 1080), QRect(1920, 0, 1280, 1024)};

        // Centred means half of what is left over: (1920 - 1000) / 2 = 460 and (1080 - 580) / 2 =
        // 250. In the next row the area starts at y = 30 and is 1050 high, so y is 30 + (1050 -
        // 580) / 2 = 265.
        QTest::newRow("fresh file is centred") << one << QRect() << QRect(460, 250, 1000, 580);
        QTest::newRow("centred in the available area") << panel << QRect() << QRect(460, 265, 1000, 580);
        // A zero width marks the stored rectangle as unusable as a whole: the position 300,200 and
        // the height of 700 are dropped too, not just the width.
        QTest::newRow("zero width ignores stored position") << one << QRect(300, 200, 0, 700)
                                                            << QRect(460, 250, 1000, 580);
        QTest::newRow("small size raised to the minimum") << one << QRect(10, 20, 500, 300)
                                                          << QRect(10, 20, 1000, 580);
        QTest::newRow("larger size stays") << one << QRect(10, 20, 1200, 700) << QRect(10, 20, 1200, 700);
        QTest::newRow("far left and above moves to the edges") << one << QRect(-5000, -3000, 1000, 580)
                                                               << QRect(0, 0, 1000, 580);
        QTest::newRow("exactly as wide as the area stays") << one << QRect(0, 0, 1920, 580)
                                                           << QRect(0, 0, 1920, 580);
        // 921 + 1000 = 1921 is one column more than the area has, so x drops to 920. The row
        // above, which ends exactly at 1920, must not move.
        QTest::newRow("one column beyond moves left by one") << one << QRect(921, 0, 1000, 580)
                                                             << QRect(920, 0, 1000, 580);
        QTest::newRow("below the bottom moves up") << one << QRect(0, 900, 1000, 580) << QRect(0, 500, 1000, 580);
        // 100 + 3000 = 3100 stays within the 1920 + 1280 = 3200 columns of both screens, so
        // nothing changes. In the next row 5000 is cut to 3200, and x has to become 0 for that
        // width to fit.
        QTest::newRow("too wide for one screen spans two") << sideBySide << QRect(100, 0, 3000, 600)
                                                           << QRect(100, 0, 3000, 600);
        QTest::newRow("wider than both screens is cut to their span") << sideBySide << QRect(100, 0, 5000, 600)
                                                                      << QRect(0, 0, 3200, 600);
        QTest::newRow("taller than the screen is cut to it") << one << QRect(0, 100, 1000, 2000)
                                                             << QRect(0, 0, 1000, 1080);
    }

    void fitting() {
        QFETCH(QList<QRect>, screens);
        QFETCH(QRect, stored);
        QFETCH(QRect, expected);

        // QRect::isNull() is true only if width and height are both zero. The zero width row has a
        // height of 700 and is therefore still stored, while QRect() leaves the store empty.
        if (!stored.isNull()) Store(stored.x(), stored.y(), stored.width(), stored.height());
        ScreenLayout layout;
        layout.availableGeometries = screens;
        AppLocalSettings settings(layout);
        QCOMPARE(QRect(settings.mainWindowX(), settings.mainWindowY(), settings.mainWindowWidth(),
                       settings.mainWindowHeight()),
                 expected);
    }

    // Stored values near INT_MAX used to overflow x + width: the window was placed off-screen
    // and the bad values were written back.
    void extremeStoredGeometry_data() {
        QTest::addColumn<QList<QRect>>("screens");
        QTest::addColumn<QList<int>>("stored");  // x, y, width, height
        QTest::addColumn<QRect>("expected");

        constexpr int kMax = std::numeric_limits<int>::max();
        constexpr int kMin = std::numeric_limits<int>::min();
        const QList<QRect> one{QRect(0, 0, 1920, 1080)};
        const QList<QRect> sideBySide{QRect(0, 0, 1920, 1080), QRect(1920, 0, 1280, 1024)};

        QTest::newRow("largest corner and size")
            << one << QList<int>{kMax, kMax, kMax, kMax} << QRect(0, 0, 1920, 1080);
        // Only the position is out of range here, so the size is kept and the window is pushed
        // back to the bottom right corner: 1920 - 1000 = 920 and 1080 - 580 = 500.
        QTest::newRow("largest corner, minimum size")
            << one << QList<int>{kMax, kMax, 1000, 580} << QRect(920, 500, 1000, 580);
        QTest::newRow("smallest corner, largest size")
            << one << QList<int>{kMin, kMin, kMax, kMax} << QRect(0, 0, 1920, 1080);
        // The far right corner picks the right-hand screen, and the width is cut to the 1280 of
        // that screen, not to the 3200 of both.
        QTest::newRow("largest corner on the right screen")
            << sideBySide << QList<int>{kMax, 0, kMax, 600} << QRect(1920, 0, 1280, 600);
    }
    void extremeStoredGeometry() {
        QFETCH(QList<QRect>, screens);
        QFETCH(QList<int>, stored);
        QFETCH(QRect, expected);

        Store(stored[0], stored[1], stored[2], stored[3]);
        ScreenLayout layout;
        layout.availableGeometries = screens;
        {
            // The inner block ends the object's life before the store is read back, since the
            // destructor is what writes the fitted rectangle. Reading earlier would still find the
            // extreme values put there by Store.
            AppLocalSettings settings(layout);
            QCOMPARE(QRect(settings.mainWindowX(), settings.mainWindowY(), settings.mainWindowWidth(),
                           settings.mainWindowHeight()),
                     expected);
        }
        QSettings written;
        QCOMPARE(QRect(written.value(QStringLiteral("mainWindowX")).toInt(),
                       written.value(QStringLiteral("mainWindowY")).toInt(),
                       written.value(QStringLiteral("mainWindowWidth")).toInt(),
                       written.value(QStringLiteral("mainWindowHeight")).toInt()),
                 expected);
    }

    void nearestScreenTieGoesToTheFirst() {
        ScreenLayout layout;
        layout.availableGeometries = {QRect(0, 0, 100, 100), QRect(200, 0, 100, 100)};
        AppLocalSettings settings(layout);
        // QRect::center() puts the centres at x = 49 and x = 249. Measured to them, 149 is 100
        // away from both and the first screen in the list wins, while 150 is 101 and 99 away and
        // belongs to the second.
        QCOMPARE(settings.GetNearestScreenGeometry(149, 50), QRect(0, 0, 100, 100));
        QCOMPARE(settings.GetNearestScreenGeometry(150, 50), QRect(200, 0, 100, 100));
        // Distances far apart must not overflow 32 bits.
        QCOMPARE(settings.GetNearestScreenGeometry(std::numeric_limits<int>::max(), 50), QRect(200, 0, 100, 100));
    }

    void unreadableValuesReadAsZero() {
        // The text does not convert to a number and reads as 0, so the geometry is treated like
        // one with a zero width: the minimum width of 1000, centred at x = 460.
        QSettings().setValue(QStringLiteral("mainWindowWidth"), QStringLiteral("wide"));
        QSettings().setValue(QStringLiteral("mainWindowHeight"), 700);
        AppLocalSettings settings(OneScreen());
        QCOMPARE(settings.mainWindowWidth(), 1000);
        QCOMPARE(settings.mainWindowX(), 460);
    }

    // The window geometry is on disk as soon as the QML writes it, before anyone is told.
    void geometryWritesStoreBeforeSignalling() {
        AppLocalSettings settings(OneScreen());
        QVariant storedAtSignal;
        // The lambda reads the store while the signal is being emitted, so it sees the new value
        // only if the write came first. A check after setProperty returned could not tell the two
        // orders apart.
        connect(&settings, &AppLocalSettings::mainWindowWidthChanged,
                [&] { storedAtSignal = QSettings().value(QStringLiteral("mainWindowWidth")); });
        QSignalSpy spy(&settings, &AppLocalSettings::mainWindowWidthChanged);

        settings.setProperty("mainWindowWidth", 1000);  // the fitted value: nothing happens
        QCOMPARE(spy.count(), 0);
        // The key is still missing, which also shows that constructing the object on an empty
        // store does not write the default geometry.
        QVERIFY(!QSettings().contains(QStringLiteral("mainWindowWidth")));

        settings.setProperty("mainWindowWidth", 1234);
        QCOMPARE(spy.count(), 1);
        QCOMPARE(spy.at(0).at(0).toInt(), 1234);
        QCOMPARE(storedAtSignal.toInt(), 1234);
    }

    void scaleWriteLeavesSizesAlone() {
        AppLocalSettings settings(OneScreen());
        QSignalSpy scaleSpy(&settings, &AppLocalSettings::scaleChanged);
        QSignalSpy smallSpy(&settings, &AppLocalSettings::pixelSizeSmallChanged);
        // Writing the property changes the scale and signals it but derives nothing from it; the
        // sizes follow in UpdateScale and UpdateScreens. The small size therefore stays 13 instead
        // of becoming 26.
        settings.setProperty("scale", 2.0);
        QCOMPARE(scaleSpy.count(), 1);
        QCOMPARE(smallSpy.count(), 0);
        QCOMPARE(settings.pixelSizeSmall(), 13);
        QCOMPARE(settings.mainWindowMinimumWidth(), 1000);

        settings.setProperty("pixelSizeLarge", 40);
        QVERIFY(!QSettings().contains(QStringLiteral("pixelSizeLarge")));
    }

    void updateScaleSignalsOnlyChanges() {
        AppLocalSettings settings(OneScreen());
        QSignalSpy scaleSpy(&settings, &AppLocalSettings::scaleChanged);
        QSignalSpy smallSpy(&settings, &AppLocalSettings::pixelSizeSmallChanged);
        QSignalSpy mediumSpy(&settings, &AppLocalSettings::pixelSizeMediumChanged);
        settings.UpdateScale(1.05, false);  // 13.65 -> 14, 14.7 -> 15
        QCOMPARE(scaleSpy.count(), 1);
        QCOMPARE(smallSpy.count(), 1);
        QCOMPARE(settings.pixelSizeMedium(), 15);
        // The same scale again must be silent: the counts stay at 1 from the first call.
        settings.UpdateScale(1.05, false);
        QCOMPARE(scaleSpy.count(), 1);
        QCOMPARE(mediumSpy.count(), 1);
    }

    // A screen whose scale changes while the program runs: the scale, the minimum size and the
    // pixel sizes become what a start on the new screen gives (they stayed what the start had,
    // so 72 dpi after 96 kept 1000x580 and 13 px), each signalled once where it changed; the
    // stored geometry is the user's and stays.
    void screensUpdatedAsAStartHasThem_data() {
        QTest::addColumn<double>("logical");
        QTest::addColumn<double>("physical");
        QTest::addColumn<double>("ratio");
        QTest::addColumn<bool>("factorsSet");

        // 72 / 96 gives 0.75, so the minimum width drops from 1000 to 750. This row and the one
        // with 144 / 95.96, about 1.5, are the two that change the values; the other three come
        // out at a scale of 1 and so expect no signal.
        QTest::newRow("Xft.dpi 72 on Qt's 1") << 72.0 << 96.0 << 1.0 << false;
        QTest::newRow("Xft.dpi 144 passed through") << 96.0 << 63.97 << 1.5 << false;
        QTest::newRow("Xft.dpi 144 rounded down by the environment") << 144.0 << 95.96 << 1.0 << false;
        QTest::newRow("Xft.dpi 72, QT_SCALE_FACTOR=2") << 96.0 << 47.98 << 2.0 << true;
        QTest::newRow("unchanged") << 96.0 << 96.0 << 1.0 << false;
    }
    void screensUpdatedAsAStartHasThem() {
        QFETCH(double, logical);
        QFETCH(double, physical);
        QFETCH(double, ratio);
        QFETCH(bool, factorsSet);

        Store(100, 50, 1100, 700);
        AppLocalSettings settings(OneScreen());
        ScreenLayout changed = OneScreen(QRect(0, 0, 1280, 720), logical, physical);
        changed.devicePixelRatio = ratio;
        changed.scaleFactorsSet = factorsSet;
        // Serves as the reference: an object constructed directly on the new screen, whose values
        // the updated one has to match.
        const AppLocalSettings atStart(changed);
        const auto values = [](const AppLocalSettings& s) {
            return QList<double>{s.scale(),
                                 double(s.mainWindowMinimumWidth()),
                                 double(s.mainWindowMinimumHeight()),
                                 double(s.pixelSizeSmall()),
                                 double(s.pixelSizeMedium()),
                                 double(s.pixelSizeLarge()),
                                 double(s.pixelSizeEmptyStatusSmall()),
                                 double(s.pixelSizeEmptyStatusLarge())};
        };
        const QList<double> before = values(settings);
        // The order has to be that of the list returned by values(), because the loop below pairs
        // signal i with value i. The string form lets signals with double and int arguments share
        // one array.
        const char* const signalNames[] = {
            SIGNAL(scaleChanged(double)),          SIGNAL(mainWindowMinimumWidthChanged(int)),
            SIGNAL(mainWindowMinimumHeightChanged(int)), SIGNAL(pixelSizeSmallChanged(int)),
            SIGNAL(pixelSizeMediumChanged(int)),   SIGNAL(pixelSizeLargeChanged(int)),
            SIGNAL(pixelSizeEmptyStatusSmallChanged(int)), SIGNAL(pixelSizeEmptyStatusLargeChanged(int))};
        // QSignalSpy is a QObject and can be neither copied nor moved, so the vector holds
        // pointers.
        std::vector<std::unique_ptr<QSignalSpy>> spies;
        for (const char* name : signalNames) spies.push_back(std::make_unique<QSignalSpy>(&settings, name));
        QSignalSpy geometrySpy(&settings, &AppLocalSettings::mainWindowWidthChanged);

        settings.UpdateScreens(changed);
        QCOMPARE(values(settings), values(atStart));
        for (std::size_t i = 0; i < spies.size(); ++i) {
            QVERIFY2(spies[i]->count() == (values(settings)[int(i)] != before[int(i)] ? 1 : 0), signalNames[i]);
        }
        QCOMPARE(geometrySpy.count(), 0);
        // The window keeps its width even where it no longer suits the new screen: at a scale of
        // 1.5 the minimum width is 1500, and the 1100 still stays.
        QCOMPARE(settings.mainWindowWidth(), 1100);
        QCOMPARE(settings.mainWindowX(), 100);
    }

    void destructorStoresTheFittedGeometry() {
        Store(-5000, 10, 500, 300);
        { AppLocalSettings settings(OneScreen()); }
        // Read after the settings object is gone. The stored values are the fitted ones: x moved
        // from -5000 to the edge at 0, y was inside and stays 10, and 500x300 was raised to the
        // minimum.
        QSettings stored;
        QCOMPARE(stored.value(QStringLiteral("mainWindowX")).toInt(), 0);
        QCOMPARE(stored.value(QStringLiteral("mainWindowY")).toInt(), 10);
        QCOMPARE(stored.value(QStringLiteral("mainWindowWidth")).toInt(), 1000);
        QCOMPARE(stored.value(QStringLiteral("mainWindowHeight")).toInt(), 580);
    }

    void noScreensKeepsTheMinimum() {
        // With an empty screen list there is no area to centre in or to cut to, and the size must
        // still come out as the minimum, not as zero.
        AppLocalSettings settings(ScreenLayout{});
        QCOMPARE(settings.mainWindowWidth(), 1000);
        QCOMPARE(settings.mainWindowHeight(), 580);
    }
};

// The guiless main creates a QCoreApplication, so the tests run without a display; the screens are
// plain values in ScreenLayout. The moc include below is needed because the Q_OBJECT class is
// defined in a source file.
QTEST_GUILESS_MAIN(AppLocalSettingsTest)
#include "app_local_settings_test.moc"
