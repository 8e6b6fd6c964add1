// The product connection's tick against a real stand-in service. Ticks are driven by calling
// the slot directly, so no test waits for the 1000 ms timer.

#include "gui/common/product_connection.h"

#include <sys/stat.h>
#include <unistd.h>

#include <QDeadlineTimer>
#include <QSignalSpy>
#include <QTest>
#include <QThread>
#include <QTimer>
#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <thread>

#include "loader/app_core/procfs.h"
#include "loader/app_core/remoting.h"
#include "loader/startup/startup_data.h"
#include "map_service_locator.h"
#include "recording_tracer.h"
#include "remote/interfaces/product_info.h"
#include "remote_client.h"
#include "standin_process.h"
#include "ura/rtl/objclient.h"
#include "ura/rtl/object_factory.h"

namespace {

// Hands out a prepared map of this process and counts the reads.
class FakeParser : public procfs::IParser {
public:
    using interfaces = ura::InterfaceList<procfs::IParser>;
    virtual ~FakeParser() = default;
    ura::result_t Unused3() override { return ura::errors::eNotImplemented; }
    ura::result_t Unused4() override { return ura::errors::eNotImplemented; }
    ura::result_t Unused5() override { return ura::errors::eNotImplemented; }
    ura::result_t GetMaps(std::int32_t, procfs::procfsMaps* maps) override {
        ++reads;
        if (failure < 0) return failure;
        for (const auto& path : paths) {
            auto record = std::make_shared<procfs::ProcMapsRecord>();
            record->mapFlags = procfs::kExecutableFile;
            record->mapNumber = 1;
            record->mapPath = path.c_str();
            maps->emplace(maps->size() + 1, record);
        }
        return ura::sOk;
    }
    std::vector<std::string> paths;
    ura::result_t failure = 0;
    int reads = 0;
};
using Parser = ura::Object<FakeParser, ura::SimpleObjectFactory>;

// The loader library's connection factory behind a gate: while it is shut, a connect waits, as
// one to a service whose listen backlog is full waits out its retries. It opens by itself after
// a while, so that a caller that does wait for the connect comes back at all.
class GatedFactory : public IRemoteConnectionFactory {
public:
    using interfaces = ura::InterfaceList<IRemoteConnectionFactory>;
    virtual ~GatedFactory() = default;
    // Holds the connect while closed; with afterConnect, holds its result instead (an attempt
    // that has already met no service and is still under way).
    ura::result_t CreateRemoteRpc(const utils::anyptr_t& settings, IRemoteConnection** connection) override {
        if (afterConnect) {
            const ura::result_t r = inner->CreateRemoteRpc(settings, connection);
            Hold();
            return r;
        }
        Hold();
        return inner->CreateRemoteRpc(settings, connection);
    }
    void Hold() {
        std::unique_lock<std::mutex> lock(mutex);
        ++entered;
        opened.wait_for(lock, std::chrono::seconds(10), [this] { return open; });
        ++left;
    }
    void Open() {
        {
            std::lock_guard<std::mutex> lock(mutex);
            open = true;
        }
        opened.notify_all();
    }
    std::pair<int, int> Counts() {
        std::lock_guard<std::mutex> lock(mutex);
        return {entered, left};
    }
    ura::objptr_t<IRemoteConnectionFactory> inner;
    std::mutex mutex;
    std::condition_variable opened;
    bool open = true;
    std::atomic<bool> afterConnect{false};
    int entered = 0;
    int left = 0;
};
using Gated = ura::Object<GatedFactory, ura::SimpleObjectFactory>;

int Count(const std::vector<std::string>& lines, const std::string& text) {
    int n = 0;
    for (const auto& line : lines)
        if (line == text) ++n;
    return n;
}

}  // namespace

