// The Settings page's model against a real stand-in service: each test has a fresh service,
// switched by control commands, and the model under QAbstractItemModelTester. The model reads
// everything off the GUI thread and posts it; the tests wait on the values, bounded. Every call
// the model makes asks the test's sources for the remote locator on the calling thread, and the
// mutex shim tells whether that thread holds a lock then: none may, in any test.

#include "gui/settings_manager/settings_model.h"

#include <fcntl.h>
#include <json/reader.h>
#include <json/value.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QAbstractItemModelTester>
#include <QDir>
#include <QFile>
#include <QScopeGuard>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <algorithm>
#include <atomic>
#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "counted_root.h"
#include "counting_allocator.h"
#include "gated_locator.h"
#include "gui/common/detached_work.h"
#include "held_slot.h"
#include "map_service_locator.h"
#include "qmutex_shim.h"
#include "recording_tracer.h"
#include "standin_connection.h"

using qel::gui::SettingsModel;
using M = SettingsModel;

namespace {

constexpr int kWait = 20000;
constexpr int kAdmin = 1;
constexpr int kUser = 2;
// Slots of the task manager: the task list every task read makes, and the stop.
constexpr const char* kTaskListSlot = "3";
constexpr const char* kStopSlot = "15";
// The event subscriber's Subscribe.
constexpr const char* kSubscribeSlot = "3";

// Opens a FIFO for writing and closes it again when it goes: a reader blocked in its open()
// then reads an empty file, so a test of a reader that should not block fails instead of
// hanging.
class FifoRelease {
public:
    explicit FifoRelease(QString path) : m_path(std::move(path)) {}
    ~FifoRelease() {
        const int fd = ::open(QFile::encodeName(m_path).constData(), O_WRONLY | O_NONBLOCK | O_CLOEXEC);
        if (fd >= 0) ::close(fd);
    }
    FifoRelease(const FifoRelease&) = delete;
    FifoRelease& operator=(const FifoRelease&) = delete;

private:
    QString m_path;
};

// Every component available, a policy in force that locks nothing, the tasks on a stepped
// clock.
constexpr const char* kScenario = R"({
  "description": "settings page",
  "tasks": {"clock": "stepped"},
  "state": {
    "appInfo": {"components": [1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1]},
    "useQrb": "Basic",
    "policy": {"inForce": true, "type": 1, "locked": []}
  }
})";

// Availability slots of AppInfo by task id.
std::string SlotOf(int taskId) {
    switch (taskId) {
        case 1:
            return "0";
        case 20:
            return "9";
        default:
            return std::to_string(taskId - 9);  // 11..17 are slots 2..8
    }
}

struct Row {
    qulonglong id = 0;
    bool aep = false;
    int status = -1;
    int availability = -1;
    bool lock = false;
    bool notify = false;
};

}  // namespace

class SettingsModelTest : public QObject {
    Q_OBJECT

private:
    std::unique_ptr<vorn::test::ScenarioFile> m_scenario;
    std::unique_ptr<vorn::test::StandinConnection> m_connection;
    vorn::test::CountingAllocator m_allocator;
    std::unique_ptr<vorn::test::RecordingTracer> m_tracer;
    std::unique_ptr<vorn::test::MapServiceLocator> m_local;
    QTemporaryDir m_statements;
    // The remote calls the model made (each asks a source for the locator first, on its own
    // thread), and those among them made while that thread held a lock.
    std::atomic<int> m_calls{0};
    std::atomic<int> m_callsUnderLock{0};

    void NoteCall() {
        ++m_calls;
        if (vorn::test::QMutexesHeldByThisThread() > 0) ++m_callsUnderLock;
    }
    // The shared queries' source (the mode, the policy), noting each call as the model's own.
    void InstallSharedSource() {
        ura::objptr_t<ura::IServiceLocator> remote(m_connection->Remote());
        qel::gui::SetRemoteLocatorSource([this, remote] {
            NoteCall();
            return remote;
        });
    }
    void SetOwnRole(int bits) {
        m_connection->SetOwnRole(bits);
        InstallSharedSource();
    }
    // The model's timer stopped and the work it began done: nothing reads unless a test asks.
    static bool StopRefreshes(SettingsModel& model) {
        for (QTimer* timer : model.findChildren<QTimer*>()) timer->stop();
        return model.WaitForIdle(kWait);
    }
    static bool Refresh(SettingsModel& model) { return QMetaObject::invokeMethod(&model, "ForceCheckPolicy"); }

