// Every page model that subscribes, flooded through a real stand-in service past the bound of
// its event queue: the queue never holds more than the bound, the oldest events go and one line
// per burst says how many, and the model ends where the service is (a full refresh), although
// the event that told of the change was among those dropped.
//
// Models that handle events on their event thread are flooded while that thread is held on its
// first batch; models that hand events to the GUI thread are flooded while the test does not
// run the event loop. Either way the queue overflows deterministically.

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QSignalSpy>
#include <QTest>
#include <QTimer>
#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "call_timeout.h"
#include "counting_allocator.h"
#include "gui/app_info/app_info_model.h"
#include "gui/backup_manager/backup_model.h"
#include "gui/common/bounded_event_queue.h"
#include "gui/common/detached_work.h"
#include "gui/popups/popups_model.h"
#include "gui/protection_info/protection_state_model.h"
#include "gui/reports_manager/events_list_model.h"
#include "gui/settings_manager/settings_model.h"
#include "gui/support/support_model.h"
#include "gui/task_manager/tasklist_model.h"
#include "map_service_locator.h"
#include "recording_tracer.h"
#include "standin_connection.h"
#include "ura/trace/get_tracer.h"

namespace {

constexpr int kWait = 30000;
// A flood handled one service call per event takes long under sanitizers on a loaded machine.
constexpr auto kBound = std::chrono::seconds(120);
constexpr std::size_t kQueueBound = qel::gui::BoundedEventQueue::kBound;
// Enough past the bound that a flood always overflows it.
constexpr std::size_t kFlood = kQueueBound + 500;

constexpr const char* kReceived = "virtual result_t qel::gui::EventSubscription::OnMessageReceive(const qel::Event&)";
constexpr const char* kBatch = "result_t qel::gui::EventSubscription::RunThread(): got ";
constexpr const char* kBatchDone = "result_t qel::gui::EventSubscription::RunThread(): done";
constexpr const char* kBurst = "fell behind, dropped the ";

// Records every line and counts the watched ones as they come; can hold the first thread that
// commits a line beginning with the gate's text until the test opens the gate.
class FloodTracer final : public ura::ITracer {
public:
    std::uint32_t AddRef() override { return 1; }
    std::uint32_t Release() override { return 1; }
    // Answers for itself: handing out the inner tracer would let lines pass the gate by.
    ura::result_t QueryInterface(ura::iid_t iid, void** out) override {
        if (iid != ura::IObject::iid && iid != ura::ITracer::iid) return ura::errors::eNoInterface;
        *out = static_cast<ura::ITracer*>(this);
        return ura::sOk;
    }
    ura::result_t GetRecordBuffer(std::uint32_t level, ura::detail::TraceRecord* record, std::uint64_t size) override {
        return m_inner.GetRecordBuffer(level, record, size);
    }
    ura::result_t CommitRecord(char* buffer, std::uint64_t length) override {
        const std::string text(buffer, static_cast<std::size_t>(length));
        const ura::result_t r = m_inner.CommitRecord(buffer, length);
        std::unique_lock<std::mutex> lock(m_mutex);
        for (auto& [watched, count] : m_counts)
            if (text.find(watched) != std::string::npos) ++count;
        if (m_gateArmed && text.rfind(m_gate, 0) == 0) {
            m_gateArmed = false;
            m_heldLine = text;
            m_changed.notify_all();
            m_changed.wait_for(lock, kBound, [&] { return m_open; });
        }
        m_changed.notify_all();
        return r;
    }