class ProductConnectionTest : public QObject {
    Q_OBJECT

private:
    std::unique_ptr<vorn::test::StandinProcess> m_service;
    std::unique_ptr<vorn::test::RecordingTracer> m_tracer;
    std::unique_ptr<vorn::test::MapServiceLocator> m_locator;
    ura::objptr_t<IRemoteConnectionFactory> m_factory;
    ura::objptr_t<Gated> m_gate;
    ura::objptr_t<Parser> m_parser;
    std::unique_ptr<qel::loader::StartupData> m_startup;
    std::unique_ptr<qel::gui::ProductConnection> m_connection;
    // Signals in the order they came, with the published state at that moment.
    QStringList m_signals;
    std::string m_fixture;

    void Tick() { QVERIFY(QMetaObject::invokeMethod(m_connection.get(), "onTimer")); }
    // A new connection counts once its first request is answered, off the ticking thread; the
    // tick it then posts publishes. A tick starts no attempt while an earlier one (one that met no
    // service) is still under way, so this ticks as the timer does, running events between ticks,
    // until a tick has published (bounded).
    void TickUntilConnected() {
        QDeadlineTimer deadline(20000);
        do {
            Tick();
            if (QTest::qWaitFor([this] { return m_connection->isConnectedToProduct(); }, 100)) return;
        } while (!deadline.hasExpired());
        QVERIFY(m_connection->isConnectedToProduct());
    }
    // Waits (bounded) until a locator request, as a model makes one, gets a locator or none.
    // Runs no events, so no posted tick publishes meanwhile.
    void WaitForLocator(bool present) {
        QDeadlineTimer deadline(20000);
        bool got;
        while ((got = bool(m_connection->GetRemoteServiceLocator())) != present && !deadline.hasExpired())
            QThread::msleep(5);
        QVERIFY2(got == present,
                 present ? "no locator from a locator request" : "a locator request still got a locator");
    }
    // The client learns of a killed service or a dropped connection on its own thread: tick
    // (bounded) until a tick has seen it; the last tick's traces and signals stay recorded.
    void TickUntilDisconnected() {
        QDeadlineTimer deadline(10000);
        do {
            m_tracer->Clear();
            m_signals.clear();
            Tick();
        } while (m_connection->isConnectedToProduct() && !deadline.hasExpired());
        QVERIFY(!m_connection->isConnectedToProduct());
    }
    std::vector<std::string> Texts() const { return m_tracer->Texts(); }

    // A file of this literal name that fails the permission check (group and others may write).
    std::string PlantFailingFile(const std::string& name) {
        const std::string path = m_fixture + "/" + name;
        std::ofstream(path) << "x";
        ::chmod(path.c_str(), 0666);
        return path;
    }

private Q_SLOTS:
    void init() {
        m_service = std::make_unique<vorn::test::StandinProcess>();
        m_tracer = std::make_unique<vorn::test::RecordingTracer>();
        m_locator = std::make_unique<vorn::test::MapServiceLocator>();
        QVERIFY(app_core::standin::CreateRemoteConnectionFactory(ura::AsOut(m_factory.Ref())) >= 0);
        m_gate = Gated::Create();
        m_gate->inner = m_factory;
        m_parser = Parser::Create();
        m_locator->Add(ura::ITracer::iid, m_tracer.get());
        m_locator->Add(IRemoteConnectionFactory::iid, m_gate.get());
        m_locator->Add(procfs::IParser::iid, m_parser.get(), procfs::CLSID_LocalProcParser);
        m_startup = std::make_unique<qel::loader::StartupData>();
        m_startup->controlSocketPath = m_service->SocketPath().c_str();
        std::string pattern = (std::filesystem::current_path() / "deleted-libs-XXXXXX").string();
        QVERIFY(::mkdtemp(pattern.data()) != nullptr);
        ::chmod(pattern.c_str(), 0755);
        m_fixture = pattern;
        m_signals.clear();
        m_connection = std::make_unique<qel::gui::ProductConnection>(m_locator.get(), *m_startup);
        auto* c = m_connection.get();
        // Ticks come from the test alone.
        c->findChild<QTimer*>()->stop();
        connect(c, &qel::gui::ProductConnection::isConnectedToProductChanged, this, [this, c] {
            m_signals
                << QStringLiteral("connected=%1 role=%2").arg(c->isConnectedToProduct()).arg(c->currentUserRole());
        });
        connect(c, &qel::gui::ProductConnection::currentUserRoleChanged, this,
                [this, c] { m_signals << QStringLiteral("role=%1").arg(c->currentUserRole()); });
        c->ConnectionEstablished().connect([this] { m_signals << QStringLiteral("established"); });
        c->ConnectionLost().connect([this] { m_signals << QStringLiteral("lost"); });
    }