    // remote: the service's locator, when not the connection's own.
    std::unique_ptr<SettingsModel> MakeModel(const QString& language = QStringLiteral("en"),
                                             ura::objptr_t<ura::IServiceLocator> remote = {}) {
        SettingsModel::Locators locators;
        locators.root = m_local.get();
        vorn::test::StandinConnection* connection = m_connection.get();
        locators.remote = [this, connection, remote] {
            NoteCall();
            return remote ? remote : ura::objptr_t<ura::IServiceLocator>(connection->Remote());
        };
        locators.language = language;
        locators.statementFolder = m_statements.path() + QLatin1Char('/');
        auto model = std::make_unique<SettingsModel>(std::move(locators), nullptr);
        new QAbstractItemModelTester(model.get(), QAbstractItemModelTester::FailureReportingMode::QtTest, model.get());
        return model;
    }
    // The model once its first fill has been applied.
    std::unique_ptr<SettingsModel> ReadyModel(const QString& language = QStringLiteral("en")) {
        auto model = MakeModel(language);
        if (!model->WaitForIdle(kWait)) return nullptr;
        return model;
    }
    static std::vector<Row> Rows(const SettingsModel& model) {
        std::vector<Row> rows;
        for (int r = 0; r < model.rowCount(); ++r) {
            const QModelIndex i = model.index(r);
            rows.push_back({model.data(i, M::settingId).toULongLong(), model.data(i, M::isAepFakeTask).toBool(),
                            model.data(i, M::settingStatus).toInt(), model.data(i, M::availabilityStatus).toInt(),
                            model.data(i, M::settingLock).toBool(), model.data(i, M::notifyMode).toBool()});
        }
        return rows;
    }
    static Row RowOf(const SettingsModel& model, qulonglong id, bool aep = false) {
        for (const Row& row : Rows(model))
            if (row.id == id && row.aep == aep) return row;
        return Row{};
    }
    std::string Ctl(const std::vector<std::string>& words) { return m_connection->Ctl(words); }
    Json::Value State() {
        Json::Value state;
        if (!Json::Reader().parse(Ctl({"state"}), state)) throw std::runtime_error("state is not JSON");
        return state;
    }
    Json::Value TaskSettings(int id) {
        const Json::Value state = State();
        for (const Json::Value& task : state["tasks"]["list"])
            if (task["id"].asInt() == id) return task["settings"]["fields"];
        return {};
    }
    int TaskState(int id) {
        const Json::Value state = State();
        for (const Json::Value& task : state["tasks"]["list"])
            if (task["id"].asInt() == id) return task["state"].asInt();
        return -1;
    }
    int StoredQrb() { return State()["product"]["appSettings"]["UseQRB"].asInt(); }
    // Answers the stand-in holds back under a latency.
    int Held() { return std::stoi(Ctl({"held"})); }
    static int RequestOf(const SettingsModel& model, qulonglong id, bool aep = false) {
        for (int r = 0; r < model.rowCount(); ++r) {
            const QModelIndex i = model.index(r);
            if (model.data(i, M::settingId).toULongLong() == id && model.data(i, M::isAepFakeTask).toBool() == aep)
                return model.data(i, M::switchRequest).toInt();
        }
        return -1;
    }
    void ClearStatements() {
        QDir folder(m_statements.path());
        for (const QString& old : folder.entryList(QDir::Files | QDir::System)) folder.remove(old);
    }
    std::size_t Traced(const std::string& text) const {
        const auto texts = m_tracer->Texts();
        return static_cast<std::size_t>(std::count_if(
            texts.begin(), texts.end(), [&](const std::string& line) { return line.find(text) != std::string::npos; }));
    }

private Q_SLOTS:
    void initTestCase() { QVERIFY(m_statements.isValid()); }
    void init() {
        m_local.reset();  // it holds the old tracer
        m_tracer = std::make_unique<vorn::test::RecordingTracer>();
        m_local = std::make_unique<vorn::test::MapServiceLocator>();
        m_local->Add(ura::IAllocator::iid, &m_allocator);
        m_local->Add(ura::ITracer::iid, m_tracer.get());
        m_connection.reset();
        m_scenario = std::make_unique<vorn::test::ScenarioFile>(kScenario);
        m_connection = std::make_unique<vorn::test::StandinConnection>(m_scenario->Path());
        InstallSharedSource();
        m_calls = 0;
        m_callsUnderLock = 0;
        ClearStatements();
    }
    // A closed model's work holds the test's tracer and root: it ends before they go. As at the
    // program's end, the connection goes first (here with its service, killed), so a call still
    // held fails at once instead of waiting out its latency. No lock of the model is held
    // across a remote call, whatever the test did.
    void cleanup() {
        if (m_connection) m_connection->Service().Kill();
        QVERIFY2(qel::gui::WaitForDetachedWork(std::chrono::milliseconds(kWait)), "a closed model's work never ended");
        m_connection.reset();
        QVERIFY2(m_callsUnderLock.load() == 0,
                 qPrintable(QStringLiteral("%1 of %2 remote calls were made with a lock held")
                                .arg(m_callsUnderLock.load())
                                .arg(m_calls.load())));
    }

    // Rows must come from the monitoring tasks in ascending id, with the AEP row sharing 20
    // right after Behavior Detection; a hidden component has no row.
    void rowsInIdOrderWithAepAfterBehaviorDetection() {
        Ctl({"hide-task", "16", "1"});
        auto model = ReadyModel();
        QVERIFY(model);
        std::vector<std::pair<qulonglong, bool>> ids;
        for (const Row& row : Rows(*model)) ids.emplace_back(row.id, row.aep);
        const std::vector<std::pair<qulonglong, bool>> expected = {{1, false},  {11, false}, {12, false}, {13, false},
                                                                   {14, false}, {15, false}, {17, false}, {20, false},
                                                                   {20, true},  {21, false}, {26, false}};
        QCOMPARE(ids, expected);
        QCOMPARE(model->roleNames().value(M::settingLock), QByteArray("settingLock"));
        QVERIFY(!model->data(model->index(0), Qt::DisplayRole).isValid());
    }

    // Task state and the caller's rights decide the switch and whether it is locked; an
    // unavailable component is off and locked whatever its task says. A second state of -1
    // means none; Unknown (7) as second state must keep what the first one showed.
    void statusAndLock_data() {
        QTest::addColumn<int>("role");
        QTest::addColumn<int>("first");
        QTest::addColumn<int>("second");
        QTest::addColumn<int>("availability");
        QTest::addColumn<int>("status");
        QTest::addColumn<bool>("lock");
        const int on = M::ComponentStateEnabled;
        const int off = M::ComponentStateDisabled;
        QTest::newRow("started, admin") << kAdmin << 1 << -1 << 1 << on << false;
        QTest::newRow("started, user: may not stop") << kUser << 1 << -1 << 1 << on << true;
        QTest::newRow("starting, admin") << kAdmin << 0 << -1 << 1 << int(M::ComponentStateStarting) << false;
        QTest::newRow("resuming, user") << kUser << 4 << -1 << 1 << int(M::ComponentStateStarting) << true;
        QTest::newRow("stopped, admin") << kAdmin << 6 << -1 << 1 << off << false;
        QTest::newRow("suspended, user: may not start") << kUser << 3 << -1 << 1 << off << true;
        QTest::newRow("stopping, admin") << kAdmin << 5 << -1 << 1 << int(M::ComponentStateStopping) << false;
        QTest::newRow("pausing, user") << kUser << 2 << -1 << 1 << int(M::ComponentStateStopping) << true;
        QTest::newRow("unknown keeps stopped") << kAdmin << 6 << 7 << 1 << off << false;
        QTest::newRow("unknown keeps started, user") << kUser << 1 << 7 << 1 << on << true;
        QTest::newRow("bases not loaded") << kAdmin << 1 << -1 << int(M::BasesNotLoaded) << off << true;
        QTest::newRow("container environment") << kAdmin << 1 << -1 << int(M::EnvironmentRestriction) << off << true;
        QTest::newRow("unknown issue") << kAdmin << 1 << -1 << int(M::UnknownIssue) << off << true;
    }
    void statusAndLock() {
        QFETCH(int, role);
        QFETCH(int, first);
        QFETCH(int, second);
        QFETCH(int, availability);
        QFETCH(int, status);
        QFETCH(bool, lock);
        if (role != kAdmin) SetOwnRole(role);
        Ctl({"component", SlotOf(12), std::to_string(availability)});
        auto model = ReadyModel();
        QVERIFY(model);
        Ctl({"task-state", "12", std::to_string(first)});
        QTRY_COMPARE_WITH_TIMEOUT(RowOf(*model, 12).status, status, kWait);
        if (second >= 0) {
            Ctl({"task-state", "12", std::to_string(second)});
            // Events come in order: once the marker's row moved, the second state was seen.
            Ctl({"task-state", "11", "6"});
            QTRY_COMPARE_WITH_TIMEOUT(RowOf(*model, 11).status, int(M::ComponentStateDisabled), kWait);
        }
        QTRY_COMPARE_WITH_TIMEOUT(RowOf(*model, 12).lock, lock, kWait);
        const Row row = RowOf(*model, 12);
        QCOMPARE(row.status, status);
        QCOMPARE(row.availability, availability);
        if (availability == M::EnvironmentRestriction)
            QVERIFY(Traced("Container environment is not supported by GUI") > 0);
    }