    void Watch(const std::string& text) {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_counts.emplace(text, 0);
    }
    // Bounded; never runs the event loop.
    bool WaitFor(const std::string& watched, std::size_t count) {
        std::unique_lock<std::mutex> lock(m_mutex);
        return m_changed.wait_for(lock, kBound, [&] { return m_counts[watched] >= count; });
    }
    // The same, until as many of the second kind came as of the first.
    bool WaitForAsMany(const std::string& second, const std::string& first) {
        std::unique_lock<std::mutex> lock(m_mutex);
        return m_changed.wait_for(lock, kBound, [&] { return m_counts[second] >= m_counts[first]; });
    }
    std::size_t Watched(const std::string& watched) {
        std::lock_guard<std::mutex> lock(m_mutex);
        return m_counts[watched];
    }
    void Gate(const std::string& prefix) {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_gate = prefix;
        m_gateArmed = true;
        m_open = false;
        m_heldLine.clear();
    }
    // The held line, once a thread is held; empty when none came in time.
    std::string WaitHeld() {
        std::unique_lock<std::mutex> lock(m_mutex);
        m_changed.wait_for(lock, kBound, [&] { return !m_heldLine.empty(); });
        return m_heldLine;
    }
    void Open() {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_open = true;
        m_changed.notify_all();
    }
    std::vector<std::string> Texts() const { return m_inner.Texts(); }

private:
    vorn::test::RecordingTracer m_inner;
    std::mutex m_mutex;
    std::condition_variable m_changed;
    std::map<std::string, std::size_t> m_counts;
    std::string m_gate;
    bool m_gateArmed = false;
    bool m_open = true;
    std::string m_heldLine;
};

FloodTracer* g_processTracer = nullptr;
ura::ITracer* ProcessTracer() noexcept {
    return g_processTracer;
}

// The numbers that follow a text in every line holding it.
std::vector<std::uint64_t> NumbersAfter(const std::vector<std::string>& texts, const std::string& text) {
    std::vector<std::uint64_t> numbers;
    for (const std::string& line : texts) {
        const std::size_t at = line.find(text);
        if (at != std::string::npos) numbers.push_back(std::stoull(line.substr(at + text.size())));
    }
    return numbers;
}

std::size_t Largest(const std::vector<std::uint64_t>& numbers) {
    return numbers.empty() ? 0 : static_cast<std::size_t>(*std::max_element(numbers.begin(), numbers.end()));
}

template <class Model>
void StopTimers(Model& model) {
    for (QTimer* timer : model.template findChildren<QTimer*>()) timer->stop();
}

// All components available and a stepped task clock, as the settings page's tests have it.
constexpr const char* kSettingsScenario = R"({
  "description": "flooded settings page",
  "tasks": {"clock": "stepped"},
  "state": {"appInfo": {"components": [1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1]}}
})";

}  // namespace

class ModelsFloodTest : public QObject {
    Q_OBJECT

private:
    std::unique_ptr<vorn::test::StandinConnection> m_service;
    vorn::test::CountingAllocator m_allocator;
    std::unique_ptr<FloodTracer> m_tracer;
    std::unique_ptr<vorn::test::MapServiceLocator> m_root;
    // Frozen: no refresh comes because time passed.
    qel::gui::ModelClock m_clock{[] { return std::chrono::steady_clock::time_point(std::chrono::hours(1000)); },
                                 [] { return std::time_t(1800000000); }};

    void Start(const std::string& scenario = "empty") {
        m_service = std::make_unique<vorn::test::StandinConnection>(scenario);
        for (const char* text : {kReceived, kBatch, kBatchDone, kBurst}) m_tracer->Watch(text);
    }
    std::string Ctl(const std::vector<std::string>& words) { return m_service->Ctl(words); }
    qel::gui::ModelContext Context() const {
        qel::gui::ModelContext context;
        context.root = m_root.get();
        context.remote = [] { return qel::gui::GetRemoteServiceLocator(); };
        context.clock = m_clock;
        return context;
    }
    qel::gui::ModelLocators Locators() const {
        return {m_root.get(), [] { return qel::gui::GetRemoteServiceLocator(); }};
    }
    static std::vector<std::string> Flood(const std::string& event, const std::vector<std::string>& fields = {}) {
        std::vector<std::string> words{"flood", event, std::to_string(kFlood), "1"};
        words.insert(words.end(), fields.begin(), fields.end());
        return words;
    }