    void cleanup() {
        if (m_gate) m_gate->Open();
        m_connection.reset();
        m_gate.reset();
        m_factory.reset();
        m_parser.reset();
        m_locator.reset();
        m_tracer.reset();
        m_service.reset();
        app_core::standin::SetCallTimeoutMs(5000);
        std::error_code ignored;
        std::filesystem::remove_all(m_fixture, ignored);
    }

    // All four rows of the tick, in the order a session meets them. The establishing tick
    // publishes "connected" while the role is still 0, then the role; the role is read once per
    // connection, by its first request; a lost connection looks for deleted libraries in the
    // same tick.
    void tickTable() {
        enum class Drive { kOneTick, kUntilConnected, kUntilDisconnected };
        struct Row {
            const char* name;
            std::function<void()> before;
            Drive drive;
            const char* trace;
            QStringList signalsExpected;
            int roleReads;
            // Unset where a tick may or may not come before the first request's answer.
            std::optional<bool> deletedLibsStep;
        };
        const std::vector<Row> rows = {
            {"no service yet",
             [this] { m_service->Kill(); },
             Drive::kOneTick,
             "Still no connection to product service.",
             {},
             0,
             true},
            {"service answers",
             [this] { m_service->Start(); },
             Drive::kUntilConnected,
             "Established connection with product",
             {QStringLiteral("connected=1 role=0"), QStringLiteral("role=1"), QStringLiteral("established")},
             1,
             std::nullopt},
            {"still there", [] {}, Drive::kOneTick, "Connection with product successfully checked", {}, 0, false},
            {"service stops",
             [this] { m_service->Kill(); },
             Drive::kUntilDisconnected,
             "Connection to service lost!",
             {QStringLiteral("connected=0 role=1"), QStringLiteral("role=0"), QStringLiteral("lost")},
             0,
             true},
        };
        for (const Row& row : rows) {
            row.before();
            m_tracer->Clear();
            m_signals.clear();
            switch (row.drive) {
                case Drive::kOneTick:
                    Tick();
                    break;
                case Drive::kUntilConnected:
                    TickUntilConnected();
                    break;
                case Drive::kUntilDisconnected:
                    TickUntilDisconnected();
                    break;
            }
            const auto texts = Texts();
            QVERIFY2(Count(texts, row.trace) == 1, row.name);
            QVERIFY2(m_signals == row.signalsExpected, qPrintable(QString::fromUtf8(row.name) + QStringLiteral(": ") +
                                                                  m_signals.join(QStringLiteral(", "))));
            QVERIFY2(Count(texts, "qint32 qel::gui::ProductConnection::GetUserRole()") == row.roleReads, row.name);
            if (row.deletedLibsStep)
                QVERIFY2((Count(texts, "HasDeletedLibsInProcessMaps() ") == 1) == *row.deletedLibsStep, row.name);
        }
    }

