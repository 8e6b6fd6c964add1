#include "gui/protection_info/protection_state_model.h"

#include <QMetaEnum>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <ctime>
#include <exception>
#include <functional>
#include <iterator>
#include <map>
#include <mutex>
#include <stdexcept>
#include <string>
#include <utility>

#include "gui/backup_manager/backup_actions.h"
#include "gui/common/detached_work.h"
#include "gui/common/events_processor.h"
#include "gui/common/policy.h"
#include "gui/protection_info/protection_state_info.h"
#include "gui/task_manager/tasklist_actions.h"
#include "qel_common/records/event_filter.h"
#include "qel_common/tools/enum_converters.h"
#include "qel_common/tools/last_run_time.h"
#include "qel_common/types/enumerations.h"
#include "remote/interfaces/backup.h"
#include "ura/exceptions/exceptions.h"
#include "ura/exceptions/report.h"
#include "ura/rtl/objclient.h"
#include "ura/system/datetime/datetime.h"
#include "ura/text/conversions.h"
#include "ura/trace/trace.h"
#include "ura/trace/tracer_of.h"

namespace qel::gui {

namespace {

using types::AdditionalName;
using types::EventName;

// The shared enumeration has no name for it.
constexpr auto kDenylistCorrupted = static_cast<EventName::Type>(50);

constexpr const char* kUnit = "gui/protection_info/protection_state_model";
constexpr const char* kOnEvent = "result_t qel::gui::ProtectionStateModel::OnEvent(const qel::Event&)";
constexpr const char* kUpdate = "void qel::gui::ProtectionStateModel::UpdateProtectionStateInfo()";

// Rebuilt without events once the last rebuild is 31 whole seconds old.
constexpr std::chrono::nanoseconds kRefreshAfter{30999999999};

ModelContext& DefaultContext() {
    static ModelContext context;
    return context;
}

std::string EventNameText(std::int32_t name) {
    try {
        return tools::EnumToString(static_cast<EventName::Type>(name));
    } catch (const std::exception&) {
        return std::to_string(name);
    }
}

struct IssueTexts {
    QString title;
    QString description;
};

IssueTexts Texts(const char* title, const char* description) {
    return {qtTrId(title), qtTrId(description)};
}

// The databases' texts follow the state; looked up at every rebuild.
IssueTexts BasesTexts(std::int32_t state) {
    switch (state) {
        case 0:
            return Texts(QT_TRID_NOOP("protectionCenter-Databases are not loaded"),
                         QT_TRID_NOOP("protectionCenter-Databases are not loaded description"));
        case 2:
            return Texts(QT_TRID_NOOP("protectionCenter-Databases are out of date"),
                         QT_TRID_NOOP("protectionCenter-Databases are out of date description"));
        case 3:
            return Texts(QT_TRID_NOOP("protectionCenter-Databases are totally out of date"),
                         QT_TRID_NOOP("protectionCenter-Databases are totally out of date description"));
        default:
            return {};
    }
}

const QString kUpdateTask = QStringLiteral("Update");
const QString kOasTask = QStringLiteral("File_Threat_Protection");
const QString kFullScanTask = QStringLiteral("Scan_My_Computer");

}  // namespace

// Everything the work off the GUI thread touches. The model holds it while it lives; the worker,
// the event handlers, the actions and the unsubscribing job hold it while they run, so a page
// closed during a call leaves them a live core, and the link drops what they post. The
// subscription holds it weakly. It holds the tracer counted and borrows only the root locator,
// which the program keeps until its end has waited for this work.
class ProtectionStateModel::Core : public std::enable_shared_from_this<Core> {
public:
    Core(ModelContext context_, ProtectionStateModel* model)
        : context(std::move(context_)),
          tracer(ura::TracerOf(context.root)),
          link(model),
          serviceLocator(context.root),
          stateInfoProvider(std::make_shared<ProtectionStateInfoProvider>(serviceLocator)),
          m_lastRefresh(context.clock.steady().time_since_epoch().count()) {}

