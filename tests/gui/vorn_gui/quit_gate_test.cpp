#include "gui/vorn_gui/quit_gate.h"

#include <QCoreApplication>
#include <QTimer>
#include <QtTest>

#include <thread>

using qel::gui::QuitGate;

// Runs the application's loop the way the shell does: the gate opens from inside the loop.
int RunLoop(QCoreApplication& app, std::function<void()> whileRunning = {}) {
    QTimer::singleShot(0, &app, [&app, whileRunning] {
        QuitGate::Open(&app);
        if (whileRunning) whileRunning();
    });
    const int code = QCoreApplication::exec();
    QuitGate::Close();
    return code;
}

class QuitGateTest : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void init() { QuitGate::Reset(); }

    // A request made on another thread while the loop runs ends it.
    void requestWhileRunningEndsTheLoop() {
        std::thread requester;
        QTimer watchdog;
        watchdog.setSingleShot(true);
        bool timedOut = false;
        QObject::connect(&watchdog, &QTimer::timeout, [&] {
            timedOut = true;
            QCoreApplication::exit(2);
        });
        watchdog.start(30000);
        RunLoop(*QCoreApplication::instance(), [&] { requester = std::thread([] { QuitGate::RequestQuit(); }); });
        requester.join();
        QVERIFY(!timedOut);
    }

    // A request during start-up (before the loop) is not lost: the loop ends as soon as it runs.
    void requestBeforeTheLoopWaitsForIt() {
        std::thread([] { QuitGate::RequestQuit(); }).join();
        QVERIFY(QuitGate::IsQuitPending());
        bool timedOut = false;
        QTimer::singleShot(30000, [&] {
            timedOut = true;
            QCoreApplication::exit(2);
        });
        RunLoop(*QCoreApplication::instance());
        QVERIFY(!timedOut);
        QVERIFY(!QuitGate::IsQuitPending());
    }

    // After the loop has ended nothing is posted any more, so nothing can reach a dying application.
    void requestAfterTheLoopIsDropped() {
        QTimer::singleShot(0, [] { QCoreApplication::quit(); });
        RunLoop(*QCoreApplication::instance());
        QuitGate::RequestQuit();
        QVERIFY(!QuitGate::IsQuitPending());
        // A later loop (there is none in the program) would not be ended by the stale request.
        bool ranOn = false;
        QTimer::singleShot(50, [&] {
            ranOn = true;
            QCoreApplication::quit();
        });
        QCoreApplication::exec();
        QVERIFY(ranOn);
    }
};

QTEST_GUILESS_MAIN(QuitGateTest)
#include "quit_gate_test.moc"
