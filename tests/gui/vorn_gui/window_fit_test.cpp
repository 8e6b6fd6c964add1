#include "gui/vorn_gui/window_fit.h"

#include <QGuiApplication>
#include <QScreen>
#include <QWindow>
#include <QtTest>

using qel::gui::WindowFit;

Q_DECLARE_METATYPE(QMargins)

class WindowFitTest : public QObject {
    Q_OBJECT

private Q_SLOTS:
    // Where a window goes: moved the least so that its frame lies in the area; where it cannot,
    // its title bar (top) and left edge stay in it.
    void placed_data() {
        QTest::addColumn<QRect>("geometry");
        QTest::addColumn<QMargins>("frame");  // left, top, right, bottom
        QTest::addColumn<QRect>("area");
        QTest::addColumn<QRect>("expected");

        const QMargins frame(1, 20, 1, 5);
        const QRect screen(0, 0, 1024, 600);
        const QRect panelBelow(0, 0, 1024, 570);
        QTest::newRow("inside stays") << QRect(100, 100, 400, 200) << frame << screen << QRect(100, 100, 400, 200);
        QTest::newRow("frame exactly at the edges stays")
            << QRect(1, 20, 1022, 575) << frame << screen << QRect(1, 20, 1022, 575);
        QTest::newRow("title bar one above the top moves down by one")
            << QRect(1, 19, 400, 200) << frame << screen << QRect(1, 20, 400, 200);
        QTest::newRow("client at the top: the title bar comes down")
            << QRect(12, 0, 1000, 545) << frame << panelBelow << QRect(12, 20, 1000, 545);
        QTest::newRow("under a bottom panel moves up")
            << QRect(112, 30, 800, 545) << frame << panelBelow << QRect(112, 20, 800, 545);
        QTest::newRow("beyond the right edge moves left")
            << QRect(900, 100, 400, 200) << frame << screen << QRect(623, 100, 400, 200);
        QTest::newRow("taller than the area keeps its title bar in it")
            << QRect(0, 100, 400, 800) << frame << screen << QRect(1, 20, 400, 800);
        QTest::newRow("wider than the area keeps its left edge in it")
            << QRect(-50, 100, 1100, 200) << frame << screen << QRect(1, 100, 1100, 200);
        QTest::newRow("area beside the origin (panel at the top left)")
            << QRect(0, 0, 400, 200) << frame << QRect(48, 32, 976, 568) << QRect(49, 52, 400, 200);
        QTest::newRow("no frame") << QRect(-10, -10, 400, 200) << QMargins() << screen << QRect(0, 0, 400, 200);
    }
    void placed() {
        QFETCH(QRect, geometry);
        QFETCH(QMargins, frame);
        QFETCH(QRect, area);
        QFETCH(QRect, expected);
        QCOMPARE(WindowFit::Placed(geometry, frame, area), expected);
    }

    // On a show a window never asks for more than the screen's area: a larger one is shrunk and
    // moved into it, a dialog centred over its parent and kept inside; what the available size
    // says is what the window got.
    void showFitsTheScreen() {
        QScreen* screen = QGuiApplication::primaryScreen();
        QVERIFY(screen);
        const QRect area = screen->availableGeometry();

        QWindow main;
        WindowFit mainFit;
        mainFit.setWindow(&main);
        QCOMPARE(QSize(mainFit.availableWidth(), mainFit.availableHeight()), area.size());
        main.setGeometry(area.x() - 40, area.y() - 30, area.width() + 300, area.height() + 200);
        main.show();
        QVERIFY(QTest::qWaitForWindowExposed(&main));
        // The platform draws a frame of its own around it; the frame fills the area.
        QCOMPARE(main.frameGeometry(), area);
        QCOMPARE(QSize(mainFit.availableWidth(), mainFit.availableHeight()), main.size());

        // A dialog opens centred over its parent.
        main.setGeometry(area.x() + 300, area.y() + 200, 300, 200);
        QTRY_COMPARE(main.geometry().topLeft(), QPoint(area.x() + 300, area.y() + 200));
        QWindow dialog;
        dialog.setTransientParent(&main);
        WindowFit dialogFit;
        dialogFit.setWindow(&dialog);
        dialog.resize(200, 100);
        dialog.show();
        QVERIFY(QTest::qWaitForWindowExposed(&dialog));
        QCOMPARE(dialog.geometry().center(), main.geometry().center());
        QCOMPARE(dialog.size(), QSize(200, 100));
        dialog.hide();

        // Over a parent in the corner, as far as the area lets it; also when the user had moved it
        // off the screen before.
        main.setGeometry(area.x() + 10, area.y() + 10, 100, 80);
        QTRY_COMPARE(main.geometry().topLeft(), QPoint(area.x() + 10, area.y() + 10));
        dialog.setPosition(area.right() + 100, area.bottom() + 100);
        dialog.show();
        QVERIFY(QTest::qWaitForWindowExposed(&dialog));
        QCOMPARE(dialog.frameGeometry().topLeft(), area.topLeft());
        QCOMPARE(dialog.size(), QSize(200, 100));

        // After the show, where the user moves it is left alone.
        dialog.setPosition(area.right() - 50, area.y() + 10);
        QTRY_COMPARE(dialog.position(), QPoint(area.right() - 50, area.y() + 10));
    }
};

QTEST_MAIN(WindowFitTest)
#include "window_fit_test.moc"