    using Handler = std::function<ura::result_t(Core&, const qel::Event&)>;
    static const std::map<EventName::Type, Handler>& EventHandlers();

    // GUI thread, no call: whether a tick has anything to do (subscribe again, or rebuild after
    // a stamp, dropped events or 31 quiet seconds). A tick that has not stays off the worker.
    bool TickDue(bool dropped);
    // Worker: the subscription and the first fill the constructor asks for, and one tick.
    Snapshot Construct();
    Snapshot Tick(bool dropped);
    // Runs a worker job unless the model has gone; an empty snapshot then.
    template <class Job>
    Snapshot RunJob(Job job);
    // The model's destructor: no job begins from here on.
    void Stop();
    // Detached, after Stop: waits for the job under way (it may be subscribing), then ends the
    // subscription, which waits for a handler under way.
    void Unsubscribe();
    // A thread of its own: the user's start or stop, traced when it fails.
    void RunTaskAction(const std::string& name, bool start);

    // Event thread.
    ura::result_t OnEvent(const qel::Event& event);

    ModelContext context;
    ura::objptr_t<ura::ITracer> tracer;
    ModelLink<ProtectionStateModel> link;
    SerialWorker worker;
    ura::IServiceLocator* serviceLocator;
    // Set by the constructor before any job is posted; empty when it could not be made.
    ura::objptr_t<EventsProcessor> eventsProcessor;

private:
    ura::ITracer* Tracer() const { return tracer.get(); }

    ura::result_t OnAppSettingsChanged(const qel::Event& event);
    ura::result_t OnTaskStateChanged(const qel::Event& event);
    void StampChange();
    // Subscribes for the handlers' events; false when the service refused or could not be asked.
    bool Subscribe();

    void SetProtectionStateInfo(Snapshot& out);
    void UpdateOASInfo(const ProtectionStateInfo& info, Snapshot& out);
    void UpdateAppInfoIssues(const ProtectionStateInfo& info, Snapshot& out);
    void UpdateBackupInfo(Snapshot& out);
    bool IsTaskManagementAllowed();
    static void AddOrUpdateIssue(Snapshot& out, const OneIssueInfo& info) { out.changes.push_back({false, info}); }
    static void RemoveIssue(Snapshot& out, std::int32_t actionsType) {
        Change change;
        change.remove = true;
        change.row.actionsType = actionsType;
        out.changes.push_back(std::move(change));
    }