    // Holds the model's event thread on a batch of the gate event alone, runs the changes (each
    // gives `changeEvents` events in all, the oldest in the queue), floods, and lets go once
    // every event arrived. Returns false when a step did not come about in time.
    bool FloodHeldThread(const std::vector<std::string>& gate, const std::vector<std::vector<std::string>>& changes,
                         std::size_t changeEvents, const std::vector<std::string>& flood) {
        m_tracer->Gate(kBatch);
        std::vector<std::string> inject{"inject"};
        inject.insert(inject.end(), gate.begin(), gate.end());
        Ctl(inject);
        const std::string held = m_tracer->WaitHeld();
        if (held != std::string(kBatch) + "1 events") {
            qWarning("the event thread was not held on the gate event alone: '%s'", held.c_str());
            return false;
        }
        for (const auto& change : changes) Ctl(change);
        Ctl(flood);
        const bool arrived = m_tracer->WaitFor(kReceived, 1 + changeEvents + kFlood);
        if (!arrived) qWarning("only %zu of the flood's events arrived", m_tracer->Watched(kReceived));
        m_tracer->Open();
        return arrived && m_tracer->WaitFor(kBurst, 1);
    }

    // The subscription's own figures after a held flood: it never held more than its bound,
    // said once how many of the oldest it dropped, and every event was either handed on or
    // counted there. (The last event may be queued after the thread took the full queue, so
    // the count is 500 or 501 of 4,597; conservation holds either way.)
    void CheckSubscriptionBurst(std::size_t changeEvents, std::size_t* delivered = nullptr) {
        const std::vector<std::string> texts = m_tracer->Texts();
        const std::vector<std::uint64_t> batches = NumbersAfter(texts, kBatch);
        const std::vector<std::uint64_t> bursts = NumbersAfter(texts, kBurst);
        QCOMPARE(Largest(batches), kQueueBound);
        QCOMPARE(bursts.size(), std::size_t(1));
        std::uint64_t handed = 0;
        for (const std::uint64_t size : batches) handed += size;
        QCOMPARE(handed + bursts.front(), std::uint64_t(1 + changeEvents + kFlood));
        QVERIFY(bursts.front() + 1 >= changeEvents + kFlood - kQueueBound);
        if (delivered) *delivered = static_cast<std::size_t>(handed);
    }

    // For models that hand events to the GUI thread: the flood arrives while the loop does not
    // run, then the loop runs until the model said it dropped some.
    bool FloodStalledLoop(const std::vector<std::string>& command, const std::string& receivedLine) {
        m_tracer->Watch(receivedLine);
        Ctl(command);
        // The model traces an event before it queues it: the batch's end says it is queued.
        if (!m_tracer->WaitFor(receivedLine, kFlood) || !m_tracer->WaitForAsMany(kBatchDone, kBatch)) {
            qWarning("only %zu of the flood's events reached the model", m_tracer->Watched(receivedLine));
            return false;
        }
        QElapsedTimer clock;
        clock.start();
        while (m_tracer->Watched(kBurst) == 0) {
            if (clock.elapsed() > kWait) {
                qWarning("the model never said it dropped events");
                return false;
            }
            QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
        }
        return true;
    }
    void CheckHandoverBurst(const std::string& batchLine) {
        const std::vector<std::string> texts = m_tracer->Texts();
        QCOMPARE(Largest(NumbersAfter(texts, batchLine)), kQueueBound);
        // The subscription itself kept up: the one burst is the page's.
        QCOMPARE(NumbersAfter(texts, kBurst), std::vector<std::uint64_t>{kFlood - kQueueBound});
    }

private Q_SLOTS:
    void init() {
        m_root.reset();
        m_tracer = std::make_unique<FloodTracer>();
        g_processTracer = m_tracer.get();
        ura::detail::SetProcessTracerSource(&ProcessTracer);
        m_root = std::make_unique<vorn::test::MapServiceLocator>();
        m_root->Add(ura::IAllocator::iid, &m_allocator);
        m_root->Add(ura::ITracer::iid, m_tracer.get());
    }
    void cleanup() {
        // A failed step must not leave an event thread held.
        if (m_tracer) m_tracer->Open();
        // A closed page ends its subscription on a thread of its own, which still traces
        // through this test's tracer and talks to its service.
        QVERIFY2(qel::gui::WaitForDetachedWork(std::chrono::milliseconds(kWait)), "a closed model's work never ended");
        m_service.reset();
        ura::detail::SetProcessTracerSource(nullptr);
        g_processTracer = nullptr;
    }

