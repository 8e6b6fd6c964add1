// The guard's handler on top of Qt's test log, as in the Qt Quick Test runners: the log aborts the
// program when a message reaches it after it ended. Another thread writes messages all the while,
// as the program's threads may while a runner ends.

#include <QCoreApplication>
#include <QTest>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <thread>

#include "text_guard.h"

namespace {

// The handler in place before and after each run of the test log.
std::atomic<int> g_below{0};
// The other thread writes while g_chat, from the guard's handler going on top of the log in a run
// to the guard's end; g_writing while it may be in a message. Qt's own log, on top with nothing
// above it, is left to Qt: a message on its way there as the log ends is Qt's own race.
std::atomic<bool> g_chat{false};
std::atomic<bool> g_writing{false};
void Below(QtMsgType, const QMessageLogContext&, const QString&) { ++g_below; }

class UnderTestLog : public QObject {
    Q_OBJECT

public:
    explicit UnderTestLog(vorn::test::TextGuard& guard) : m_guard(guard) {}

private Q_SLOTS:
    // Inside a test function, where the runners put the guard's handler in place.
    void initTestCase() {
        m_guard.WatchArgumentWarnings();
        g_chat = true;
    }
    void argumentWarningsAreStillFound() {
        (void)QStringLiteral("plain").arg(QStringLiteral("a"));
        QVERIFY(m_guard.Faults().contains(QStringLiteral("QString::arg: Argument missing: plain, a")));
    }
    void cleanupTestCase() { m_guard.StopWatching(); }

private:
    vorn::test::TextGuard& m_guard;
};

}  // namespace

int main(int argc, char** argv) {
    QCoreApplication application(argc, argv);
    qInstallMessageHandler(&Below);
    std::atomic<bool> stop{false};
    // A warning the guard reads before passing it on: it spends a while in the guard's handler.
    std::thread chatter([&stop] {
        while (!stop) {
            g_writing = true;
            const bool chat = g_chat;
            if (chat) qWarning("QString::arg: chatter");
            g_writing = false;
            if (!chat) std::this_thread::yield();
        }
    });
    int failures = 0;
    for (int round = 0; round < 50 && failures == 0; ++round) {
        {
            // Ends with the other thread still writing.
            vorn::test::TextGuard guard(QStringLiteral(VORN_FIXTURE_QM_DIR "/fixture.qm"));
            UnderTestLog test(guard);
            failures += QTest::qExec(&test, QStringList{QString::fromLocal8Bit(argv[0]), QStringLiteral("-silent")});
        }
        // No message under way before the next run's log starts.
        g_chat = false;
        while (g_writing) std::this_thread::yield();
    }
    g_chat = true;
    // The other thread's messages reach the handler in place again.
    const int before = g_below;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (g_below == before && std::chrono::steady_clock::now() < deadline) std::this_thread::yield();
    const bool reached = g_below != before;
    stop = true;
    chatter.join();
    if (!reached) std::fprintf(stderr, "FAIL: messages after the guard's end did not reach the handler in place\n");
    return failures != 0 || !reached ? 1 : 0;
}

#include "text_guard_test_log_test.moc"
