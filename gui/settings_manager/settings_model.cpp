#include "gui/settings_manager/settings_model.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFile>
#include <QMetaEnum>
#include <QMutex>
#include <QMutexLocker>
#include <QQmlContext>
#include <QQmlEngine>
#include <algorithm>
#include <atomic>
#include <exception>
#include <set>
#include <string>
#include <system_error>
#include <utility>

#include "gui/common/app_settings.h"
#include "gui/common/detached_work.h"
#include "gui/common/events_processor.h"
#include "gui/common/policy.h"
#include "gui/report_texts/calendar_texts.h"
#include "gui/settings_manager/product_settings_actions.h"
#include "gui/task_manager/tasklist_actions.h"
#include "qel_common/filesystem/open_regular_file.h"
#include "qel_common/product_paths.h"
#include "qel_common/records/app_info.h"
#include "qel_common/records/app_settings.h"
#include "qel_common/records/event_filter.h"
#include "qel_common/records/task_settings.h"
#include "qel_common/tools/variant_integer.h"
#include "qel_common/types/enumerations.h"
#include "ura/exceptions/exceptions.h"
#include "ura/exceptions/report.h"
#include "ura/rtl/objclient.h"
#include "ura/trace/trace.h"
#include "ura/trace/tracer_of.h"
#include "ura/util/rtl_impl/anyptr_helpers.h"

namespace qel::gui {

namespace {

using types::AdditionalName;
using types::EventName;

constexpr core::TaskId kBehaviorDetection = 20;
constexpr ura::result_t kNoTaskIdField = static_cast<ura::result_t>(0x8000004C);
constexpr ura::result_t kTaskIdConversion = static_cast<ura::result_t>(0x8000004B);
constexpr const char* kOnEvent = "result_t qel::gui::SettingsModel::OnEvent(const qel::Event&)";

SettingsModel::Locators& DefaultLocators() {
    static SettingsModel::Locators locators;
    return locators;
}

struct ComponentText {
    const char* nameId;  // only documents the row; the name comes from GetLocalizedTaskName
    QString description;
};

// The components the page can show, by task id; a map, so rows come out in ascending id.
const std::map<core::TaskId, ComponentText>& ComponentTable() {
    static const std::map<core::TaskId, ComponentText> table = {
        {1, {"reports-File Threat Protection", qtTrId("settings-OAS description")}},
        {11, {"reports-File Integrity Monitoring", qtTrId("settings-OAFIM description")}},
        {12, {"reports-Firewall Management", qtTrId("settings-Firewall description")}},
        {13, {"reports-Anti-Cryptor", qtTrId("settings-Anti-Cryptor description")}},
        {14, {"reports-Web Threat Protection", qtTrId("settings-WebAv description")}},
        {15, {"reports-Device Control", qtTrId("settings-DeviceControl description")}},
        {16, {"reports-Removable Drives Monitoring", qtTrId("settings-RDM description")}},
        {17, {"reports-Network Threat Protection", qtTrId("settings-IDS description")}},
        {20, {"reports-Behavior Detection", qtTrId("settings-SystemWatcher description")}},
        {21, {"reports-Application Control", qtTrId("settings-AppControl description")}},
        {26, {"reports-Web-Control", qtTrId("settings-WebControl description")}},
    };
    return table;
}

// The languages the product ships a statement for; nothing else ever reaches the path.
const QStringList& StatementLanguages() {
    static const QStringList languages = {QStringLiteral("en"),     QStringLiteral("ru"), QStringLiteral("de"),
                                          QStringLiteral("fr"),     QStringLiteral("ja"), QStringLiteral("zh-hans"),
                                          QStringLiteral("zh-hant")};
    return languages;
}

// The settings record a component keeps in its task, or a thrown mismatch.
template <class T>
const T& SettingsOf(const TaskInfo& info) {
    const T* settings = ura::anyptr_cast_checked<T>(info.settings);
    if (!settings) ura::detail::ThrowStructTypeMismatch(0);
    return *settings;
}

// The event's task id in whichever integer or decimal form the service sent it.
std::optional<core::TaskId> TaskIdOf(const ura::types::variant_t& value) {
    if (value.tag() == ura::types::kVariantString16) {
        bool ok = false;
        const auto& text = value.as_string16();
        const qulonglong id = QString::fromUtf16(text.data(), static_cast<int>(text.size())).toULongLong(&ok, 10);
        if (!ok) return std::nullopt;
        return id;
    }
    return tools::VariantToUInt64(value);
}

}  // namespace

// Everything the work off the GUI thread touches. The model holds it while it lives; the worker,
// the event handler and each action hold it while they run, so a page closed during a call
// leaves them a live core, and the link drops what they post.
//
// No lock of the core is held across a remote call: a read calls first, then takes stateMutex
// only to apply what it found (or to copy what it starts from). The worker runs one job at a
// time, which orders the refreshes and the reads the events ask for; the event handlers only
// note what to read and return.
class SettingsModel::Core : public std::enable_shared_from_this<Core> {
public:
    Core(Locators locators_, SettingsModel* model)
        : locators(std::move(locators_)),
          tracer(ura::TracerOf(locators.root)),
          link(model),
          tasklistActions(std::make_shared<OnDemandTaskListActions>(locators.root)),
          productSettingsActions(std::make_shared<ProductSettingsActions>(locators.root)) {}

    using Handler = ura::result_t (Core::*)(const qel::Event&);
    static const std::map<std::int32_t, Handler>& HandlerTable();

    ura::ITracer* Tracer() const { return tracer.get(); }
    ura::objptr_t<ura::IServiceLocator> Remote() const;

    // The first fill: mode, policy, availability, the subscription and the rows.
    void FirstRead();
    // Asks for a refresh of every row and the policy; at most one waits behind the one under way.
    void RequestRefresh();
    void ReadStatement();
    // Ends the subscription; on a thread of its own, as it waits for a handler under way.
    void Unsubscribe();
    // Sets done on the model's thread once the worker has run what was queued before it.
    void PostBarrier(const std::shared_ptr<std::atomic<bool>>& done);

    ura::result_t OnEvent(const qel::Event& event);
    ura::result_t OnTaskStateChanged(const qel::Event& event);
    // The states the events told since the last call, the newest per task with its place on
    // the count (GUI thread).
    std::map<core::TaskId, std::pair<std::int32_t, quint64>> TakeSeenStates();
    ura::result_t OnOtherEvent(const qel::Event& event);
    ura::result_t OnAppSettingsChanged(const qel::Event& event);