    // Guards a refresh that reads a state which keeps the status (Unknown) after events have
    // moved the row: it began with the worker's copy of the row, which events do not move, and
    // turned the row back to what the first read had shown.
    void refreshReadingAnUnknownStateKeepsWhatTheEventsShowed() {
        auto model = ReadyModel();
        QVERIFY(model);
        for (QTimer* timer : model->findChildren<QTimer*>()) timer->stop();
        QCOMPARE(RowOf(*model, 12).status, int(M::ComponentStateEnabled));
        Ctl({"task-state", "12", "6"});
        QTRY_COMPARE_WITH_TIMEOUT(RowOf(*model, 12).status, int(M::ComponentStateDisabled), kWait);
        Ctl({"task-state", "12", "7"});
        // Events come in order: once the marker's row moved, the unknown state was seen.
        Ctl({"task-state", "11", "6"});
        QTRY_COMPARE_WITH_TIMEOUT(RowOf(*model, 11).status, int(M::ComponentStateDisabled), kWait);
        QVERIFY(Refresh(*model));
        QVERIFY(model->WaitForIdle(kWait));
        QCOMPARE(RowOf(*model, 12).status, int(M::ComponentStateDisabled));
        QCOMPARE(RowOf(*model, 12).lock, false);
    }

    // A component starting shows Starting (the page's busy ring) and unlocked until the
    // service reports it started. The refresh timer is stopped: the events alone move the row.
    void startingUntilStateChanges() {
        Ctl({"task-state", "12", "6"});
        auto model = ReadyModel();
        QVERIFY(model);
        for (QTimer* timer : model->findChildren<QTimer*>()) timer->stop();
        QTRY_COMPARE_WITH_TIMEOUT(RowOf(*model, 12).status, int(M::ComponentStateDisabled), kWait);
        Ctl({"task-state", "12", "0"});
        QTRY_COMPARE_WITH_TIMEOUT(RowOf(*model, 12).status, int(M::ComponentStateStarting), kWait);
        QVERIFY(!RowOf(*model, 12).lock);
        QVERIFY(model->WaitForIdle(kWait));
        QCOMPARE(RowOf(*model, 12).status, int(M::ComponentStateStarting));
        Ctl({"task-state", "12", "1"});
        QTRY_COMPARE_WITH_TIMEOUT(RowOf(*model, 12).status, int(M::ComponentStateEnabled), kWait);
    }

    // Each component's own notify rule, read from where that component keeps it; every row
    // starts blocking.
    void notifyKinds_data() {
        QTest::addColumn<int>("taskId");
        QTest::addColumn<QStringList>("command");
        QTest::newRow("file threat protection") << 1 << QStringList{"on-access-blocking", "off"};
        QTest::newRow("anti-cryptor") << 13 << QStringList{"task-setting", "13", "ActionOnDetect", "0"};
        QTest::newRow("web threat protection") << 14 << QStringList{"task-setting", "14", "ActionOnDetect", "0"};
        QTest::newRow("device control") << 15 << QStringList{"task-setting", "15", "OperationMode", "0"};
        QTest::newRow("network threat protection")
            << 17 << QStringList{"task-setting", "17", "NetworkAttackAction", "0"};
        QTest::newRow("behavior detection") << 20 << QStringList{"task-setting", "20", "TaskMode", "1"};
        QTest::newRow("application control") << 21 << QStringList{"task-setting", "21", "ActionOnDetect", "0"};
        QTest::newRow("web control") << 26 << QStringList{"task-setting", "26", "WebControlAction", "2"};
    }
    void notifyKinds() {
        QFETCH(int, taskId);
        QFETCH(QStringList, command);
        auto model = ReadyModel();
        QVERIFY(model);
        for (const Row& row : Rows(*model)) QVERIFY2(!row.notify, std::to_string(row.id).c_str());
        std::vector<std::string> words;
        for (const QString& word : command) words.push_back(word.toStdString());
        Ctl(words);
        // No event tells a setting: a refresh begun after the change reads it.
        QVERIFY(Refresh(*model));
        QTRY_VERIFY_WITH_TIMEOUT(RowOf(*model, taskId).notify, kWait);
        for (const Row& row : Rows(*model))
            if (row.id != static_cast<qulonglong>(taskId) || row.aep) QVERIFY(!row.notify);
    }