    // A service that grants no role: connected, role 0 without a role signal, traced once.
    void roleZeroIsPublishedAsConnectedWithoutRole() {
        m_service->Ctl({"role", std::to_string(::getuid()), "0"});
        TickUntilConnected();
        QCOMPARE(m_signals, QStringList({QStringLiteral("connected=1 role=0"), QStringLiteral("established")}));
        QCOMPARE(Count(Texts(), "GUI does not have access to the product"), 1);
        Tick();
        QCOMPARE(Count(Texts(), "GUI does not have access to the product"), 1);
    }

    // A role changed while connected is seen only after the reconnection the service forces.
    void roleIsReadOncePerEstablishedConnection() {
        const char* read = "qint32 qel::gui::ProductConnection::GetUserRole()";
        TickUntilConnected();
        Tick();
        QCOMPARE(m_connection->currentUserRole(), 1);
        QCOMPARE(Count(Texts(), read), 1);
        m_service->Ctl({"role", std::to_string(::getuid()), "4"});
        TickUntilDisconnected();
        m_tracer->Clear();
        TickUntilConnected();
        Tick();
        QCOMPARE(m_connection->currentUserRole(), 4);
        QCOMPARE(Count(Texts(), read), 1);
    }

    // A locator request connects on its own but publishes nothing; without a service it is null.
    void locatorRequestChecksTheConnection() {
        WaitForLocator(true);
        QCOMPARE(m_signals, QStringList());
        m_service->Kill();
        WaitForLocator(false);
        QCOMPARE(Count(Texts(), "Connection lost or can`t be established."), 1);
    }

    // The connection is lost and a model's locator request builds the next one before the tick
    // comes: the tick finds another connection than at its last tick and publishes the loss,
    // then the establishment with the role read over the new connection. Deviation: only a
    // change seen between two ticks would publish, and the role would not be read again.
    void reconnectionBetweenTicks_data() {
        QTest::addColumn<int>("newRole");
        QTest::newRow("service restarted") << 1;
        QTest::newRow("role changed to none") << 0;
    }
    void reconnectionBetweenTicks() {
        QFETCH(int, newRole);
        TickUntilConnected();
        QCOMPARE(m_connection->currentUserRole(), 1);
        if (newRole == 1) {
            m_service->Kill();
            m_service->Start();
        } else {
            // The service drops this uid's connections when its role changes.
            m_service->Ctl({"role", std::to_string(::getuid()), std::to_string(newRole)});
        }
        m_tracer->Clear();
        m_signals.clear();
        WaitForLocator(false);
        WaitForLocator(true);
        Tick();
        QStringList expected = {QStringLiteral("connected=0 role=1"), QStringLiteral("role=0"), QStringLiteral("lost"),
                                QStringLiteral("connected=1 role=0")};
        if (newRole != 0) expected << QStringLiteral("role=%1").arg(newRole);
        expected << QStringLiteral("established");
        QCOMPARE(m_signals, expected);
        QCOMPARE(m_connection->currentUserRole(), newRole);
        const auto texts = Texts();
        const auto at = [&](const char* text) { return std::find(texts.begin(), texts.end(), text) - texts.begin(); };
        QVERIFY(at("Connection to service lost!") < at("Established connection with product"));
        QCOMPARE(Count(texts, "qint32 qel::gui::ProductConnection::GetUserRole()"), 1);
        QCOMPARE(Count(texts, "GUI does not have access to the product"), newRole == 0 ? 1 : 0);
        Tick();
        QCOMPARE(Count(Texts(), "Connection with product successfully checked"), 1);
    }