    // Main page summary: most events stamp a refresh, but a state change without a task id
    // stamps nothing, so only the drop itself can bring the switched-off protection in.
    void appInfoRefreshesAfterDrops() {
        Start("ok");
        qel::gui::AppInfoModel model(Context(), nullptr);
        StopTimers(model);
        // The first tick refreshes as the minute since the last refresh is up; after it, with
        // the clock frozen, only a stamp or a drop refreshes. The model reads on its worker and
        // publishes later.
        QTRY_VERIFY_WITH_TIMEOUT(model.Settled(), kWait);
        model.UpdateAppInfo();
        QTRY_VERIFY_WITH_TIMEOUT(model.Settled(), kWait);
        QCOMPARE(model.dangerLevel(), qel::gui::AppInfoModel::OK);
        // Protection off is announced by its task's two state events, both dropped.
        QVERIFY(FloodHeldThread({"TaskStateChanged"}, {{"oas", "off"}}, 2, Flood("TaskStateChanged")));
        CheckSubscriptionBurst(2);
        QTRY_COMPARE_WITH_TIMEOUT((model.UpdateAppInfo(), model.dangerLevel()), qel::gui::AppInfoModel::Critical,
                                  kWait);
    }

    // Main page issues: state changes of tasks other than protection, full scan and update are
    // ignored, so the dropped change of the protection task is seen only through the drop.
    void protectionIssuesRefreshAfterDrops() {
        Start("ok");
        qel::gui::ProtectionStateModel model(Context(), nullptr);
        StopTimers(model);
        QTRY_VERIFY_WITH_TIMEOUT(model.Settled(), kWait);
        QCOMPARE(model.rowCount(), 0);
        // Protection off is announced by its task's two state events, both dropped.
        QVERIFY(FloodHeldThread({"TaskStateChanged", "TaskName=s16:Other"}, {{"oas", "off"}}, 2,
                                Flood("TaskStateChanged", {"TaskName=s16:Other"})));
        CheckSubscriptionBurst(2);
        const auto hasDisabledRow = [&] {
            QMetaObject::invokeMethod(&model, "UpdateProtectionStateInfo");
            for (int row = 0; row < model.rowCount(); ++row)
                if (model.data(model.index(row), qel::gui::ProtectionStateModel::actionsType).toInt() ==
                    qel::gui::ProtectionStateModel::ActionEnableComponent)
                    return true;
            return false;
        };
        QTRY_VERIFY_WITH_TIMEOUT(hasDisabledRow(), kWait);
    }

    // Task list: settings changes do nothing to rows, so the suspended full scan shows only
    // because the tick read the whole list again. The same tasks read again keep their rows and
    // the details the user opened: the rows were rebuilt with every task's details shut.
    void taskListReadsTheListAgainAfterDrops() {
        Start();
        Ctl({"clock", "stepped"});
        qel::gui::TaskListModel model(m_root.get(), nullptr);
        model.setScanTasksMode(true);
        // The subscription and the first read run on the model's worker.
        QVERIFY(QTest::qWaitFor([&model] { return model.Settled(); }, kWait));
        StopTimers(model);
        const auto stateOf = [&](quint64 id) {
            for (int row = 0; row < model.rowCount(); ++row) {
                const QModelIndex index = model.index(row);
                if (model.data(index, qel::gui::TaskListModel::taskId).toULongLong() == id)
                    return model.data(index, qel::gui::TaskListModel::currentState).toInt();
            }
            return -1;
        };
        QCOMPARE(stateOf(2), int(qel::gui::TaskListModel::TaskStateStopped));
        const auto rowOf = [&](quint64 id) {
            for (int row = 0; row < model.rowCount(); ++row)
                if (model.data(model.index(row), qel::gui::TaskListModel::taskId).toULongLong() == id)
                    return model.index(row);
            return QModelIndex();
        };
        QVERIFY(model.setData(rowOf(22), true, qel::gui::TaskListModel::showFullInfo));
        QSignalSpy resets(&model, &QAbstractItemModel::modelReset);
        QVERIFY(FloodHeldThread({"ApplicationSettingsChanged"}, {{"task-state", "2", "3"}}, 1,
                                Flood("ApplicationSettingsChanged")));
        CheckSubscriptionBurst(1);
        QTRY_COMPARE_WITH_TIMEOUT((QMetaObject::invokeMethod(&model, "updateVisibleList"), stateOf(2)),
                                  int(qel::gui::TaskListModel::TaskStateSuspended), kWait);
        QVERIFY2(model.data(rowOf(22), qel::gui::TaskListModel::showFullInfo).toBool(),
                 "the details of task 22 shut as the list was read again");
        QCOMPARE(resets.count(), 0);
    }