    // The AEP row: the stored flag while Behavior Detection runs, with its lock; otherwise off,
    // locked and marked as depending on it.
    void aepRow_data() {
        QTest::addColumn<int>("role");
        QTest::addColumn<int>("behaviorState");
        QTest::addColumn<int>("behaviorAvailability");
        QTest::addColumn<bool>("useAep");
        QTest::addColumn<int>("availability");
        QTest::addColumn<int>("status");
        QTest::addColumn<bool>("lock");
        QTest::newRow("running, on") << kAdmin << 1 << 1 << true << int(M::Available) << int(M::ComponentStateEnabled)
                                     << false;
        QTest::newRow("running, off") << kAdmin << 1 << 1 << false << int(M::Available)
                                      << int(M::ComponentStateDisabled) << false;
        QTest::newRow("running, user") << kUser << 1 << 1 << true << int(M::Available) << int(M::ComponentStateEnabled)
                                       << true;
        QTest::newRow("stopped") << kAdmin << 6 << 1 << true << int(M::DependsOnBehaviorDetection)
                                 << int(M::ComponentStateDisabled) << true;
        QTest::newRow("unavailable") << kAdmin << 1 << int(M::BasesNotLoaded) << true
                                     << int(M::DependsOnBehaviorDetection) << int(M::ComponentStateDisabled) << true;
    }
    void aepRow() {
        QFETCH(int, role);
        QFETCH(int, behaviorState);
        QFETCH(int, behaviorAvailability);
        QFETCH(bool, useAep);
        QFETCH(int, availability);
        QFETCH(int, status);
        QFETCH(bool, lock);
        Ctl({"task-state", "20", std::to_string(behaviorState)});
        Ctl({"task-setting", "20", "useAEP", useAep ? "true" : "false"});
        Ctl({"component", SlotOf(20), std::to_string(behaviorAvailability)});
        if (role != kAdmin) SetOwnRole(role);
        auto model = ReadyModel();
        QVERIFY(model);
        const Row aep = RowOf(*model, 20, true);
        QCOMPARE(aep.availability, availability);
        QCOMPARE(aep.status, status);
        QCOMPARE(aep.lock, lock);
        QVERIFY(!aep.notify);
    }

    // The AEP switch writes the Behavior Detection task's flag, and the row follows the
    // service; an event for task 20 never touches the AEP row's identity.
    void setUseAepReachesService() {
        auto model = ReadyModel();
        QVERIFY(model);
        QCOMPARE(RowOf(*model, 20, true).status, int(M::ComponentStateEnabled));
        model->setUseAEP(false);
        QTRY_COMPARE_WITH_TIMEOUT(RowOf(*model, 20, true).status, int(M::ComponentStateDisabled), kWait);
        QCOMPARE(TaskSettings(20)["useAEP"].asBool(), false);
        QCOMPARE(TaskSettings(20)["TaskMode"].asInt(), 0);
        model->setUseAEP(false);  // the same value: nothing to write
        QVERIFY(model->WaitForIdle(kWait));
        QVERIFY(Traced("old useAEP=0, new useAEP=0") > 0);
    }

    // The mode is the service's number unchanged (Basic 2, Extended 1), and the policy lock
    // follows the service at run time.
    void qrbModeAndPolicyLock() {
        auto model = ReadyModel();
        QVERIFY(model);
        QCOMPARE(model->currentQrbMode(), M::QrbModeBasic);
        QCOMPARE(model->moreInfoLink(), QStringLiteral("qrb_marketing"));
        QSignalSpy mode(model.get(), &SettingsModel::currentQrbModeChanged);
        Ctl({"use-qrb", "Extended"});
        QTRY_COMPARE_WITH_TIMEOUT(model->currentQrbMode(), M::QrbModeExtended, kWait);
        QCOMPARE(int(model->currentQrbMode()), 1);
        Ctl({"use-qrb", "No"});
        QTRY_COMPARE_WITH_TIMEOUT(model->currentQrbMode(), M::QrbModeNone, kWait);
        QCOMPARE(mode.count(), 2);
        QVERIFY(!model->isQRBUnderPolicy());
        Ctl({"policy-lock", "on"});
        QTRY_VERIFY_WITH_TIMEOUT(model->isQRBUnderPolicy(), kWait);
        Ctl({"policy-lock", "off"});
        QTRY_VERIFY_WITH_TIMEOUT(!model->isQRBUnderPolicy(), kWait);
    }

    // Each mode the page asks for is written as the service's name for it; a change the policy
    // refuses leaves the mode and its signal alone.
    void changeQrbReachesService_data() {
        QTest::addColumn<int>("mode");
        QTest::addColumn<int>("stored");
        QTest::newRow("none") << int(M::QrbModeNone) << 0;
        QTest::newRow("extended") << int(M::QrbModeExtended) << 1;
        QTest::newRow("basic again") << int(M::QrbModeBasic) << 2;
    }
    void changeQrbReachesService() {
        QFETCH(int, mode);
        QFETCH(int, stored);
        auto model = ReadyModel();
        QVERIFY(model);
        model->changeQRBState(static_cast<M::QrbMode>(mode));
        QVERIFY(model->WaitForIdle(kWait));
        QCOMPARE(StoredQrb(), stored);
        QCOMPARE(int(model->currentQrbMode()), mode);

        Ctl({"policy-lock", "on"});
        QTRY_VERIFY_WITH_TIMEOUT(model->isQRBUnderPolicy(), kWait);
        QSignalSpy changed(model.get(), &SettingsModel::currentQrbModeChanged);
        const auto other = static_cast<M::QrbMode>(mode == M::QrbModeNone ? M::QrbModeExtended : M::QrbModeNone);
        model->changeQRBState(other);
        QVERIFY(model->WaitForIdle(kWait));
        QCOMPARE(StoredQrb(), stored);
        QCOMPARE(int(model->currentQrbMode()), mode);
        QCOMPARE(changed.count(), 0);
        QVERIFY(Traced("cannot change QRB state: ") > 0);
    }

