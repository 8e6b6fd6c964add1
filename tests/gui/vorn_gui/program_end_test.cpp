// The program's end for its connection, against a real stand-in service: the scan page's
// clean-up of finished temporary scans runs to its end before the connection closes, a
// clean-up the service holds never keeps the end past its bound, also where no thread can be
// made, and one that cannot reach a stopped service is not waited for. Where no thread can be
// made, the pages' ends go to the reserve thread the program made at its start, as main makes it.

#include "gui/vorn_gui/program_end.h"

#include <json/value.h>
#include <signal.h>
#include <unistd.h>

#include <QTest>
#include <QTimer>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <string>
#include <system_error>
#include <thread>

#include "counting_allocator.h"
#include "framing.h"
#include "gui/app_info/app_info_model.h"
#include "gui/common/detached_work.h"
#include "gui/common/product_connection.h"
#include "gui/common/remote_interface.h"
#include "gui/task_manager/tasklist_model.h"
#include "loader/startup/startup_data.h"
#include "map_service_locator.h"
#include "procfs_parser.h"
#include "recording_tracer.h"
#include "remote_client.h"
#include "standin_process.h"
#include "thread_switch.h"

using vorn::test::g_noThreads;

using qel::gui::ProductConnection;
using qel::gui::TaskListModel;

namespace {

constexpr int kWait = 20000;
constexpr std::chrono::seconds kProgramBound{6};  // as the program's end
// A stopped service ends the wait for the clean-ups after this much silence.
constexpr std::chrono::milliseconds kSilence{500};
// What an end with the service stopped may take: that silence, and room for a loaded two-core
// machine under sanitizers. The old end took the clean-ups' whole share of the bound (4.5 s).
constexpr std::chrono::milliseconds kStoppedServiceEnd = kSilence * 5;

// Ends a failing wait: should the end not return, the service is killed, so that whatever asks
// it fails and the test reports instead of hanging. Its thread is made before threads fail.
class Watchdog {
public:
    Watchdog(pid_t service, std::chrono::seconds bound)
        : m_thread([this, service, bound] {
              std::unique_lock<std::mutex> lock(m_mutex);
              if (m_done.wait_for(lock, bound, [this] { return m_stopped; })) return;
              m_fired = true;
              ::kill(service, SIGKILL);
          }) {}
    ~Watchdog() { Stop(); }
    // True once it has had to kill the service.
    bool Fired() {
        std::lock_guard<std::mutex> lock(m_mutex);
        return m_fired;
    }
    // True when it had to kill the service.
    bool Stop() {
        {
            std::lock_guard<std::mutex> lock(m_mutex);
            m_stopped = true;
        }
        m_done.notify_all();
        if (m_thread.joinable()) m_thread.join();
        return m_fired;
    }

private:
    std::mutex m_mutex;
    std::condition_variable m_done;
    bool m_stopped = false;
    bool m_fired = false;
    std::thread m_thread;
};

}  // namespace

class ProgramEndTest : public QObject {
    Q_OBJECT

private:
    // As main makes it, before any page.
    std::unique_ptr<qel::gui::DetachedReserve> m_reserve;
    std::unique_ptr<vorn::test::StandinProcess> m_service;
    vorn::test::CountingAllocator m_allocator;
    vorn::test::RecordingTracer m_tracer;
    std::unique_ptr<vorn::test::MapServiceLocator> m_root;
    ura::objptr_t<IRemoteConnectionFactory> m_factory;
    ura::objptr_t<procfs::IParser> m_parser;
    qel::loader::StartupData m_startup;
    std::unique_ptr<ProductConnection> m_connection;

