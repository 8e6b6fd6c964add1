/*
 * Feeds a status page from a service without blocking the GUI thread. A one-second timer posts at
 * most one job at a time to a serial worker, which calls the service and collects the results as a
 * Snapshot of property writes that the GUI thread then applies. Event handlers mostly just set a
 * time stamp, and the next tick turns that stamp into one full refresh, however many events came
 * in between. The stamp, the worker, the subscription and the link back to the model live in a
 * shared Core, which can outlive the model. Teardown therefore follows a fixed order: cut the
 * link, stop the jobs, close the worker, then unsubscribe on a detached thread.
 */
#include "gui/app_info/app_info_model.h"

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <mutex>
#include <optional>
#include <string>
#include <utility>

#include "gui/backup_manager/backup_actions.h"
#include "gui/common/detached_work.h"
#include "gui/common/events_processor.h"
#include "gui/common/policy.h"
#include "gui/task_manager/tasklist_actions.h"
#include "qel_common/records/app_info.h"
#include "qel_common/records/event_filter.h"
#include "qel_common/records/ods_settings.h"
#include "qel_common/records/task_info.h"
#include "qel_common/tools/last_run_time.h"
#include "qel_common/tools/variant_integer.h"
#include "qel_common/types/enumerations.h"
#include "remote/interfaces/app_state.h"
#include "remote/interfaces/backup.h"
#include "ura/exceptions/exceptions.h"
#include "ura/exceptions/report.h"
#include "ura/rtl/objclient.h"
#include "ura/system/datetime/datetime.h"
#include "ura/trace/trace.h"
#include "ura/trace/tracer_of.h"
#include "ura/util/rtl_impl/anyptr_helpers.h"

namespace qel::gui {

namespace {

using types::AdditionalName;
using types::EventName;

// The shared enumeration has no name for it.
constexpr auto kDenylistCorrupted = static_cast<EventName::Type>(50);
using types::TaskState;

constexpr const char* kUnit = "gui/app_info/app_info_model";
constexpr const char* kOnTaskStateChanged = "result_t qel::gui::AppInfoModel::OnTaskStateChanged(const qel::Event&)";
constexpr const char* kCheckPolicy = "void qel::gui::AppInfoModel::CheckTaskPolicyChanged()";

// One context shared by the process, created empty on first use. The constructor that takes only a
// parent copies it, so a context set later reaches only models built after that.
ModelContext& DefaultContext() {
    static ModelContext context;
    return context;
}

// Translated once, on the first call, and kept: the translations must be installed by then, and a
// later change of language does not reach this text.
const QString& UnknownTimeText() {
    static const QString text = qtTrId("appInfo-unknown");
    return text;
}

// An event field's number, in whatever integer width the service sent it.
std::optional<std::int64_t> IntegerField(const qel::Event& event, AdditionalName::Type name, ura::result_t& result) {
    // On every path that returns no number, result ends up holding a failure code, so a caller can
    // return or report it as it is. A field that is present but not an integer becomes
    // eInvalidType.
    ura::types::variant_t value;
    result = event.GetAdditionalData(name, value);
    if (URA_FAILED(result)) return std::nullopt;
    const std::optional<std::int64_t> number = tools::VariantToInt64(value);
    if (!number) result = ura::errors::eInvalidType;
    return number;
}

// Counts from 1970, in whole seconds. Task start times come in this form, while the application's
// scan and update times are file times; swapping the two converters would shift a time by
// centuries.
ura::LocalDateTime FromPosixSeconds(std::int64_t seconds) {
    ura::LocalDateTime time;
    ura::datetime::detail::TimevalToTicks(time.value, seconds, 0);
    return time;
}

// Takes 100-nanosecond units counted from 1601 and rebases them to the 1970 epoch, so that both
// converters yield values comparable with NowTicks.
ura::LocalDateTime FromFileTime(std::int64_t fileTime) {
    ura::LocalDateTime time;
    ura::datetime::detail::FileTimeToPosixTicks(time.value, fileTime);
    return time;
}

// deviation: a time of 0 is no time (the databases loaded with neither an update nor a release
// time, a task started with no start time) and reads "unknown", not days since 1601 or 1970.
QString PosixTimeText(const QString& format, std::int64_t seconds, std::int64_t now) {
    if (seconds == 0) return tools::GetUnknownRunTimeDescription(format);
    return tools::GetLastRunTimeDescription(format, FromPosixSeconds(seconds), now);
}

// The zero check must come before the conversion, because after rebasing to 1970 a zero file time
// is an ordinary, very old date that nothing later could recognise as missing.
QString FileTimeText(const QString& format, std::int64_t fileTime, std::int64_t now) {
    if (fileTime == 0) return tools::GetUnknownRunTimeDescription(format);
    return tools::GetLastRunTimeDescription(format, FromFileTime(fileTime), now);
}

// Callers use it as the end of a branch and carry on afterwards as if the call had succeeded, so
// it must not return. The code travels in the exception and the text is added for the report.
[[noreturn]] void ThrowResult(ura::result_t code, const char* text) {
    throw ura::CheckResultFailedException(URA_SOURCE_LOCATION, code) << text;
}

}  // namespace

// The level only rises until the next Reset: it becomes the larger of the current and the added
// enumerator, so the order in which issues are found does not matter.
AppInfoModel::DangerLevel AppInfoModel::DangerInfo::Add(DangerLevel added) {
    const DangerLevel result = std::max(added, level);
    URA_TRACE(ura::kTraceDebug, "DangerLevel Add(" << static_cast<int>(added)
                                                   << "), current = " << static_cast<int>(level)
                                                   << ", result = " << static_cast<int>(result));
    // Counted under its own level even when the overall level stays where it is. SetAppInfo later
    // shows only the count that belongs to the final level.
    ++issues[added];
    level = result;
    return result;
}

// Everything the work off the GUI thread touches. The model holds it while it lives; the worker,
// the event handlers and the unsubscribing job hold it while they run, so a page closed during a
// call leaves them a live core, and the link drops what they post. The subscription holds it
// weakly. It holds the tracer counted and borrows only the root locator, which the program
// keeps until its end has waited for this work.
class AppInfoModel::Core : public std::enable_shared_from_this<Core> {
public:
    // The link is the core's only way back to the model; the core keeps no plain pointer to it,
    // since it may run on after the model is destroyed.
    Core(ModelContext context_, AppInfoModel* model)
        : context(std::move(context_)), tracer(ura::TracerOf(context.root)), link(model) {}

