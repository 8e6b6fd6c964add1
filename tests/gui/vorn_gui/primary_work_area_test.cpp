#include "gui/vorn_gui/primary_work_area.h"

#include <QtTest>
#include <array>
#include <cstdint>

using qel::gui::PrimaryWorkArea;
using Struts = QVector<std::array<std::uint32_t, 12>>;

Q_DECLARE_METATYPE(QVector<QRect>)
Q_DECLARE_METATYPE(Struts)

namespace {

// A strip along one edge of the root, as a panel's _NET_WM_STRUT_PARTIAL counts it: thickness
// from the root's edge, over the rows or columns first..last.
std::array<std::uint32_t, 12> Strut(const char* edge, std::uint32_t thickness, std::uint32_t first,
                                    std::uint32_t last) {
    std::array<std::uint32_t, 12> strut{};
    const QByteArray side(edge);
    const int index = side == "left" ? 0 : side == "right" ? 1 : side == "top" ? 2 : 3;
    strut[index] = thickness;
    strut[4 + 2 * index] = first;
    strut[5 + 2 * index] = last;
    return strut;
}

}  // namespace

class PrimaryWorkAreaTest : public QObject {
    Q_OBJECT

private Q_SLOTS:
    // Where the pop-up slides in from: the right edge of the primary screen's work area, unless it
    // would lie there on another screen, which Qt would move it to; from a screen of another scale
    // it came back resized, and made with the middle of its frame one pixel over the edge (the
    // scale's rounding) it grew with every move.
    void entranceX_data() {
        QTest::addColumn<QRect>("rest");
        QTest::addColumn<QRect>("area");
        QTest::addColumn<QRect>("primary");
        QTest::addColumn<QVector<QRect>>("others");
        QTest::addColumn<qreal>("factor");
        QTest::addColumn<int>("expected");

        const QRect fullHd(0, 0, 1920, 1080);
        const QRect corner(1510, 878, 378, 170);
        // Its middle one pixel inside the right edge: 1920 - 1 - (378 - 1) / 2.
        const int halfIn = 1731;
        QTest::newRow("one screen") << corner << fullHd << fullHd << QVector<QRect>{} << 1.0 << 1920;
        QTest::newRow("a screen as tall beside it")
            << corner << fullHd << fullHd << QVector<QRect>{{1920, 0, 1920, 1080}} << 1.0 << halfIn;
        QTest::newRow("a shorter screen beside it, above the pop-up's rows")
            << corner << fullHd << fullHd << QVector<QRect>{{1920, 0, 1366, 768}} << 1.0 << 1920;
        QTest::newRow("a shorter screen beside it, one row into the pop-up's")
            << corner << fullHd << fullHd << QVector<QRect>{{1920, 0, 1366, 879}} << 1.0 << halfIn;
        QTest::newRow("a screen below") << corner << fullHd << fullHd << QVector<QRect>{{0, 1080, 1366, 768}} << 1.0
                                        << 1920;
        QTest::newRow("a screen to the left")
            << corner << fullHd << fullHd << QVector<QRect>{{-1366, 0, 1366, 768}} << 1.0 << 1920;
        QTest::newRow("a narrow panel on the right, a screen beside it")
            << QRect(1470, 878, 378, 170) << QRect(0, 0, 1880, 1080) << fullHd << QVector<QRect>{{1920, 0, 1920, 1080}}
            << 1.0 << halfIn;
        QTest::newRow("a panel on the right wider than half the pop-up, a screen beside it")
            << QRect(1290, 878, 378, 170) << QRect(0, 0, 1700, 1080) << fullHd << QVector<QRect>{{1920, 0, 1920, 1080}}
            << 1.0 << 1700;
        QTest::newRow("primary right of the origin")
            << QRect(3430, 878, 378, 170) << QRect(1920, 0, 1920, 1080) << QRect(1920, 0, 1920, 1080)
            << QVector<QRect>{{0, 0, 1920, 1080}, {3840, 0, 1280, 1024}} << 1.0 << 3840 - 1 - 188;
        // At twice the scale: its frame 756 wide, its middle 377 in from its left.
        QTest::newRow("primary at twice the scale, a screen beside it")
            << QRect(550, 338, 378, 170) << QRect(0, 0, 960, 540) << fullHd << QVector<QRect>{{1920, 0, 1920, 1080}}
            << 2.0 << 771;
        // At 1.5 its frame is 567 wide, its middle 283 in: at x 1091 (1636.5, rounded to 1637)
        // the middle lay at 1920, on the other screen.
        QTest::newRow("primary at 1.5, a screen beside it")
            << QRect(870, 518, 378, 170) << QRect(0, 0, 1280, 720) << fullHd << QVector<QRect>{{1920, 0, 1920, 1080}}
            << 1.5 << 1090;
        // At 1.25, 473 wide, its middle 236 in: at 1347 (1683.75, 1684) it lay at 1920.
        QTest::newRow("primary at 1.25, a screen beside it")
            << QRect(1126, 662, 378, 170) << QRect(0, 0, 1536, 864) << fullHd << QVector<QRect>{{1920, 0, 1920, 1080}}
            << 1.25 << 1346;
        QTest::newRow("primary at 1.25 right of the origin, a screen beside it")
            << QRect(3046, 662, 378, 170) << QRect(1920, 0, 1536, 864) << QRect(1920, 0, 1920, 1080)
            << QVector<QRect>{{0, 0, 1920, 1080}, {3840, 0, 1920, 1080}} << 1.25 << 1920 + 1346;
        QTest::newRow("primary at 1.5, the other screen left of it")
            << QRect(2790, 518, 378, 170) << QRect(1920, 0, 1280, 720) << QRect(1920, 0, 1920, 1080)
            << QVector<QRect>{{0, 0, 1920, 1080}} << 1.5 << 3200;
    }
    void entranceX() {
        QFETCH(QRect, rest);
        QFETCH(QRect, area);
        QFETCH(QRect, primary);
        QFETCH(QVector<QRect>, others);
        QFETCH(qreal, factor);
        QFETCH(int, expected);
        const int x = PrimaryWorkArea::EntranceX(rest, area, primary, others, factor);
        QCOMPARE(x, expected);
        // Wherever it starts, it starts right of its rest.
        QVERIFY(x > rest.x());
    }