    bool ServiceHasStatistic(std::uint64_t id) const {
        Json::Value state;
        product_service::codec::ParseDocument(m_service->Ctl({"state"}), state);
        const Json::Value& tasks = state["product"].isMember("tasks") ? state["product"]["tasks"] : state["tasks"];
        for (const Json::Value& statistic : tasks["statistics"])
            if (statistic["id"].asUInt64() == id) return true;
        return false;
    }
    // A temporary scan of this user's that ran to its end and was removed: only its statistics
    // stay, which the scan page removes as it goes.
    std::uint64_t LeftoverScan() {
        const std::string out = m_service->Ctl({"temp-scan", std::to_string(::getuid()) + ":me", "scope=/srv"});
        const std::uint64_t id = std::stoull(out.substr(out.find_first_of("0123456789")));
        m_service->Ctl({"step", "20"});
        m_service->Ctl({"step", "1"});
        return id;
    }
    // The scan page as the window makes it, its timer stopped; it shows the leftover.
    std::unique_ptr<TaskListModel> ScanPage(std::uint64_t leftover) {
        auto model = std::make_unique<TaskListModel>(m_root.get(), nullptr);
        model->setScanTasksMode(true);
        // The list is read on the model's worker.
        if (!QTest::qWaitFor([&model] { return model->Settled(); }, 20000)) return nullptr;
        for (QTimer* timer : model->findChildren<QTimer*>()) timer->stop();
        bool shown = false;
        for (int row = 0; row < model->rowCount(); ++row)
            shown = shown || model->data(model->index(row), TaskListModel::taskId).toULongLong() == leftover;
        return shown ? std::move(model) : nullptr;
    }
    int Held() const { return std::stoi(m_service->Ctl({"held"})); }
    // From here on no thread can be made; false, with threads made again, where one still can.
    static bool ThreadsFail() {
        g_noThreads = true;
        try {
            std::thread([] {}).detach();
        } catch (const std::system_error&) {
            return true;
        }
        g_noThreads = false;
        return false;
    }
    // The program's end while no thread can be made; threads can be made again after it. Sets
    // whether the end saw its work ended, and fails where the end never returned by itself.
    void EndWithThreadsFailing(Watchdog& watchdog, bool& ended) {
        const auto started = std::chrono::steady_clock::now();
        ended = qel::gui::EndProductConnection(m_connection.get(), kProgramBound);
        const auto took =
            std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - started);
        g_noThreads = false;
        const bool fired = watchdog.Stop();
        qInfo("the end took %lld ms", static_cast<long long>(took.count()));
        QVERIFY2(!fired, qPrintable(QStringLiteral("the end had not returned %1 s after the quit: the service was "
                                                   "killed to end it")
                                        .arg(std::chrono::seconds(kProgramBound * 4).count())));
    }