    using Handler = std::function<ura::result_t(Core*, const qel::Event&)>;
    static const std::map<EventName::Type, Handler>& EventHandlers();

    // Worker: what the constructor asks of the service, and one tick.
    Snapshot Construct();
    Snapshot Tick();
    // Runs a worker job unless the model has gone; an empty snapshot then.
    template <class Job>
    Snapshot RunJob(Job job);
    // The model's destructor: no job begins from here on.
    void Stop();
    // Detached, after Stop: waits for the job under way (it may be subscribing), then ends the
    // subscription, which waits for a handler under way.
    void Unsubscribe();

    // Event thread.
    ura::result_t OnEvent(const qel::Event& event);

    // Must stay declared before tracer: members are initialised in declaration order, and the
    // tracer is looked up through this member's root after the parameter has been moved from.
    ModelContext context;
    ura::objptr_t<ura::ITracer> tracer;
    ModelLink<AppInfoModel> link;
    SerialWorker worker;
    // Ticks posted to the worker and not yet done or applied: at most one. Counted by the GUI
    // thread when posted, ended by the worker for a tick with nothing to publish.
    std::atomic<int> ticksUnderWay{0};

private:
    ura::ITracer* Tracer() const { return tracer.get(); }
    // The clock gives whole seconds and a tick is 100 nanoseconds, so 5 seconds become 50000000
    // ticks. Widening to 64 bits before multiplying keeps the product from overflowing a narrower
    // type.
    std::int64_t NowTicks() const { return std::int64_t{context.clock.wall()} * 10000000; }

    // A property write for the GUI thread, in the order it was made.
    template <class T, class V, class Signal>
    static void Write(Snapshot& out, T AppInfoModel::*member, V&& value, Signal signal) {
        // The value is converted to the property's own type and copied into the closure here, on
        // the worker, so what the GUI thread runs later refers to none of the worker's locals.
        out.writes.push_back([member, value = T(std::forward<V>(value)), signal](AppInfoModel& model) {
            model.Set(model.*member, value, signal);
        });
    }
    // Writes are applied in the order they were added, so a level written on a failure path
    // overrides one queued earlier in the same snapshot.
    static void WriteDangerLevel(Snapshot& out, DangerLevel level) {
        Write(out, &AppInfoModel::m_dangerLevel, level, &AppInfoModel::dangerLevelChanged);
    }

    void Subscribe();
    ura::result_t OnAppSettingsChanged(const qel::Event& event);
    ura::result_t OnTaskStateChanged(const qel::Event& event);
    void Stamp(const char* signature);
    void CheckTaskPolicyChanged();

    void SetAppInfo(Snapshot& out);
    void UpdateTasksInfo(Snapshot& out);
    void UpdateBackupInfo();
    void UpdateTaskAvailabilityInfo(Snapshot& out);