    // The user's actions: true when the service accepted. No lock taken.
    bool StartTask(core::TaskId taskId);
    bool StopTask(core::TaskId taskId);
    bool SetUseAep(bool use);
    void ChangeQrbState(QrbMode mode);

    Locators locators;
    ura::objptr_t<ura::ITracer> tracer;
    ModelLink<SettingsModel> link;
    SerialWorker worker;
    std::atomic<bool> refreshPending{false};
    std::atomic<bool> stopping{false};  // the model went: a refresh under way ends early
    std::atomic<int> jobsRunning{0};    // actions and the statement read under way
    // One count for the reads of rows begun, the state events come and the actions answered:
    // it orders what a row was told.
    std::atomic<quint64> readCount{0};

private:
    // What the events asked the worker to read.
    struct EventReads {
        std::set<core::TaskId> tasks;  // TaskStateChanged: each task's row
        bool availability = false;     // BasesApplied: the availability, and every row when it changed
        bool appSettings = false;      // ApplicationSettingsChanged: the mode and the policy flag
    };

    void Subscribe();
    // Notes a read an event asks for (under pendingMutex); a flood of events makes one job, not
    // one each.
    void ReadLater(const std::function<void(EventReads&)>& note);
    // Worker: the reads noted so far, in one go.
    void ReadWhatEventsAsked();
    void ReadAppSettings();
    // Posts what the snapshot holds to the model.
    void Post(Snapshot snapshot);
    void PostRows();
    bool UpdateComponentsAvailabilityInfo();
    void FirstFill();
    void UpdateSettingsList(core::TaskId taskId);
    // Reads the task into info, a copy of its row; a read of Behavior Detection also gives the
    // AEP flag. No lock held.
    void UpdateSettingInfo(core::TaskId taskId, OneSettingInfo& info, std::optional<bool>& aepFlag);
    void UpdateInNotifyMode(core::TaskId taskId, const TaskInfo& taskInfo, bool& notify, std::optional<bool>& aepFlag);
    // Under stateMutex: the row read replaces the core's unless the core's is newer.
    void ApplyRowLocked(const OneSettingInfo& read, const std::optional<bool>& aepFlag);
    void UpdateAepRowLocked();
    std::optional<QrbMode> ReadQrbMode();
    QString ReadQrbEulaText() const;