    // The primary screen's work area on X with several screens: the screen less the strips of the
    // panels on it, whatever the panels on the other screens reserve; the desktop's one work area
    // lost the strip of a panel on a shorter screen beside it over the primary screen too.
    void lessStruts_data() {
        QTest::addColumn<QRect>("screen");
        QTest::addColumn<QSize>("root");
        QTest::addColumn<Struts>("struts");
        QTest::addColumn<QRect>("expected");

        const QRect left(0, 0, 1920, 1080);      // a shorter screen to its right: 1366 x 768 at 1920, 0
        const QRect right(1366, 0, 1920, 1080);  // a shorter screen to its left at 0, 0
        const QSize root(3286, 1080);
        QTest::newRow("no panel") << left << root << Struts{} << left;
        QTest::newRow("a bottom panel of 60")
            << left << root << Struts{Strut("bottom", 60, 0, 1919)} << QRect(0, 0, 1920, 1020);
        QTest::newRow("a top panel of 24")
            << left << root << Struts{Strut("top", 24, 0, 1919)} << QRect(0, 24, 1920, 1056);
        // Along the edge between the two screens: counted from the root's right edge.
        QTest::newRow("a right panel of 36 between the screens")
            << left << root << Struts{Strut("right", 3286 - 1884, 0, 1079)} << QRect(0, 0, 1884, 1080);
        QTest::newRow("a left panel of 30")
            << right << root << Struts{Strut("left", 1366 + 30, 0, 1079)} << QRect(1396, 0, 1890, 1080);
        QTest::newRow("a bottom panel of 40 on the shorter screen beside it")
            << left << root << Struts{Strut("bottom", 1080 - 728, 1920, 3285)} << left;
        QTest::newRow("a bottom panel on the shorter screen, one column into this one")
            << left << root << Struts{Strut("bottom", 1080 - 728, 1919, 3285)} << QRect(0, 0, 1920, 728);
        QTest::newRow("a bottom panel on each")
            << left << root << Struts{Strut("bottom", 60, 0, 1919), Strut("bottom", 1080 - 728, 1920, 3285)}
            << QRect(0, 0, 1920, 1020);
        // Its strip reaches from the root's right edge over this whole screen: it lies on the other.
        QTest::newRow("a right panel on the shorter screen to its left")
            << right << root << Struts{Strut("right", 3286 - 1294, 0, 767)} << right;
        QTest::newRow("a left panel on the shorter screen to its right")
            << left << root << Struts{Strut("left", 1920 + 30, 0, 767)} << left;
        QTest::newRow("its own right panel and one on the shorter screen to its left")
            << right << root << Struts{Strut("right", 60, 0, 1079), Strut("right", 3286 - 1294, 0, 767)}
            << QRect(1366, 0, 1860, 1080);
        QTest::newRow("its own bottom panel and a left one on the shorter screen to its right")
            << left << root << Struts{Strut("bottom", 60, 0, 1919), Strut("left", 1920 + 30, 0, 767)}
            << QRect(0, 0, 1920, 1020);
        QTest::newRow("a right panel along the root's edge")
            << right << root << Struts{Strut("right", 60, 0, 1079)} << QRect(1366, 0, 1860, 1080);
        QTest::newRow("a top panel on the screen below")
            << QRect(0, 0, 1920, 1080) << QSize(1920, 1848) << Struts{Strut("top", 1080 + 30, 0, 1365)}
            << QRect(0, 0, 1920, 1080);
        QTest::newRow("a bottom panel on the screen below")
            << QRect(0, 0, 1920, 1080) << QSize(1920, 1848) << Struts{Strut("bottom", 40, 0, 1365)}
            << QRect(0, 0, 1920, 1080);
        QTest::newRow("a bottom panel on the taller screen below")
            << QRect(0, 0, 1366, 768) << QSize(1920, 1848) << Struts{Strut("bottom", 40, 0, 1919)}
            << QRect(0, 0, 1366, 768);
        // Its strip along the whole edge, as _NET_WM_STRUT gives it.
        QTest::newRow("a whole bottom edge")
            << left << root << Struts{Strut("bottom", 60, 0, 3285)} << QRect(0, 0, 1920, 1020);
        QTest::newRow("a strut over the whole screen reserves nothing")
            << left << root << Struts{Strut("left", 1920, 0, 1079)} << left;
        QTest::newRow("values near the limits")
            << left << root
            << Struts{Strut("bottom", 0xFFFFFFFF, 0, 0xFFFFFFFF), Strut("top", 0xFFFFFFFF, 0xFFFFFFFF, 0)} << left;
    }
    void lessStruts() {
        QFETCH(QRect, screen);
        QFETCH(QSize, root);
        QFETCH(Struts, struts);
        QFETCH(QRect, expected);
        QCOMPARE(PrimaryWorkArea::LessStruts(screen, root, struts), expected);
    }

