#include "gui/vorn_gui/window_fit.h"

#include <xcb/xcb.h>

#include <QDeadlineTimer>
#include <QGuiApplication>
#include <QHash>
#include <QProcess>
#include <QRegularExpression>
#include <QScreen>
#include <QWindow>
#include <QtTest>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <utility>
#include <vector>

#include "tests/gui/vorn_gui/x_root.h"

using qel::gui::WindowFit;

Q_DECLARE_METATYPE(QMargins)

// A window manager's part, played over a connection of its own: a frame around a window, the
// window's state, and each move and size, one request at a time, each done at the X server when
// it returns.
class PlayedWindowManager {
public:
    PlayedWindowManager() : m_connection(vorn::test::ConnectToDisplay(&m_root)) {}

    [[nodiscard]] bool Connected() const { return m_connection != nullptr; }
    // A frame at frame (root coordinates), the window put into it at inFrame.
    void Reparent(xcb_window_t client, const QRect& frame, const QPoint& inFrame) {
        const xcb_window_t id = xcb_generate_id(m_connection.get());
        xcb_create_window(m_connection.get(), XCB_COPY_FROM_PARENT, id, m_root, static_cast<int16_t>(frame.x()),
                          static_cast<int16_t>(frame.y()), static_cast<uint16_t>(frame.width()),
                          static_cast<uint16_t>(frame.height()), 0, XCB_WINDOW_CLASS_INPUT_OUTPUT, XCB_COPY_FROM_PARENT,
                          0, nullptr);
        xcb_map_window(m_connection.get(), id);
        xcb_reparent_window(m_connection.get(), client, id, 0, 0);
        m_frames[client] = id;
        // Qt learns a window's place from its configure events, which a reparent does not send:
        // put at its place within the frame after, it has one.
        const std::unique_ptr<xcb_get_geometry_reply_t, decltype(&std::free)> geometry(
            xcb_get_geometry_reply(m_connection.get(), xcb_get_geometry(m_connection.get(), client), nullptr),
            &std::free);
        if (geometry) Configure(client, QRect(inFrame, QSize(geometry->width, geometry->height)));
        vorn::test::WaitForServer(m_connection.get());
    }
    [[nodiscard]] xcb_window_t FrameOf(xcb_window_t client) const { return m_frames.value(client); }
    void Configure(xcb_window_t window, const QRect& place) {
        const uint32_t values[] = {static_cast<uint32_t>(place.x()), static_cast<uint32_t>(place.y()),
                                   static_cast<uint32_t>(place.width()), static_cast<uint32_t>(place.height())};
        xcb_configure_window(
            m_connection.get(), window,
            XCB_CONFIG_WINDOW_X | XCB_CONFIG_WINDOW_Y | XCB_CONFIG_WINDOW_WIDTH | XCB_CONFIG_WINDOW_HEIGHT, values);
        vorn::test::WaitForServer(m_connection.get());
    }
    // Qt takes a deleted state for no news: a restored window's state holds another atom.
    void SetMaximized(xcb_window_t client, bool maximized) {
        const std::vector<xcb_atom_t> atoms = maximized ? std::vector<xcb_atom_t>{Atom("_NET_WM_STATE_MAXIMIZED_VERT"),
                                                                                  Atom("_NET_WM_STATE_MAXIMIZED_HORZ")}
                                                        : std::vector<xcb_atom_t>{Atom("_NET_WM_STATE_ABOVE")};
        xcb_change_property(m_connection.get(), XCB_PROP_MODE_REPLACE, client, Atom("_NET_WM_STATE"), XCB_ATOM_ATOM, 32,
                            static_cast<uint32_t>(atoms.size()), atoms.data());
        vorn::test::WaitForServer(m_connection.get());
    }

private:
    xcb_atom_t Atom(const char* name) {
        const std::unique_ptr<xcb_intern_atom_reply_t, decltype(&std::free)> reply(
            xcb_intern_atom_reply(
                m_connection.get(),
                xcb_intern_atom(m_connection.get(), 0, static_cast<uint16_t>(std::strlen(name)), name), nullptr),
            &std::free);
        return reply ? reply->atom : static_cast<xcb_atom_t>(XCB_ATOM_NONE);
    }