    // Pop-ups: nothing to read again, but the subscription and the pending queue stay bounded
    // and each says once what it dropped; the whole flood asked for the switch once.
    void popupsStayBoundedUnderAFlood() {
        Start();
        qel::gui::PopupEventsModel model(Locators(), nullptr);
        QVERIFY(QTest::qWaitFor([&model] { return model.Settled(); }, kWait));  // its subscription
        StopTimers(model);
        const std::string queued = "AddNewEvent(const qel::gui::EventDescription&) queued";
        m_tracer->Watch(queued);
        QVERIFY(FloodHeldThread({"ContainerStopped", "ContainerId=s16:gate"}, {}, 0,
                                Flood("ThreatDetected", {"DetectType=i32:1", "DetectName=s16:EICAR-Test-File"})));
        std::size_t delivered = 0;
        CheckSubscriptionBurst(0, &delivered);
        if (QTest::currentTestFailed()) return;
        QVERIFY(m_tracer->WaitFor(queued, delivered));
        QMetaObject::invokeMethod(&model, "UpdatePopupEventsInfo");
        QCOMPARE(model.totalNumberOfEvents(), qel::gui::PopupEventsModel::kQueueBound);
        const std::vector<std::string> texts = m_tracer->Texts();
        QCOMPARE(NumbersAfter(texts, "the pending queue is full, dropped the "),
                 std::vector<std::uint64_t>{delivered - qel::gui::PopupEventsModel::kQueueBound});
        // deviation: the pop-up switch is read once per tick and after a settings change, not
        // once per event.
        QCOMPARE(int(std::count_if(texts.begin(), texts.end(),
                                   [](const std::string& line) {
                                       return line.find("IsShowPopUpNotificationsEnabled") != std::string::npos;
                                   })),
                 1);
    }

    // Reports list: the page fell behind, so the events it dropped would be a gap in the list;
    // it reads its first page again from the store instead.
    void reportsListReloadsAfterDrops() {
        Start();
        qel::gui::EventsListModel model(Locators(), nullptr, nullptr, nullptr);
        model.changePeriod(0, qel::gui::EventsListModel::All);
        model.LoadByEventTypes(QStringLiteral("threats"), {qel::types::EventName::ThreatDetected});
        QTRY_VERIFY_WITH_TIMEOUT(!model.isDataLoading(), kWait);
        QCOMPARE(model.rowCount(), 0);
        QVERIFY(FloodStalledLoop(Flood("ThreatDetected"), "result_t qel::gui::EventsListModel::OnEvent("));
        CheckHandoverBurst("EventsListModel::TakeIncomingEvents(): took ");
        QTRY_VERIFY_WITH_TIMEOUT(!model.isDataLoading() && model.rowCount() > 0, kWait);
        // One page of the store, newest first without a gap, and more to come: not the newest
        // events the page kept plus whatever came before them.
        QCOMPARE(model.rowCount(), qel::gui::EventsListModel::kPageSize);
        QVERIFY(model.hasMoreData());
        qel::gui::EventModel::EventDescriptionType top;
        QVERIFY(model.GetEventByIdx(0, top));
        for (int row = 1; row < model.rowCount(); ++row) {
            qel::gui::EventModel::EventDescriptionType pair;
            QVERIFY(model.GetEventByIdx(row, pair));
            QCOMPARE(pair.first.id, top.first.id - static_cast<qel::Event::IdType>(row));
        }
    }