    // As a plain user every row is locked, and the slots the page would call are refused by
    // the service with nothing changed.
    void userIsRefusedEverything() {
        Ctl({"task-state", "11", "6"});
        SetOwnRole(kUser);
        auto model = ReadyModel();
        QVERIFY(model);
        QVERIFY(model->rowCount() > 0);
        for (const Row& row : Rows(*model)) QVERIFY2(row.lock, std::to_string(row.id).c_str());
        // A user may not read the application settings either: the mode shown is the start value.
        const M::QrbMode shown = model->currentQrbMode();
        model->setUseAEP(false);
        model->changeQRBState(M::QrbModeNone);
        model->stopTask(12);
        model->startTask(11);
        QVERIFY(model->WaitForIdle(kWait));
        QCOMPARE(TaskSettings(20)["useAEP"].asBool(), true);
        QCOMPARE(StoredQrb(), 2);
        QCOMPARE(TaskState(12), 1);
        QCOMPARE(TaskState(11), 6);
        QVERIFY(Traced("cannot change useAEP") > 0);
        QVERIFY(Traced("cannot change QRB state: ") > 0);
        QVERIFY(Traced("cannot stop task: ") > 0);
        QVERIFY(Traced("cannot start task: ") > 0);
        QCOMPARE(model->currentQrbMode(), shown);
    }

    // The admin's start and stop reach the service, and the row follows its events.
    void startAndStopReachService() {
        auto model = ReadyModel();
        QVERIFY(model);
        model->stopTask(12);
        QTRY_COMPARE_WITH_TIMEOUT(RowOf(*model, 12).status, int(M::ComponentStateDisabled), kWait);
        QCOMPARE(TaskState(12), 6);
        model->startTask(12);
        QTRY_COMPARE_WITH_TIMEOUT(RowOf(*model, 12).status, int(M::ComponentStateEnabled), kWait);
    }

    // Events the handlers cannot use: no task id, a task without a row, a name without a
    // handler. None may change a row.
    void eventsWithoutUse_data() {
        QTest::addColumn<int>("name");
        QTest::addColumn<bool>("withTaskId");
        QTest::addColumn<qulonglong>("taskId");
        QTest::addColumn<int>("result");
        QTest::newRow("no task id") << int(qel::types::EventName::TaskStateChanged) << false << 0ull << int(0x8000004C);
        QTest::newRow("task without row") << int(qel::types::EventName::TaskStateChanged) << true << 999ull << 0;
        QTest::newRow("no handler") << int(qel::types::EventName::ThreatDetected) << true << 12ull << 1;
    }
    void eventsWithoutUse() {
        QFETCH(int, name);
        QFETCH(bool, withTaskId);
        QFETCH(qulonglong, taskId);
        QFETCH(int, result);
        auto model = ReadyModel();
        QVERIFY(model);
        QSignalSpy changed(model.get(), &QAbstractItemModel::dataChanged);
        qel::Event event;
        event.eventName = static_cast<qel::types::EventName::Type>(name);
        if (withTaskId) {
            qel::AdditionalField field;
            field.name = qel::types::AdditionalName::TaskId;
            field.data = ura::types::variant_t(static_cast<std::uint64_t>(taskId));
            event.additionalFields.push_back(field);
        }
        QCOMPARE(int(model->OnEvent(event)), result);
        QCoreApplication::processEvents();
        QCOMPARE(changed.count(), 0);
    }

    // The statement: the file of a shipped language, read whole; nothing for another language
    // text (which never becomes part of a path), a missing file or one above the size limit.
    void statement_data() {
        QTest::addColumn<QString>("language");
        QTest::addColumn<QString>("file");
        QTest::addColumn<qint64>("size");
        QTest::addColumn<bool>("shown");
        QTest::addColumn<bool>("nulInside");
        QTest::newRow("shipped language") << "de"
                                          << "qrb_license.de" << qint64(200) << true << false;
        QTest::newRow("at the limit") << "fr"
                                      << "qrb_license.fr" << SettingsModel::kMaxStatementSize << true << false;
        QTest::newRow("above the limit") << "ja"
                                         << "qrb_license.ja" << SettingsModel::kMaxStatementSize + 1 << false << false;
        QTest::newRow("missing file") << "ru" << QString() << qint64(0) << false << false;
        QTest::newRow("language in capitals") << "DE"
                                              << "qrb_license.de" << qint64(20) << true << false;
        QTest::newRow("not a shipped language") << "../x"
                                                << "x" << qint64(10) << false << false;
        // The text goes on past a NUL byte: the whole file is the statement.
        QTest::newRow("NUL inside") << "en"
                                    << "qrb_license.en" << qint64(64) << true << true;
    }
    void statement() {
        QFETCH(QString, language);
        QFETCH(QString, file);
        QFETCH(qint64, size);
        QFETCH(bool, shown);
        QFETCH(bool, nulInside);
        ClearStatements();
        QDir folder(m_statements.path());
        if (!file.isEmpty()) {
            QFile out(folder.filePath(file));
            QVERIFY(out.open(QIODevice::WriteOnly));
            QByteArray bytes(size, 'a');
            if (nulInside) bytes[int(size / 2)] = '\0';
            QVERIFY(out.write(bytes) == size);
        }
        auto model = MakeModel(language);
        QSignalSpy text(model.get(), &SettingsModel::qrbEulaTextChanged);
        QVERIFY(model->WaitForIdle(kWait));
        QCOMPARE(model->qrbEulaText().size(), shown ? int(size) : 0);
        QCOMPARE(text.count(), shown ? 1 : 0);
    }

    // deviation: a statement that is a FIFO (or a link to one) gives an empty text instead of
    // a read that never returns, and the rows are filled all the same.
    void statementNeverBlocks_data() {
        QTest::addColumn<bool>("viaLink");
        QTest::newRow("FIFO") << false;
        QTest::newRow("link to a FIFO") << true;
    }
    void statementNeverBlocks() {
        QFETCH(bool, viaLink);
        ClearStatements();
        const QString statement = m_statements.path() + QStringLiteral("/qrb_license.en");
        const QString fifo = viaLink ? m_statements.path() + QStringLiteral("/fifo") : statement;
        QCOMPARE(::mkfifo(QFile::encodeName(fifo).constData(), 0600), 0);
        if (viaLink) QVERIFY(QFile::link(fifo, statement));
        auto model = MakeModel();
        const FifoRelease release(fifo);
        QVERIFY2(model->WaitForIdle(kWait), "the model's work did not end: the statement read blocks");
        QVERIFY(model->rowCount() > 0);
        QVERIFY(model->qrbEulaText().isEmpty());
    }