    xcb_window_t m_root = XCB_NONE;
    vorn::test::XConnection m_connection;
    QHash<xcb_window_t, xcb_window_t> m_frames;
};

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

    // At a fractional scale the frame of a window that fills the area lay a device pixel beyond it
    // (1.5 on 1366x768: 1366x769+1+0 in 1366x768), Qt having rounded the area, the frame, the
    // position and the size each on its own. The client area keeps the frame inside for every
    // device area and frame that Qt reports as these, and gives up at most two logical pixels
    // at either end for it.
    void clientArea_data() {
        QTest::addColumn<QRect>("area");
        QTest::addColumn<QMargins>("frame");
        QTest::addColumn<qreal>("ratio");
        QTest::addColumn<QPoint>("origin");
        QTest::addColumn<QRect>("expected");

        const QMargins frame(1, 17, 1, 3);  // openbox's 1, 26, 1, 5 device pixels at 1.5
        QTest::newRow("1366x768 at 1.5") << QRect(0, 0, 911, 512) << frame << 1.5 << QPoint() << QRect(1, 17, 907, 491);
        QTest::newRow("1920x1080 at 1.5")
            << QRect(0, 0, 1280, 720) << frame << 1.5 << QPoint() << QRect(1, 17, 1277, 699);
        QTest::newRow("1920x1080 at 1.25")
            << QRect(0, 0, 1536, 864) << QMargins(1, 21, 1, 4) << 1.25 << QPoint() << QRect(1, 21, 1533, 838);
        QTest::newRow("1920x1080 at 1.75")
            << QRect(0, 0, 1097, 617) << QMargins(1, 15, 1, 3) << 1.75 << QPoint() << QRect(1, 16, 1094, 596);
        QTest::newRow("panel at the top left, 1.5")
            << QRect(20, 20, 891, 492) << frame << 1.5 << QPoint() << QRect(21, 37, 887, 471);
        QTest::newRow("a second screen's, 1.5")
            << QRect(1920, 0, 911, 512) << frame << 1.5 << QPoint(1920, 0) << QRect(1921, 17, 907, 491);
        QTest::newRow("whole ratio: the area less the frame")
            << QRect(0, 0, 512, 285) << QMargins(1, 10, 1, 3) << 2.0 << QPoint() << QRect(1, 10, 510, 272);
        QTest::newRow("ratio 1") << QRect(0, 0, 1024, 570) << QMargins(1, 20, 1, 5) << 1.0 << QPoint()
                                 << QRect(1, 20, 1022, 545);
    }
    void clientArea() {
        QFETCH(QRect, area);
        QFETCH(QMargins, frame);
        QFETCH(qreal, ratio);
        QFETCH(QPoint, origin);
        QFETCH(QRect, expected);

        const QRect client = WindowFit::ClientArea(area, frame, ratio, origin);
        QCOMPARE(client, expected);
        // At a whole ratio Qt's device pixels are the logical ones multiplied.
        if (ratio == std::round(ratio)) return;
        // Each axis as Qt has it in device pixels: the area's start and length, the frame's parts
        // and the client's place and size, each rounded on its own.
        auto check = [&](const char* axis, int start, int length, int before, int after, int first, int size, int o) {
            auto logical = [&](int device) { return qRound(device / ratio); };
            const int low = static_cast<int>((start - o - 2) * ratio) + o;
            const int high = static_cast<int>((start - o + length + 2) * ratio) + o;
            const int clientStart = qRound((first - o) * ratio) + o;
            const int clientEnd = clientStart + qRound(size * ratio);
            for (int areaStart = low; areaStart <= high; ++areaStart) {
                if (logical(areaStart - o) + o != start) continue;
                for (int areaEnd = areaStart; areaEnd <= high; ++areaEnd) {
                    if (logical(areaEnd - areaStart) != length) continue;
                    for (int frameBefore = 0; frameBefore <= (before + 1) * ratio; ++frameBefore) {
                        if (qRound(frameBefore * (1 / ratio)) != before) continue;
                        for (int frameAfter = 0; frameAfter <= (after + 1) * ratio; ++frameAfter) {
                            if (qRound(frameAfter * (1 / ratio)) != after) continue;
                            QVERIFY2(clientStart - frameBefore >= areaStart && clientEnd + frameAfter <= areaEnd,
                                     qPrintable(QStringLiteral("%1: frame %2..%3 in the area %4..%5")
                                                    .arg(QLatin1String(axis))
                                                    .arg(clientStart - frameBefore)
                                                    .arg(clientEnd + frameAfter)
                                                    .arg(areaStart)
                                                    .arg(areaEnd)));
                        }
                    }
                }
            }
        };
        check("x", area.x(), area.width(), frame.left(), frame.right(), client.x(), client.width(), origin.x());
        if (QTest::currentTestFailed()) return;
        check("y", area.y(), area.height(), frame.top(), frame.bottom(), client.y(), client.height(), origin.y());
        if (QTest::currentTestFailed()) return;
        const QRect plain = area.marginsRemoved(frame);
        QVERIFY2(client.width() >= plain.width() - 4 && client.height() >= plain.height() - 4,
                 "at most two logical pixels given up at either end");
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

    // A window moved from a 2x screen to a 1x one kept its device size there, twice its size in
    // the 1x screen's pixels: 61 % of it lay off the smaller screen with its title bar's buttons
    // until it was hidden and shown again. Moved by the window manager onto the other screen it
    // is fitted to that screen, frame included; moved within that screen it is left where it is
    // put. Runs where the display has two screens: the first at 2x, the second at 1x and reaching
    // below the first (Xvfb puts both at the top left).
    void screenChangeFitsTheNewScreen() {
        const QList<QScreen*> screens = QGuiApplication::screens();
        if (screens.size() < 2) QSKIP("needs a display with two screens");
        QScreen* large = screens[0];
        QScreen* small = screens[1];
        QCOMPARE(large->devicePixelRatio(), 2.0);
        QCOMPARE(small->devicePixelRatio(), 1.0);
        const QRect smallArea = small->availableGeometry();
        const int largeBottom = large->geometry().height() * 2;  // in device pixels
        QVERIFY2(smallArea.bottom() >= largeBottom + 700, "the second screen reaches below the first");

        QWindow window;
        WindowFit fit;
        fit.setWindow(&window);
        window.setGeometry(50, 20, 500, 150);
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window, kWait));
        QCOMPARE(window.screen(), large);
        // Wider than the second screen in device pixels, its middle still on the first: a window
        // made taller here had its middle below the first screen, so Qt put it on the second and
        // it was fitted there before the test moved it, whenever the window manager answered the
        // resize after the test's first look.
        window.resize(1000, 150);
        QVERIFY2(WaitFor([&] { return DeviceClient(window).width() == 2000 && window.width() == 1000; }),
                 qPrintable(FrameText(window, smallArea)));
        QCOMPARE(window.screen(), large);

        // Where its middle is below the first screen, only the second one is: there it is on it.
        MoveByWindowManager(window, QPoint(100, largeBottom + 100));
        QVERIFY2(WaitFor([&] { return window.screen() == small; }), "the window on the second screen");
        // As the X server has it, and as Qt has it once it has caught up.
        QVERIFY2(WaitFor([&] { return FrameIn(window, smallArea) && DeviceFrame(window).contains(window.geometry()); }),
                 qPrintable(FrameText(window, smallArea)));
        QVERIFY2(window.width() < 2000, qPrintable(FrameText(window, smallArea)));

        // The user puts it partly off the screen: once Qt has it there, it stays there.
        MoveByWindowManager(window, QPoint(smallArea.right() - window.width() * 3 / 4, largeBottom + 200));
        QRect put;
        QVERIFY2(WaitFor([&] {
                     put = DeviceFrame(window);
                     return !put.isNull() && !smallArea.contains(put);
                 }),
                 qPrintable(FrameText(window, smallArea)));
        QVERIFY2(WaitFor([&] { return put.contains(window.geometry()); }), qPrintable(FrameText(window, smallArea)));
        QVERIFY2(SettledWithWindowManager(window), "the window manager took the fence");
        QCOMPARE(window.screen(), small);
        QCOMPARE(DeviceFrame(window), put);
    }

    // Where the user puts a window is the user's and the window manager's choice. A window the
    // user dragged onto the other screen at the same scale, straddling the two, jumped wholly onto
    // that screen once let go (300 px on two 1920x1080 screens): the fit on a screen change
    // placed it whatever its scale and size. It stays where it was put, dragged by its title bar
    // or moved by the window manager; only where it no longer fits the screen it came onto (taller
    // than it) is it fitted there. Runs where the display has two screens side by side at 1x.
    void userMoveOntoTheOtherScreen_data() {
        QTest::addColumn<QString>("how");
        QTest::addColumn<QSize>("size");
        QTest::addColumn<int>("centreInside");  // how far the centre goes into the right screen

        for (const QString& how : {QStringLiteral("drag"), QStringLiteral("windowManager")}) {
            QTest::newRow(qPrintable(how + QStringLiteral(": 1000x600 straddling, its centre 200 px in")))
                << how << QSize(1000, 600) << 200;
            QTest::newRow(qPrintable(how + QStringLiteral(": 600x400 wholly on it"))) << how << QSize(600, 400) << 500;
            QTest::newRow(qPrintable(how + QStringLiteral(": 800x900 straddling"))) << how << QSize(800, 900) << 200;
        }
    }
    void userMoveOntoTheOtherScreen() {
        QFETCH(QString, how);
        QFETCH(QSize, size);
        QFETCH(int, centreInside);
        QScreen* left = nullptr;
        QScreen* right = nullptr;
        if (!SideBySide(&left, &right)) QSKIP("needs a display with two screens side by side");
        if (left->devicePixelRatio() != 1.0 || right->devicePixelRatio() != 1.0) QSKIP("needs both screens at 1x");
        const QRect rightArea = right->availableGeometry();
        if (size.height() > left->availableGeometry().height() - 100) QSKIP("the left screen is too small");

        QWindow window;
        WindowFit fit;
        fit.setWindow(&window);
        window.setGeometry(left->geometry().center().x() - size.width() / 2, 60, size.width(), size.height());
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window, kWait));
        QRect start;
        QVERIFY2(WaitFor([&] {
                     start = DeviceFrame(window);
                     return !start.isNull() && start.contains(window.geometry()) && window.screen() == left;
                 }),
                 qPrintable(FrameText(window, left->geometry())));

        const QPoint by(right->geometry().left() + centreInside - start.center().x(), 40);
        const QRect put = start.translated(by);
        QVERIFY2(MoveAsTheUserDoes(window, how, by), qPrintable(how));
        // Qt has caught up with the move once the window is on the right screen where the X
        // server has it; a fit it asks for then reaches the window manager before the fence.
        QVERIFY2(WaitFor([&] {
                     const QRect frame = DeviceFrame(window);
                     return window.screen() == right && !frame.isNull() && frame.contains(window.geometry()) &&
                            frame.topLeft() != start.topLeft();
                 }),
                 qPrintable(FrameText(window, rightArea)));
        QVERIFY2(SettledWithWindowManager(window), "the window manager took the fence");
        // At 1x the screen's area in device pixels is its logical one.
        const QRect frame = DeviceFrame(window);
        if (put.width() <= rightArea.width() && put.height() <= rightArea.height()) {
            QCOMPARE(frame, put);
        } else {
            QVERIFY2(rightArea.contains(frame), qPrintable(FrameText(window, rightArea)));
        }
    }

    // Moved onto a screen of another scale, a window keeps its size in device pixels, at 1x
    // twice its size coming from 2x: it is fitted there, frame and all on that screen. Runs where
    // the display has two screens side by side at different scales.
    void userMoveOntoAnotherScale_data() {
        QTest::addColumn<QString>("how");
        QTest::newRow("drag") << QStringLiteral("drag");
        QTest::newRow("windowManager") << QStringLiteral("windowManager");
    }
    void userMoveOntoAnotherScale() {
        QFETCH(QString, how);
        QScreen* left = nullptr;
        QScreen* right = nullptr;
        if (!SideBySide(&left, &right)) QSKIP("needs a display with two screens side by side");
        if (left->devicePixelRatio() == right->devicePixelRatio()) QSKIP("needs screens at different scales");
        // The right screen in device pixels: Qt keeps a screen's top left there.
        const qreal ratio = right->devicePixelRatio();
        const QRect rightDevice(right->geometry().topLeft(), right->geometry().size() * ratio);

        QWindow window;
        WindowFit fit;
        fit.setWindow(&window);
        // As wide as the left screen has room for, less what a right screen at 1x takes from it.
        const QSize size = QSize(900, 500) / left->devicePixelRatio();
        window.setGeometry(left->geometry().center().x() - size.width() / 2, 30, size.width(), size.height());
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window, kWait));
        QRect start;
        QVERIFY2(WaitFor([&] {
                     start = DeviceFrame(window);
                     return !start.isNull() && window.screen() == left;
                 }),
                 qPrintable(FrameText(window, rightDevice)));

        QVERIFY2(MoveAsTheUserDoes(window, how, QPoint(rightDevice.left() + 200 - start.center().x(), 40)),
                 qPrintable(how));
        QVERIFY2(WaitFor([&] {
                     const QRect frame = DeviceFrame(window);
                     return window.screen() == right && !frame.isNull() && rightDevice.contains(frame);
                 }),
                 qPrintable(FrameText(window, rightDevice)));
        QVERIFY2(SettledWithWindowManager(window), "the window manager took the fence");
        QVERIFY2(rightDevice.contains(DeviceFrame(window)), qPrintable(FrameText(window, rightDevice)));
        QCOMPARE(window.screen(), right);
    }

    // A window whose design is larger than the screen has as its minimum the room the work area
    // gives it, frame included (as the QML binds it). Maximized, a window manager may drop the
    // frame's borders: the minimum taken from that frame was the maximized size, and the window
    // restored kept it, its frame past the work area. Maximized and restored by the program or
    // by the window manager (as the title bar's button does), it gets back its size and its
    // minimum never changes. Runs under a window manager.
    void maximizedAndRestored_data() { AddByProgramRows(); }
    void maximizedAndRestored() {
        QFETCH(bool, byProgram);
        if (QGuiApplication::platformName() != QLatin1String("xcb")) QSKIP("needs a window manager");
        QScreen* screen = QGuiApplication::primaryScreen();
        QVERIFY(screen);
        if (screen->devicePixelRatio() != 1.0) QSKIP("needs a screen at 1x");
        const QRect area = screen->availableGeometry();

        QWindow window;
        WindowFit fit;
        fit.setWindow(&window);
        const QSize design = area.size() + QSize(100, 100);
        auto bindMinimum = [&] {
            window.setMinimumSize(design.boundedTo(QSize(fit.availableWidth(), fit.availableHeight())));
        };
        connect(&fit, &WindowFit::availableChanged, &window, bindMinimum);
        bindMinimum();
        window.resize(design);
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window, kWait));
        // Framed in the work area, and Qt has the frame the X server has.
        QVERIFY2(WaitFor([&] { return FrameIn(window, area) && QtHasFrame(window); }),
                 qPrintable(FrameText(window, area)));
        QVERIFY2(SettledWithWindowManager(window), "the window manager took the fence");
        const QRect normal = DeviceClient(window);
        const QSize minimum = window.minimumSize();
        QCOMPARE(normal.size(), minimum);

        if (byProgram)
            window.showMaximized();
        else
            QVERIFY(SetMaximized(window, true));
        QVERIFY2(WaitFor([&] {
                     const QRect frame = DeviceFrame(window);
                     return window.windowStates().testFlag(Qt::WindowMaximized) && !frame.isNull() &&
                            area.contains(frame) && frame.width() >= area.width() - 2 &&
                            frame.height() >= area.height() - 2 && QtHasFrame(window);
                 }),
                 qPrintable(FrameText(window, area)));
        QVERIFY2(SettledWithWindowManager(window), "the window manager took the fence");
        QCOMPARE(window.minimumSize(), minimum);

        if (byProgram)
            window.showNormal();
        else
            QVERIFY(SetMaximized(window, false));
        QVERIFY2(WaitFor([&] { return DeviceClient(window) == normal && QtHasFrame(window); }),
                 qPrintable(FrameText(window, area)));
        QVERIFY2(SettledWithWindowManager(window), "the window manager took the fence");
        QCOMPARE(DeviceClient(window), normal);
        QVERIFY2(FrameIn(window, area), qPrintable(FrameText(window, area)));
        QCOMPARE(window.minimumSize(), minimum);
        QCOMPARE(window.windowStates(), Qt::WindowNoState);
    }

    // Restoring, a window manager may move the window within its new frame before the frame
    // itself has its new size (openbox does): a frame read at that move is still the maximized
    // one's, and the minimum taken from it kept the restored window as large as it was maximized
    // (openbox grows a window to its minimum). The test plays that window manager itself, step
    // by step in that order, on a display without one. The frame holds until the window has its
    // size back; a frame changed after that is taken.
    void restoredKeepsItsFrameUntilItsSizeIsBack_data() { AddByProgramRows(); }
    void restoredKeepsItsFrameUntilItsSizeIsBack() {
        QFETCH(bool, byProgram);
        if (QGuiApplication::platformName() != QLatin1String("xcb")) QSKIP("needs an X server");
        if (!Run(QStringLiteral("xprop"), {QStringLiteral("-root"), QStringLiteral("_NET_SUPPORTING_WM_CHECK")})
                 .contains(QLatin1String("not found")))
            QSKIP("plays the window manager itself");
        QScreen* screen = QGuiApplication::primaryScreen();
        QVERIFY(screen);
        if (screen->devicePixelRatio() != 1.0) QSKIP("needs a screen at 1x");
        const QRect area = screen->availableGeometry();
        const QMargins normalFrame(1, 20, 1, 5);
        const QMargins maximizedFrame(0, 19, 0, 0);
        const QSize normalSize(400, 300);

        PlayedWindowManager manager;  // before the window: the window goes before its frame
        QVERIFY(manager.Connected());
        QWindow window;
        WindowFit fit;
        fit.setWindow(&window);
        window.resize(normalSize);
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window, kWait));
        const auto client = static_cast<xcb_window_t>(window.winId());
        auto available = [&] { return QSize(fit.availableWidth(), fit.availableHeight()); };
        // Qt has the window where the window manager put it, in root coordinates.
        auto placedAt = [&](const QRect& frame, const QRect& inFrame) {
            return WaitFor(
                [&] { return window.isExposed() && window.geometry() == inFrame.translated(frame.topLeft()); });
        };

        // Framed as a window manager frames it.
        QRect frame = QRect(QPoint(100, 100), normalSize).marginsAdded(normalFrame);
        QRect inFrame(QPoint(normalFrame.left(), normalFrame.top()), normalSize);
        manager.Reparent(client, frame, inFrame.topLeft());
        QVERIFY2(placedAt(frame, inFrame), qPrintable(AvailableText(fit, window)));
        const QSize normalAvailable = area.marginsRemoved(normalFrame).size();
        QVERIFY2(WaitFor([&] { return available() == normalAvailable; }), qPrintable(AvailableText(fit, window)));
        QSignalSpy availableChanges(&fit, &WindowFit::availableChanged);

        // Maximized: the state first, then the frame at the area's size and the window within it.
        if (byProgram) window.showMaximized();
        manager.SetMaximized(client, true);
        QVERIFY(WaitFor([&] { return window.windowStates().testFlag(Qt::WindowMaximized); }));
        frame = area;
        inFrame =
            QRect(QPoint(maximizedFrame.left(), maximizedFrame.top()), area.marginsRemoved(maximizedFrame).size());
        manager.Configure(manager.FrameOf(client), frame);
        manager.Configure(client, inFrame);
        QVERIFY2(placedAt(frame, inFrame), qPrintable(AvailableText(fit, window)));

        // Restored: the state, the window moved within the frame at its maximized size, and only
        // then the frame and the window at their sizes.
        if (byProgram) window.showNormal();
        manager.SetMaximized(client, false);
        QVERIFY(WaitFor([&] { return window.windowStates() == Qt::WindowNoState; }));
        inFrame.moveTopLeft(QPoint(normalFrame.left(), normalFrame.top()));
        manager.Configure(client, inFrame);
        QVERIFY2(placedAt(frame, inFrame), qPrintable(AvailableText(fit, window)));
        QCOMPARE(available(), normalAvailable);
        frame = QRect(area.topLeft(), normalSize)
                    .marginsAdded(normalFrame)
                    .translated(normalFrame.left(), normalFrame.top());
        inFrame.setSize(normalSize);
        manager.Configure(manager.FrameOf(client), frame);
        manager.Configure(client, inFrame);
        QVERIFY2(placedAt(frame, inFrame), qPrintable(AvailableText(fit, window)));
        QCOMPARE(available(), normalAvailable);
        QCOMPARE(availableChanges.count(), 0);

        // The window manager's frame changed once the window is back: taken.
        const QMargins widerFrame(3, 22, 3, 6);
        frame =
            QRect(frame.topLeft(), normalSize).marginsAdded(widerFrame).translated(widerFrame.left(), widerFrame.top());
        inFrame.moveTopLeft(QPoint(widerFrame.left(), widerFrame.top()));
        manager.Configure(manager.FrameOf(client), frame);
        manager.Configure(client, inFrame);
        QVERIFY2(placedAt(frame, inFrame), qPrintable(AvailableText(fit, window)));
        QVERIFY2(WaitFor([&] { return available() == area.marginsRemoved(widerFrame).size(); }),
                 qPrintable(AvailableText(fit, window)));
    }