private Q_SLOTS:
    void initTestCase() {
        m_reserve = std::make_unique<qel::gui::DetachedReserve>();
        QVERIFY2(m_reserve->Serves(), "no reserve thread could be made");
    }
    void cleanupTestCase() { m_reserve.reset(); }
    void init() {
        m_service = std::make_unique<vorn::test::StandinProcess>("empty");
        m_service->Ctl({"clock", "stepped"});
        QVERIFY(app_core::standin::CreateRemoteConnectionFactory(ura::AsOut(m_factory.Ref())) >= 0);
        QVERIFY(app_core::standin::CreateProcParser(ura::AsOut(m_parser.Ref())) >= 0);
        m_root = std::make_unique<vorn::test::MapServiceLocator>();
        m_root->Add(ura::IAllocator::iid, &m_allocator);
        m_root->Add(ura::ITracer::iid, &m_tracer);
        m_root->Add(IRemoteConnectionFactory::iid, m_factory.get());
        m_root->Add(procfs::IParser::iid, m_parser.get(), procfs::CLSID_LocalProcParser);
        m_startup.controlSocketPath = m_service->SocketPath().c_str();
        m_connection = std::make_unique<ProductConnection>(m_root.get(), m_startup);
        ProductConnection* connection = m_connection.get();
        // As the program does: the pages reach the service through the one connection.
        qel::gui::SetRemoteLocatorSource([connection]() -> ura::objptr_t<ura::IServiceLocator> {
            try {
                return connection->GetRemoteServiceLocator();
            } catch (...) {
                return {};
            }
        });
        QVERIFY(QMetaObject::invokeMethod(m_connection.get(), "onTimer"));
        QTRY_VERIFY2_WITH_TIMEOUT(m_connection->isConnectedToProduct(), "the connection never came up", kWait);
    }
    void cleanup() {
        g_noThreads = false;
        app_core::standin::SetCallTimeoutMs(5000);
        qel::gui::SetRemoteLocatorSource({});
        if (m_connection) m_connection->Close();
        QVERIFY2(qel::gui::WaitForDetachedWork(std::chrono::milliseconds(kWait)), "a closed page's work never ended");
        m_connection.reset();
        m_root.reset();
        m_parser.reset();
        m_factory.reset();
        m_service.reset();
    }

    // Quitting with the scan page open left a finished temporary scan's statistics in the
    // service: the page's clean-up started as it went, and the end cleared the shared source
    // and closed the connection before the clean-up had asked anything.
    void scanPageCleanUpEndsBeforeTheConnectionCloses() {
        const std::uint64_t leftover = LeftoverScan();
        QVERIFY(ServiceHasStatistic(leftover));
        std::unique_ptr<TaskListModel> page = ScanPage(leftover);
        QVERIFY2(page, "the scan page does not show the finished scan");
        page.reset();
        QVERIFY2(qel::gui::EndProductConnection(m_connection.get(), kProgramBound),
                 "work of the closed page was left running");
        QVERIFY2(!ServiceHasStatistic(leftover), "the finished scan's statistics stayed in the service");
    }

    // A clean-up the service holds is waited for within the bound only: the connection then
    // closes, the held call fails at once and the work ends, while the service still holds it.
    void heldCleanUpNeverHoldsTheEndPastItsBound() {
        const std::uint64_t leftover = LeftoverScan();
        std::unique_ptr<TaskListModel> page = ScanPage(leftover);
        QVERIFY2(page, "the scan page does not show the finished scan");
        m_service->Ctl({"latency", "IQelTaskManager", "3", "60000"});
        page.reset();
        QTRY_VERIFY2_WITH_TIMEOUT(Held() > 0, "the clean-up never asked for the task list", kWait);
        QVERIFY2(qel::gui::EndProductConnection(m_connection.get(), std::chrono::seconds(4)),
                 "the clean-up did not end once the connection had closed");
        QVERIFY2(Held() > 0, "the end waited for the held answer");
        QVERIFY(ServiceHasStatistic(leftover));
    }

    // A service slower than the moment the end takes to find a stopped one still answers: its
    // clean-up keeps the end's bounded wait and the leftover goes.
    void slowServiceStillGetsTheCleanUpsWait() {
        const std::uint64_t leftover = LeftoverScan();
        std::unique_ptr<TaskListModel> page = ScanPage(leftover);
        QVERIFY2(page, "the scan page does not show the finished scan");
        m_service->Ctl({"latency", "IQelTaskManager", "3", "1500"});
        page.reset();
        QVERIFY2(qel::gui::EndProductConnection(m_connection.get(), kProgramBound),
                 "work of the closed page was left running");
        QVERIFY2(!ServiceHasStatistic(leftover), "the slow service's leftover stayed: the end gave up on it");
    }

    // Quitting with the scan page open a moment after the service stopped took three quarters
    // of the end's bound: the connection still counted as established (the stop was not found
    // yet), and the end waited for a clean-up that could not reach the service. A service that
    // answers nothing ends the wait for clean-ups at once.
    void stoppedServiceEndsBeforeTheCleanUpWaitsBound() {
        const std::uint64_t leftover = LeftoverScan();
        std::unique_ptr<TaskListModel> page = ScanPage(leftover);
        QVERIFY2(page, "the scan page does not show the finished scan");
        m_service->Pause();
        page.reset();
        const auto started = std::chrono::steady_clock::now();
        const bool ended = qel::gui::EndProductConnection(m_connection.get(), kProgramBound);
        const auto took =
            std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - started);
        m_service->Resume();
        qInfo("the end took %lld ms", static_cast<long long>(took.count()));
        QVERIFY2(ended, "work of the closed page was left running");
        // Not a speed figure (bench/ measures that): the end's promise, with room for load.
        QVERIFY2(took < kStoppedServiceEnd, qPrintable(QStringLiteral("the end took %1 ms: more than the service's "
                                                                      "silence allows")
                                                           .arg(took.count())));
    }

    // Quitting where no thread could be made for the end's heartbeat ran the heartbeat's loop
    // on the GUI thread, where it stops only at a failed question: a service that answered kept
    // it asking, and the program never ended. Without a heartbeat the clean-ups are still waited
    // for, within the end's bound alone: a slow one still removes its leftover.
    void endWithoutThreads_data() {
        QTest::addColumn<int>("latency");  // of the clean-up's task-list read, ms
        QTest::addColumn<bool>("removed");
        QTest::newRow("clean-up held") << 60000 << false;
        QTest::newRow("clean-up slow") << 1500 << true;
    }
    void endWithoutThreads() {
        QFETCH(int, latency);
        QFETCH(bool, removed);
        const std::uint64_t leftover = LeftoverScan();
        std::unique_ptr<TaskListModel> page = ScanPage(leftover);
        QVERIFY2(page, "the scan page does not show the finished scan");
        m_service->Ctl({"latency", "IQelTaskManager", "3", std::to_string(latency)});
        page.reset();
        QTRY_VERIFY2_WITH_TIMEOUT(Held() > 0, "the clean-up never asked for the task list", kWait);
        // Four times the end's bound: only an end that does not return at all gets near it.
        Watchdog watchdog(m_service->Pid(), kProgramBound * 4);
        QVERIFY2(ThreadsFail(), "a thread still started with thread creation failing");
        bool ended = false;
        EndWithThreadsFailing(watchdog, ended);
        if (QTest::currentTestFailed()) return;
        QVERIFY2(ended, "work of the closed page was left running past the end's bound");
        QCOMPARE(!ServiceHasStatistic(leftover), removed);
    }

    // Quitting where no thread could be made ran each page's detached end on the GUI thread: the
    // main page's end waited there for the page's refresh, held in a slow task-list read, so the
    // window's close took that read's time (20 s from outside, against a 6 s bound), and a scan
    // page's clean-up posted after it waited behind it. The ends now wait on the reserve: the GUI
    // thread goes on while the refresh is still in its call, and the end, whose close fails the
    // held calls, stays within its bound; a clean-up behind them still gets the end's wait.
    void pageEndsWithoutThreads_data() {
        QTest::addColumn<bool>("scanPageAfter");  // the scan page closes once threads fail
        QTest::addColumn<int>("latency");         // of every task-list read, ms
        QTest::addColumn<bool>("removed");
        QTest::newRow("clean-up on a thread of its own, both held") << false << 60000 << false;
        QTest::newRow("clean-up on the reserve behind the main page's end, both held") << true << 60000 << false;
        // The main page's first refresh reads the task list four times: the clean-up behind it
        // still has most of its share of the bound.
        QTest::newRow("clean-up on the reserve behind the main page's end, both slow") << true << 300 << true;
    }
    void pageEndsWithoutThreads() {
        QFETCH(bool, scanPageAfter);
        QFETCH(int, latency);
        QFETCH(bool, removed);
        const bool held = latency > kProgramBound.count() * 1000;
        // A held call ends only when the connection closes: its own timeout never ends it first.
        app_core::standin::SetCallTimeoutMs(latency * 2);
        const std::uint64_t leftover = LeftoverScan();
        std::unique_ptr<TaskListModel> scanPage = ScanPage(leftover);
        QVERIFY2(scanPage, "the scan page does not show the finished scan");
        m_service->Ctl({"latency", "IQelTaskManager", "3", std::to_string(latency)});
        // The main page as the window makes it: its first refresh reads the task list.
        qel::gui::ModelContext context;
        context.root = m_root.get();
        auto mainPage = std::make_unique<qel::gui::AppInfoModel>(context, nullptr);
        if (held) QTRY_VERIFY2_WITH_TIMEOUT(Held() >= 1, "the main page's refresh never read the task list", kWait);
        if (!scanPageAfter) {
            scanPage.reset();
            if (held) QTRY_VERIFY2_WITH_TIMEOUT(Held() >= 2, "the clean-up never asked for the task list", kWait);
        }
        // Four times the end's bound: only a wait for a held call gets near it.
        Watchdog watchdog(m_service->Pid(), kProgramBound * 4);
        QVERIFY2(ThreadsFail(), "a thread still started with thread creation failing");
        // The window's close, on this thread.
        const auto closed = std::chrono::steady_clock::now();
        mainPage.reset();
        qInfo("the main page's end took %lld ms on this thread",
              static_cast<long long>(
                  std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - closed)
                      .count()));
        QVERIFY2(!watchdog.Fired(), "the main page's end waited on the GUI thread for its refresh's held call");
        if (held) QVERIFY2(Held() >= 1, "the held call was answered before the page's end returned");
        scanPage.reset();
        QVERIFY2(!watchdog.Fired(), "the scan page's end waited on the GUI thread");
        bool ended = false;
        EndWithThreadsFailing(watchdog, ended);
        if (QTest::currentTestFailed()) return;
        QVERIFY2(ended, "work of the closed pages was left running past the end's bound");
        QCOMPARE(!ServiceHasStatistic(leftover), removed);
    }
};

QTEST_GUILESS_MAIN(ProgramEndTest)
#include "program_end_test.moc"