    // Written by the handlers and the worker, read and cleared by the worker.
    std::atomic<std::int64_t> m_lastUpdateTime{0};
    // The worker's alone (the unsubscribing job reads the processor once no job runs).
    std::time_t m_lastRefreshTime = 0;
    // The last policy answer, kept to notice a change. Both start as false, so a first answer that
    // allows either kind of task already counts as a change.
    bool m_allowUserManageLocalTasks = false;
    bool m_allowUserManageGroupTasks = false;
    ura::objptr_t<EventsProcessor> m_eventsProcessor;
    // The worker's own tally. The model has a separate copy that is replaced in Apply on the GUI
    // thread, so neither needs a lock.
    DangerInfo m_currentDangerInfo;
    // The worker's jobs against the model's end; never held across a call.
    std::mutex m_jobMutex;
    std::condition_variable m_jobDone;
    // Both flags are read and written under m_jobMutex. m_stopped is never cleared once set, which
    // is what makes a single wait for m_jobRunning to fall enough in Unsubscribe.
    bool m_jobRunning = false;
    bool m_stopped = false;
};

void AppInfoModel::SetDefaultContext(ModelContext context) {
    DefaultContext() = std::move(context);
}

const std::map<EventName::Type, AppInfoModel::Core::Handler>& AppInfoModel::Core::EventHandlers() {
    // The table serves twice: Subscribe builds the event filter from it and OnEvent dispatches
    // through it, so the events asked for and the events handled cannot drift apart. It is built
    // once and constant afterwards, so the worker and the event thread can both read it.
    static const std::map<EventName::Type, Handler> handlers = [] {
        std::map<EventName::Type, Handler> map;
        // The one event whose content matters, because it may announce a custom scan. The events
        // below only stamp the time for the next tick.
        map[EventName::TaskStateChanged] = &Core::OnTaskStateChanged;
        for (EventName::Type name : {EventName::TaskCreated,
                                     EventName::TaskDeleted,
                                     EventName::ThreatDetected,
                                     EventName::ObjectRemovedFromBackup,
                                     EventName::ObjectRestoredFromBackup,
                                     EventName::ObjectSavedToBackup,
                                     EventName::OtherObjectDetected,
                                     EventName::ApplicationSettingsChanged,
                                     EventName::BasesApplied,
                                     EventName::BasesAreTotallyOutOfDate,
                                     EventName::BasesAreOutOfDate,
                                     kDenylistCorrupted,
                                     EventName::BasesCorrupted,
                                     EventName::IllegalUpdate,
                                     EventName::BackupSizeLimitReached,
                                     EventName::BackupObjectRemovedSoon,
                                     EventName::SystemIntegrityIssue,
                                     EventName::SystemIntegrityOk,
                                     EventName::BaselineBuilt,
                                     EventName::SystemIntegrityMonitorAlarmOverflow,
                                     EventName::ObjectIntegrityCannotBeChecked,
                                     EventName::IntegrityMonitorError,
                                     EventName::EncryptionDetected,
                                     EventName::HostBlocked,
                                     EventName::HostNotBlocked,
                                     EventName::HostUnblocked,
                                     EventName::NetworkActivityAllowed,
                                     EventName::NetworkActivityBlocked,
                                     EventName::PatchDownloaded,
                                     EventName::PatchInstalled,
                                     EventName::ProductModuleInstalled})
            map[name] = &Core::OnAppSettingsChanged;
        return map;
    }();
    return handlers;
}

AppInfoModel::AppInfoModel(QObject* parent) : AppInfoModel(DefaultContext(), parent) {}

// m_tracer reads the root from context before the move into the core, which relies on the header
// declaring m_tracer ahead of m_core. The core must be made by make_shared or another shared_ptr,
// since Subscribe calls weak_from_this.
AppInfoModel::AppInfoModel(ModelContext context, QObject* parent)
    : QObject(parent), m_tracer(ura::TracerOf(context.root)), m_core(std::make_shared<Core>(std::move(context), this)) {
    try {
        URA_TRACE_TO(Tracer(), ura::kTraceDetail,
                     "qel::gui::AppInfoModel::AppInfoModel(QObject*)"
                         << "()");
        // Until the first snapshot arrives the page shows these placeholders, so it can be drawn
        // without waiting for the service.
        Set(m_infoLastScanTime, qtTrId("appInfo-Last scan one").arg(UnknownTimeText()),
            &AppInfoModel::infoLastScanTimeChanged);
        Set(m_infoLastUpdateTime, qtTrId("appInfo-Last update one").arg(UnknownTimeText()),
            &AppInfoModel::infoLastUpdateTimeChanged);
        Set(m_infoLastScanResult, qtTrId("taskResult-Nothing detected"), &AppInfoModel::infoLastScanResultChanged);
        Set(m_infoDatabasesState, qtTrId("appInfo-AVBases are up to date"), &AppInfoModel::infoDatabasesStateChanged);
        m_timer = std::make_unique<QTimer>(this);
        connect(m_timer.get(), &QTimer::timeout, this, &AppInfoModel::UpdateAppInfo);
        // Whole-second timers of the window fire in one wake-up.
        m_timer->setTimerType(Qt::VeryCoarseTimer);
        m_timer->start(1000);
        // The policy check, the subscription and the first refresh, on the worker; ticks wait
        // until it is published.
        PostTick(&Core::Construct);
    } catch (...) {
        // The constructor does not let a failure out: the page still opens, marked as not ready
        // and at the Critical level.
        ura::ReportCurrentException(Tracer());
        Set(m_infoIsReady, false, &AppInfoModel::infoIsReadyChanged);
        SetDangerLevel(Critical);
    }
}

// Runs on the GUI thread and must not wait for a service call, so each step here only marks or
// hands over, and the waiting is left to Unsubscribe.
AppInfoModel::~AppInfoModel() {
    URA_TRACE_TO(Tracer(), ura::kTraceDetail,
                 "virtual qel::gui::AppInfoModel::~AppInfoModel()"
                     << "()");
    if (m_timer) {
        m_timer->stop();
        // The timer is also a Qt child; take it out of the children before the owner deletes it.
        m_timer->setParent(nullptr);
    }
    // deviation: the page goes at once; a tick or a handler still in a call ends on its own and
    // what it read is dropped, and the subscription ends on a thread of its own.
    m_core->link.Cut();
    // Has to come before the detached Unsubscribe: once m_stopped is set, a job still in the queue
    // returns an empty snapshot instead of starting, so none can touch the subscription while it
    // is being taken down.
    m_core->Stop();
    m_core->worker.Close();
    // The closure takes over the model's reference to the core, so m_core is null from here on and
    // nothing after this line may use it.
    RunDetached([core = std::move(m_core)] { core->Unsubscribe(); });
}

template <class Job>
void AppInfoModel::PostTick(Job job) {
    // Raised before the job is posted; otherwise a fast worker could lower the count first, and it
    // would drop below zero.
    ++m_core->ticksUnderWay;
    // The job holds a counted reference to the core, so a job still queued or running when the
    // model goes has a live object to work on.
    m_core->worker.Post([core = m_core, job] {
        Snapshot snapshot = core->RunJob(job);
        // A tick that found nothing new is not posted: an idle window is not woken every second.
        if (snapshot.writes.empty() && !snapshot.dangerInfo) {
            // Nothing will reach Apply for this job, so the count is lowered here. An empty
            // snapshot also comes from a job refused after Stop.
            --core->ticksUnderWay;
            return;
        }
        // The count stays raised until Apply has run on the GUI thread, so a busy GUI thread never
        // has more than one unapplied snapshot waiting.
        core->link.Post([snapshot = std::move(snapshot)](AppInfoModel& model) { model.Apply(snapshot); });
    });
}

void AppInfoModel::Apply(const Snapshot& snapshot) {
    // Put in place before the writes, so a slot reached by one of their change signals already
    // finds the new counts.
    if (snapshot.dangerInfo) m_currentDangerInfo = *snapshot.dangerInfo;
    for (const auto& write : snapshot.writes) write(*this);
    // Lowered last, so Settled cannot turn true while part of the snapshot is still to be applied.
    --m_core->ticksUnderWay;
}

// True when no job is queued, running or waiting to be applied. A stamp that waits for the next
// timer tick does not make it false.
bool AppInfoModel::Settled() const { return m_core->ticksUnderWay.load() == 0; }

void AppInfoModel::UpdateAppInfo() {
    try {
        // At most one tick under way: one that takes longer than the timer's period is not
        // joined by another; the stamps it did not see wait for the next.
        if (m_core->ticksUnderWay.load() == 0) PostTick(&Core::Tick);
    } catch (...) {
        // A slot called from the Qt event loop must not let an exception through, so a failed post
        // is reported and the next timeout tries again.
        ura::ReportCurrentException(Tracer());
    }
}

template <class Job>
AppInfoModel::Snapshot AppInfoModel::Core::RunJob(Job job) {
    {
        // Checking m_stopped and raising m_jobRunning under one lock leaves no gap: either Stop
        // came first and the job does not start, or Unsubscribe sees it running and waits for it.
        std::lock_guard<std::mutex> lock(m_jobMutex);
        if (m_stopped) return {};
        m_jobRunning = true;
    }
    // Runs without the lock, so Stop on the GUI thread is not held up by a service call. A job
    // must catch its own exceptions, as Construct and Tick do: one that escaped would leave
    // m_jobRunning set and Unsubscribe waiting forever.
    Snapshot snapshot = (this->*job)();
    {
        std::lock_guard<std::mutex> lock(m_jobMutex);
        m_jobRunning = false;
    }
    m_jobDone.notify_all();
    return snapshot;
}

// Only bars new jobs and returns at once; a job already running goes on to its end.
void AppInfoModel::Core::Stop() {
    std::lock_guard<std::mutex> lock(m_jobMutex);
    m_stopped = true;
}

void AppInfoModel::Core::Unsubscribe() {
    URA_TRACE_TO(Tracer(), ura::kTraceDebug, "void qel::gui::AppInfoModel::Unsubscribe()");
    {
        std::unique_lock<std::mutex> lock(m_jobMutex);
        // Jobs assign and read m_eventsProcessor without a lock, so it may be touched here only
        // when no job runs. After Stop no new one can begin, so one wait is enough.
        m_jobDone.wait(lock, [this] { return !m_jobRunning; });
    }
    // Returns once the event thread has ended: no handler runs on after it.
    if (m_eventsProcessor) m_eventsProcessor->Unsubscribe();
    m_eventsProcessor.reset();
}

AppInfoModel::Snapshot AppInfoModel::Core::Construct() {
    Snapshot out;
    try {
        CheckTaskPolicyChanged();
        // Drops the stamp the policy check may just have set, because the full refresh below
        // covers it. It must come before Subscribe, or it could wipe out the stamp of an event
        // that has already arrived.
        m_lastUpdateTime = 0;
        Subscribe();
        // Comes after the subscription, so a change made while the state is being read still
        // leaves a stamp for the next tick. SetAppInfo handles its own failures, so the page
        // becomes ready even if this refresh fails, then at the Critical level.
        SetAppInfo(out);
        Write(out, &AppInfoModel::m_infoIsReady, true, &AppInfoModel::infoIsReadyChanged);
    } catch (...) {
        ura::ReportCurrentException(Tracer());
        // Reached when the policy check or the subscription throws. The timer keeps running, so
        // later ticks still refresh the other properties.
        Write(out, &AppInfoModel::m_infoIsReady, false, &AppInfoModel::infoIsReadyChanged);
        WriteDangerLevel(out, Critical);
    }
    return out;
}

void AppInfoModel::Core::Subscribe() {
    URA_TRACE_TO(Tracer(), ura::kTraceDebug, "void qel::gui::AppInfoModel::Subscribe()");
    ura::objptr_t<EventsProcessor> processor;
    const ura::result_t r = ura::CreateInstance<EventsProcessor>(context.root, processor.Ref());
    if (URA_FAILED(r) || !processor) {
        URA_TRACE_TO(Tracer(), ura::kTraceError,
                     "Subscribe"
                         << "Cannot create EventsProcessor instance");
        // Not fatal: without a processor no events arrive, and Tick falls back on its refresh by
        // elapsed time.
        return;
    }
    // Kept before the subscription is started, so Unsubscribe finds the processor even if the call
    // below throws.
    m_eventsProcessor = processor;
    const qel::EventFilter filter = MakeEventFilterOfHandlers(EventHandlers());
    const ura::objptr_t<ura::IServiceLocator> remote = context.Remote();
    // Weak: the subscription is the core's, and must not keep it alive by itself.
    processor->Subscribe(remote.get(), u"AppInfoModel", filter,
                         [weak = weak_from_this()](const qel::Event& event) -> ura::result_t {
                             // The locked pointer keeps the core alive until the handler returns.
                             // Once the core has gone, the event is answered with sFalse and
                             // otherwise ignored.
                             const std::shared_ptr<Core> core = weak.lock();
                             return core ? core->OnEvent(event) : ura::sFalse;
                         });
}

ura::result_t AppInfoModel::OnEvent(const qel::Event& event) {
    return m_core->OnEvent(event);
}

ura::result_t AppInfoModel::Core::OnEvent(const qel::Event& event) {
    try {
        URA_TRACE_TO(Tracer(), ura::kTraceDebug,
                     "result_t qel::gui::AppInfoModel::OnEvent(const qel::Event&)"
                         << "(" << event.eventName << ")");
        // at() throws for an event that is not in the table, and the catch below turns that into a
        // result code for the event thread.
        return EventHandlers().at(static_cast<EventName::Type>(event.eventName))(this, event);
    } catch (...) {
        return ura::ReportCurrentException(Tracer());
    }
}

void AppInfoModel::Core::Stamp(const char* signature) {
    const std::int64_t now = context.clock.wall();
    // Relaxed order is enough because the stamp guards no other data: the refresh reads everything
    // anew from the service. Tick only asks whether the stamp is zero; the time itself serves the
    // trace.
    m_lastUpdateTime.store(now, std::memory_order_relaxed);
    URA_TRACE_TO(Tracer(), ura::kTraceDebug, signature << ", m_lastUpdateTime = " << now);
}

// The event's content is ignored, since the next refresh reads the whole state again.
ura::result_t AppInfoModel::Core::OnAppSettingsChanged(const qel::Event&) {
    Stamp("result_t qel::gui::AppInfoModel::OnAppSettingsChanged(const qel::Event&)");
    return ura::sOk;
}

// Sorts task events in two. An ordinary task leads to a refresh, while a temporary on-demand scan
// leads to none and may only announce that a custom scan has started. Exceptions are reported here
// and answered with sOk.
ura::result_t AppInfoModel::Core::OnTaskStateChanged(const qel::Event& event) {
    try {
        URA_TRACE_TO(Tracer(), ura::kTraceDebug, kOnTaskStateChanged);
        OnDemandTaskListActions actions(context.root);
        ura::result_t r = ura::sOk;
        const std::optional<std::int64_t> taskId = IntegerField(event, AdditionalName::TaskId, r);
        if (!taskId) throw ura::CheckFailedException(URA_SOURCE_LOCATION) << "There is no TaskId field in task event!";
        // The identifier is written as an unsigned number, so a field that arrived as -1 reads
        // 18446744073709551615 rather than carrying a minus sign.
        const std::string idText = std::to_string(static_cast<std::uint64_t>(*taskId));
        const ura::objptr_t<ura::IServiceLocator> remote = context.Remote();
        TaskInfo info;
        r = actions.GetTaskInfo(remote.get(), idText, info);
        // Expected for a user without rights to this task: it is traced as information and leaves
        // no stamp, so such events do not cause refreshes.
        if (r == ura::errors::eAccessDenied) {
            URA_TRACE_TO(
                Tracer(), ura::kTraceInfo,
                kUnit << ":" << __LINE__ << ", current user doesn't have an access to " << idText << " task info");
            return ura::sOk;
        }
        if (URA_FAILED(r)) ThrowResult(r, "Error while taking task info");
        // Stamps unless the task is both temporary and of an on-demand type; a temporary task of
        // another type is refreshed like an ordinary one.
        if (!info.isTemporary || !IsOnDemandTaskType(info.taskType)) {
            Stamp(kOnTaskStateChanged);
            return ura::sOk;
        }
        // A temporary on-demand scan: a custom scan of the user's, or a sandbox scan.
        const settings::OdsSettings* settings = ura::anyptr_cast_checked<settings::OdsSettings>(info.settings);
        // Missing settings count as not being a sandbox scan, so the start of such a task is still
        // announced.
        const bool sandbox = settings && settings->IsSandbox;
        const std::optional<std::int64_t> state = IntegerField(event, AdditionalName::TaskState, r);
        if (!state)
            throw ura::CheckFailedException(URA_SOURCE_LOCATION) << " There is no TaskState field in task event!";
        const std::optional<std::int64_t> previous = IntegerField(event, AdditionalName::PrevTaskState, r);
        if (!previous) {
            URA_TRACE_TO(Tracer(), ura::kTraceError,
                         (ura::detail::CheckFailure{kUnit, __LINE__,
                                                    "event.GetAdditionalData(types::AdditionalName::PrevTaskState, "
                                                    "prevState)",
                                                    "URA_SUCCEEDED(_result)"})
                             << "result = " << ura::detail::AsResultText(r) << " failed to get prev task state field");
            // r still holds the failure code that IntegerField set, so unlike a missing TaskState,
            // which throws and ends in sOk, this failure is returned to the caller.
            return r;
        }
        URA_TRACE_TO(Tracer(), ura::kTraceDebug,
                     "Got info about temporary task " << idText << ", current state: " << *state << ", previous state: "
                                                      << *previous << ", is sandbox: " << (sandbox ? 1 : 0));
        // Announces each start once. Going from Stopped to Starting emits, and the following step
        // from Starting to Started does not; a task that goes straight from Stopped to Started
        // emits at Started.
        if (!sandbox &&
            (*state == TaskState::Starting || (*state == TaskState::Started && *previous != TaskState::Starting))) {
            // Announced from the GUI thread; dropped when the model is gone by then.
            link.Post([](AppInfoModel& model) { Q_EMIT model.customScanStarted(); });
        }
        return ura::sOk;
    } catch (...) {
        ura::ReportCurrentException(Tracer());
        return ura::sOk;
    }
}

void AppInfoModel::Core::CheckTaskPolicyChanged() {
    // Begins with the last known values and commits them only after a successful query, so a
    // failed one changes nothing and is not taken for a change of policy.
    bool local = m_allowUserManageLocalTasks;
    bool group = m_allowUserManageGroupTasks;
    if (URA_FAILED(policy::IsUserManageTasksAllowed(local, group))) {
        URA_TRACE_TO(Tracer(), ura::kTraceDebug, kCheckPolicy << " - cannot get info about task management policy");
        return;
    }
    URA_TRACE_TO(Tracer(), ura::kTraceDebug,
                 kCheckPolicy << ", allowUserManageLocalTasks=" << local << ", allowUserManageGroupTasks=" << group);
    if (local == m_allowUserManageLocalTasks && group == m_allowUserManageGroupTasks) return;
    m_allowUserManageLocalTasks = local;
    m_allowUserManageGroupTasks = group;
    // Sets the same stamp as an event, so a change found by Tick is refreshed within that very
    // tick.
    m_lastUpdateTime.store(context.clock.wall(), std::memory_order_relaxed);
}

AppInfoModel::Snapshot AppInfoModel::Core::Tick() {
    Snapshot out;
    try {
        CheckTaskPolicyChanged();
        // Events the subscription dropped may have been the ones that mattered: refresh in full.
        if (m_eventsProcessor && m_eventsProcessor->TakeDroppedEvents() != 0)
            m_lastUpdateTime.store(context.clock.wall(), std::memory_order_relaxed);
        const std::int64_t stamp = m_lastUpdateTime.load(std::memory_order_relaxed);
        URA_TRACE_TO(Tracer(), ura::kTraceDebug,
                     "void qel::gui::AppInfoModel::UpdateAppInfo()"
                         << ", last update time = " << stamp);
        const std::time_t now = context.clock.wall();
        // Without a stamp a refresh still runs once more than 60 seconds have passed: after one at
        // 1000, a tick at 1060 returns empty and one at 1061 refreshes. Construct leaves
        // m_lastRefreshTime at 0, so the first tick refreshes in any case.
        if (stamp == 0 && !(now - 60 > m_lastRefreshTime)) return out;
        // Cleared before the service is read, so an event that arrives during the refresh sets the
        // stamp again and gets a refresh of its own on the next tick.
        m_lastUpdateTime.store(0, std::memory_order_relaxed);
        // Taken before the refresh, so a failing one is not repeated every second; the next waits
        // for a stamp or for the 60 seconds.
        m_lastRefreshTime = now;
        SetAppInfo(out);
    } catch (...) {
        ura::ReportCurrentException(Tracer());
    }
    return out;
}

// Rebuilds the tally from nothing: the three updates add issues and queue property writes, then
// the headline is chosen from the resulting level. If one throws, those after it are skipped and
// the level is forced to Critical.
void AppInfoModel::Core::SetAppInfo(Snapshot& out) {
    URA_TRACE_TO(Tracer(), ura::kTraceDebug, "void qel::gui::AppInfoModel::SetAppInfo()");
    // The worker runs one refresh at a time; no lock is held across its calls.
    try {
        // The tally lives on between refreshes, so without this the issues of the previous one
        // would be counted again.
        m_currentDangerInfo.Reset();
        UpdateTasksInfo(out);
        UpdateBackupInfo();
        UpdateTaskAvailabilityInfo(out);
        const bool underPolicy = policy::IsUnderPolicy();
        // Under a management policy the page always shows level OK with no counts.
        if (underPolicy) m_currentDangerInfo.Reset();
        auto& issues = m_currentDangerInfo.issues;
        const DangerLevel level = m_currentDangerInfo.level;
        URA_TRACE_TO(Tracer(), ura::kTraceDebug,
                     "CurrentDangerInfo"
                         << ", level = " << static_cast<int>(level) << ", issues[OK] = " << issues[OK]
                         << ", issues[Warning] = " << issues[Warning] << ", issues[Critical] = " << issues[Critical]);
        // Only issues of the final level are counted. At level Critical with two Critical and one
        // Warning issue, the page speaks of 2 threats and the warning is not mentioned.
        const int n = static_cast<int>(issues[level]);
        QString headline;
        QString count;
        // The count text stays empty when n is 0, as it is under a management policy, so the
        // headline then stands alone.
        switch (level) {
            case OK:
                headline = qtTrId("appInfo-Your device is protected well");
                if (n > 0) count = qtTrId("appInfo-n recommendations", n);
                break;
            case Warning:
                headline = qtTrId("appInfo-Protection reduced");
                if (n > 0) count = qtTrId("appInfo-n warnings", n);
                break;
            case Critical:
                headline = qtTrId("appInfo-Your device is in danger");
                if (n > 0) count = qtTrId("appInfo-n threats", n);
                break;
        }
        Write(out, &AppInfoModel::m_issuesInfo, headline, &AppInfoModel::issuesInfoChanged);
        Write(out, &AppInfoModel::m_recomendations, count, &AppInfoModel::recomendationsChanged);
        Write(out, &AppInfoModel::m_isUnderPolicy, underPolicy, &AppInfoModel::isUnderPolicyChanged);
        WriteDangerLevel(out, level);
    } catch (...) {
        ura::ReportCurrentException(Tracer());
        // What was queued before the failure is still applied, while the headline and count texts
        // keep their earlier values if the failure came before them.
        WriteDangerLevel(out, Critical);
    }
    // Filled on the failure path as well, so PostTick does not mistake a snapshot that went
    // through a refresh for an empty one.
    out.dangerInfo = m_currentDangerInfo;
}

// Reads the application state first, then the tasks with identifiers 2 and 6. A denied task is
// tolerated and leaves its issues out of the tally; another failure on these reads throws and ends
// the refresh.
void AppInfoModel::Core::UpdateTasksInfo(Snapshot& out) {
    URA_TRACE_TO(Tracer(), ura::kTraceDebug, "void qel::gui::AppInfoModel::UpdateTasksInfo()");
    const ura::objptr_t<ura::IServiceLocator> remote = context.Remote();
    ura::objptr_t<IAppInfoProvider> provider;
    const ura::result_t found = ura::GetInterface(remote.get(), provider.Ref());
    // A lookup that succeeds but yields no object is treated as a failure too, with eNoInterface
    // standing in for the missing error code.
    if (URA_FAILED(found) || !provider)
        ThrowResult(URA_FAILED(found) ? found : ura::errors::eNoInterface, "Cannot get IAppInfoProvider");
    AppInfo appInfo;
    const ura::result_t read = provider->GetAppInfo(appInfo);
    if (URA_FAILED(read)) ThrowResult(read, "Cannot get application info");

    const bool oasEnabled = appInfo.taskStates[0].enabled;
    URA_TRACE_TO(Tracer(), ura::kTraceDebug, "OAS Task is " << (oasEnabled ? "enabled" : "disabled"));
    if (!oasEnabled) m_currentDangerInfo.Add(Critical);

    OnDemandTaskListActions actions(context.root);
    TaskInfo fullScan;
    ura::result_t r = actions.GetTaskInfo(remote.get(), "2", fullScan);
    const bool fullScanDenied = r == ura::errors::eAccessDenied;
    if (fullScanDenied)
        URA_TRACE_TO(Tracer(), ura::kTraceInfo,
                     kUnit << ":" << __LINE__ << ", current user doesn't have an access to "
                           << "ODS task info");
    else if (URA_FAILED(r))
        ThrowResult(r, "Failed to get task info");

    const bool fullScanRunning = fullScan.state == TaskState::Started;
    // A first scan still under way has no finish time yet, so the running state is tested as well;
    // otherwise the page would say it was never run.
    if (fullScanRunning || appInfo.lastMyCompScanTime != 0) {
        OxsStatistic statistics;
        if (URA_SUCCEEDED(actions.GetTaskStatistics(remote.get(), u"Scan_My_Computer", statistics))) {
            // Failing to read the statistics is only traced: no write is queued, and the page
            // keeps the result it showed before.
            const bool threats = statistics.counters.counters[1] > 0;
            Write(out, &AppInfoModel::m_infoLastScanResult,
                  threats ? qtTrId("taskResult-Threat detected") : qtTrId("taskResult-Nothing detected"),
                  &AppInfoModel::infoLastScanResultChanged);
            Write(out, &AppInfoModel::m_infoScanResultIsError, threats, &AppInfoModel::infoScanResultIsErrorChanged);
        } else {
            URA_TRACE_TO(Tracer(), ura::kTraceWarning,
                         "Error while taking task statistics for "
                             << "Scan_My_Computer");
        }
        // The two branches use different time scales: a task's start time is in seconds since
        // 1970, the last scan time is a file time.
        const QString text =
            fullScanRunning ? PosixTimeText(qtTrId("appInfo-Running, started one"), fullScan.lastStartTime, NowTicks())
                            : FileTimeText(qtTrId("appInfo-Last scan one"), appInfo.lastMyCompScanTime, NowTicks());
        Write(out, &AppInfoModel::m_infoLastScanTime, text, &AppInfoModel::infoLastScanTimeChanged);
    } else {
        // A scan that never ran is only a recommendation, so it is added at level OK, which raises
        // a count but not the level. A user who may not see the task gets no such advice.
        if (!fullScanDenied) m_currentDangerInfo.Add(OK);
        Write(out, &AppInfoModel::m_infoLastScanTime, qtTrId("appInfo-Never run"),
              &AppInfoModel::infoLastScanTimeChanged);
    }

    TaskInfo update;
    r = actions.GetTaskInfo(remote.get(), "6", update);
    const bool updateDenied = r == ura::errors::eAccessDenied;
    if (updateDenied)
        URA_TRACE_TO(Tracer(), ura::kTraceInfo,
                     kUnit << ":" << __LINE__ << ", current user doesn't have an access to "
                           << "Update task info");
    else if (URA_FAILED(r))
        ThrowResult(r, "Failed to get task info");

    const std::int32_t basesState = GetBasesState(appInfo);
    QString updateText;
    // The cases are tried in order. A running update shows its start time; no update time and
    // databases not loaded means never run. Otherwise the last update time is shown or, if it is
    // 0, the release date of the databases, for example when they came with the installation.
    if (update.state == TaskState::Started)
        updateText = PosixTimeText(qtTrId("appInfo-Running, started one"), update.lastStartTime, NowTicks());
    else if (appInfo.lastUpdateTime == 0 && basesState == 0)
        updateText = qtTrId("appInfo-Never run");
    else
        updateText = FileTimeText(qtTrId("appInfo-Last update one"),
                                  appInfo.lastUpdateTime != 0 ? appInfo.lastUpdateTime : appInfo.basesInfo.releaseDate,
                                  NowTicks());
    Write(out, &AppInfoModel::m_infoLastUpdateTime, updateText, &AppInfoModel::infoLastUpdateTimeChanged);

    QString basesText;
    bool basesError = false;
    std::optional<DangerLevel> basesLevel;
    // State 1 is the only good one and adds no issue. A value outside 0 to 3 gives an empty text,
    // no error mark and no issue.
    switch (basesState) {
        case 0:
            basesText = qtTrId("appInfo-AVBases are not loaded");
            basesError = true;
            basesLevel = Critical;
            break;
        case 1:
            basesText = qtTrId("appInfo-AVBases are up to date");
            break;
        case 2:
            basesText = qtTrId("appInfo-AVBases are out of date");
            basesError = true;
            basesLevel = Warning;
            break;
        case 3:
            basesText = qtTrId("appInfo-AVBases are totally out of date");
            basesError = true;
            basesLevel = Critical;
            break;
        default:
            break;
    }
    Write(out, &AppInfoModel::m_infoDatabasesIsError, basesError, &AppInfoModel::infoDatabasesIsErrorChanged);
    Write(out, &AppInfoModel::m_infoDatabasesState, basesText, &AppInfoModel::infoDatabasesStateChanged);

    // A user denied the update task still sees the state of the databases, but it does not count
    // towards the danger level, and neither does the restart state below.
    if (updateDenied) return;
    if (basesLevel) m_currentDangerInfo.Add(*basesLevel);
    // Values 2 to 5 inclusive add one recommendation, which leaves the level as it is; 1 and 6 add
    // nothing.
    if (appInfo.restartState >= 2 && appInfo.restartState <= 5) m_currentDangerInfo.Add(OK);
}

// Asks two sources whether the storage limit was reached and adds at most one Warning. It queues
// no property, so its result shows only through the level and the counts.
void AppInfoModel::Core::UpdateBackupInfo() {
    URA_TRACE_TO(Tracer(), ura::kTraceDebug, "void qel::gui::AppInfoModel::UpdateBackupInfo()");
    const ura::objptr_t<ura::IServiceLocator> remote = context.Remote();
    ura::objptr_t<IQeltBackupManager> backupManager;
    const ura::result_t found = ura::GetInterface(remote.get(), backupManager.Ref());
    if (URA_FAILED(found) || !backupManager)
        ThrowResult(URA_FAILED(found) ? found : ura::errors::eNoInterface, "Cannot get qel.IQeltBackupManager");
    const ura::result_t overflow = backupManager->BackupOverflow();
    // Only sOk means an overflow. Another success code means none, and a failure is traced; both
    // go on to the second check.
    if (overflow == ura::sOk) {
        URA_TRACE_TO(Tracer(), ura::kTraceInfo, "Storage limit was reached");
        m_currentDangerInfo.Add(Warning);
        // Leaves before the second check, which could otherwise count the same full storage twice.
        return;
    }
    if (URA_FAILED(overflow)) URA_TRACE_TO(Tracer(), ura::kTraceError, "Cannot get BackupOverflow from BackupManager");
    URA_TRACE_TO(Tracer(), ura::kTraceDebug, "no backupOverflow, lets check backupActions.IsBackupSizeLimitReached");
    if (BackupActions(context.root).IsBackupSizeLimitReached(remote.get())) {
        URA_TRACE_TO(Tracer(), ura::kTraceInfo, "Storage limit is reached");
        m_currentDangerInfo.Add(Warning);
    }
}

void AppInfoModel::Core::UpdateTaskAvailabilityInfo(Snapshot& out) {
    URA_TRACE_TO(Tracer(), ura::kTraceDebug, "void qel::gui::AppInfoModel::UpdateTaskAvailabilityInfo()");
    const ura::objptr_t<ura::IServiceLocator> remote = context.Remote();
    OnDemandTaskListActions actions(context.root);
    TaskList scanTasks;
    ura::result_t r = actions.GetScanTaskList(remote.get(), scanTasks);
    if (URA_FAILED(r)) ThrowResult(r, "Cannot get scan tasks list");
    TaskList updateTasks;
    r = actions.GetUpdateTaskList(remote.get(), updateTasks);
    if (URA_FAILED(r)) ThrowResult(r, "Cannot get update tasks list");

    // Counts the tasks that do not make scan information worth showing; the information is
    // available if at least one task remains.
    std::size_t unavailable = 0;
    for (const TaskInfo& task : scanTasks) {
        bool finishedCustomScan = false;
        if (task.isTemporary && task.state == TaskState::Stopped) {
            const settings::OdsSettings* settings = ura::anyptr_cast_checked<settings::OdsSettings>(task.settings);
            // A stopped temporary scan that is not a sandbox scan counts as finished, and so does
            // one without settings.
            finishedCustomScan = !settings || !settings->IsSandbox;
        }
        // A task is counted at most once, however many conditions it meets, which keeps the
        // comparison with the list size valid. With tasks 2, 3 and 19 the count is 2 of 3, so
        // scans are available; with only 3 and 19 it is 2 of 2, and they are not.
        if (finishedCustomScan || task.taskId == 3 || task.taskId == 19) ++unavailable;
    }
    // An empty list compares 0 with 0 and so also reads as not available.
    const bool scanAvailable = unavailable != scanTasks.size();
    const bool updateAvailable = !updateTasks.empty();
    URA_TRACE_TO(Tracer(), ura::kTraceDebug,
                 "Update general info availability. "
                     << "Scan tasks: " << (scanAvailable ? 1 : 0) << ", "
                     << "Update tasks: " << (updateAvailable ? 1 : 0));
    Write(out, &AppInfoModel::m_scanInfoAvailable, scanAvailable, &AppInfoModel::scanInfoAvailableChanged);
    Write(out, &AppInfoModel::m_updateInfoAvailable, updateAvailable, &AppInfoModel::updateInfoAvailableChanged);
}

}  // namespace qel::gui