    // A stopped service: the call that times out with nothing from it ends the connection, so
    // the next tick publishes the loss. A new connection to it (its socket still takes one)
    // counts only once the service answers: the ticks come back meanwhile without another
    // connection each, and publish it once the service runs again.
    void stoppedServiceReadsAsLostUntilItAnswers() {
        TickUntilConnected();
        app_core::standin::SetCallTimeoutMs(500);
        m_service->Pause();
        ura::objptr_t<ura::IServiceLocator> locator = m_connection->GetRemoteServiceLocator();
        QVERIFY(locator);
        ura::objptr_t<IProductInfoProvider> provider;
        QCOMPARE(ura::GetInterface(locator.get(), provider.Ref()), ura::errors::eTimeout);
        m_tracer->Clear();
        m_signals.clear();
        Tick();
        QCOMPARE(m_signals,
                 QStringList({QStringLiteral("connected=0 role=1"), QStringLiteral("role=0"), QStringLiteral("lost")}));

        // Long enough that the new connection's first request stays unanswered throughout.
        app_core::standin::SetCallTimeoutMs(600000);
        m_tracer->Clear();
        const char* connect = "result_t qel::remote::UraRemoteClientInitializer::Connect()";
        for (int i = 0; i < 3; ++i) Tick();
        // The connect runs on the attempt's thread.
        QTRY_COMPARE_WITH_TIMEOUT(Count(Texts(), connect), 1, 20000);
        for (int i = 0; i < 3; ++i) Tick();
        const auto texts = Texts();
        QCOMPARE(Count(texts, "Still no connection to product service."), 6);
        QCOMPARE(Count(texts, connect), 1);
        QCOMPARE(Count(texts, "qint32 qel::gui::ProductConnection::GetUserRole() current role is 1"), 0);
        QVERIFY(!m_connection->GetRemoteServiceLocator());

        m_signals.clear();
        m_service->Resume();
        QTRY_VERIFY_WITH_TIMEOUT(m_connection->isConnectedToProduct(), 20000);
        QCOMPARE(m_signals, QStringList({QStringLiteral("connected=1 role=0"), QStringLiteral("role=1"),
                                         QStringLiteral("established")}));
        QCOMPARE(Count(Texts(), connect), 1);
    }

    // The program's end: a page's call still held by the service fails at once, the loss is
    // published once, and the connection, still there for threads that ask it, never connects
    // again, though the service answers once more. Destruction then publishes nothing more.
    void closeEndsTheConnectionForGood() {
        TickUntilConnected();
        m_service->Pause();
        app_core::standin::SetCallTimeoutMs(600000);
        ura::objptr_t<ura::IServiceLocator> locator = m_connection->GetRemoteServiceLocator();
        QVERIFY(locator);
        std::atomic<bool> returned{false};
        ura::result_t held = ura::sOk;
        std::thread page([&] {
            ura::objptr_t<IProductInfoProvider> provider;
            held = ura::GetInterface(locator.get(), provider.Ref());
            returned = true;
        });
        m_tracer->Clear();
        m_signals.clear();
        m_connection->Close();
        QDeadlineTimer deadline(20000);
        while (!returned && !deadline.hasExpired()) QThread::msleep(5);
        const bool pageReturned = returned;
        m_service->Resume();
        page.join();
        QVERIFY2(pageReturned, "the held call did not fail when the connection closed");
        QVERIFY(held < 0);
        // As destruction: the holders of the connection are told, the properties stay.
        QCOMPARE(m_signals, QStringList({QStringLiteral("lost")}));
        m_tracer->Clear();
        for (int i = 0; i < 3; ++i) {
            QVERIFY(!m_connection->GetRemoteServiceLocator());
            QVERIFY(!m_connection->CheckConnection());
            Tick();
        }
        QCOMPARE(Count(Texts(), "result_t qel::remote::UraRemoteClientInitializer::Connect()"), 0);
        QVERIFY(m_connection->isConnectedToProduct());
        QCOMPARE(m_connection->currentUserRole(), 1);
        m_signals.clear();
        m_connection.reset();
        QCOMPARE(m_signals, QStringList());
    }