    std::shared_ptr<ProtectionStateInfoProvider> stateInfoProvider;
    // The handlers' stamp; never held across a call.
    std::mutex m_changeMutex;
    std::time_t m_changeTime = 0;
    // Written by the worker, read by the GUI thread's tick too: the end of the last rebuild (a
    // steady-clock count) and whether the subscription stands.
    std::atomic<std::chrono::steady_clock::rep> m_lastRefresh;
    std::atomic<bool> m_subscribed{false};
    // The worker's jobs against the model's end; never held across a call.
    std::mutex m_jobMutex;
    std::condition_variable m_jobDone;
    bool m_jobRunning = false;
    bool m_stopped = false;
};

void ProtectionStateModel::SetDefaultContext(ModelContext context) {
    DefaultContext() = std::move(context);
}

const std::map<EventName::Type, ProtectionStateModel::Core::Handler>& ProtectionStateModel::Core::EventHandlers() {
    static const std::map<EventName::Type, Handler> handlers = [] {
        const Handler settings = &Core::OnAppSettingsChanged;
        std::map<EventName::Type, Handler> map;
        map[EventName::TaskStateChanged] = &Core::OnTaskStateChanged;
        for (EventName::Type name :
             {EventName::ObjectRemovedFromBackup, EventName::ObjectRestoredFromBackup, EventName::ObjectSavedToBackup,
              EventName::BasesApplied, EventName::BasesAreTotallyOutOfDate, EventName::BasesAreOutOfDate,
              kDenylistCorrupted, EventName::BasesCorrupted, EventName::PatchDownloaded, EventName::PatchInstalled,
              EventName::ProductModuleInstalled})
            map[name] = settings;
        return map;
    }();
    return handlers;
}

ProtectionStateModel::ProtectionStateModel(QObject* parent) : ProtectionStateModel(DefaultContext(), parent) {}

ProtectionStateModel::ProtectionStateModel(ModelContext context, QObject* parent)
    : QAbstractListModel(parent),
      m_tracer(ura::TracerOf(context.root)),
      m_core(std::make_shared<Core>(std::move(context), this)) {
    try {
        Core& core = *m_core;
        const ura::result_t r = ura::CreateInstance<EventsProcessor>(core.serviceLocator, core.eventsProcessor.Ref());
        if (URA_FAILED(r) || !core.eventsProcessor) {
            core.eventsProcessor.reset();
            URA_TRACE_TO(Tracer(), ura::kTraceError,
                         "ProtectionStateModel"
                             << "Cannot create EventsProcessor instance");
            return;
        }
        // The timer runs before the subscription is asked: a model made while the service is
        // away subscribes at a later tick.
        m_timer = std::make_unique<QTimer>(this);
        connect(m_timer.get(), &QTimer::timeout, this, &ProtectionStateModel::UpdateProtectionStateInfo);
        // Whole-second timers of the window fire in one wake-up.
        m_timer->setTimerType(Qt::VeryCoarseTimer);
        m_timer->start(1000);
        // The subscription and the first fill, on the worker; ticks wait until it is published.
        PostTick([](Core& core) { return core.Construct(); });
    } catch (...) {
        ura::ReportCurrentException(Tracer());
    }
}

ProtectionStateModel::~ProtectionStateModel() {
    URA_TRACE_TO(Tracer(), ura::kTraceInfo, "~ProtectionStateModel");
    if (m_timer) {
        m_timer->stop();
        // The timer is also a Qt child; take it out of the children before the owner deletes it.
        m_timer->setParent(nullptr);
    }
    // deviation: the page goes at once; a rebuild or a handler still in a call ends on its own
    // and what it decided is dropped, and the subscription ends on a thread of its own.
    m_core->link.Cut();
    m_core->Stop();
    m_core->worker.Close();
    RunDetached([core = std::move(m_core)] { core->Unsubscribe(); });
}

template <class Job>
void ProtectionStateModel::PostTick(Job job) {
    ++m_ticksUnderWay;
    m_core->worker.Post([core = m_core, job] {
        Snapshot snapshot = core->RunJob(std::move(job));
        core->link.Post([snapshot = std::move(snapshot)](ProtectionStateModel& model) { model.Apply(snapshot); });
    });
}

void ProtectionStateModel::Apply(const Snapshot& snapshot) {
    for (const Change& change : snapshot.changes) {
        if (change.remove)
            RemoveIssue(change.row.actionsType);
        else
            AddOrUpdateIssue(change.row);
    }
    --m_ticksUnderWay;
}

void ProtectionStateModel::UpdateProtectionStateInfo() {
    try {
        // At most one tick under way: one that takes longer than the timer's period is not
        // joined by another; stamps it did not see wait for the next.
        if (m_ticksUnderWay != 0) return;
        // Events dropped by a subscription that fell behind are missed as surely as events that
        // came while there was none.
        const bool dropped = m_core->eventsProcessor && m_core->eventsProcessor->TakeDroppedEvents() != 0;
        if (m_core->TickDue(dropped)) PostTick([dropped](Core& core) { return core.Tick(dropped); });
    } catch (...) {
        ura::ReportCurrentException(Tracer(), kUpdate);
    }
}

template <class Job>
ProtectionStateModel::Snapshot ProtectionStateModel::Core::RunJob(Job job) {
    {
        std::lock_guard<std::mutex> lock(m_jobMutex);
        if (m_stopped) return {};
        m_jobRunning = true;
    }
    Snapshot snapshot = job(*this);
    {
        std::lock_guard<std::mutex> lock(m_jobMutex);
        m_jobRunning = false;
    }
    m_jobDone.notify_all();
    return snapshot;
}

void ProtectionStateModel::Core::Stop() {
    std::lock_guard<std::mutex> lock(m_jobMutex);
    m_stopped = true;
}

void ProtectionStateModel::Core::Unsubscribe() {
    {
        std::unique_lock<std::mutex> lock(m_jobMutex);
        m_jobDone.wait(lock, [this] { return !m_jobRunning; });
    }
    // Returns once the event thread has ended: no handler runs on after it.
    if (eventsProcessor) eventsProcessor->Unsubscribe();
    eventsProcessor.reset();
}

ProtectionStateModel::Snapshot ProtectionStateModel::Core::Construct() {
    Snapshot out;
    try {
        m_subscribed = Subscribe();
        // The first fill takes no stamp and leaves the refresh time as construction set it.
        SetProtectionStateInfo(out);
    } catch (...) {
        ura::ReportCurrentException(Tracer());
    }
    return out;
}

bool ProtectionStateModel::Core::Subscribe() {
    const ura::objptr_t<ura::IServiceLocator> remote = context.Remote();
    // Weak: the subscription is the core's, and must not keep it alive by itself.
    const ura::result_t r =
        eventsProcessor->Subscribe(remote.get(), u"ProtectionStateModel", MakeEventFilterOfHandlers(EventHandlers()),
                                   [weak = weak_from_this()](const qel::Event& event) -> ura::result_t {
                                       const std::shared_ptr<Core> core = weak.lock();
                                       return core ? core->OnEvent(event) : ura::sFalse;
                                   });
    if (URA_FAILED(r)) {
        URA_TRACE_FAILED_RESULT(Tracer(), "m_eventsProcessor->Subscribe(...)", r, " the next tick asks again");
        return false;
    }
    return true;
}

int ProtectionStateModel::rowCount(const QModelIndex& parent) const {
    // A list: its rows have no children.
    if (parent.isValid()) return 0;
    URA_TRACE_TO(Tracer(), ura::kTraceDetail,
                 "rowCount"
                     << " " << m_issues.size());
    return m_issues.size();
}

QVariant ProtectionStateModel::data(const QModelIndex& index, int role) const {
    // An index kept from before a rebuild may point past the rows now held.
    if (!index.isValid() || index.model() != this || index.column() != 0 || index.row() < 0 ||
        index.row() >= m_issues.size())
        return QVariant();
    auto row = m_issues.cbegin();
    std::advance(row, index.row());
    return GetInfoByRole(row.value(), role);
}

QHash<int, QByteArray> ProtectionStateModel::roleNames() const {
    URA_TRACE_TO(Tracer(), ura::kTraceDetail,
                 "virtual QHash<int, QByteArray> qel::gui::ProtectionStateModel::roleNames() const");
    static const QHash<int, QByteArray> names = [] {
        QHash<int, QByteArray> hash;
        const QMetaEnum roles = QMetaEnum::fromType<IssuesRoles>();
        for (int i = 0; i < roles.keyCount(); ++i) hash.insert(roles.value(i), roles.key(i));
        return hash;
    }();
    return names;
}

QVariant ProtectionStateModel::GetInfoByRole(const OneIssueInfo& info, int role) {
    URA_TRACE(ura::kTraceDetail, "GetInfoByRole"
                                     << " " << role);
    using Accessor = std::function<QVariant(const OneIssueInfo&)>;
    static const std::map<int, Accessor> accessors = {
        {issueTitle, [](const OneIssueInfo& i) { return QVariant(i.issueTitle); }},
        {issueDescription, [](const OneIssueInfo& i) { return QVariant(i.issueDescription); }},
        {actionsType, [](const OneIssueInfo& i) { return QVariant(static_cast<int>(i.actionsType)); }},
        {taskName, [](const OneIssueInfo& i) { return QVariant(i.taskName); }},
        {available, [](const OneIssueInfo& i) { return QVariant(i.available); }},
    };
    // The page groups its rows by this role; the row's action is its identity.
    if (role == issueId) return QVariant(static_cast<int>(info.actionsType));
    try {
        return accessors.at(role)(info);
    } catch (const std::exception& e) {
        URA_TRACE(ura::kTraceError, "GetInfoByRole" << e.what());
        return QVariant();
    }
}

ura::result_t ProtectionStateModel::OnEvent(const qel::Event& event) {
    return m_core->OnEvent(event);
}

ura::result_t ProtectionStateModel::Core::OnEvent(const qel::Event& event) {
    try {
        URA_TRACE_TO(Tracer(), ura::kTraceDebug, kOnEvent << EventNameText(event.eventName));
        const Handler& handler = EventHandlers().at(static_cast<EventName::Type>(event.eventName));
        if (!handler) throw std::bad_function_call();
        return handler(*this, event);
    } catch (const std::exception& e) {
        URA_TRACE_TO(Tracer(), ura::kTraceError, kOnEvent << e.what());
    } catch (...) {
        URA_TRACE_TO(Tracer(), ura::kTraceError, kOnEvent << ": unspecified error");
    }
    return ura::sFalse;
}

void ProtectionStateModel::Core::StampChange() {
    std::lock_guard<std::mutex> lock(m_changeMutex);
    m_changeTime = context.clock.wall();
}

ura::result_t ProtectionStateModel::Core::OnAppSettingsChanged(const qel::Event&) {
    URA_TRACE_TO(Tracer(), ura::kTraceDebug,
                 "result_t qel::gui::ProtectionStateModel::OnAppSettingsChanged(const qel::Event&)");
    StampChange();
    return ura::sOk;
}

ura::result_t ProtectionStateModel::Core::OnTaskStateChanged(const qel::Event& event) {
    URA_TRACE_TO(Tracer(), ura::kTraceDebug,
                 "result_t qel::gui::ProtectionStateModel::OnTaskStateChanged(const qel::Event&)");
    ura::types::string16_t name;
    const ura::result_t r = event.GetAdditionalData(AdditionalName::TaskName, name);
    if (URA_FAILED(r)) {
        URA_TRACE_TO(Tracer(), ura::kTraceError,
                     (ura::detail::CheckFailure{kUnit, __LINE__,
                                                "event.GetAdditionalData( types::AdditionalName::TaskName, data)",
                                                "URA_SUCCEEDED(_result)"})
                         << "result = " << ura::detail::AsResultText(r) << " there is no field TaskName");
        return r;
    }
    static const ura::types::string16_t oas(u"File_Threat_Protection");
    static const ura::types::string16_t fullScan(u"Scan_My_Computer");
    static const ura::types::string16_t update(u"Update");
    if (name == oas || name == fullScan || name == update) {
        StampChange();
        return ura::sOk;
    }
    URA_TRACE_TO(Tracer(), ura::kTraceDetail,
                 "Do nothing if state of " << ura::text::ConvertUtf16ToUtf8(name) << " was changed");
    return ura::sOk;
}

bool ProtectionStateModel::Core::TickDue(bool dropped) {
    if (dropped || (eventsProcessor && !m_subscribed)) return true;
    const std::chrono::steady_clock::time_point last{std::chrono::steady_clock::duration(m_lastRefresh.load())};
    std::lock_guard<std::mutex> lock(m_changeMutex);
    return m_changeTime != 0 || context.clock.steady() - last > kRefreshAfter;
}

ProtectionStateModel::Snapshot ProtectionStateModel::Core::Tick(bool dropped) {
    Snapshot out;
    bool resubscribed = false;
    if (eventsProcessor && !m_subscribed) {
        try {
            eventsProcessor->Unsubscribe();
            resubscribed = Subscribe();
            m_subscribed = resubscribed;
        } catch (...) {
            ura::ReportCurrentException(Tracer(), kUpdate);
        }
    }
    const std::chrono::steady_clock::time_point last{std::chrono::steady_clock::duration(m_lastRefresh.load())};
    std::time_t stamp = 0;
    {
        std::lock_guard<std::mutex> lock(m_changeMutex);
        // Events may have been missed while there was no subscription.
        if (resubscribed || dropped) m_changeTime = context.clock.wall();
        if (m_changeTime == 0 && !(context.clock.steady() - last > kRefreshAfter)) return out;
        // deviation: the stamp is taken before the rebuild rather than the lock held across its
        // calls; a handler that stamps meanwhile asks for the next rebuild all the same.
        stamp = m_changeTime;
        m_changeTime = 0;
    }
    try {
        SetProtectionStateInfo(out);
        m_lastRefresh = context.clock.steady().time_since_epoch().count();
    } catch (...) {
        // The stamp and the refresh time stay, so the next tick tries again.
        {
            std::lock_guard<std::mutex> lock(m_changeMutex);
            if (m_changeTime == 0) m_changeTime = stamp;
        }
        ura::ReportCurrentException(Tracer(), kUpdate);
    }
    return out;
}

void ProtectionStateModel::Core::SetProtectionStateInfo(Snapshot& out) {
    URA_TRACE_TO(Tracer(), ura::kTraceInfo, "void qel::gui::ProtectionStateModel::SetProtectionStateInfo()");
    // The worker runs one rebuild at a time; no lock is held across its calls.
    ProtectionStateInfo info;
    const ura::objptr_t<ura::IServiceLocator> remote = context.Remote();
    stateInfoProvider->GetProtectionStateInfo(remote.get(), info);
    UpdateOASInfo(info, out);
    UpdateAppInfoIssues(info, out);
    UpdateBackupInfo(out);
}

void ProtectionStateModel::Core::UpdateOASInfo(const ProtectionStateInfo& info, Snapshot& out) {
    if (info.appInfo.taskStates[0].enabled) {
        RemoveIssue(out, ActionEnableComponent);
        return;
    }
    static const IssueTexts texts = Texts(QT_TRID_NOOP("protectionCenter-Protection is disabled"),
                                          QT_TRID_NOOP("protectionCenter-Protection is disabled description"));
    const ura::objptr_t<ura::IServiceLocator> remote = context.Remote();
    TaskInfo task;
    OnDemandTaskListActions actions(serviceLocator);
    const ura::result_t r = actions.GetTaskInfo(remote.get(), "1", task);
    if (r == ura::errors::eAccessDenied)
        URA_TRACE_TO(Tracer(), ura::kTraceInfo,
                     kUnit << ":" << __LINE__ << ", current user doesn't have an access to "
                           << "OAS task info, show from appInfo");
    else if (URA_FAILED(r))
        throw ura::CheckFailedException(URA_SOURCE_LOCATION) << "Failed to get task info";
    const bool basesLoaded = GetBasesState(info.appInfo) != 0;
    AddOrUpdateIssue(
        out, {texts.title, texts.description, ActionEnableComponent, kOasTask, task.canBeStarted && basesLoaded});
}

bool ProtectionStateModel::Core::IsTaskManagementAllowed() {
    // Allowed unless the service says otherwise: a query that fails keeps both flags and its
    // result is not looked at, so it never asks for the policy and never fails the rebuild.
    bool allowUserManageLocalTasks = true;
    bool allowUserManageGroupTasks = true;
    policy::IsUserManageTasksAllowed(allowUserManageLocalTasks, allowUserManageGroupTasks);
    return allowUserManageLocalTasks || !policy::IsUnderPolicy();
}

void ProtectionStateModel::Core::UpdateAppInfoIssues(const ProtectionStateInfo& info, Snapshot& out) {
    const AppInfo& appInfo = info.appInfo;
    URA_TRACE_TO(Tracer(), ura::kTraceInfo,
                 "Read app info, appInfo.lastMyCompScanTime = "
                     << appInfo.lastMyCompScanTime << " appInfo.isOASEnabled = " << appInfo.taskStates[0].enabled);
    const bool manageTasks = IsTaskManagementAllowed();
    const std::int32_t basesState = GetBasesState(appInfo);
    const bool basesLoaded = basesState != 0;

    IssueTexts bases = BasesTexts(basesState);
    if (bases.title.isEmpty()) {
        RemoveIssue(out, ActionStartUpdate);
        RemoveIssue(out, ActionStopUpdate);
    } else {
        const std::int32_t updateState = info.updateTaskInfo.state;
        std::int32_t key = ActionStartUpdate;
        std::int32_t other = ActionStopUpdate;
        if (updateState == types::TaskState::Starting || updateState == types::TaskState::Started) {
            const QString format = qtTrId("taskSummary-Running, started one");
            if (info.updateTaskInfo.lastStartTime == 0) {
                // deviation: a start time of 0 is no time, and reads "unknown", not days since 1970.
                bases.description = tools::GetUnknownRunTimeDescription(format);
            } else {
                std::int64_t started = 0;
                ura::datetime::detail::TimevalToTicks(started, info.updateTaskInfo.lastStartTime, 0);
                bases.description = tools::GetLastRunTimeDescription(format, ura::LocalDateTime{started},
                                                                     std::int64_t{context.clock.wall()} * 10000000);
            }
            std::swap(key, other);
        }
        AddOrUpdateIssue(out, {bases.title, bases.description, key, kUpdateTask, manageTasks});
        RemoveIssue(out, other);
    }

    const ura::objptr_t<ura::IServiceLocator> remote = context.Remote();
    TaskInfo fullScan;
    OnDemandTaskListActions actions(serviceLocator);
    if (actions.GetTaskInfo(remote.get(), "2", fullScan) == ura::errors::eAccessDenied) {
        URA_TRACE_TO(Tracer(), ura::kTraceInfo,
                     kUnit << ":" << __LINE__ << ", current user doesn't have an access to "
                           << "ODS task info, skip the issue");
        RemoveIssue(out, ActionStartScan);
    } else if (appInfo.lastMyCompScanTime != 0) {
        RemoveIssue(out, ActionStartScan);
    } else {
        static const IssueTexts texts = Texts(QT_TRID_NOOP("protectionCenter-Full scan was never started"),
                                              QT_TRID_NOOP("protectionCenter-Full scan was never started description"));
        AddOrUpdateIssue(
            out, {texts.title, texts.description, ActionStartScan, kFullScanTask, basesLoaded ? manageTasks : false});
    }

    const IssueTexts* restart = nullptr;
    switch (appInfo.restartState) {
        case 2: {
            static const IssueTexts patch =
                Texts(QT_TRID_NOOP("protectionCenter-Patch is ready to install"),
                      QT_TRID_NOOP("protectionCenter-Patch is ready to install description"));
            restart = &patch;
            break;
        }
        case 3:
        case 4: {
            static const IssueTexts computer = Texts(QT_TRID_NOOP("protectionCenter-Restart is required"),
                                                     QT_TRID_NOOP("protectionCenter-Restart is required description"));
            restart = &computer;
            break;
        }
        case 5: {
            static const IssueTexts application =
                Texts(QT_TRID_NOOP("protectionCenter-Application restart is required"),
                      QT_TRID_NOOP("protectionCenter-Application restart is required description"));
            restart = &application;
            break;
        }
        default:
            break;
    }
    if (restart)
        AddOrUpdateIssue(out, {restart->title, restart->description, ActionNone, QString(), true});
    else
        RemoveIssue(out, ActionNone);
}

void ProtectionStateModel::Core::UpdateBackupInfo(Snapshot& out) {
    URA_TRACE_TO(Tracer(), ura::kTraceInfo, "void qel::gui::ProtectionStateModel::UpdateBackupInfo()");
    const ura::objptr_t<ura::IServiceLocator> remote = context.Remote();
    ura::objptr_t<IQeltBackupManager> backupManager;
    const ura::result_t found = ura::GetInterface(remote.get(), backupManager.Ref());
    if (URA_FAILED(found) || !backupManager)
        throw ura::CheckResultFailedException(URA_SOURCE_LOCATION,
                                              URA_FAILED(found) ? found : ura::errors::eNoInterface)
            << "Cannot get qel.IQeltBackupManager";
    const ura::result_t overflow = backupManager->BackupOverflow();
    if (URA_FAILED(overflow)) URA_TRACE_TO(Tracer(), ura::kTraceError, "Cannot get BackupOverflow from BackupManager");
    static const IssueTexts texts = Texts(QT_TRID_NOOP("protectionCenter-Storage size limit almost reached"),
                                          QT_TRID_NOOP("protectionCenter-Storage size limit description"));
    const OneIssueInfo row{texts.title, texts.description, ActionStorageLink, QString(), true};
    if (overflow == ura::sOk) {
        URA_TRACE_TO(Tracer(), ura::kTraceInfo, "Storage limit was reached");
        AddOrUpdateIssue(out, row);
        return;
    }
    URA_TRACE_TO(Tracer(), ura::kTraceDebug, "no backupOverflow, lets check backupActions.IsBackupSizeLimitReached");
    if (BackupActions(serviceLocator).IsBackupSizeLimitReached(remote.get()))
        AddOrUpdateIssue(out, row);
    else
        RemoveIssue(out, ActionStorageLink);
}

void ProtectionStateModel::AddOrUpdateIssue(const OneIssueInfo& info) {
    const auto found = m_issues.find(info.actionsType);
    if (found == m_issues.end()) {
        const int row = static_cast<int>(std::distance(m_issues.begin(), m_issues.lowerBound(info.actionsType)));
        beginInsertRows(QModelIndex(), row, row);
        m_issues.insert(info.actionsType, info);
        endInsertRows();
        return;
    }
    OneIssueInfo& stored = found.value();
    if (stored.issueTitle == info.issueTitle && stored.issueDescription == info.issueDescription &&
        stored.taskName == info.taskName && stored.available == info.available &&
        stored.actionsType == info.actionsType)
        return;
    stored = info;
    const QModelIndex changed = index(static_cast<int>(std::distance(m_issues.begin(), found)), 0);
    Q_EMIT dataChanged(changed, changed, {});
}

void ProtectionStateModel::RemoveIssue(std::int32_t actionsType) {
    const auto found = m_issues.find(actionsType);
    if (found == m_issues.end()) return;
    const int row = static_cast<int>(std::distance(m_issues.begin(), found));
    beginRemoveRows(QModelIndex(), row, row);
    m_issues.erase(found);
    endRemoveRows();
}

void ProtectionStateModel::startTask(const QString& name) {
    URA_TRACE_TO(Tracer(), ura::kTraceDebug,
                 "startTask"
                     << " " << name.toStdString());
    try {
        // deviation: the call is made on a thread of its own, so the window never waits for it
        // and it never waits behind a rebuild; its failure is traced all the same.
        RunDetached([core = m_core, name = name.toStdString()] { core->RunTaskAction(name, true); });
    } catch (...) {
        ura::ReportCurrentException(Tracer(), "cannot start task: ");
    }
}

void ProtectionStateModel::stopTask(const QString& name) {
    URA_TRACE_TO(Tracer(), ura::kTraceDebug,
                 "stopTask"
                     << " " << name.toStdString());
    try {
        RunDetached([core = m_core, name = name.toStdString()] { core->RunTaskAction(name, false); });
    } catch (...) {
        ura::ReportCurrentException(Tracer(), "cannot stop task: ");
    }
}

void ProtectionStateModel::Core::RunTaskAction(const std::string& name, bool start) {
    const char* failure = start ? "cannot start task: " : "cannot stop task: ";
    try {
        const ura::objptr_t<ura::IServiceLocator> remote = context.Remote();
        OnDemandTaskListActions actions(serviceLocator);
        URA_CHECK_RESULT(start ? actions.StartTask(remote.get(), name) : actions.StopTask(remote.get(), name));
    } catch (const std::exception& e) {
        URA_TRACE_TO(Tracer(), ura::kTraceError, failure << e.what());
    } catch (...) {
        URA_TRACE_TO(Tracer(), ura::kTraceError, failure << "unspecified error");
    }
}

}  // namespace qel::gui