    // A user's action reaches the service while the first fill is still held by a slow task
    // list (every row's read waits for it), and neither waits for the other's lock.
    void actionReachesServiceWhileRefreshHeld_data() {
        QTest::addColumn<QString>("action");
        QTest::newRow("stop") << "stop";
        QTest::newRow("start") << "start";
        QTest::newRow("AEP off") << "aep";
        QTest::newRow("network mode") << "qrb";
    }
    void actionReachesServiceWhileRefreshHeld() {
        QFETCH(QString, action);
        Ctl({"task-state", "11", "6"});
        vorn::test::HeldSlot heldCall(*m_connection, "IQelTaskManager", kTaskListSlot);
        auto model = MakeModel();
        QTRY_VERIFY_WITH_TIMEOUT(Held() > 0, kWait);
        if (action == QLatin1String("stop")) model->stopTask(12);
        if (action == QLatin1String("start")) model->startTask(11);
        if (action == QLatin1String("aep")) model->setUseAEP(false);
        if (action == QLatin1String("qrb")) model->changeQRBState(M::QrbModeNone);
        if (action == QLatin1String("aep")) {
            // The flag is written after a read of its task, held as the fill's are: both are
            // let go at once, and the fill's next row is held again.
            QTRY_VERIFY_WITH_TIMEOUT(Held() >= 2, kWait);
            QVERIFY(Ctl({"release"}) != "0\n");
        }
        const auto reached = [&] {
            if (action == QLatin1String("stop")) return TaskState(12) == 6;
            if (action == QLatin1String("start")) return TaskState(11) == 1;
            if (action == QLatin1String("aep")) return !TaskSettings(20)["useAEP"].asBool();
            return StoredQrb() == 0;
        };
        QTRY_VERIFY2_WITH_TIMEOUT(reached(), "the action did not reach the service", kWait);
        // The first fill reads a dozen rows, each held: it is still under way.
        QCOMPARE(model->rowCount(), 0);
        heldCall.Release();
    }

    // Until the service answers, the row says which position was asked for; an accepted
    // change holds it until the row shows the service's word after it (here the state event,
    // which came while the answer was held), a refused one drops it at once, and the row then
    // shows what the service has.
    void switchRequestUntilAnswered_data() {
        QTest::addColumn<int>("role");
        QTest::addColumn<int>("finalState");
        QTest::newRow("accepted") << kAdmin << int(M::ComponentStateDisabled);
        QTest::newRow("refused") << kUser << int(M::ComponentStateEnabled);
    }
    void switchRequestUntilAnswered() {
        QFETCH(int, role);
        QFETCH(int, finalState);
        if (role != kAdmin) SetOwnRole(role);
        auto model = ReadyModel();
        QVERIFY(model);
        QCOMPARE(RequestOf(*model, 12), int(M::NoSwitchRequest));
        QSignalSpy changed(model.get(), &QAbstractItemModel::dataChanged);
        vorn::test::HeldSlot heldCall(*m_connection, "IQelTaskManager", kStopSlot);
        model->stopTask(12);
        QCOMPARE(RequestOf(*model, 12), int(M::SwitchOffRequested));
        QVERIFY(!changed.isEmpty());
        QCOMPARE(changed.last().at(2).value<QVector<int>>(), QVector<int>{M::switchRequest});
        QTRY_VERIFY_WITH_TIMEOUT(Held() > 0, kWait);
        // The stop's state events (Stopping, then Stopped) reach the row while the answer is
        // held; a refused stop sends none. Released before they came, the answer once settled the
        // request on Stopping, and the test read the row before Stopped reached it.
        QTRY_COMPARE_WITH_TIMEOUT(RowOf(*model, 12).status, finalState, kWait);
        QCOMPARE(RequestOf(*model, 12), int(M::SwitchOffRequested));
        heldCall.Release();
        QTRY_COMPARE_WITH_TIMEOUT(RequestOf(*model, 12), int(M::NoSwitchRequest), kWait);
        // The request went with the answer, never before it, and the row shows the service's.
        QCOMPARE(RowOf(*model, 12).status, finalState);
    }

    // A switch settles on the service's word, never behind the refresh under way: while every
    // task read is held, a stop or a start settles with the task's state event, and the AEP flag
    // with its own answer, long before that refresh could end. The timer is stopped and one
    // refresh asked for, from the first row, so that refresh is all the reading there is.
    void switchSettlesWhileTheRefreshIsHeld_data() {
        QTest::addColumn<QString>("action");
        QTest::addColumn<int>("taskId");
        QTest::addColumn<bool>("aep");
        QTest::addColumn<int>("request");
        QTest::addColumn<int>("status");
        QTest::newRow("stop") << "stop" << 12 << false << int(M::SwitchOffRequested) << int(M::ComponentStateDisabled);
        QTest::newRow("start") << "start" << 11 << false << int(M::SwitchOnRequested) << int(M::ComponentStateEnabled);
        QTest::newRow("AEP off") << "aep" << 20 << true << int(M::SwitchOffRequested) << int(M::ComponentStateDisabled);
    }
    void switchSettlesWhileTheRefreshIsHeld() {
        QFETCH(QString, action);
        QFETCH(int, taskId);
        QFETCH(bool, aep);
        QFETCH(int, request);
        QFETCH(int, status);
        Ctl({"task-state", "11", "6"});
        auto model = ReadyModel();
        QVERIFY(model);
        QVERIFY(StopRefreshes(*model));
        vorn::test::HeldSlot heldCall(*m_connection, "IQelTaskManager", kTaskListSlot);
        QVERIFY(Refresh(*model));
        QTRY_VERIFY_WITH_TIMEOUT(Held() > 0, kWait);
        if (action == QLatin1String("stop")) model->stopTask(12);
        if (action == QLatin1String("start")) model->startTask(11);
        if (action == QLatin1String("aep")) model->setUseAEP(false);
        QCOMPARE(RequestOf(*model, taskId, aep), request);
        if (action == QLatin1String("aep")) {
            // The flag is written after a read of its task, held as the refresh's first row
            // is: both are let go, and the refresh's next row is held again.
            QTRY_VERIFY_WITH_TIMEOUT(Held() >= 2, kWait);
            QVERIFY(Ctl({"release"}) != "0\n");
        }
        QTRY_COMPARE_WITH_TIMEOUT(RequestOf(*model, taskId, aep), int(M::NoSwitchRequest), kWait);
        // A stop's Stopping may show a moment before its Stopped.
        QTRY_COMPARE_WITH_TIMEOUT(RowOf(*model, taskId, aep).status, status, kWait);
        // A dozen rows held in turn: the refresh has not ended. Between two of its rows none
        // is held for a moment, longer on a loaded machine.
        QTRY_VERIFY2_WITH_TIMEOUT(Held() > 0, "the row waited for the refresh", 5000);
        heldCall.Release();
        QVERIFY(model->WaitForIdle(kWait));
        QCOMPARE(RowOf(*model, taskId, aep).status, status);
    }