    // Storage: the objects whose events were dropped still show, because the tick read the
    // whole storage again.
    void backupReadsTheStorageAgainAfterDrops() {
        // Reading back 4,600 objects passed the default call timeout on a loaded machine, and the
        // page then rightly said its read failed.
        const vorn::test::CallTimeout longReads(60000);
        Start();
        const std::string filled = "void qel::gui::BackupModel::FillBackupInfo(const QVariant&)";
        m_tracer->Watch(filled);
        qel::gui::BackupModel model(Locators(), nullptr);
        StopTimers(model);
        QTRY_VERIFY_WITH_TIMEOUT(m_tracer->Watched(filled) >= 1, kWait);
        // A flood sent before the service holds the page's subscription never reaches it.
        QTRY_VERIFY2_WITH_TIMEOUT(m_service->Service().Subscribed("BackupModel"),
                                  "the model never followed the service's events", kWait);
        QVERIFY(FloodStalledLoop({"backup-add", std::to_string(kFlood)},
                                 "result_t qel::gui::BackupModel::OnEvent(const qel::Event&)"));
        CheckHandoverBurst("BackupModel::processReceivedEvents(): took ");
        QTRY_COMPARE_WITH_TIMEOUT((QMetaObject::invokeMethod(&model, "UpdateBackupListInfo"), model.backupSize()),
                                  int(kFlood), kWait);
    }

    // Settings: a state change without a task id changes no row, so the component that became
    // unavailable shows so only because the tick read availability again.
    void settingsReadAvailabilityAgainAfterDrops() {
        vorn::test::ScenarioFile scenario(kSettingsScenario);
        Start(scenario.Path());
        qel::gui::SettingsModel::Locators locators;
        locators.root = m_root.get();
        locators.remote = [] { return qel::gui::GetRemoteServiceLocator(); };
        locators.language = QStringLiteral("en");
        qel::gui::SettingsModel model(locators, nullptr);
        StopTimers(model);
        QVERIFY(model.WaitForIdle(kWait));
        const auto availabilityOf = [&](qulonglong id) {
            for (int row = 0; row < model.rowCount(); ++row) {
                const QModelIndex index = model.index(row);
                if (model.data(index, qel::gui::SettingsModel::settingId).toULongLong() == id &&
                    !model.data(index, qel::gui::SettingsModel::isAepFakeTask).toBool())
                    return model.data(index, qel::gui::SettingsModel::availabilityStatus).toInt();
            }
            return -1;
        };
        QCOMPARE(availabilityOf(12), 1);
        // Task 12's availability is slot 3 of the application info.
        QVERIFY(FloodHeldThread({"TaskStateChanged"}, {{"component", "3", "2"}}, 1, Flood("TaskStateChanged")));
        CheckSubscriptionBurst(1);
        QTRY_COMPARE_WITH_TIMEOUT((QMetaObject::invokeMethod(&model, "ForceCheckPolicy"), availabilityOf(12)), 2,
                                  kWait);
    }

    // Support: database events read only the databases' date, so the policy that came into
    // force shows only because the event after the drop read everything.
    void supportReadsEverythingAfterDrops() {
        Start();
        qel::gui::SupportInfoModel model(Locators(), nullptr);
        QVERIFY(QTest::qWaitFor([&model] { return model.Settled(); }, kWait));  // its subscription and reads
        QCOMPARE(model.policyType(), qel::gui::SupportInfoModel::NoPolicy);
        QVERIFY(FloodHeldThread({"BasesApplied"}, {{"policy", "on", "1"}}, 1, Flood("BasesApplied")));
        CheckSubscriptionBurst(1);
        QTRY_COMPARE_WITH_TIMEOUT(model.policyType(), qel::gui::SupportInfoModel::OrnaveldSecurityCenter, kWait);
    }
};

QTEST_GUILESS_MAIN(ModelsFloodTest)
#include "models_flood_test.moc"
