#include "gui/vorn_gui/primary_work_area.h"

#include <QtTest>

using qel::gui::PrimaryWorkArea;

Q_DECLARE_METATYPE(QVector<QRect>)

// Where the pop-up slides in from: the right edge of the primary screen's work area, unless it
// would lie there on another screen, which Qt would move it to; from a screen of another scale
// it came back resized.
class PrimaryWorkAreaTest : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void entranceX_data() {
        QTest::addColumn<QRect>("rest");
        QTest::addColumn<QRect>("area");
        QTest::addColumn<QRect>("primary");
        QTest::addColumn<QVector<QRect>>("others");
        QTest::addColumn<int>("expected");

        const QRect fullHd(0, 0, 1920, 1080);
        const QRect corner(1510, 878, 378, 170);
        // Its middle one pixel inside the right edge: 1920 - 1 - (378 - 1) / 2.
        const int halfIn = 1731;
        QTest::newRow("one screen") << corner << fullHd << fullHd << QVector<QRect>{} << 1920;
        QTest::newRow("a screen as tall beside it")
            << corner << fullHd << fullHd << QVector<QRect>{{1920, 0, 1920, 1080}} << halfIn;
        QTest::newRow("a shorter screen beside it, above the pop-up's rows")
            << corner << fullHd << fullHd << QVector<QRect>{{1920, 0, 1366, 768}} << 1920;
        QTest::newRow("a shorter screen beside it, one row into the pop-up's")
            << corner << fullHd << fullHd << QVector<QRect>{{1920, 0, 1366, 879}} << halfIn;
        QTest::newRow("a screen below") << corner << fullHd << fullHd << QVector<QRect>{{0, 1080, 1366, 768}} << 1920;
        QTest::newRow("a screen to the left")
            << corner << fullHd << fullHd << QVector<QRect>{{-1366, 0, 1366, 768}} << 1920;
        QTest::newRow("a narrow panel on the right, a screen beside it")
            << QRect(1470, 878, 378, 170) << QRect(0, 0, 1880, 1080) << fullHd << QVector<QRect>{{1920, 0, 1920, 1080}}
            << halfIn;
        QTest::newRow("a panel on the right wider than half the pop-up, a screen beside it")
            << QRect(1290, 878, 378, 170) << QRect(0, 0, 1700, 1080) << fullHd << QVector<QRect>{{1920, 0, 1920, 1080}}
            << 1700;
        // Twice the scale on the primary screen: the other's device pixels halved.
        QTest::newRow("primary at twice the scale, a screen beside it")
            << QRect(550, 338, 378, 170) << QRect(0, 0, 960, 540) << QRect(0, 0, 960, 540)
            << QVector<QRect>{{960, 0, 960, 540}} << 771;
        QTest::newRow("primary right of the origin")
            << QRect(3430, 878, 378, 170) << QRect(1920, 0, 1920, 1080) << QRect(1920, 0, 1920, 1080)
            << QVector<QRect>{{0, 0, 1920, 1080}, {3840, 0, 1280, 1024}} << 3840 - 1 - 188;
    }
    void entranceX() {
        QFETCH(QRect, rest);
        QFETCH(QRect, area);
        QFETCH(QRect, primary);
        QFETCH(QVector<QRect>, others);
        QFETCH(int, expected);
        const int x = PrimaryWorkArea::EntranceX(rest, area, primary, others);
        QCOMPARE(x, expected);
        // Wherever it starts, it starts right of its rest.
        QVERIFY(x > rest.x());
    }
};

QTEST_APPLESS_MAIN(PrimaryWorkAreaTest)
#include "primary_work_area_test.moc"