    // deviation: a change the service makes while the page opens reaches it, however late the
    // page's subscription is made: the page read the mode and the components' availability
    // before it subscribed, and a change made in between stayed unseen.
    void changedWhileOpeningIsShown() {
        const auto gated = vorn::test::GatedLocator::Make(m_connection->Remote());
        const auto open = qScopeGuard([&] { gated->Open(); });
        auto model = MakeModel(QStringLiteral("en"), ura::objptr_t<ura::IServiceLocator>(gated.get()));
        QVERIFY(gated->WaitReached(std::chrono::milliseconds(kWait)));
        Ctl({"use-qrb", "Extended"});
        Ctl({"component", SlotOf(15), std::to_string(M::BasesNotLoaded)});
        gated->Open();
        QVERIFY(model->WaitForIdle(kWait));
        QCOMPARE(model->currentQrbMode(), M::QrbModeExtended);
        QCOMPARE(RowOf(*model, 15).availability, int(M::BasesNotLoaded));
    }

    // A task read begun before a state event and answered after it must not turn the row back
    // to the state it read: the row keeps the newer word, and the read that follows the event
    // confirms it.
    void readBegunBeforeTheEventDoesNotTurnTheRowBack() {
        // The two rows before row 12 are unavailable and make no call: a refresh's first held
        // read is row 12's. (Once it waited for whichever row the timer's refresh was on, up
        // to a dozen held reads.)
        Ctl({"component", SlotOf(1), std::to_string(M::BasesNotLoaded)});
        Ctl({"component", SlotOf(11), std::to_string(M::BasesNotLoaded)});
        auto model = ReadyModel();
        QVERIFY(model);
        QVERIFY(StopRefreshes(*model));
        QCOMPARE(RowOf(*model, 12).status, int(M::ComponentStateEnabled));
        std::vector<int> shown;
        connect(model.get(), &QAbstractItemModel::dataChanged, model.get(),
                [&shown, &model] { shown.push_back(RowOf(*model, 12).status); });
        const std::size_t reads = Traced("UpdateSettingInfo 12");
        vorn::test::HeldSlot heldCall(*m_connection, "IQelTaskManager", kTaskListSlot);
        QVERIFY(Refresh(*model));
        QTRY_VERIFY_WITH_TIMEOUT(Traced("UpdateSettingInfo 12") > reads && Held() > 0, kWait);
        Ctl({"task-state", "12", "6"});
        QTRY_COMPARE_WITH_TIMEOUT(RowOf(*model, 12).status, int(M::ComponentStateDisabled), kWait);
        QVERIFY2(Held() > 0, "the row waited for the held read");
        heldCall.Release();
        QVERIFY(model->WaitForIdle(kWait));
        QCOMPARE(RowOf(*model, 12).status, int(M::ComponentStateDisabled));
        const auto off = std::find(shown.begin(), shown.end(), int(M::ComponentStateDisabled));
        QVERIFY(off != shown.end());
        QVERIFY2(std::count(off, shown.end(), int(M::ComponentStateEnabled)) == 0,
                 "the held read turned the row back on");
    }

    // deviation: an event's handler only asks the worker for its reads, so it never waits behind
    // the refresh under way: while a refresh's task reads are held one after another, the event
    // thread takes the next event at once (a state event's state reaches its row), and what the
    // event asked for is read once the held reads have answered. Both handlers once read under
    // the refresh's lock and held every later event until the refresh ended.
    void eventHandlerNeverWaitsBehindTheRefresh_data() {
        QTest::addColumn<QString>("event");
        QTest::newRow("BasesApplied") << "bases";
        QTest::newRow("ApplicationSettingsChanged") << "settings";
    }
    void eventHandlerNeverWaitsBehindTheRefresh() {
        QFETCH(QString, event);
        auto model = ReadyModel();
        QVERIFY(model);
        QVERIFY(StopRefreshes(*model));
        QCOMPARE(RowOf(*model, 15).availability, int(M::Available));
        QCOMPARE(model->currentQrbMode(), M::QrbModeBasic);
        vorn::test::HeldSlot heldCall(*m_connection, "IQelTaskManager", kTaskListSlot);
        // From the first row: a dozen held reads, one after another.
        QVERIFY(Refresh(*model));
        QTRY_VERIFY_WITH_TIMEOUT(Held() > 0, kWait);
        if (event == QLatin1String("bases"))
            Ctl({"component", SlotOf(15), std::to_string(M::BasesNotLoaded)});
        else
            Ctl({"use-qrb", "Extended"});
        // Events reach the model in order: the next one is handled once this handler returned.
        Ctl({"task-state", "12", "6"});
        QTRY_COMPARE_WITH_TIMEOUT(RowOf(*model, 12).status, int(M::ComponentStateDisabled), kWait);
        QVERIFY2(Held() > 0, "the handler waited for the refresh");
        heldCall.Release();
        if (event == QLatin1String("bases")) {
            QTRY_COMPARE_WITH_TIMEOUT(RowOf(*model, 15).availability, int(M::BasesNotLoaded), kWait);
            QVERIFY(RowOf(*model, 15).lock);
        } else {
            QTRY_COMPARE_WITH_TIMEOUT(model->currentQrbMode(), M::QrbModeExtended, kWait);
        }
        QVERIFY(model->WaitForIdle(kWait));
        QCOMPARE(RowOf(*model, 12).status, int(M::ComponentStateDisabled));
    }