    // The work area in window coordinates holds only whole pixels of it: a window placed inside it
    // lies inside the area on the screen.
    void inWindowCoordinates_data() {
        QTest::addColumn<QRect>("native");
        QTest::addColumn<QPoint>("origin");
        QTest::addColumn<qreal>("factor");
        QTest::addColumn<QRect>("expected");

        QTest::newRow("unscaled") << QRect(0, 24, 1920, 1036) << QPoint(0, 0) << 1.0 << QRect(0, 24, 1920, 1036);
        QTest::newRow("1.5, a bottom panel of 60")
            << QRect(0, 0, 1920, 1020) << QPoint(0, 0) << 1.5 << QRect(0, 0, 1280, 680);
        // 1056 / 1.25 is 844.8: row 844 holds pixels of the panel.
        QTest::newRow("1.25, a bottom panel of 24")
            << QRect(0, 0, 1920, 1056) << QPoint(0, 0) << 1.25 << QRect(0, 0, 1536, 844);
        // 24 / 1.25 is 19.2: row 19 holds pixels of the panel.
        QTest::newRow("1.25, a top panel of 24")
            << QRect(0, 24, 1920, 1056) << QPoint(0, 0) << 1.25 << QRect(0, 20, 1536, 844);
        QTest::newRow("1.5 right of the origin, a left panel of 31")
            << QRect(1951, 0, 1889, 1080) << QPoint(1920, 0) << 1.5 << QRect(1941, 0, 1259, 720);
    }
    void inWindowCoordinates() {
        QFETCH(QRect, native);
        QFETCH(QPoint, origin);
        QFETCH(qreal, factor);
        QFETCH(QRect, expected);
        const QRect area = PrimaryWorkArea::InWindowCoordinates(native, origin, factor);
        QCOMPARE(area, expected);
        // Its corners' pixels, as Qt places a one-pixel window there, lie inside native.
        const auto onScreen = [&](const QPoint& p) {
            return QPoint(origin.x() + qRound((p.x() - origin.x()) * factor),
                          origin.y() + qRound((p.y() - origin.y()) * factor));
        };
        QVERIFY(native.contains(onScreen(area.topLeft())));
        QVERIFY(onScreen(area.topLeft() + QPoint(area.width(), area.height())).x() <= native.x() + native.width());
        QVERIFY(onScreen(area.topLeft() + QPoint(area.width(), area.height())).y() <= native.y() + native.height());
    }
};

QTEST_APPLESS_MAIN(PrimaryWorkAreaTest)
#include "primary_work_area_test.moc"