    // Destruction tells the holders of the connection, once, however the connection stood;
    // the properties are not reset and no Qt signal is emitted. Before, a connected one
    // published the loss as a tick does.
    void destructionOnlyTellsTheHolders_data() {
        QTest::addColumn<bool>("connected");
        QTest::newRow("never connected") << false;
        QTest::newRow("connected") << true;
    }
    void destructionOnlyTellsTheHolders() {
        QFETCH(bool, connected);
        if (connected) TickUntilConnected();
        m_signals.clear();
        m_connection.reset();
        QCOMPARE(m_signals, QStringList({QStringLiteral("lost")}));
    }

    // A connect that waits (a service whose listen backlog is full) runs on a thread of its own:
    // the tick and a locator request come back while it waits, and the connection is published
    // once it is made and answered. Before, the tick made the connect itself and came back only
    // when it ended.
    void connectNeverHoldsTheCaller() {
        {
            std::lock_guard<std::mutex> lock(m_gate->mutex);
            m_gate->open = false;
        }
        Tick();
        QTRY_COMPARE_WITH_TIMEOUT(m_gate->Counts().first, 1, 9000);
        QVERIFY2(m_gate->Counts().second == 0, "the tick came back only once the connect ended");
        QVERIFY(!m_connection->GetRemoteServiceLocator());
        Tick();
        QCOMPARE(m_gate->Counts().first, 1);
        QVERIFY(!m_connection->isConnectedToProduct());
        m_gate->Open();
        QTRY_VERIFY_WITH_TIMEOUT(m_connection->isConnectedToProduct(), 20000);
        QCOMPARE(m_connection->currentUserRole(), 1);
    }

    // An attempt that met no service may still be under way when the service is back: the tick
    // then starts none, and a later tick, after that attempt ended, connects.
    void attemptUnderWayWhenTheServiceIsBack() {
        m_service->Kill();
        {
            std::lock_guard<std::mutex> lock(m_gate->mutex);
            m_gate->open = false;
            m_gate->afterConnect = true;
        }
        Tick();
        QTRY_COMPARE_WITH_TIMEOUT(m_gate->Counts().first, 1, 9000);
        m_service->Start();
        QTimer::singleShot(300, this, [this] { m_gate->Open(); });
        TickUntilConnected();
        QCOMPARE(m_gate->Counts(), std::make_pair(2, 2));
        QCOMPARE(m_connection->currentUserRole(), 1);
    }

    void deletedLibraries_data() {
        QTest::addColumn<QString>("name");
        QTest::addColumn<int>("failure");
        QTest::addColumn<bool>("found");
        QTest::newRow("trailing suffix counts") << QStringLiteral("lib.so (deleted)") << 0 << true;
        QTest::newRow("suffix in the middle does not") << QStringLiteral("lib (deleted).so") << 0 << false;
        QTest::newRow("other case does not") << QStringLiteral("lib.so (DELETED)") << 0 << false;
        QTest::newRow("maps not read") << QStringLiteral("lib.so (deleted)") << int(ura::errors::eAccessDenied)
                                       << false;
    }
    void deletedLibraries() {
        QFETCH(QString, name);
        QFETCH(int, failure);
        QFETCH(bool, found);
        m_parser->paths = {PlantFailingFile(name.toStdString())};
        m_parser->failure = failure;
        QCOMPARE(m_connection->HasDeletedLibsInProcessMaps(), found);
        QCOMPARE(qel::gui::ProductConnection::WereDeletedLibsFound(), false);
    }

    // Runs last: the flag is process-wide and never cleared. Once set, no tick checks again.
    void flagStopsFurtherChecks() {
        m_service->Kill();
        m_parser->paths = {PlantFailingFile("lib.so (deleted)")};
        Tick();
        QCOMPARE(qel::gui::ProductConnection::WereDeletedLibsFound(), true);
        const int reads = m_parser->reads;
        Tick();
        QCOMPARE(m_parser->reads, reads);
        QCOMPARE(qel::gui::ProductConnection::WereDeletedLibsFound(), true);
    }
};

QTEST_GUILESS_MAIN(ProductConnectionTest)
#include "product_connection_test.moc"