    // No lock of the model is held across a remote call on any path that calls: the first fill,
    // the timer's refresh, each handler's reads and the user's actions. Each step must call, so
    // none goes unchecked; the fixture's check then covers every other test too.
    void noLockHeldAcrossACall() {
        int calls = m_calls;
        const auto step = [this, &calls](const char* name) {
            const int made = m_calls - calls;
            calls = m_calls;
            if (made == 0) return QStringLiteral("%1 made no call").arg(QLatin1String(name));
            if (m_callsUnderLock != 0)
                return QStringLiteral("%1: %2 calls made with a lock held")
                    .arg(QLatin1String(name))
                    .arg(m_callsUnderLock);
            return QString();
        };
        auto model = ReadyModel();
        QVERIFY(model);
        QVERIFY(StopRefreshes(*model));
        QString fault = step("the first fill");
        QVERIFY2(fault.isEmpty(), qPrintable(fault));

        QVERIFY(Refresh(*model));
        QVERIFY(model->WaitForIdle(kWait));
        fault = step("the timer's refresh");
        QVERIFY2(fault.isEmpty(), qPrintable(fault));

        Ctl({"task-state", "12", "6"});
        QTRY_VERIFY2_WITH_TIMEOUT(m_calls > calls, "TaskStateChanged asked for no read", kWait);
        QVERIFY(model->WaitForIdle(kWait));
        fault = step("TaskStateChanged");
        QVERIFY2(fault.isEmpty(), qPrintable(fault));

        Ctl({"component", SlotOf(15), std::to_string(M::BasesNotLoaded)});
        QTRY_COMPARE_WITH_TIMEOUT(RowOf(*model, 15).availability, int(M::BasesNotLoaded), kWait);
        QVERIFY(model->WaitForIdle(kWait));
        fault = step("BasesApplied");
        QVERIFY2(fault.isEmpty(), qPrintable(fault));

        Ctl({"use-qrb", "Extended"});
        QTRY_COMPARE_WITH_TIMEOUT(model->currentQrbMode(), M::QrbModeExtended, kWait);
        QVERIFY(model->WaitForIdle(kWait));
        fault = step("ApplicationSettingsChanged");
        QVERIFY2(fault.isEmpty(), qPrintable(fault));

        model->startTask(12);
        model->setUseAEP(false);
        model->changeQRBState(M::QrbModeBasic);
        QVERIFY(model->WaitForIdle(kWait));
        fault = step("the user's actions");
        QVERIFY2(fault.isEmpty(), qPrintable(fault));
        QCOMPARE(TaskState(12), 1);
    }

    // deviation: closing the page never waits for a call; the call under way ends on its own
    // and its answer is dropped. The stand-in still holds the call once the model is gone, and
    // the late answer touches nothing of it (the sanitizers watch). No subscription outlives
    // the page, not even one whose call was still held when the page went.
    void closeWhileCallHeld_data() {
        QTest::addColumn<QString>("held");
        QTest::newRow("first fill") << "fill";
        QTest::newRow("subscription") << "subscribe";
        QTest::newRow("event handler") << "handler";
        QTest::newRow("user's action") << "action";
    }
    void closeWhileCallHeld() {
        QFETCH(QString, held);
        std::optional<vorn::test::HeldSlot> heldCall;
        std::unique_ptr<SettingsModel> model;
        if (held == QLatin1String("fill")) {
            heldCall.emplace(*m_connection, "IQelTaskManager", kTaskListSlot);
            model = MakeModel();
        } else if (held == QLatin1String("subscribe")) {
            heldCall.emplace(*m_connection, "IEventSubscriber", kSubscribeSlot);
            model = MakeModel();
        } else {
            model = ReadyModel();
            QVERIFY(model);
            for (QTimer* timer : model->findChildren<QTimer*>()) timer->stop();
            QVERIFY(model->WaitForIdle(kWait));
            if (held == QLatin1String("handler")) {
                heldCall.emplace(*m_connection, "IQelTaskManager", kTaskListSlot);
                Ctl({"task-state", "12", "6"});
            } else {
                heldCall.emplace(*m_connection, "IQelTaskManager", kStopSlot);
                model->stopTask(12);
            }
        }
        QTRY_VERIFY_WITH_TIMEOUT(Held() > 0, kWait);
        model.reset();
        QVERIFY2(Held() > 0, "the model waited for the service's answer");
        // The late answer now reaches the closed page's work.
        heldCall->Release();
        QTRY_COMPARE_WITH_TIMEOUT(Held(), 0, kWait);
        QVERIFY2(qel::gui::WaitForDetachedWork(std::chrono::milliseconds(kWait)), "the closed page's work never ended");
        QVERIFY2(!m_connection->Service().Subscribed("SettingsModel"), "the closed page is still subscribed");
    }

    // A closed page's first read runs on past the model, so it holds what it touches. The owner
    // here frees its root and tracer (by their last release, as the program's are) right after
    // the model, while the read's first call is held: the read once went on to the components'
    // availability through the settings reads' borrowed root, taking the tracer from it (the
    // sanitizer reports it).
    void ownerFreesRootAndTracerWhileFirstReadHeld() {
        auto [tracer, root] = vorn::test::MakeCountedRoot(&m_allocator);
        SettingsModel::Locators locators;
        locators.root = root.get();
        vorn::test::StandinConnection* connection = m_connection.get();
        locators.remote = [connection] { return ura::objptr_t<ura::IServiceLocator>(connection->Remote()); };
        locators.language = QStringLiteral("en");
        locators.statementFolder = m_statements.path() + QLatin1Char('/');
        vorn::test::HeldSlot heldCall(*m_connection, "IAppSettingsHandler", "3");
        auto model = std::make_unique<SettingsModel>(std::move(locators), nullptr);
        QTRY_VERIFY2_WITH_TIMEOUT(Held() > 0, "the first read never asked for the settings", kWait);
        model.reset();
        tracer.reset();
        root.reset();
        heldCall.Release();
        QVERIFY2(qel::gui::WaitForDetachedWork(std::chrono::milliseconds(kWait)), "the closed page's work never ended");
    }
};

QTEST_MAIN(SettingsModelTest)
#include "settings_model_test.moc"