private:
    static constexpr int kWait = 30000;  // for the window manager and the X server on a loaded machine

    // Maximized and restored as the program asks, or as the window manager does (as the title
    // bar's button does).
    static void AddByProgramRows() {
        QTest::addColumn<bool>("byProgram");
        QTest::newRow("program") << true;
        QTest::newRow("windowManager") << false;
    }

    // Whether check() came to hold within kWait by the clock: the X clients it runs take time of
    // their own, which a QTRY bound does not count.
    template <typename Check>
    static bool WaitFor(Check check) {
        const QDeadlineTimer deadline(kWait);
        while (!check()) {
            if (deadline.hasExpired()) return false;
            QTest::qWait(50);
        }
        return true;
    }
    static QString Run(const QString& program, const QStringList& arguments) {
        QProcess process;
        process.start(program, arguments);
        if (!process.waitForFinished(kWait) || process.exitCode() != 0) return {};
        return QString::fromLocal8Bit(process.readAllStandardOutput());
    }
    // The two screens of a display that has them side by side, left first.
    static bool SideBySide(QScreen** left, QScreen** right) {
        const QList<QScreen*> screens = QGuiApplication::screens();
        if (screens.size() != 2) return false;
        *left = screens[0];
        *right = screens[1];
        if ((*left)->geometry().x() > (*right)->geometry().x()) std::swap(*left, *right);
        return (*left)->geometry().left() == 0 && (*right)->geometry().left() > 0 && (*right)->geometry().top() == 0;
    }
    // Runs an X client while the window's events go on being handled, as they are while a user
    // moves it.
    static bool RunLooping(const QString& program, const QStringList& arguments) {
        QProcess process;
        process.start(program, arguments);
        if (!WaitFor([&] { return process.state() == QProcess::NotRunning; })) return false;
        return process.exitStatus() == QProcess::NormalExit && process.exitCode() == 0;
    }
    // Moves the window by the device pixels by: dragged by its title bar, or asked of the window
    // manager as a pager or a keyboard tool does.
    static bool MoveAsTheUserDoes(QWindow& window, const QString& how, const QPoint& by) {
        const QRect frame = DeviceFrame(window);
        const QString id = QString::number(window.winId());
        auto number = [](int value) { return QString::number(value); };
        if (how == QLatin1String("windowManager")) {
            // Gravity 1 (north west): the frame's top left goes to the place given.
            return RunLooping(QStringLiteral("wmctrl"),
                              {QStringLiteral("-i"), QStringLiteral("-r"), id, QStringLiteral("-e"),
                               QStringLiteral("1,%1,%2,-1,-1").arg(frame.x() + by.x()).arg(frame.y() + by.y())});
        }
        // Pressed on the middle of the title bar, moved in steps past the window manager's drag
        // threshold, let go.
        const QPoint from(frame.center().x(), frame.top() + 8);
        QStringList gesture = {QStringLiteral("mousemove"), number(from.x()), number(from.y()),
                               QStringLiteral("mousedown"), QStringLiteral("1")};
        constexpr int kSteps = 12;
        for (int step = 1; step <= kSteps; ++step) {
            gesture << QStringLiteral("mousemove") << number(from.x() + by.x() * step / kSteps)
                    << number(from.y() + by.y() * step / kSteps) << QStringLiteral("sleep") << QStringLiteral("0.02");
        }
        gesture << QStringLiteral("mouseup") << QStringLiteral("1");
        return RunLooping(QStringLiteral("xdotool"), gesture);
    }
    // Once what Qt has asked of the window manager so far has been done: a change of the window's
    // state (kept above others, or no longer) goes to the window manager after those requests,
    // on the same connection, and it marks the state on the window once it has read it.
    static bool SettledWithWindowManager(QWindow& window) {
        QCoreApplication::processEvents();
        const bool above = !window.flags().testFlag(Qt::WindowStaysOnTopHint);
        window.setFlag(Qt::WindowStaysOnTopHint, above);
        return WaitFor([&] {
            return Run(QStringLiteral("xprop"),
                       {QStringLiteral("-id"), QString::number(window.winId()), QStringLiteral("_NET_WM_STATE")})
                       .contains(QStringLiteral("_NET_WM_STATE_ABOVE")) == above;
        });
    }
    // Whether Qt has the window where the X server has it, its frame as the window manager has it
    // (at 1x).
    static bool QtHasFrame(const QWindow& window) {
        const QRect frame = DeviceFrame(window);
        return !frame.isNull() && window.geometry() == DeviceClient(window) && window.frameGeometry() == frame;
    }
    // As the title bar's button does: the window manager is asked, and Qt learns it from it.
    static bool SetMaximized(const QWindow& window, bool maximized) {
        return RunLooping(QStringLiteral("wmctrl"), {QStringLiteral("-i"), QStringLiteral("-r"),
                                                     QString::number(window.winId()), QStringLiteral("-b"),
                                                     (maximized ? QStringLiteral("add") : QStringLiteral("remove")) +
                                                         QStringLiteral(",maximized_vert,maximized_horz")});
    }
    // As a user's drag does: the window manager moves the window, and Qt learns it from the X server.
    static void MoveByWindowManager(QWindow& window, const QPoint& device) {
        Run(QStringLiteral("xdotool"),
            {QStringLiteral("windowmove"), QStringLiteral("--sync"), QString::number(window.winId()),
             QString::number(device.x()), QString::number(device.y())});
    }
    // The window's client area in device pixels, as the X server has it.
    static QRect DeviceClient(const QWindow& window) {
        const QString info = Run(QStringLiteral("xwininfo"), {QStringLiteral("-id"), QString::number(window.winId())});
        auto number = [&](const char* pattern) {
            const QRegularExpressionMatch match = QRegularExpression(QLatin1String(pattern)).match(info);
            return match.hasMatch() ? match.captured(1).toInt() : -1;
        };
        return QRect(number("Absolute upper-left X:\\s*(-?\\d+)"), number("Absolute upper-left Y:\\s*(-?\\d+)"),
                     number("Width:\\s*(\\d+)"), number("Height:\\s*(\\d+)"));
    }
    // The window's frame in device pixels, as the X server and the window manager have it.
    static QRect DeviceFrame(const QWindow& window) {
        const QString extents = Run(QStringLiteral("xprop"), {QStringLiteral("-id"), QString::number(window.winId()),
                                                              QStringLiteral("_NET_FRAME_EXTENTS")});
        const QRegularExpressionMatch frame =
            QRegularExpression(QStringLiteral("=\\s*(\\d+), (\\d+), (\\d+), (\\d+)")).match(extents);
        if (!frame.hasMatch()) return {};
        return DeviceClient(window).marginsAdded(QMargins(frame.captured(1).toInt(), frame.captured(3).toInt(),
                                                          frame.captured(2).toInt(), frame.captured(4).toInt()));
    }
    // At 1x the screen's area in device pixels is its logical one.
    static bool FrameIn(const QWindow& window, const QRect& area) {
        const QRect frame = DeviceFrame(window);
        return !frame.isNull() && area.contains(frame);
    }
    static QString AvailableText(const WindowFit& fit, const QWindow& window) {
        QString text;
        QDebug(&text) << "available" << QSize(fit.availableWidth(), fit.availableHeight()) << "frame"
                      << window.frameMargins() << "window" << window.geometry() << window.windowStates();
        return text;
    }
    static QString FrameText(const QWindow& window, const QRect& area) {
        QString text;
        QDebug(&text) << "frame" << DeviceFrame(window) << "in" << area << "window" << window.geometry();
        return text;
    }
};

QTEST_MAIN(WindowFitTest)
#include "window_fit_test.moc"