    // Guards the rows, the availability map and the AEP flag; taken only to copy or apply
    // them, never around a call.
    QMutex stateMutex;
    QList<OneSettingInfo> settingsList;
    std::map<core::TaskId, Availability> componentsAvailability;
    bool useAep = false;
    // The reads the events asked for and whether a job to take them is queued.
    QMutex pendingMutex;
    EventReads pendingReads;
    bool readsQueued = false;
    // The states events told that wait for the GUI thread: one post takes them all, so a flood
    // of events makes few posts.
    QMutex seenMutex;
    std::map<core::TaskId, std::pair<std::int32_t, quint64>> seenStates;
    std::shared_ptr<OnDemandTaskListActions> tasklistActions;
    std::shared_ptr<ProductSettingsActions> productSettingsActions;
    // The subscription, once made; unsubscribed: the page went, and a subscription made after
    // that ends at once.
    QMutex subscriptionMutex;
    ura::objptr_t<EventsProcessor> eventsProcessor;
    bool unsubscribed = false;
};

void SettingsModel::SetDefaultLocators(Locators locators) {
    DefaultLocators() = std::move(locators);
}

QString SettingsModel::StatementFolder() {
    return QString::fromStdString(tools::ProductPath("/opt/ornaveld/vorn/doc/"));
}

QString SettingsModel::StatementPath(const QString& folder, const QString& language) {
    // Only a name from the list reaches the path, whatever the text looked like.
    for (const QString& shipped : StatementLanguages())
        if (shipped.compare(language, Qt::CaseInsensitive) == 0)
            return folder + QStringLiteral("qrb_license.") + shipped;
    return QString();
}

// The language is the QML context's; it is known once the component is complete.
SettingsModel::SettingsModel(QObject* parent) : SettingsModel(DefaultLocators(), parent, false) {}

SettingsModel::SettingsModel(Locators locators, QObject* parent) : SettingsModel(std::move(locators), parent, true) {}

SettingsModel::SettingsModel(Locators locators, QObject* parent, bool startNow)
    : QAbstractListModel(parent),
      m_tracer(ura::TracerOf(locators.root)),
      m_core(std::make_shared<Core>(std::move(locators), this)) {
    if (startNow) Start();
}

void SettingsModel::componentComplete() {
    if (m_started) return;
    if (const QQmlContext* context = qmlContext(this)) {
        const QVariant language = context->contextProperty(QStringLiteral("language"));
        // Nothing runs off the GUI thread before Start.
        if (language.isValid()) m_core->locators.language = language.toString();
    }
    Start();
}

void SettingsModel::Start() {
    m_started = true;
    m_moreInfoLink = QStringLiteral("qrb_marketing");
    Q_EMIT moreInfoLinkChanged();
    URA_TRACE_TO(Tracer(), ura::kTraceDebug, "qel::gui::SettingsModel::SettingsModel(QObject*)");
    m_policyTimer = std::make_unique<QTimer>(this);
    connect(m_policyTimer.get(), &QTimer::timeout, this, &SettingsModel::ForceCheckPolicy);
    m_policyTimer->start(1000);
    const std::shared_ptr<Core> core = m_core;
    // The rows never wait for the statement: a file on a slow or odd file system delays the
    // text only.
    ++core->jobsRunning;
    RunDetached([core] {
        core->ReadStatement();
        --core->jobsRunning;
    });
    core->worker.Post([core] { core->FirstRead(); });
}

SettingsModel::~SettingsModel() {
    URA_TRACE_TO(Tracer(), ura::kTraceDebug, "virtual qel::gui::SettingsModel::~SettingsModel()");
    if (m_policyTimer) {
        m_policyTimer->stop();
        // The timer is also a Qt child; take it out of the children before the owner deletes it.
        m_policyTimer->setParent(nullptr);
    }
    // deviation: the page goes at once; a refresh, handler or action still in a call ends on
    // its own and its answer is dropped.
    m_core->link.Cut();
    m_core->stopping = true;
    m_core->worker.Close();
    RunDetached([core = std::move(m_core)] { core->Unsubscribe(); });
}

const std::map<std::int32_t, SettingsModel::Core::Handler>& SettingsModel::Core::HandlerTable() {
    static const std::map<std::int32_t, Handler> table = {
        {EventName::TaskStateChanged, &Core::OnTaskStateChanged},
        {EventName::ApplicationSettingsChanged, &Core::OnAppSettingsChanged},
        {EventName::BasesApplied, &Core::OnOtherEvent},
    };
    return table;
}

ura::objptr_t<ura::IServiceLocator> SettingsModel::Core::Remote() const {
    if (!locators.remote) throw ura::RuntimeError(URA_SOURCE_LOCATION, u"No connection to product");
    return locators.remote();
}

void SettingsModel::Core::Post(Snapshot snapshot) {
    link.Post([snapshot = std::move(snapshot)](SettingsModel& model) { model.Apply(snapshot); });
}

void SettingsModel::Core::PostRows() {
    Snapshot snapshot;
    {
        QMutexLocker state(&stateMutex);
        snapshot.rows = settingsList;
    }
    Post(std::move(snapshot));
}

void SettingsModel::Core::FirstRead() {
    if (stopping) return;
    // Subscribed before anything is read: a change made in between would never show.
    try {
        Subscribe();
    } catch (...) {
        ura::ReportCurrentException(Tracer());
    }
    Snapshot snapshot;
    try {
        snapshot.mode = ReadQrbMode();
        snapshot.underPolicy = policy::IsQRBUnderPolicy();
    } catch (...) {
        ura::ReportCurrentException(Tracer());
    }
    UpdateComponentsAvailabilityInfo();
    Post(std::move(snapshot));
    try {
        UpdateSettingsList(0);
        PostRows();
    } catch (...) {
        ura::ReportCurrentException(Tracer());
    }
}

void SettingsModel::Core::RequestRefresh() {
    // One refresh waits at a time: a slow service must not pile them up.
    if (refreshPending.exchange(true)) return;
    worker.Post([core = shared_from_this()] {
        core->refreshPending = false;
        if (core->stopping) return;
        // What events asked for goes ahead of this refresh, not behind it: a refresh on a slow
        // service takes a read per row.
        core->ReadWhatEventsAsked();
        try {
            // Events the subscription dropped: read what they would have told too, as after a
            // lost connection.
            ura::objptr_t<EventsProcessor> processor;
            {
                QMutexLocker subscription(&core->subscriptionMutex);
                processor = core->eventsProcessor;
            }
            const bool dropped = processor && processor->TakeDroppedEvents() != 0;
            if (dropped) core->UpdateComponentsAvailabilityInfo();
            core->UpdateSettingsList(0);
            core->PostRows();
            Snapshot snapshot;
            if (dropped) snapshot.mode = core->ReadQrbMode();
            snapshot.underPolicy = policy::IsQRBUnderPolicy();
            core->Post(std::move(snapshot));
        } catch (...) {
            ura::ReportCurrentException(core->Tracer(), "ForceCheckPolicy");
        }
    });
}

void SettingsModel::Core::ReadStatement() {
    Snapshot snapshot;
    snapshot.statement = ReadQrbEulaText();
    Post(std::move(snapshot));
}

void SettingsModel::Apply(const Snapshot& snapshot) {
    if (snapshot.rows) {
        const QList<OneSettingInfo>& rows = *snapshot.rows;
        if (rows.size() != m_shownRows.size()) {
            beginResetModel();
            m_shownRows = rows;
            SettleRequests();
            endResetModel();
        } else {
            int first = -1;
            int last = -1;
            for (int i = 0; i < rows.size(); ++i) {
                // The row shows newer news (an event, an answer) than this read, begun before it.
                if (rows[i].readSeq < m_shownRows[i].readSeq) continue;
                OneSettingInfo read = rows[i];
                // The read began with the core's copy, which events do not move.
                if (read.statusKept && read.availabilityStatus == Available) read.KeepStatusOf(m_shownRows[i]);
                const bool same = read.SameState(m_shownRows[i]);
                m_shownRows[i] = std::move(read);
                if (same) continue;
                if (first < 0) first = i;
                last = i;
            }
            if (first >= 0) Q_EMIT dataChanged(index(first), index(last), {});
            if (SettleRequests()) Q_EMIT dataChanged(index(0), index(m_shownRows.size() - 1), {switchRequest});
        }
    }
    if (snapshot.mode && *snapshot.mode != m_currentQrbMode) {
        m_currentQrbMode = *snapshot.mode;
        Q_EMIT currentQrbModeChanged();
    }
    if (snapshot.underPolicy && *snapshot.underPolicy != m_isQRBUnderPolicy) {
        m_isQRBUnderPolicy = *snapshot.underPolicy;
        Q_EMIT isQRBUnderPolicyChanged();
    }
    if (snapshot.statement && *snapshot.statement != m_qrbEulaText) {
        m_qrbEulaText = *snapshot.statement;
        Q_EMIT qrbEulaTextChanged();
    }
}

int SettingsModel::RowOf(RowKey key) const {
    for (int i = 0; i < m_shownRows.size(); ++i)
        if (m_shownRows[i].settingId == key.first && m_shownRows[i].isAepFakeTask == key.second) return i;
    return -1;
}

bool SettingsModel::SettleRequests() {
    bool settled = false;
    for (auto it = m_requests.begin(); it != m_requests.end();) {
        const int row = RowOf(it->first);
        const Request& request = it->second;
        // The row shows what the service said after it acted: the switch follows it again.
        if (request.answered && row >= 0 && (request.eventSeen || m_shownRows[row].readSeq > request.answeredAt)) {
            it = m_requests.erase(it);
            settled = true;
        } else {
            ++it;
        }
    }
    return settled;
}

void SettingsModel::RunAction(RowKey key, bool on, bool answerShowsRow, std::function<bool(Core&)> call) {
    const std::shared_ptr<Core> core = m_core;
    Request request;
    request.on = on;
    request.askedAt = ++core->readCount;
    m_requests[key] = request;
    const int row = RowOf(key);
    if (row >= 0) Q_EMIT dataChanged(index(row), index(row), {switchRequest});
    ++core->jobsRunning;
    RunDetached([core, key, answerShowsRow, call = std::move(call)] {
        const bool accepted = call(*core);
        const quint64 answeredAt = ++core->readCount;
        core->link.Post([key, accepted, answerShowsRow, answeredAt](SettingsModel& model) {
            model.ActionAnswered(key, accepted, answerShowsRow, answeredAt);
        });
        if (accepted) core->RequestRefresh();
        --core->jobsRunning;
    });
}

void SettingsModel::ActionAnswered(RowKey key, bool accepted, bool answerShowsRow, quint64 answeredAt) {
    const auto found = m_requests.find(key);
    if (found == m_requests.end()) return;
    const bool on = found->second.on;
    const int row = RowOf(key);
    if (!accepted) {
        m_requests.erase(found);
    } else if (answerShowsRow) {
        // The service now holds the position asked for: the row shows it, newer than any read
        // begun before.
        m_requests.erase(found);
        if (row >= 0 && answeredAt > m_shownRows[row].readSeq) {
            OneSettingInfo& info = m_shownRows[row];
            if (info.availabilityStatus == Available)
                info.settingStatus = on ? ComponentStateEnabled : ComponentStateDisabled;
            info.readSeq = answeredAt;
        }
        if (row >= 0) Q_EMIT dataChanged(index(row), index(row), {});
        return;
    } else {
        // Held until the row shows the service's word after the change (the task's state event,
        // or a read begun after the answer), so the switch does not flick back to the state
        // read before it.
        found->second.answered = true;
        found->second.answeredAt = answeredAt;
        if (!SettleRequests()) return;
    }
    if (row >= 0) Q_EMIT dataChanged(index(row), index(row), {switchRequest});
}

void SettingsModel::ApplySeenStates() {
    for (const auto& [taskId, seen] : m_core->TakeSeenStates()) TaskStateSeen(taskId, seen.first, seen.second);
}

void SettingsModel::TaskStateSeen(core::TaskId taskId, std::int32_t state, quint64 seq) {
    const RowKey key{taskId, false};
    const auto request = m_requests.find(key);
    if (request != m_requests.end() && seq > request->second.askedAt) request->second.eventSeen = true;
    const int row = RowOf(key);
    if (row < 0) return;
    bool changed = false;
    OneSettingInfo& info = m_shownRows[row];
    if (seq > info.readSeq) {
        const OneSettingInfo before = info;
        // An unavailable component stays off and locked whatever its task says.
        if (info.availabilityStatus == Available) info.ShowTaskState(state);
        info.readSeq = seq;
        changed = !info.SameState(before);
    }
    if (SettleRequests() || changed) Q_EMIT dataChanged(index(row), index(row), {});
}

bool SettingsModel::WaitForIdle(int timeoutMs) {
    QElapsedTimer clock;
    clock.start();
    const auto waitFor = [&clock, timeoutMs](const std::function<bool()>& done) {
        while (!done()) {
            if (clock.elapsed() > timeoutMs) return false;
            // A pause in an event loop between looks: processEvents alone returns at once, and
            // the GUI thread spun a core against the worker and the service it waited for.
            QEventLoop pause;
            QTimer::singleShot(2, &pause, &QEventLoop::quit);
            pause.exec();
        }
        return true;
    };
    const std::shared_ptr<Core> core = m_core;
    if (!waitFor([&core] { return core->jobsRunning.load() == 0; })) return false;
    auto done = std::make_shared<std::atomic<bool>>(false);
    // Behind everything the worker has queued (the actions' refreshes too), and behind every
    // handler under way.
    core->worker.Post([core, done] { core->PostBarrier(done); });
    return waitFor([&done] { return done->load(); });
}

int SettingsModel::rowCount(const QModelIndex& parent) const {
    if (parent.isValid()) return 0;
    URA_TRACE_TO(Tracer(), ura::kTraceDetail,
                 "rowCount"
                     << "(): " << m_shownRows.size());
    return m_shownRows.size();
}

QVariant SettingsModel::data(const QModelIndex& index, int role) const {
    if (!index.isValid() || index.row() < 0 || index.row() >= m_shownRows.size()) return QVariant();
    const OneSettingInfo& row = m_shownRows.at(index.row());
    if (role == switchRequest) {
        const auto found = m_requests.find({row.settingId, row.isAepFakeTask});
        if (found == m_requests.end()) return static_cast<int>(NoSwitchRequest);
        return static_cast<int>(found->second.on ? SwitchOnRequested : SwitchOffRequested);
    }
    return GetInfoByRole(row, role);
}

QHash<int, QByteArray> SettingsModel::roleNames() const {
    URA_TRACE_TO(Tracer(), ura::kTraceDetail, "roleNames");
    static const QHash<int, QByteArray> names = [] {
        QHash<int, QByteArray> hash;
        const QMetaEnum roles = QMetaEnum::fromType<SettingsRoles>();
        for (int i = 0; i < roles.keyCount(); ++i) hash.insert(roles.value(i), roles.key(i));
        return hash;
    }();
    return names;
}

QVariant SettingsModel::GetInfoByRole(const OneSettingInfo& info, int role) {
    URA_TRACE(ura::kTraceDetail, "GetInfoByRole"
                                     << " " << role);
    switch (role) {
        case settingId:
            return QVariant::fromValue<qulonglong>(info.settingId);
        case settingName:
            return info.settingName;
        case settingDescription:
            return info.settingDescription;
        case settingStatus:
            return static_cast<int>(info.settingStatus);
        case availabilityStatus:
            return static_cast<int>(info.availabilityStatus);
        case settingLock:
            return info.settingLock;
        case notifyMode:
            return info.notifyMode;
        case isAepFakeTask:
            return info.isAepFakeTask;
        default:
            URA_TRACE(ura::kTraceError, "GetInfoByRole"
                                            << "unknown role " << role);
            return QVariant();
    }
}

void SettingsModel::Core::Subscribe() {
    URA_TRACE_TO(Tracer(), ura::kTraceDebug, "void qel::gui::SettingsModel::Subscribe()");
    ura::objptr_t<EventsProcessor> processor;
    const ura::result_t r = ura::CreateInstance<EventsProcessor>(locators.root, processor.Ref());
    if (URA_FAILED(r) || !processor) {
        URA_TRACE_TO(Tracer(), ura::kTraceError,
                     "Subscribe"
                         << "Cannot create EventsProcessor instance");
        return;
    }
    const qel::EventFilter filter = MakeEventFilterOfHandlers(HandlerTable());
    const ura::objptr_t<ura::IServiceLocator> remote = Remote();
    // Weak: the subscription is the core's, and must not keep it alive by itself.
    processor->Subscribe(remote.get(), u"SettingsModel", filter,
                         [weak = weak_from_this()](const qel::Event& event) -> ura::result_t {
                             const std::shared_ptr<Core> core = weak.lock();
                             return core ? core->OnEvent(event) : ura::sFalse;
                         });
    // Kept only once the call has returned; a page that went meanwhile has already
    // unsubscribed, so this subscription ends here.
    bool late = false;
    {
        QMutexLocker subscription(&subscriptionMutex);
        late = unsubscribed;
        if (!late) eventsProcessor = processor;
    }
    if (late) processor->Unsubscribe();
}

void SettingsModel::Core::PostBarrier(const std::shared_ptr<std::atomic<bool>>& done) {
    // On the worker: what was queued before has run, the reads the events asked for too.
    link.Post([done](SettingsModel&) { done->store(true); });
}

void SettingsModel::Core::Unsubscribe() {
    URA_TRACE_TO(Tracer(), ura::kTraceDebug, "void qel::gui::SettingsModel::Unsubscribe()");
    ura::objptr_t<EventsProcessor> processor;
    {
        QMutexLocker subscription(&subscriptionMutex);
        unsubscribed = true;
        processor = std::move(eventsProcessor);
    }
    if (processor) processor->Unsubscribe();
}

ura::result_t SettingsModel::OnEvent(const qel::Event& event) {
    return m_core->OnEvent(event);
}

ura::result_t SettingsModel::Core::OnEvent(const qel::Event& event) {
    try {
        URA_TRACE_TO(Tracer(), ura::kTraceDebug, kOnEvent << "(" << event.eventName << ")");
        const Handler handler = HandlerTable().at(event.eventName);
        return (this->*handler)(event);
    } catch (const std::exception& e) {
        URA_TRACE_TO(Tracer(), ura::kTraceError, kOnEvent << ": " << e.what());
    } catch (...) {
        URA_TRACE_TO(Tracer(), ura::kTraceError, kOnEvent << ": unspecified error");
    }
    return ura::sFalse;
}

ura::result_t SettingsModel::Core::OnTaskStateChanged(const qel::Event& event) {
    std::optional<core::TaskId> taskId;
    try {
        ura::types::variant_t value;
        if (URA_SUCCEEDED(event.GetAdditionalData(AdditionalName::TaskId, value))) taskId = TaskIdOf(value);
    } catch (...) {
        URA_TRACE_TO(Tracer(), ura::kTraceError,
                     "OnTaskStateChanged"
                         << " there is no field TaskId");
        return kTaskIdConversion;
    }
    if (!taskId) {
        URA_TRACE_TO(Tracer(), ura::kTraceError,
                     "OnTaskStateChanged"
                         << " there is no field TaskId");
        return kNoTaskIdField;
    }
    // deviation: the row shows the state the event carries at once, and the read of the task
    // runs on the worker. Read here under the event lock, it waited for the refresh under way,
    // a dozen task reads on a slow service, and held up the events behind it.
    ura::types::variant_t stateValue;
    if (URA_SUCCEEDED(event.GetAdditionalData(AdditionalName::TaskState, stateValue))) {
        if (const std::optional<std::int64_t> state = tools::VariantToInt64(stateValue)) {
            bool posted = false;
            {
                QMutexLocker seen(&seenMutex);
                posted = !seenStates.empty();
                seenStates[*taskId] = {static_cast<std::int32_t>(*state), ++readCount};
            }
            if (!posted) link.Post([](SettingsModel& model) { model.ApplySeenStates(); });
        }
    }
    ReadLater([taskId = *taskId](EventReads& reads) { reads.tasks.insert(taskId); });
    return ura::sOk;
}

std::map<core::TaskId, std::pair<std::int32_t, quint64>> SettingsModel::Core::TakeSeenStates() {
    QMutexLocker seen(&seenMutex);
    return std::exchange(seenStates, {});
}

void SettingsModel::Core::ReadLater(const std::function<void(EventReads&)>& note) {
    {
        QMutexLocker pending(&pendingMutex);
        note(pendingReads);
        // The job queued takes this read with the others.
        if (readsQueued) return;
        readsQueued = true;
    }
    worker.Post([core = shared_from_this()] {
        {
            QMutexLocker pending(&core->pendingMutex);
            core->readsQueued = false;
        }
        core->ReadWhatEventsAsked();
    });
}

void SettingsModel::Core::ReadWhatEventsAsked() {
    EventReads reads;
    {
        QMutexLocker pending(&pendingMutex);
        reads = std::exchange(pendingReads, {});
    }
    if (stopping) return;
    // Each read as its handler would have made it, traced as the handler's failure would be.
    const auto guarded = [this](const std::function<void()>& read) {
        try {
            read();
        } catch (const std::exception& e) {
            URA_TRACE_TO(Tracer(), ura::kTraceError, kOnEvent << ": " << e.what());
        } catch (...) {
            URA_TRACE_TO(Tracer(), ura::kTraceError, kOnEvent << ": unspecified error");
        }
    };
    if (reads.appSettings) guarded([this] { ReadAppSettings(); });
    bool rowsRead = false;
    if (reads.availability) {
        guarded([this, &rowsRead] {
            if (!UpdateComponentsAvailabilityInfo()) return;
            rowsRead = true;
            UpdateSettingsList(0);
        });
    }
    for (const core::TaskId taskId : reads.tasks) {
        // Every row was read after the events came.
        if (rowsRead || stopping) break;
        guarded([this, taskId] { UpdateSettingsList(taskId); });
    }
    if (rowsRead || !reads.tasks.empty()) PostRows();
}

// deviation: the handler asks the worker for the read and returns. Made here under the event
// lock, the read waited for the refresh under way (a read per row on a slow service) and held
// up every event behind it.
ura::result_t SettingsModel::Core::OnOtherEvent(const qel::Event& /*event*/) {
    URA_TRACE_TO(Tracer(), ura::kTraceDebug, "result_t qel::gui::SettingsModel::OnOtherEvent(const qel::Event&)");
    ReadLater([](EventReads& reads) { reads.availability = true; });
    return ura::sOk;
}

// deviation: as OnOtherEvent, the reads run on the worker, the mode's too; the handler gives 0,
// and a failed policy read is traced there as the handler's would be.
ura::result_t SettingsModel::Core::OnAppSettingsChanged(const qel::Event& /*event*/) {
    URA_TRACE_TO(Tracer(), ura::kTraceDebug,
                 "result_t qel::gui::SettingsModel::OnAppSettingsChanged(const qel::Event&)"
                     << "()");
    ReadLater([](EventReads& reads) { reads.appSettings = true; });
    return ura::sOk;
}

void SettingsModel::Core::ReadAppSettings() {
    Snapshot snapshot;
    snapshot.mode = ReadQrbMode();
    // Posted even when the policy read throws, so the mode is not lost with it.
    try {
        snapshot.underPolicy = policy::IsQRBUnderPolicy();
    } catch (...) {
        Post(std::move(snapshot));
        throw;
    }
    Post(std::move(snapshot));
}

void SettingsModel::ForceCheckPolicy() {
    URA_TRACE_TO(Tracer(), ura::kTraceDebug, "void qel::gui::SettingsModel::ForceCheckPolicy()");
    m_core->RequestRefresh();
}

bool SettingsModel::Core::UpdateComponentsAvailabilityInfo() {
    URA_TRACE_TO(Tracer(), ura::kTraceDebug, "UpdateComponentsAvailabilityInfo");
    try {
        const ura::objptr_t<ura::IServiceLocator> remote = Remote();
        AppInfo info;
        URA_CHECK_RESULT(productSettingsActions->GetAppInfo(remote.get(), info), "Cannot get application info");
        std::map<core::TaskId, Availability> fresh;
        for (std::size_t slot = 0; slot < std::size(info.taskStates); ++slot) {
            const core::TaskId id = TaskIdOfStateSlot(slot);
            if (ComponentTable().count(id) != 0)
                fresh[id] = static_cast<Availability>(info.taskStates[slot].availability);
        }
        QMutexLocker state(&stateMutex);
        if (fresh == componentsAvailability) return false;
        componentsAvailability = std::move(fresh);
        return true;
    } catch (...) {
        URA_TRACE_TO(Tracer(), ura::kTraceError, "Error while updating availability info of components");
        ura::ReportCurrentException(Tracer());
        return false;
    }
}

void SettingsModel::Core::FirstFill() {
    URA_TRACE_TO(Tracer(), ura::kTraceDebug, "First time here - populate list");
    const ura::objptr_t<ura::IServiceLocator> remote = Remote();
    ura::types::vector_t<unsigned long> monitoringTasks;
    // An object of its own: the shared one's cached list would be written by two fills at once
    // should the worker have no thread, and this list is read only while there are no rows.
    OnDemandTaskListActions actions(locators.root);
    URA_CHECK_RESULT(actions.GetMonitoringTaskList(remote.get(), monitoringTasks),
                     "Error while taking list of components");
    QList<OneSettingInfo> rows;
    for (const auto& [id, text] : ComponentTable()) {
        if (std::find(monitoringTasks.begin(), monitoringTasks.end(), id) == monitoringTasks.end()) continue;
        OneSettingInfo row;
        row.settingId = id;
        GetLocalizedTaskName(id, row.settingName);
        row.settingDescription = text.description;
        rows.append(row);
        if (id != kBehaviorDetection) continue;
        OneSettingInfo aep;
        aep.settingId = kBehaviorDetection;
        aep.settingName = qtTrId("reports-AEP");
        aep.settingDescription = qtTrId("settings-AEP description");
        aep.isAepFakeTask = true;
        rows.append(aep);
    }
    QMutexLocker state(&stateMutex);
    // The set of rows is made once; should a worker without a thread have filled it meanwhile,
    // that fill stays.
    if (settingsList.isEmpty()) settingsList = std::move(rows);
}

void SettingsModel::Core::UpdateSettingsList(core::TaskId taskId) {
    URA_TRACE_TO(Tracer(), ura::kTraceDebug,
                 "void qel::gui::SettingsModel::UpdateSettingsList(qel::core::TaskId)"
                     << " " << taskId);
    bool empty = false;
    {
        QMutexLocker state(&stateMutex);
        empty = settingsList.isEmpty();
    }
    if (empty) FirstFill();
    // deviation: the rows to read are copied under the lock, read without it, and each applied
    // under it again; the lock is never held across a call.
    QList<OneSettingInfo> reads;
    {
        QMutexLocker state(&stateMutex);
        int target = -1;
        if (taskId != 0) {
            for (int i = 0; i < settingsList.size(); ++i) {
                if (settingsList[i].settingId == taskId && !settingsList[i].isAepFakeTask) {
                    target = i;
                    break;
                }
            }
        }
        URA_TRACE_TO(Tracer(), ura::kTraceDebug, "taskId = " << taskId << ", whatToUpdate = " << target);
        if (taskId != 0 && target < 0) return;
        if (target >= 0) {
            reads.append(settingsList[target]);
        } else {
            for (const OneSettingInfo& row : settingsList)
                if (!row.isAepFakeTask) reads.append(row);
        }
    }
    for (OneSettingInfo& row : reads) {
        // A closed page's refresh ends with the call under way, not with the whole list.
        if (taskId == 0 && stopping) return;
        std::optional<bool> aepFlag;
        UpdateSettingInfo(row.settingId, row, aepFlag);
        QMutexLocker state(&stateMutex);
        ApplyRowLocked(row, aepFlag);
    }
    QMutexLocker state(&stateMutex);
    UpdateAepRowLocked();
}

void SettingsModel::Core::ApplyRowLocked(const OneSettingInfo& read, const std::optional<bool>& aepFlag) {
    for (OneSettingInfo& row : settingsList) {
        if (row.settingId != read.settingId || row.isAepFakeTask) continue;
        // Two reads of a row overlap only when the worker has no thread: the one begun later wins.
        if (read.readSeq <= row.readSeq) return;
        row = read;
        if (aepFlag) useAep = *aepFlag;
        return;
    }
}

void SettingsModel::Core::UpdateSettingInfo(core::TaskId taskId, OneSettingInfo& info, std::optional<bool>& aepFlag) {
    URA_TRACE_TO(Tracer(), ura::kTraceDebug,
                 "UpdateSettingInfo"
                     << " " << taskId);
    // Counted before anything is read: news of the row that came before this count is older.
    info.readSeq = ++readCount;
    info.statusKept = false;
    {
        QMutexLocker state(&stateMutex);
        const auto found = componentsAvailability.find(taskId);
        if (found == componentsAvailability.end()) {
            URA_TRACE_TO(Tracer(), ura::kTraceError, "Error while reading taskinfo of task " << taskId);
            info.availabilityStatus = Available;
            return;
        }
        const Availability availability = found->second;
        if (availability == EnvironmentRestriction)
            URA_TRACE_TO(Tracer(), ura::kTraceError, "Container environment is not supported by GUI");
        if (availability != Available) {
            info.availabilityStatus = availability;
            info.settingLock = true;
            info.settingStatus = ComponentStateDisabled;
            return;
        }
        info.availabilityStatus = Available;
    }
    try {
        const ura::objptr_t<ura::IServiceLocator> remote = Remote();
        TaskInfo task;
        URA_CHECK_RESULT(tasklistActions->GetTaskInfo(remote.get(), std::to_string(taskId), task),
                         "Error while taking task info");
        info.rightsRead = true;
        info.canBeStarted = task.canBeStarted;
        info.canBeStopped = task.canBeStopped;
        info.ShowTaskState(task.state);
        UpdateInNotifyMode(taskId, task, info.notifyMode, aepFlag);
    } catch (...) {
        URA_TRACE_TO(Tracer(), ura::kTraceError, "Error while reading taskinfo of task " << taskId);
        info.availabilityStatus = Available;
    }
}

void SettingsModel::OneSettingInfo::ShowTaskState(std::int32_t state) {
    statusKept = false;
    switch (state) {
        case types::TaskState::Started:
            settingStatus = ComponentStateEnabled;
            break;
        case types::TaskState::Starting:
        case types::TaskState::Resuming:
            settingStatus = ComponentStateStarting;
            break;
        case types::TaskState::Stopped:
        case types::TaskState::Suspended:
            settingStatus = ComponentStateDisabled;
            break;
        case types::TaskState::Pausing:
        case types::TaskState::Stopping:
            settingStatus = ComponentStateStopping;
            break;
        default:
            statusKept = true;
            break;
    }
    // Rights never read (the task read failed): the lock stays as it was.
    if (!rightsRead) return;
    // The right the switch would use from where it stands.
    const bool off = settingStatus == ComponentStateDisabled || settingStatus == ComponentStateStopping;
    settingLock = off ? !canBeStarted : !canBeStopped;
}

void SettingsModel::OneSettingInfo::KeepStatusOf(const OneSettingInfo& shown) {
    settingStatus = shown.settingStatus;
    if (!rightsRead) {
        settingLock = shown.settingLock;
        return;
    }
    const bool off = settingStatus == ComponentStateDisabled || settingStatus == ComponentStateStopping;
    settingLock = off ? !canBeStarted : !canBeStopped;
}

void SettingsModel::Core::UpdateInNotifyMode(core::TaskId taskId, const TaskInfo& taskInfo, bool& notify,
                                             std::optional<bool>& aepFlag) {
    URA_TRACE_TO(Tracer(), ura::kTraceDebug,
                 "UpdateInNotifyMode"
                     << ", taskId " << taskId << ", task name "
                     << QString::fromUtf16(taskInfo.taskName.data(), static_cast<int>(taskInfo.taskName.size())));
    std::int32_t value = 0;
    switch (taskId) {
        case 1: {
            const ura::objptr_t<ura::IServiceLocator> remote = Remote();
            settings::AppSettings appSettings;
            const ura::result_t r = productSettingsActions->GetAppSettings(remote.get(), appSettings);
            // 1 means the read raised: the record was never filled.
            URA_CHECK_RESULT(r == ura::sOk ? r : (URA_FAILED(r) ? r : ura::errors::eUnspecified),
                             "Failed to get application settings");
            URA_TRACE_TO(Tracer(), ura::kTraceDebug, "will be compared " << appSettings.OnAccessBlocking);
            notify = !appSettings.OnAccessBlocking;
            return;
        }
        case 13:
            URA_TRACE_TO(Tracer(), ura::kTraceDebug, "interceptors settings will be ignored");
            value = SettingsOf<settings::AntiCryptorSettings>(taskInfo).ActionOnDetect;
            URA_TRACE_TO(Tracer(), ura::kTraceDebug, "will be checked not " << value);
            notify = value == types::AntiCryptorAction::Notify;
            return;
        case 14:
            value = SettingsOf<settings::WebThreatProtectionSettings>(taskInfo).ActionOnDetect;
            notify = value == types::WebAvAction::Notify;
            break;
        case 15:
            value = SettingsOf<settings::DeviceControlSettings>(taskInfo).OperationMode;
            notify = value == types::DeviceControlMode::Notify;
            break;
        case 17:
            value = SettingsOf<settings::NetworkThreatProtectionSettings>(taskInfo).NetworkAttackAction;
            notify = value == 0;
            break;
        case kBehaviorDetection: {
            const auto& behavior = SettingsOf<settings::BehaviorDetectionSettings>(taskInfo);
            value = behavior.TaskMode;
            notify = value == types::BehaviorDetectionTaskMode::Notify;
            aepFlag = behavior.useAEP;
            break;
        }
        case 21:
            value = SettingsOf<settings::AppControlSettings>(taskInfo).ActionOnDetect;
            notify = value == 0;
            break;
        case 26:
            value = SettingsOf<settings::WebControlSettings>(taskInfo).WebControlAction;
            notify = value == types::WebControlAction::Notify;
            break;
        default:
            URA_TRACE_TO(Tracer(), ura::kTraceDebug, "will be set to false");
            notify = false;
            return;
    }
    URA_TRACE_TO(Tracer(), ura::kTraceDebug, "will be compared " << value);
}

void SettingsModel::Core::UpdateAepRowLocked() {
    const OneSettingInfo* behavior = nullptr;
    OneSettingInfo* aep = nullptr;
    for (OneSettingInfo& row : settingsList) {
        if (row.settingId != kBehaviorDetection) continue;
        if (row.isAepFakeTask)
            aep = &row;
        else
            behavior = &row;
    }
    if (!behavior || !aep) return;
    aep->readSeq = behavior->readSeq;
    aep->notifyMode = false;
    if (behavior->availabilityStatus == Available && behavior->settingStatus == ComponentStateEnabled) {
        aep->availabilityStatus = Available;
        aep->settingStatus = useAep ? ComponentStateEnabled : ComponentStateDisabled;
        aep->settingLock = behavior->settingLock;
    } else {
        aep->availabilityStatus = DependsOnBehaviorDetection;
        aep->settingStatus = ComponentStateDisabled;
        aep->settingLock = true;
    }
}

std::optional<SettingsModel::QrbMode> SettingsModel::Core::ReadQrbMode() {
    URA_TRACE_TO(Tracer(), ura::kTraceDebug, "UpdateQrbStateInfo");
    try {
        return static_cast<QrbMode>(app_settings::GetQRBState());
    } catch (...) {
        URA_TRACE_TO(Tracer(), ura::kTraceError, "Error while taking qrb state");
        return std::nullopt;
    }
}

QString SettingsModel::Core::ReadQrbEulaText() const {
    const QString path = StatementPath(
        locators.statementFolder.isEmpty() ? StatementFolder() : locators.statementFolder, locators.language);
    if (path.isEmpty()) {
        URA_TRACE_TO(Tracer(), ura::kTraceError,
                     "ReadQrbEulaText"
                         << " no statement for the language " << locators.language);
        return QString();
    }
    // deviation: only a regular file is read, opened without blocking; a FIFO or a device in
    // its place gives an empty text instead of a reader that never returns.
    std::error_code error;
    tools::FileDescriptor descriptor = tools::OpenRegularFileForReading(QFile::encodeName(path).constData(), error);
    if (!descriptor) return QString();
    QFile file;
    if (!file.open(descriptor.release(), QIODevice::ReadOnly, QFileDevice::AutoCloseHandle)) return QString();
    // One byte past the limit tells a file at the limit from a longer one.
    const QByteArray bytes = file.read(kMaxStatementSize + 1);
    if (bytes.size() > kMaxStatementSize) {
        URA_TRACE_TO(Tracer(), ura::kTraceError,
                     "ReadQrbEulaText"
                         << " the statement is over " << kMaxStatementSize << " bytes: " << path);
        return QString();
    }
    // Every byte: the array's own conversion would stop at a NUL.
    return QString::fromUtf8(bytes.constData(), bytes.size());
}

void SettingsModel::changeQRBState(QrbMode mode) {
    const std::shared_ptr<Core> core = m_core;
    ++core->jobsRunning;
    RunDetached([core, mode] {
        core->ChangeQrbState(mode);
        --core->jobsRunning;
    });
}

void SettingsModel::startTask(qulonglong taskId) {
    RunAction({taskId, false}, true, false, [taskId](Core& core) { return core.StartTask(taskId); });
}

void SettingsModel::stopTask(qulonglong taskId) {
    RunAction({taskId, false}, false, false, [taskId](Core& core) { return core.StopTask(taskId); });
}

// The flag is the task's setting: no state event follows its change, and the answer tells it.
void SettingsModel::setUseAEP(bool use) {
    RunAction({kBehaviorDetection, true}, use, true, [use](Core& core) { return core.SetUseAep(use); });
}

void SettingsModel::Core::ChangeQrbState(QrbMode mode) {
    URA_TRACE_TO(Tracer(), ura::kTraceDebug,
                 "changeQRBState"
                     << " " << static_cast<int>(mode));
    try {
        app_settings::ChangeQRBState(static_cast<types::QrbUsage::Type>(mode));
        Snapshot snapshot;
        snapshot.mode = ReadQrbMode();
        Post(std::move(snapshot));
    } catch (const std::exception& e) {
        URA_TRACE_TO(Tracer(), ura::kTraceError, "cannot change QRB state: " << e.what());
    }
}

bool SettingsModel::Core::StartTask(core::TaskId taskId) {
    URA_TRACE_TO(Tracer(), ura::kTraceDebug,
                 "startTask"
                     << " " << taskId);
    try {
        OnDemandTaskListActions actions(locators.root);
        URA_CHECK_RESULT(actions.StartTask(Remote().get(), std::to_string(taskId)));
        return true;
    } catch (const std::exception& e) {
        URA_TRACE_TO(Tracer(), ura::kTraceError, "cannot start task: " << e.what());
        return false;
    }
}

bool SettingsModel::Core::StopTask(core::TaskId taskId) {
    URA_TRACE_TO(Tracer(), ura::kTraceDebug,
                 "stopTask"
                     << " " << taskId);
    try {
        OnDemandTaskListActions actions(locators.root);
        URA_CHECK_RESULT(actions.StopTask(Remote().get(), std::to_string(taskId)));
        return true;
    } catch (const std::exception& e) {
        URA_TRACE_TO(Tracer(), ura::kTraceError, "cannot stop task: " << e.what());
        return false;
    }
}

bool SettingsModel::Core::SetUseAep(bool use) {
    URA_TRACE_TO(Tracer(), ura::kTraceDebug, "setUseAEP");
    try {
        OnDemandTaskListActions actions(locators.root);
        const ura::objptr_t<ura::IServiceLocator> remote = Remote();
        const std::string id = std::to_string(kBehaviorDetection);
        TaskInfo task;
        URA_CHECK_RESULT(actions.GetTaskInfo(remote.get(), id, task), "Error while taking task info");
        auto* behavior = ura::anyptr_cast_checked<settings::BehaviorDetectionSettings>(task.settings);
        if (!behavior) ura::detail::ThrowStructTypeMismatch(0);
        URA_TRACE_TO(Tracer(), ura::kTraceDebug, "old useAEP=" << behavior->useAEP << ", new useAEP=" << use);
        if (behavior->useAEP == use) return true;
        behavior->useAEP = use;
        URA_CHECK_RESULT(actions.SetTaskSettings(remote.get(), id, task.settings));
        return true;
    } catch (const std::exception& e) {
        URA_TRACE_TO(Tracer(), ura::kTraceError, "cannot change useAEP" << e.what());
        return false;
    }
}

}  // namespace qel::gui
