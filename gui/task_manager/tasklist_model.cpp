/*
 * Keeps the rows of scan tasks or of update tasks for a Qt view and carries the user's commands on
 * them to the service. Two lists share m_mutex: list reads and event handlers change m_realList,
 * and a one-second timer publishes it to m_visibleList, which the view reads. Service calls run on
 * the reads worker, the commands worker or the event thread, and what they bring returns to the
 * model through the core's link, under the mutex or by a queued call. Jobs hold the Core instead
 * of the model, so the model may be destroyed while they run. setScanTasksMode starts the first
 * read, and the timer is made once that read has brought a list.
 */
#include "gui/task_manager/tasklist_model.h"

#include <QMetaEnum>
#include <QMutexLocker>
#include <QThread>
#include <QVector>
#include <algorithm>
#include <exception>
#include <limits>
#include <map>
#include <stdexcept>
#include <utility>

#include "gui/common/detached_work.h"
#include "gui/common/remote_interface.h"
#include "gui/protection_info/protection_state_info.h"
#include "gui/report_texts/calendar_texts.h"
#include "qel_common/records/event_filter.h"
#include "qel_common/records/ods_settings.h"
#include "qel_common/records/task_settings.h"
#include "qel_common/tools/enum_converters.h"
#include "qel_common/tools/last_run_time.h"
#include "qel_common/tools/outside_text.h"
#include "qel_common/tools/variant_integer.h"
#include "qel_common/types/enumerations.h"
#include "remote/interfaces/app_state.h"
#include "ura/exceptions/exceptions.h"
#include "ura/exceptions/report.h"
#include "ura/rtl/objclient.h"
#include "ura/text/conversions.h"
#include "ura/trace/trace.h"
#include "ura/trace/tracer_of.h"
#include "ura/util/rtl_impl/anyptr_helpers.h"

namespace qel::gui {

namespace {

using types::AdditionalName;
using types::EventName;

// The one start failure startTask treats apart: for an update task it becomes a note on the row
// instead of an error in the trace.
constexpr ura::result_t kAlreadyDone = static_cast<ura::result_t>(0x80000067);
// ApplyTaskState throws with this code when a stopped update's event has no result field, and with
// the next one when the field is there but is not a number.
constexpr ura::result_t kFieldNotFound = static_cast<ura::result_t>(0x8000004C);
constexpr ura::result_t kFieldUnreadable = static_cast<ura::result_t>(0x8000004B);
// Compared with the name of each entry in an event's runtimeFields. Those are searched by hand,
// while the other fields come through GetAdditionalData.
constexpr std::int32_t kRuntimeTaskResult = 3;
// These three go out through the taskReportType role. kReportOdfim also has a use inside the
// model: such a row gets no text when its statistics cannot be had.
constexpr std::int8_t kReportOds = 13;
constexpr std::int8_t kReportUpdates = 14;
constexpr std::int8_t kReportOdfim = 15;

// Handed to CheckFailure as the unit name in the failures this file traces by hand.
constexpr const char* kUnit = "gui/task_manager/tasklist_model";

// Null until SetDefaultServiceLocator stores a pointer. It is a plain pointer and takes no
// reference, so whoever sets it has to keep the locator alive while models are still being made
// from it.
ura::IServiceLocator*& DefaultServiceLocator() {
    static ura::IServiceLocator* locator = nullptr;
    return locator;
}

QString FromUtf16(const ura::types::string16_t& text) {
    return QString::fromStdString(ura::text::ConvertUtf16ToUtf8(text));
}

// Clears bit 4 and compares the rest with 3, so exactly the ids 3 and 19 match: 19 is binary
// 10011, and without the 16 it is 00011. An id such as 7 or 35 keeps another bit and does not
// match. Both ReadList and OnTaskCreated ask this, so that such a task enters the rows by neither
// way.
bool IsTemplateTask(quint64 id) {
    return (id & ~quint64{16}) == 3;
}

// A numeric field of the event; its code when missing or not a number.
ura::result_t ReadNumber(const qel::Event& event, AdditionalName::Type name, std::uint64_t& out) {
    // The caller's variable is written on the last step, after the conversion has worked, so on
    // failure it keeps the value it had.
    ura::types::variant_t data;
    const ura::result_t r = event.GetAdditionalData(name, data);
    if (URA_FAILED(r)) return r;
    const std::optional<std::uint64_t> number = tools::VariantToUInt64(data);
    if (!number) return kFieldUnreadable;
    out = *number;
    return ura::sOk;
}

std::string EventNameText(std::int32_t name) {
    return tools::EnumToString(static_cast<EventName::Type>(name));
}

// Compares with the thread the object lives in. The two rollback setters use it to choose between
// changing the member now and queueing the change.
bool IsOnThisThread(const QObject* object) {
    return QThread::currentThread() == object->thread();
}

// Translated once and kept for the process.
#define QEL_ONCE_TEXT(id)                       \
    ([]() -> const QString& {                   \
        static const QString text = qtTrId(id); \
        return text;                            \
    }())

// Turns seconds into ticks of 100 nanoseconds, ten million to the second: 2 becomes 20000000. The
// range is checked by division before multiplying, because a signed overflow is undefined. The
// largest accepted value is 922337203685 seconds, and anything beyond throws. In ReadList such a
// throw ends the building of rows; in a handler it ends in OnEvent.
ura::LocalDateTime FromPosixSeconds(std::int64_t seconds) {
    constexpr std::int64_t kTicks = 10000000;
    if (seconds > std::numeric_limits<std::int64_t>::max() / kTicks ||
        seconds < std::numeric_limits<std::int64_t>::min() / kTicks)
        throw std::out_of_range("last start time out of range");
    return ura::LocalDateTime{seconds * kTicks};
}

}  // namespace

// ---- construction ---------------------------------------------------------------------------

void TaskListModel::SetDefaultServiceLocator(ura::IServiceLocator* root) {
    // Reaches models constructed afterwards through the constructor that takes just a parent. A
    // model that exists already keeps the locator it was given.
    DefaultServiceLocator() = root;
}

// Reads the default locator at the moment of construction, so SetDefaultServiceLocator has to run
// before such a model is made.
TaskListModel::TaskListModel(QObject* parent) : TaskListModel(DefaultServiceLocator(), parent) {}

// What the workers touch: the model holds it while it lives, each job while it runs. It holds
// the root locator and the tracer counted and the actions and the gate shared. The rows it
// builds for a handler step out of the gate for their calls, as the handler's own reads do.
class TaskListModel::Core {
public:
    // The model's address goes into the link and nowhere else in the core, so cutting the link is
    // enough to part the two. The command actions are made here, separate from the actions passed
    // in.
    Core(ura::IServiceLocator* root_, ura::objptr_t<ura::ITracer> tracer_,
         std::shared_ptr<OnDemandTaskListActions> actions_, std::shared_ptr<ModelGate> gate_, TaskListModel* model)
        : root(root_),
          tracer(std::move(tracer_)),
          actions(std::move(actions_)),
          commandActions(std::make_shared<OnDemandTaskListActions>(root_)),
          gate(std::move(gate_)),
          link(model) {}

    ura::ITracer* Tracer() const { return tracer.get(); }

    // The mode is a parameter here and in the two functions below that take it, because the core
    // has no access to m_scanTasksMode. A job passes the mode it captured, and a handler the one
    // it read under the lock.
    OneTaskInfo ToOneTaskInfo(const TaskInfo& taskInfo, bool scanMode) const;
    int ReadAvBasesState() const;
    void FillTaskStatisticsInfo(OneTaskInfo& row, bool scanMode) const;
    void FillAvBasesInfo(OneTaskInfo& row, int state) const;
    bool IsInNotifyMode(const TaskInfo& taskInfo) const;
    // Reads worker: the rollback's availability, then the list and its rows.
    ListRead ReadList(bool scanMode, bool first) const;

    ura::objptr_t<ura::IServiceLocator> root;
    ura::objptr_t<ura::ITracer> tracer;
    // The reads' and the handlers'; the commands have their own, as the list reads keep a
    // cache in theirs that two threads must not fill at once.
    std::shared_ptr<OnDemandTaskListActions> actions;
    std::shared_ptr<OnDemandTaskListActions> commandActions;
    std::shared_ptr<ModelGate> gate;
    // The way back to the model for finished jobs. Its callbacks create a QTimer child of the
    // model and change the under-way counters without a lock, so they depend on running on the
    // model's own thread.
    ModelLink<TaskListModel> link;
    // Jobs run in the order they were posted, and the constructor relies on it: its subscription
    // job goes in first, so events are subscribed before the first list is read and a change
    // between the two is not missed.
    SerialWorker reads;
    // A worker of its own, so that a click does not wait behind a long list read.
    SerialWorker commands;
};

// The core is built from m_tracer, m_taskListActions and m_gate. Members are initialised in the
// order the class declares them, so those three have to be declared ahead of m_core there.
TaskListModel::TaskListModel(ura::IServiceLocator* root, QObject* parent)
    : QAbstractListModel(parent),
      m_serviceLocator(root),
      m_tracer(ura::TracerOf(root)),
      m_taskListActions(std::make_shared<OnDemandTaskListActions>(root)),
      m_core(std::make_shared<Core>(root, m_tracer, m_taskListActions, m_gate, this)) {
    // A failure here is reported and not passed on. The model then still lists tasks and takes
    // commands, but no events reach it.
    try {
        const ura::result_t r = ura::CreateInstance<EventsProcessor>(m_serviceLocator, m_eventsProcessor.Ref());
        if (URA_FAILED(r) || !m_eventsProcessor) {
            // A null processor is the mark for "no subscription". The tick tests it before asking
            // for dropped events, and the destructor tests it to decide whether there is something
            // to unsubscribe.
            m_eventsProcessor.reset();
            URA_TRACE_TO(Tracer(), ura::kTraceError,
                         "qel::gui::TaskListModel::TaskListModel(QObject*)"
                             << " Cannot create EventsProcessor instance");
            return;
        }
        // On the reads worker, before the first read of the list. Through the gate: a handler
        // never runs on a model that has gone, and the model never waits for a handler's call.
        // The job holds the processor and the tracer; the callback reaches the model only
        // through the gate, which the destructor closes before the model goes.
        m_core->reads.Post([processor = m_eventsProcessor, tracer = m_tracer, gate = m_gate, this] {
            try {
                // The remote locator is fetched inside the job, so that the constructor's thread
                // does not wait for the connection.
                const ura::objptr_t<ura::IServiceLocator> remote = GetRemoteServiceLocator();
                processor->Subscribe(remote.get(), u"TaskListModel", MakeFilter(),
                                     [gate, this](const qel::Event& event) {
                                         // This is what the subscription gets back when the gate
                                         // does not run the handler. Otherwise the handler's own
                                         // code replaces it.
                                         ura::result_t result = ura::sFalse;
                                         gate->Run([&] { result = OnEvent(event); });
                                         return result;
                                     });
            } catch (...) {
                ura::ReportCurrentException(tracer.get());
            }
        });
    } catch (...) {
        ura::ReportCurrentException(Tracer());
    }
}

TaskListModel::~TaskListModel() {
    URA_TRACE_TO(Tracer(), ura::kTraceInfo, "virtual qel::gui::TaskListModel::~TaskListModel()");
    // deviation: the page goes at once. A handler or a worker in a call ends on its own and
    // drops what it read; the subscription ends on the reads worker after the job under way,
    // the commands already clicked still reach the service, and the clean-up of finished scans
    // runs off this thread.
    m_gate->Close();
    // A job still running may post its result after this, and the link no longer leads to the
    // model. The job itself can finish because it holds the core by shared pointer.
    m_core->link.Cut();
    // Holds the processor, which holds (counted) the root locator, the tracer and the allocator
    // it was made with, and the tracer again; borrows nothing of this model or its owner.
    if (m_eventsProcessor)
        m_core->reads.Finish(
            [processor = std::move(m_eventsProcessor), tracer = m_tracer] { processor->Unsubscribe(); });
    else
        m_core->reads.Close();
    m_core->commands.Finish({}, SerialWorker::Pending::Run);
    // Holds the actions (they keep nothing of the owner) and the tracer. It borrows the shared
    // source it asks the service through and the process tracer the actions trace to: the
    // program's end keeps both while it waits for clean-ups, and past its bound leaves them to
    // the process's end.
    // Its own actions: a read of the reads worker may still fill the model's list cache.
    if (m_scanTasksMode && m_taskListActions)
        RunDetachedCleanup([actions = std::make_shared<OnDemandTaskListActions>(m_serviceLocator), tracer = m_tracer] {
            DeleteLeftoverTasks(*actions, tracer.get());
        });
}

// What finished temporary scans leave behind (statistics without a task). Every record is
// visited: one refused deletion must not keep the others.
void TaskListModel::DeleteLeftoverTasks(OnDemandTaskListActions& actions, ura::ITracer* tracer) {
    // Works with nothing but its arguments, because it runs after the model is gone. The outer try
    // covers the connection and the list, without which there is nothing to go through.
    try {
        URA_TRACE_TO(tracer, ura::kTraceDebug, "Delete all temporary tasks info");
        const ura::objptr_t<ura::IServiceLocator> remote = GetRemoteServiceLocator();
        TaskList tasks;
        // On failure the list call gives the last good answer of its object. The destructor passes
        // a newly made object, whose last good answer is empty, so a failed read deletes nothing.
        URA_CHECK_RESULT(actions.GetScanTaskList(remote.get(), tasks), "Cannot get scan task list");
        for (const TaskInfo& task : tasks) {
            // A task the service still has is left alone. What remains are records made from
            // statistics no listed task claims.
            if (task.hasRemoteTask) continue;
            const std::string name = ura::text::ConvertUtf16ToUtf8(task.taskName);
            // A try for each record, so that a refused deletion is reported and the loop goes on
            // with the next one.
            try {
                URA_TRACE_TO(tracer, ura::kTraceDebug,
                             "Delete task " << name << " (" << task.taskId << ") due to "
                                            << "no remote task is left");
                const std::string message =
                    "Cannot delete task statistics of task " + name + " (" + std::to_string(task.taskId) + ")";
                URA_CHECK_RESULT(actions.DeleteTask(remote.get(), task), message.c_str());
            } catch (...) {
                ura::ReportCurrentException(tracer);
            }
        }
    } catch (...) {
        ura::ReportCurrentException(tracer);
    }
}

// ---- list and publication -------------------------------------------------------------------

void TaskListModel::setScanTasksMode(bool mode) {
    URA_TRACE_TO(Tracer(), ura::kTraceDebug, "void qel::gui::TaskListModel::setScanTasksMode(bool) " << mode);
    {
        // The event thread reads the mode under this lock to decide whether a task belongs to the
        // page. The lock is released before the signal, so no slot runs while the handlers are
        // kept waiting.
        QMutexLocker lock(&m_mutex);
        m_scanTasksMode = mode;
    }
    Q_EMIT scanTasksModeChanged(mode);
    try {
        // Marked as a first read: the timer is made from its answer. When the mode is switched
        // later the timer exists already, and ApplyListRead leaves it as it is.
        PostListRead(true);
    } catch (...) {
        ura::ReportCurrentException(Tracer(), "void qel::gui::TaskListModel::setScanTasksMode(bool)");
    }
}

// Posts one rebuild of the list and returns at once. ReadList does the work on the reads worker
// and ApplyListRead stores it on the model. Meant for the model's thread, since the counter of
// reads is not locked.
void TaskListModel::PostListRead(bool first) {
    quint64 handlerChanges = 0;
    {
        QMutexLocker lock(&m_mutex);
        // Taken before the read starts. If the counter is 7 here and 8 when the answer arrives, a
        // handler changed something during the read, and ApplyListRead asks for another one.
        handlerChanges = m_handlerChanges;
    }
    // ApplyListRead takes this back. While it is above zero the tick posts no further read, so
    // slow answers do not pile up on the worker.
    ++m_readsUnderWay;
    // Mode and counter are captured by value. After a quick switch of the mode both reads run, and
    // since the worker keeps their order, the answer for the newer mode is applied last.
    m_core->reads.Post([core = m_core, scanMode = m_scanTasksMode, handlerChanges, first] {
        ListRead read = core->ReadList(scanMode, first);
        core->link.Post([read = std::move(read), handlerChanges, first](TaskListModel& model) {
            model.ApplyListRead(read, handlerChanges, first);
        });
    });
}

// Runs on the reads worker and touches nothing of the model. The answer has three grades: no list
// at all (listRead false), rows up to the one that failed (listRead true, complete false), and a
// whole list. ApplyListRead treats each of them differently.
TaskListModel::ListRead TaskListModel::Core::ReadList(bool scanMode, bool first) const {
    URA_TRACE_TO(Tracer(), ura::kTraceDebug, "void qel::gui::TaskListModel::SetTaskListInfo()");
    ListRead read;
    constexpr const char* kRollback = "void qel::gui::TaskListModel::UpdateRollbackInfo()";
    URA_TRACE_TO(Tracer(), ura::kTraceDebug, kRollback);
    // A try of its own, so that a failure here does not cost the page its tasks. rollbackAvailable
    // then stays without a value, and the model keeps what it showed before.
    try {
        const ura::objptr_t<ura::IServiceLocator> remote = GetRemoteServiceLocator();
        ura::objptr_t<IAppInfoProvider> provider;
        URA_CHECK_RESULT(ura::GetInterface(remote.get(), provider.Ref()), "Cannot get IAppInfoProvider");
        AppInfo info;
        URA_CHECK_RESULT(provider->GetAppInfo(info), "Cannot get application info");
        read.rollbackAvailable = info.rollbackAvailable;
    } catch (...) {
        ura::ReportCurrentException(Tracer(), kRollback);
    }
    try {
        TaskList tasks;
        {
            // The codes are not looked at. On failure both calls give the last good answer of the
            // shared actions, and the rows are built from that.
            const ura::objptr_t<ura::IServiceLocator> remote = GetRemoteServiceLocator();
            if (scanMode)
                actions->GetScanTaskList(remote.get(), tasks);
            else
                actions->GetUpdateTaskList(remote.get(), tasks);
        }
        // Set once the locator and the query are behind us. An exception before this point counts
        // as "nothing was read", one after it as a partial list.
        read.listRead = true;
        for (const TaskInfo& task : tasks) {
            if (IsTemplateTask(task.taskId)) {
                URA_TRACE_TO(Tracer(), ura::kTraceDebug, "Skip template task " << task.taskId);
                continue;
            }
            // May ask the service again, once for each scan task that is not running and has no
            // local statistics, so a long list takes many calls. That is why the whole loop
            // belongs on this worker.
            OneTaskInfo row = ToOneTaskInfo(task, scanMode);
            // Gives a stopping task the look ApplyTaskState gives it when the change arrives as an
            // event, so that the row is the same by either way.
            if (task.state == TaskStateStopping) {
                URA_TRACE_TO(Tracer(), ura::kTraceDebug,
                             "Set m_showFullInfo and progress=100 for task " << task.taskId);
                row.m_progressValue = 100;
                row.m_showFullInfo = true;
            }
            // Temporary tasks go to the front, and prepending reverses them: 2 and 5 permanent,
            // then 101 and 102 temporary, give 102, 101, 2, 5. OnTaskCreated places new tasks by
            // the same rule.
            if (task.isTemporary) {
                URA_TRACE_TO(Tracer(), ura::kTraceDebug, "Push front task " << task.taskId << " " << task.taskName);
                read.rows.prepend(row);
            } else {
                URA_TRACE_TO(Tracer(), ura::kTraceDebug, "Push back task " << task.taskId << " " << task.taskName);
                read.rows.append(row);
            }
        }
        read.complete = true;
    } catch (...) {
        // The rows built so far stand: the GUI thread stores them and the next tick publishes.
        ura::ReportCurrentException(Tracer(), first ? "void qel::gui::TaskListModel::setScanTasksMode(bool)"
                                                    : "void qel::gui::TaskListModel::updateVisibleList()");
    }
    return read;
}

// Stores the answer of a read on the model's thread. A whole list is published at once, a partial
// one is left to the next tick, and without a list the old rows stay.
void TaskListModel::ApplyListRead(const ListRead& read, quint64 handlerChanges, bool first) {
    // Before any return, so that a failed read gives its place back too. Otherwise no tick would
    // post another one.
    --m_readsUnderWay;
    if (read.rollbackAvailable) SetIsRollbackAvailable(*read.rollbackAvailable);
    if (!read.listRead) {
        // Without a connection nothing was read: the first read leaves the page without a tick,
        // a tick's read is asked again by the next tick.
        if (!first) m_refreshDue = true;
        return;
    }
    {
        QMutexLocker lock(&m_mutex);
        // A copy, because the details flag is carried over into the rows and the answer itself is
        // const.
        QList<OneTaskInfo> rows = read.rows;
        // A read again (events dropped, one taken up during the read) keeps the details the user
        // opened or closed, as the rows' own events do, unless the task's state has changed since.
        for (OneTaskInfo& row : rows) {
            // Example: the user closed the details of a stopped task. A rebuild gives a new row
            // with the default flag, and as the state is still the same, the closed details are
            // kept. Had the task started meanwhile, the new row's own flag would stand.
            const auto known = std::find_if(m_realList.cbegin(), m_realList.cend(),
                                            [&row](const OneTaskInfo& had) { return had.m_taskId == row.m_taskId; });
            if (known != m_realList.cend() && known->m_currentState == row.m_currentState)
                row.m_showFullInfo = known->m_showFullInfo;
        }
        m_realList = rows;
        URA_TRACE_TO(Tracer(), ura::kTraceDebug, "m_realList size " << m_realList.size());
        if (read.complete) {
            // What a handler changed while the list was read went with the old list: read again.
            m_refreshDue = m_handlerChanges != handlerChanges;
            URA_TRACE_TO(Tracer(), ura::kTraceDebug, "Update m_visibleList");
            Publish();
        } else {
            // A row that failed to build must not keep the rest of the list from the page.
            m_refreshDue = false;
            // Leaves publication to the timer. For a first read the timer is made a few lines
            // below, so the rows appear about a second later.
            m_hasChanges = true;
        }
    }
    // Made at most once, after the first read that brought a list. The timer is a child of the
    // model and ends with it.
    if (!first || m_timer) return;
    try {
        m_timer = new QTimer(this);
        connect(m_timer, &QTimer::timeout, this, &TaskListModel::updateVisibleList);
        // One second: changes that handlers make between two ticks are shown together, and none
        // waits much longer than that unless a read is under way.
        m_timer->start(1000);
    } catch (...) {
        ura::ReportCurrentException(Tracer(), "void qel::gui::TaskListModel::setScanTasksMode(bool)");
    }
}

// The timer's slot. It either starts a rebuild, whose answer publishes, or publishes what handlers
// have changed in m_realList since the last tick.
void TaskListModel::updateVisibleList() {
    URA_TRACE_TO(Tracer(), ura::kTraceDebug, "void qel::gui::TaskListModel::updateVisibleList()");
    // Events the subscription dropped leave rows stale: read the whole list again, as after a
    // lost connection, until it comes. At most one read is under way; its answer publishes.
    if (m_eventsProcessor && m_eventsProcessor->TakeDroppedEvents() != 0) m_refreshDue = true;
    // If a read is still running the wish stays in m_refreshDue for a later tick, and this tick
    // goes on to publish the handlers' changes.
    if (m_refreshDue && m_readsUnderWay == 0) {
        // Cleared before posting. ApplyListRead sets it again when the read fails or when a
        // handler changed something meanwhile.
        m_refreshDue = false;
        try {
            PostListRead(false);
            return;
        } catch (...) {
            ura::ReportCurrentException(Tracer(), "void qel::gui::TaskListModel::updateVisibleList()");
        }
    }
    // Also reached when posting the read failed, so pending changes still get to the page.
    QMutexLocker lock(&m_mutex);
    if (!m_hasChanges) {
        URA_TRACE_TO(Tracer(), ura::kTraceDebug, "There is not changes");
        return;
    }
    // Cleared under the same lock the handlers set it under, so a change arriving after this tick
    // raises the flag again and is not lost.
    m_hasChanges = false;
    URA_TRACE_TO(Tracer(), ura::kTraceDebug, "Update m_visibleList");
    Publish();
    URA_TRACE_TO(Tracer(), ura::kTraceDebug, "m_visibleList size " << m_visibleList.size());
}

// Brings m_visibleList to the state of m_realList and tells the views. The caller holds m_mutex
// and is on the model's thread. The signals go out with the mutex held, and a view answers them
// through data() and rowCount(), which lock it again on the same thread, so the mutex has to be a
// recursive one.
void TaskListModel::Publish() {
    const auto sameTask = [](const OneTaskInfo& a, const OneTaskInfo& b) { return a.m_taskId == b.m_taskId; };
    // Compares ids in order, not contents. Visible 102, 2, 5 against real 2, 5 differs and resets
    // the model. With the same ids in the same places the rows stay, even if all their texts have
    // changed.
    if (!std::equal(m_visibleList.cbegin(), m_visibleList.cend(), m_realList.cbegin(), m_realList.cend(), sameTask)) {
        beginResetModel();
        m_visibleList = m_realList;
        endResetModel();
        return;
    }
    // A reset makes every delegate anew: a press on a row's control before it and its release
    // after reached two different controls, and the click was lost (once a second while a scan
    // runs). The rows stay, and each hears of what the view reads differently now.
    const QList<OneTaskInfo> shown = m_visibleList;
    m_visibleList = m_realList;
    for (int row = 0; row < m_visibleList.size(); ++row) {
        QVector<int> roles;
        // Walks the enumerators from the first to the last as numbers, so a new role has to lie
        // between nameTemplate and notifyMode, or its changes are not announced. When a scan moves
        // from 40 to 41 percent, the row emits one dataChanged that names progressValue alone.
        for (int role = nameTemplate; role <= notifyMode; ++role)
            if (GetInfoByRole(shown.at(row), role) != GetInfoByRole(m_visibleList.at(row), role)) roles.append(role);
        if (!roles.isEmpty()) Q_EMIT dataChanged(index(row), index(row), roles);
    }
}

// A linear search in m_realList. The caller holds m_mutex and uses the iterator before the lock is
// released or the list changes. A missing id gives end(), which is an ordinary case here, as tasks
// come and go between two events.
QList<TaskListModel::OneTaskInfo>::iterator TaskListModel::findRealTask(quint64 id) {
    URA_TRACE_TO(
        Tracer(), ura::kTraceDebug,
        "QList<qel::gui::TaskListModel::OneTaskInfo>::iterator qel::gui::TaskListModel::findRealTask(quint64) " << id);
    return std::find_if(m_realList.begin(), m_realList.end(),
                        [id](const OneTaskInfo& row) { return row.m_taskId == id; });
}

int TaskListModel::rowCount(const QModelIndex& parent) const {
    // A list: rows have no children.
    if (parent.isValid()) return 0;
    // Counts the published rows and not m_realList. A view must not learn of a row before the
    // model has announced it.
    QMutexLocker lock(&m_mutex);
    return m_visibleList.size();
}

QVariant TaskListModel::data(const QModelIndex& index, int role) const {
    QMutexLocker lock(&m_mutex);
    // An index kept from before a removal can point past the end, and it then gets an empty value
    // instead of an access beyond the list.
    if (!index.isValid() || index.model() != this || index.row() >= m_visibleList.size() || index.column() != 0)
        return {};
    return GetInfoByRole(m_visibleList.at(index.row()), role);
}

// The one thing a view can write is whether a row's details are open. Everything else in a row
// comes from the service.
bool TaskListModel::setData(const QModelIndex& index, const QVariant& value, int role) {
    URA_TRACE_TO(Tracer(), ura::kTraceDebug,
                 "virtual bool qel::gui::TaskListModel::setData(const QModelIndex&, const QVariant&, int) "
                     << role << " " << index.row());
    QMutexLocker lock(&m_mutex);
    if (role != showFullInfo || !index.isValid() || index.model() != this || index.row() >= m_visibleList.size()) {
        URA_TRACE_TO(Tracer(), ura::kTraceDebug, "Wrong role or index");
        return false;
    }
    const bool expanded = value.toBool();
    OneTaskInfo& visible = m_visibleList[index.row()];
    // An equal value returns false without a signal, so a control bound to the role does not set
    // off a loop of updates.
    if (visible.m_showFullInfo == expanded) {
        URA_TRACE_TO(Tracer(), ura::kTraceDebug, "Visible value is the same, " << visible.m_showFullInfo);
        return false;
    }
    URA_TRACE_TO(Tracer(), ura::kTraceDebug, "Update m_showFullInfo in m_visibleList for row " << index.row());
    visible.m_showFullInfo = expanded;
    const quint64 id = visible.m_taskId;
    // Written to both lists. Publish replaces m_visibleList by m_realList, so a change made to the
    // visible row alone would be undone by the next tick.
    const auto real = findRealTask(id);
    // A handler may have removed the task since the last tick. The visible row then still takes
    // the value and goes with the next publication.
    if (real != m_realList.end()) {
        URA_TRACE_TO(
            Tracer(), ura::kTraceDebug,
            "Update m_showFullInfo (" << real->m_showFullInfo << "->" << expanded << ") in m_realList for id " << id);
        real->m_showFullInfo = expanded;
    }
    Q_EMIT dataChanged(index, index, {showFullInfo});
    return true;
}

QHash<int, QByteArray> TaskListModel::roleNames() const {
    // Built once from the enumerators themselves, so the role names QML uses are the C++
    // identifiers. Renaming an enumerator therefore changes what the pages have to ask for.
    static const QHash<int, QByteArray> names = [] {
        QHash<int, QByteArray> table;
        const QMetaEnum roles = QMetaEnum::fromType<TaskInfoRoles>();
        for (int i = 0; i < roles.keyCount(); ++i) table.insert(roles.value(i), roles.key(i));
        return table;
    }();
    return names;
}

// ---- rows -----------------------------------------------------------------------------------

QVariant TaskListModel::GetInfoByRole(const OneTaskInfo& row, int role) {
    using Getter = QVariant (*)(const OneTaskInfo&);
    // One entry for each role. A role without an entry makes at() throw, which is traced as an
    // error and answered with an empty value. The small integer members are widened to int because
    // a QVariant of a one-byte type is not an ordinary number to a view.
    static const std::map<int, Getter> getters = {
        {Qt::EditRole, [](const OneTaskInfo&) { return QVariant(true); }},
        {nameTemplate, [](const OneTaskInfo& r) { return QVariant(r.m_nameTemplate); }},
        {path, [](const OneTaskInfo& r) { return QVariant(r.m_path); }},
        {taskId, [](const OneTaskInfo& r) { return QVariant(qulonglong(r.m_taskId)); }},
        {cannotBeDeleted, [](const OneTaskInfo& r) { return QVariant(r.m_cannotBeDeleted); }},
        {canBeStarted, [](const OneTaskInfo& r) { return QVariant(r.m_canBeStarted); }},
        {canBeStopped, [](const OneTaskInfo& r) { return QVariant(r.m_canBeStopped); }},
        {showFullInfo, [](const OneTaskInfo& r) { return QVariant(r.m_showFullInfo); }},
        {showStartButton, [](const OneTaskInfo& r) { return QVariant(r.m_showStartButton); }},
        {showStopButton, [](const OneTaskInfo& r) { return QVariant(r.m_showStopButton); }},
        {currentState, [](const OneTaskInfo& r) { return QVariant(int(r.m_currentState)); }},
        {taskReportType, [](const OneTaskInfo& r) { return QVariant(int(r.m_taskReportType)); }},
        {progressValue, [](const OneTaskInfo& r) { return QVariant(int(r.m_progressValue)); }},
        {progressInfo, [](const OneTaskInfo& r) { return QVariant(r.m_progressInfo); }},
        {scheduleInfo, [](const OneTaskInfo& r) { return QVariant(r.m_scheduleInfo); }},
        {summary, [](const OneTaskInfo& r) { return QVariant(r.m_summary); }},
        {resultInfo, [](const OneTaskInfo& r) { return QVariant(r.m_resultInfo); }},
        {resultIsError, [](const OneTaskInfo& r) { return QVariant(r.m_resultIsError); }},
        {notifyMode, [](const OneTaskInfo& r) { return QVariant(r.m_notifyMode); }},
    };
    try {
        return getters.at(role)(row);
    } catch (const std::exception& e) {
        URA_TRACE(ura::kTraceError,
                  "static QVariant qel::gui::TaskListModel::GetInfoByRole(const "
                  "qel::gui::TaskListModel::OneTaskInfo&, int) "
                      << e.what());
        return {};
    }
}

TaskListModel::OneTaskInfo TaskListModel::ToOneTaskInfo(const TaskInfo& taskInfo) const {
    // The handlers build rows on the event thread while the GUI thread may write the mode: read
    // under the lock it is written under, and released before the row's own calls.
    bool scanMode = false;
    {
        // The block exists to end the lock before the conversion, which may wait for the service.
        QMutexLocker lock(&m_mutex);
        scanMode = m_scanTasksMode;
    }
    return m_core->ToOneTaskInfo(taskInfo, scanMode);
}

int TaskListModel::ReadAvBasesState() const {
    return m_core->ReadAvBasesState();
}

void TaskListModel::FillAvBasesInfo(OneTaskInfo& row, int state) const {
    m_core->FillAvBasesInfo(row, state);
}

bool TaskListModel::IsInNotifyMode(const TaskInfo& taskInfo) const {
    return m_core->IsInNotifyMode(taskInfo);
}

// Builds a whole row from one task record. For a task that is not running it may ask the service
// for statistics or for the state of the databases, so it is called without m_mutex held. A start
// time out of range throws, and so may the calls it makes.
TaskListModel::OneTaskInfo TaskListModel::Core::ToOneTaskInfo(const TaskInfo& taskInfo, bool scanMode) const {
    URA_TRACE_TO(Tracer(), ura::kTraceDebug,
                 "qel::gui::TaskListModel::OneTaskInfo qel::gui::TaskListModel::ToOneTaskInfo(const "
                 "qel::gui::TaskInfo&) const");
    OneTaskInfo row;
    row.m_currentState = static_cast<std::int8_t>(taskInfo.state);
    // Statistics that came with the record are kept, and FillTaskStatisticsInfo then does without
    // asking the service.
    if (taskInfo.localStatistics) row.m_statistics = taskInfo.localStatistics;
    row.m_taskInfo = taskInfo;
    row.m_canBeStarted = taskInfo.canBeStarted;
    row.m_canBeStopped = taskInfo.canBeStopped;
    row.m_notifyMode = IsInNotifyMode(taskInfo);

    QString name;
    // The name has three sources in turn: a translated name for the id, the group id, and the
    // task's own name. An empty result means there is no translated one. The other two come from
    // outside and are escaped before they are shown.
    GetLocalizedTaskName(taskInfo.taskId, name);
    if (name.isEmpty())
        name = tools::EscapeOutsideText(
            FromUtf16(taskInfo.groupTaskId.empty() ? taskInfo.taskName : taskInfo.groupTaskId));
    row.m_nameTemplate = name;

    // A temporary on-demand scan offers Stop and no Start, whatever rights the record names. Its
    // title and path are taken from the scan settings.
    if (taskInfo.isTemporary && taskInfo.taskType == u"ODS") {
        row.m_showStartButton = false;
        row.m_showStopButton = true;
        const auto* settings = ura::anyptr_cast_checked<settings::OdsSettings>(taskInfo.settings);
        // Settings of another type give a null pointer and count as no scopes and not custom, so
        // the name found above stays. A custom scan with no scope gets the plain title, with one
        // scope the title for one, and with three the title for many.
        const std::size_t scopes = settings ? settings->ScanScopes.size() : 0;
        const bool custom = settings && settings->IsCustomScan;
        if (scopes == 0) {
            if (custom) row.m_nameTemplate = qtTrId("taskName-Custom scan");
        } else if (custom) {
            try {
                row.m_nameTemplate =
                    scopes == 1 ? qtTrId("taskName-Custom scan of one") : qtTrId("taskName-Custom scan of many");
                // The path shown is that of the first scope, also when there are several. It goes
                // from the system's multibyte encoding to UTF-8 before it is escaped, and a path
                // that does not convert throws.
                const std::string utf8 =
                    ura::text::ConvertMultibyteToUtf8(ura::text::ToStdString(settings->ScanScopes[0].Path));
                // A path is outside text: control and direction characters are shown escaped.
                row.m_path = QString::fromStdString(tools::EscapeOutsideText(utf8));
            } catch (const std::exception&) {
                // The title for one or many was set before the conversion failed. It is put back
                // to the plain one, so that no title appears that promises a path.
                row.m_nameTemplate = qtTrId("taskName-Custom scan");
                row.m_path.clear();
            }
        }
    }

    // Has to come before the statistics are filled in below, because FillTaskStatisticsInfo looks
    // at the report type. A type not named here keeps the row's default.
    if (taskInfo.taskType == u"ODS" || taskInfo.taskType == u"ContainerScan")
        row.m_taskReportType = kReportOds;
    else if (taskInfo.taskType == u"Update")
        row.m_taskReportType = kReportUpdates;
    else if (taskInfo.taskType == u"ODFIM")
        row.m_taskReportType = kReportOdfim;

    row.m_taskId = taskInfo.taskId;
    // A record that does not say counts as one that may be deleted.
    row.m_cannotBeDeleted = taskInfo.cannotBeDeleted.value_or(false);
    row.m_scheduleInfo = QString::number(taskInfo.schedule.field1);
    URA_TRACE_TO(Tracer(), ura::kTraceDebug,
                 "Converting task, got: { ... , " << row.m_taskId << ", " << row.m_cannotBeDeleted << ", "
                                                  << row.m_canBeStarted << ", " << row.m_canBeStopped << ", "
                                                  << row.m_showStartButton << ", " << row.m_showStopButton << ", "
                                                  << int(row.m_currentState) << ", ... }");

    // A running task gets a summary only: its counters are not final yet, and no result of the
    // previous run is shown beside it.
    if (taskInfo.state == TaskStateStarted) {
        const QString& running = QEL_ONCE_TEXT("taskSummary-Running, started one");
        // deviation: a start time of 0 is no time, and reads "unknown", not days since 1970.
        row.m_summary = taskInfo.lastStartTime == 0
                            ? tools::GetUnknownRunTimeDescription(running)
                            : tools::GetLastRunTimeDescription(running, FromPosixSeconds(taskInfo.lastStartTime));
    } else {
        // On the scan page every task that is not running gets counters and a result. On the
        // update page an Update task gets the state of the databases, and other types get no
        // result here.
        if (scanMode)
            FillTaskStatisticsInfo(row, scanMode);
        else if (taskInfo.taskType == u"Update")
            FillAvBasesInfo(row, ReadAvBasesState());
        // For a task at rest a start time of 0 means it has not run, while for a running one,
        // above, it means that the time is not known.
        row.m_summary = taskInfo.lastStartTime == 0
                            ? qtTrId("taskSummary-Never run")
                            : tools::GetLastRunTimeDescription(QEL_ONCE_TEXT("taskSummary-Last start time one"),
                                                               FromPosixSeconds(taskInfo.lastStartTime));
    }
    return row;
}

int TaskListModel::Core::ReadAvBasesState() const {
    // Runs outside the gate, where the model may go meanwhile: it touches nothing of it (the
    // provider made with root keeps it unused).
    // Held by the call: the model, and with it this core, may go while it runs.
    return gate->Outside([held = root] { return GetAvBasesState(held.get()); });
}

// Turns the number from ReadAvBasesState into the row's result. It starts from "error", and 1 is
// the one state that takes this back. An unlisted state stays an error and sets no text. It makes
// no call itself, so handlers use it with m_mutex held.
void TaskListModel::Core::FillAvBasesInfo(OneTaskInfo& row, int state) const {
    URA_TRACE_TO(Tracer(), ura::kTraceDebug,
                 "void qel::gui::TaskListModel::FillAvBasesInfo(qel::gui::TaskListModel::OneTaskInfo&) const");
    row.m_resultIsError = true;
    switch (state) {
        case 0:
            row.m_resultInfo = qtTrId("tasklist-AVBases are not loaded.");
            break;
        case 1:
            row.m_resultIsError = false;
            break;
        case 2:
            row.m_resultInfo = qtTrId("tasklist-Databases are out of date.");
            break;
        case 3:
            row.m_resultInfo = qtTrId("tasklist-Databases are totally out of date.");
            break;
        default:
            break;
    }
}

// Fills the two counter lines and the result of a scan row, from the record's own statistics or
// else from the service. The row's task record and report type have to be set before. When the
// service has no answer, the result is left as it was.
void TaskListModel::Core::FillTaskStatisticsInfo(OneTaskInfo& row, bool scanMode) const {
    URA_TRACE_TO(Tracer(), ura::kTraceDebug,
                 "void qel::gui::TaskListModel::FillTaskStatisticsInfo(qel::gui::TaskListModel::OneTaskInfo&) const"
                     << " taskId = " << row.m_taskId);
    if (!scanMode) return;
    row.m_progressInfo.clear();
    OxsStatistic statistics;
    if (row.m_statistics) {
        URA_TRACE_TO(Tracer(), ura::kTraceDebug, "Use offline statistics");
        statistics = *row.m_statistics;
    } else {
        URA_TRACE_TO(Tracer(), ura::kTraceDebug, "Try to get statistitcs from the product");
        // Held in locals, because the model may be destroyed while the call runs outside the gate.
        // The lambda refers to this frame alone, which outlives the call.
        const std::shared_ptr<OnDemandTaskListActions> shared = actions;
        const ura::types::string16_t name = row.m_taskInfo.taskName;
        const ura::result_t read = gate->Outside([&shared, &name, &statistics] {
            return shared->GetTaskStatistics(GetRemoteServiceLocator().get(), name, statistics);
        });
        // Only a clean answer has counters worth showing: 1 means the record was not filled.
        if (read != ura::sOk) {
            URA_TRACE_TO(Tracer(), ura::kTraceDebug, "Cannot get statistics from the product");
            // For an ODFIM task a missing answer leaves the row without any progress text. The
            // other types say that the information is unavailable.
            if (row.m_taskReportType != kReportOdfim) {
                URA_TRACE_TO(Tracer(), ura::kTraceDebug, "Statistics is unavailabe");
                row.m_progressInfo.append(QEL_ONCE_TEXT("tasklist-The previous start info is unavailable."));
            }
            return;
        }
    }
    URA_TRACE_TO(Tracer(), ura::kTraceDebug, "Update statistics");
    // Counter 0 is shown as objects scanned and counter 1 as threats. With 1200 and 0 the row gets
    // two lines ending in 1200 and 0 and the result "Nothing detected". With 1200 and 3 the result
    // is "Threat detected" and counts as an error.
    const std::int64_t scanned = statistics.counters.counters[0];
    const std::int64_t threats = statistics.counters.counters[1];
    row.m_progressInfo.append(QEL_ONCE_TEXT("tasklist-objects scanned: ") + QString::number(scanned));
    row.m_progressInfo.append(QEL_ONCE_TEXT("tasklist-threats detected: ") + QString::number(threats));
    if (threats > 0) {
        row.m_resultInfo = QEL_ONCE_TEXT("taskResult-Threat detected");
        row.m_resultIsError = true;
    } else {
        row.m_resultInfo = QEL_ONCE_TEXT("taskResult-Nothing detected");
        row.m_resultIsError = false;
    }
}

// Decides from the settings in the record alone and makes no call, so it may run with m_mutex
// held. A task of another type, or one whose settings are of an unexpected type, gives false.
bool TaskListModel::Core::IsInNotifyMode(const TaskInfo& taskInfo) const {
    URA_TRACE_TO(Tracer(), ura::kTraceDebug,
                 "bool qel::gui::TaskListModel::IsInNotifyMode(const qel::gui::TaskInfo&) const"
                     << ", task name " << taskInfo.taskName << ", task type " << taskInfo.taskType);
    if (taskInfo.taskType == u"ContainerScan") {
        const auto* s = ura::anyptr_cast_checked<settings::ContainerScanSettings>(taskInfo.settings);
        if (!s) return false;
        URA_TRACE_TO(Tracer(), ura::kTraceDebug, "will be compared " << s->ActionOnThreat << " and " << 5);
        URA_TRACE_TO(Tracer(), ura::kTraceDebug,
                     "will be compared " << s->ContainerScanAction << " and one of " << 0 << " and " << 2);
        URA_TRACE_TO(Tracer(), ura::kTraceDebug, "will be compared " << s->ImageAction << " and " << 0);
        // All three actions have to agree. The values 5, 2, 0 give true, and 5, 1, 0 give false
        // because of the middle one.
        return s->ActionOnThreat == 5 && (s->ContainerScanAction == 0 || s->ContainerScanAction == 2) &&
               s->ImageAction == 0;
    }
    if (taskInfo.taskType == u"ODS") {
        const auto* s = ura::anyptr_cast_checked<settings::OdsSettings>(taskInfo.settings);
        if (!s) return false;
        URA_TRACE_TO(Tracer(), ura::kTraceDebug,
                     "will be compared " << s->ActionOnThreat << " and " << 4 << " or " << 5);
        // Wider than the rule for containers: 4 is enough here, while a container scan needs 5.
        return s->ActionOnThreat == 4 || s->ActionOnThreat == 5;
    }
    return false;
}

// ---- events ---------------------------------------------------------------------------------

const std::map<std::int32_t, TaskListModel::Handler>& TaskListModel::HandlerMap() {
    // Both the dispatch table and the source of the subscription: MakeFilter builds the filter
    // from it. An event added here is therefore subscribed and handled by one change.
    static const std::map<std::int32_t, Handler> map = {
        {EventName::TaskStateChanged, &TaskListModel::OnTaskStateChanged},
        {EventName::TaskSettingsChanged, &TaskListModel::OnTaskSettingsChanged},
        {EventName::TaskCreated, &TaskListModel::OnTaskCreated},
        {EventName::TaskDeleted, &TaskListModel::OnTaskDeleted},
        {EventName::ApplicationSettingsChanged, &TaskListModel::OnApplicationSettingsChanged},
        {EventName::BasesRollbackCompleted, &TaskListModel::OnRollbackCompleted},
        {EventName::BasesRollbackError, &TaskListModel::OnRollbackError},
        {EventName::UpdateProgressChanged, &TaskListModel::OnTaskProgressChanged},
        {EventName::OdsProgressChanged, &TaskListModel::OnTaskProgressChanged},
    };
    return map;
}

qel::EventFilter TaskListModel::MakeFilter() {
    return MakeEventFilterOfHandlers(HandlerMap());
}

// Entry point for events, called on the event thread through the gate. It finds the handler and
// returns its code. An exception is reported and becomes 1, except ModelGate::Closed, which has to
// reach the gate.
ura::result_t TaskListModel::OnEvent(const qel::Event& event) {
    constexpr const char* kSignature = "result_t qel::gui::TaskListModel::OnEvent(const qel::Event&)";
    try {
        URA_TRACE_TO(Tracer(), ura::kTraceDebug, kSignature << " " << EventNameText(event.eventName));
        // Throws for an event without an entry, which is then reported like any other failure of a
        // handler.
        const Handler handler = HandlerMap().at(event.eventName);
        // Counted before it is handled: a rebuild of the list under way, which this event's
        // change may miss, is read again.
        if (event.eventName == EventName::TaskCreated || event.eventName == EventName::TaskDeleted ||
            event.eventName == EventName::TaskStateChanged || event.eventName == EventName::TaskSettingsChanged) {
            // ApplyListRead compares this counter with the value taken before its read. Progress
            // events are not counted, so a running scan does not force one rebuild after another.
            QMutexLocker lock(&m_mutex);
            ++m_handlerChanges;
        }
        return (this->*handler)(event);
    } catch (const ModelGate::Closed&) {
        throw;  // the model is gone: nothing of it may be touched on the way out
    } catch (...) {
        ura::ReportCurrentException(Tracer(), kSignature);
    }
    return 1;
}

// Tells whether the event's task belongs to the page shown now. The callers hold m_mutex, as the
// mode is read here without a lock of its own.
bool TaskListModel::IsTaskByType(const qel::Event& event) const {
    URA_TRACE_TO(Tracer(), ura::kTraceDebug, "bool qel::gui::TaskListModel::IsTaskByType(const qel::Event&) const");
    ura::types::string16_t type;
    const ura::result_t r = event.GetAdditionalData(AdditionalName::TaskType, type);
    if (URA_FAILED(r)) {
        URA_TRACE_TO(Tracer(), ura::kTraceError,
                     (ura::detail::CheckFailure{kUnit, __LINE__,
                                                "event.GetAdditionalData( types::AdditionalName::TaskType, data)",
                                                "URA_SUCCEEDED(_result)"})
                         << "result = " << ura::detail::AsResultText(r) << " there is no field TaskType");
        // An event that does not name its type is let through, and the handler then goes by the
        // task's id.
        return true;
    }
    URA_TRACE_TO(Tracer(), ura::kTraceDebug, "taskType=" << type);
    // An on-demand type belongs to the scan page and an update type to the update page. A type
    // that is neither, such as the rollback's, belongs to none of them.
    return (IsOnDemandTaskType(type) && m_scanTasksMode) || (IsUpdateTaskType(type) && !m_scanTasksMode);
}

// Reads one number and, when that fails, returns from the function that uses it, so it stands
// before a lock is taken or a row changed. The message is placed behind a stream operator and may
// itself be a chain of them. The loop makes the macro a single statement.
#define QEL_READ_FIELD(event, name, out, expression, message)                                                 \
    do {                                                                                                      \
        const ura::result_t r_ = ReadNumber((event), (name), (out));                                          \
        if (URA_FAILED(r_)) {                                                                                 \
            URA_TRACE_TO(Tracer(), ura::kTraceError,                                                          \
                         (ura::detail::CheckFailure{kUnit, __LINE__, (expression), "URA_SUCCEEDED(_result)"}) \
                             << "result = " << ura::detail::AsResultText(r_) << " " << message);              \
            return r_;                                                                                        \
        }                                                                                                     \
    } while (false)

// Fetches the full record for the task an event names, since the event carries just the id and a
// few fields. The call leaves the gate and waits for the service, so it must not be made with
// m_mutex held. If the model closes meanwhile, the handler is unwound when the call returns.
ura::result_t TaskListModel::ReadTaskInfo(const qel::Event& event, quint64& id, TaskInfo& taskInfo) {
    std::uint64_t value = 0;
    QEL_READ_FIELD(event, AdditionalName::TaskId, value,
                   "event.GetAdditionalData( types::AdditionalName::TaskId, data)", "there is no field TaskId");
    id = value;
    // A counted copy, because the member goes with the model while the call may still be running.
    const std::shared_ptr<OnDemandTaskListActions> actions = m_taskListActions;
    const ura::result_t r = m_gate->Outside([&actions, &taskInfo, id] {
        // The id is passed as text, and a whole decimal number other than 0 is matched by id:
        // "123" finds task 123 and not a task of that name.
        return actions->GetTaskInfo(GetRemoteServiceLocator().get(), std::to_string(id), taskInfo);
    });
    // Only 0 is the one record asked for: 1 (several matches) and failures are not.
    if (r != ura::sOk) {
        // Several matches come back as 1, which is no failure code. It is turned into eUnexpected,
        // so that the handler does not report success for a record it has not received.
        const ura::result_t code = URA_FAILED(r) ? r : static_cast<ura::result_t>(ura::errors::eUnexpected);
        URA_TRACE_TO(Tracer(), ura::kTraceError,
                     (ura::detail::CheckFailure{kUnit, __LINE__,
                                                "m_taskListActions->GetTaskInfo( VornGuiApp::GetInstance()->"
                                                "GetRemoteServiceLocator(), tools::ToString(id), taskInfo)",
                                                "URA_SUCCEEDED(_result)"})
                         << "result = " << ura::detail::AsResultText(r) << " Cannot get info for task " << id);
        return code;
    }
    return ura::sOk;
}

ura::result_t TaskListModel::OnTaskCreated(const qel::Event& event) {
    URA_TRACE_TO(Tracer(), ura::kTraceDebug, "result_t qel::gui::TaskListModel::OnTaskCreated(const qel::Event&)");
    quint64 id = 0;
    TaskInfo taskInfo;
    if (const ura::result_t r = ReadTaskInfo(event, id, taskInfo); r != ura::sOk) return r;
    // Built before the lock is taken, because the conversion may ask the service and a view's read
    // would wait as long.
    const OneTaskInfo row = ToOneTaskInfo(taskInfo);
    QMutexLocker lock(&m_mutex);
    // Three reasons to leave the list alone: a template id, a task of the other page, and a row
    // that is there already, as happens when a list read took the task up before its event was
    // handled.
    if (IsTemplateTask(id)) {
        URA_TRACE_TO(Tracer(), ura::kTraceDebug, "Skip template task " << id);
    } else if (!IsTaskByType(event)) {
        URA_TRACE_TO(Tracer(), ura::kTraceDebug, "Wrong m_scanTasksMode " << m_scanTasksMode);
    } else if (findRealTask(id) != m_realList.end()) {
        URA_TRACE_TO(Tracer(), ura::kTraceDebug, "Task " << id << " already exists in m_realList");
    } else {
        if (taskInfo.isTemporary) {
            URA_TRACE_TO(Tracer(), ura::kTraceDebug, "Push front task " << id << " " << taskInfo.taskName);
            m_realList.prepend(row);
        } else {
            URA_TRACE_TO(Tracer(), ura::kTraceDebug, "Push back task " << id << " " << taskInfo.taskName);
            m_realList.append(row);
        }
        URA_TRACE_TO(Tracer(), ura::kTraceDebug, "m_realList size " << m_realList.size());
        // The handler stops at m_realList. Views live on the GUI thread, and the next tick there
        // publishes the row.
        m_hasChanges = true;
    }
    return ura::sOk;
}

ura::result_t TaskListModel::OnTaskDeleted(const qel::Event& event) {
    URA_TRACE_TO(Tracer(), ura::kTraceDebug, "result_t qel::gui::TaskListModel::OnTaskDeleted(const qel::Event&)");
    std::uint64_t id = 0;
    QEL_READ_FIELD(event, AdditionalName::TaskId, id, "event.GetAdditionalData( types::AdditionalName::TaskId, data)",
                   "there is no field TaskId");
    // Held from the check of the mode to the change of the row, so neither the mode nor the list
    // can change in between.
    QMutexLocker lock(&m_mutex);
    if (!IsTaskByType(event)) {
        URA_TRACE_TO(Tracer(), ura::kTraceDebug, "Wrong m_scanTasksMode " << m_scanTasksMode);
        return ura::sOk;
    }
    const auto found = findRealTask(id);
    if (found == m_realList.end()) {
        URA_TRACE_TO(Tracer(), ura::kTraceDebug, "There is not task " << id << " in m_realList");
    } else if (found->m_taskInfo.isTemporary) {
        URA_TRACE_TO(Tracer(), ura::kTraceDebug, "Keep temporary task");
        // The row stays for its statistics; the task itself is gone, so the user's deletion
        // must not ask the service for it again.
        found->m_taskInfo.hasRemoteTask = false;
    } else {
        URA_TRACE_TO(Tracer(), ura::kTraceDebug, "Delete task " << id);
        m_realList.erase(found);
        URA_TRACE_TO(Tracer(), ura::kTraceDebug, "m_realList size " << m_realList.size());
        m_hasChanges = true;
    }
    return ura::sOk;
}

ura::result_t TaskListModel::OnTaskStateChanged(const qel::Event& event) {
    // The rollback's availability is read once m_mutex is released: a read steps out of the
    // gate, and the model may go meanwhile.
    bool readRollback = false;
    ura::result_t result = ura::sOk;
    try {
        result = ApplyTaskState(event, readRollback);
    } catch (...) {
        // ApplyTaskState can have updated the row and then thrown, for instance because a stopped
        // update has no result field. The rollback's availability is still due then, and the
        // exception goes on afterwards.
        if (readRollback) UpdateRollbackInfo();
        throw;
    }
    if (readRollback) UpdateRollbackInfo();
    return result;
}

// Applies a new state in steps: read the record, build the row with no lock held, decide whether
// the task belongs to the page, then replace the row under the lock. It sets readRollback instead
// of reading the availability itself, since that read leaves the gate.
ura::result_t TaskListModel::ApplyTaskState(const qel::Event& event, bool& readRollback) {
    URA_TRACE_TO(Tracer(), ura::kTraceDebug, "result_t qel::gui::TaskListModel::OnTaskStateChanged(const qel::Event&)");
    std::uint64_t id = 0;
    std::uint64_t state = 0;
    QEL_READ_FIELD(event, AdditionalName::TaskId, id, "event.GetAdditionalData( types::AdditionalName::TaskId, data)",
                   "there is no field TaskId");
    QEL_READ_FIELD(event, AdditionalName::TaskState, state,
                   "event.GetAdditionalData( types::AdditionalName::TaskState, data)", "there is no field TaskState");
    quint64 taskId = 0;
    TaskInfo taskInfo;
    if (const ura::result_t r = ReadTaskInfo(event, taskId, taskInfo); r != ura::sOk) return r;
    // The state comes from the event and not from the record just read, which may already show a
    // later one. Each event then shows its own change, and the summary is built to match.
    taskInfo.state = static_cast<std::int32_t>(state);
    OneTaskInfo fresh = ToOneTaskInfo(taskInfo);

    bool byType = false;
    bool updateRows = false;
    bool scanMode = false;
    {
        QMutexLocker lock(&m_mutex);
        byType = IsTaskByType(event);
        // Looked up now so that the database state is read only when a row needs it. The read
        // itself comes later, after this lock is released.
        updateRows = std::any_of(m_realList.cbegin(), m_realList.cend(),
                                 [](const OneTaskInfo& row) { return row.m_taskInfo.taskType == u"Update"; });
        scanMode = m_scanTasksMode;
    }
    if (!byType) {
        URA_TRACE_TO(Tracer(), ura::kTraceDebug,
                     "Wrong m_scanTasksMode " << scanMode << " TaskType = " << taskInfo.taskType);
        // The rollback has no row on either page, so its events arrive here. Its start changes the
        // rollback controls, and its end changes the databases, which is why the update rows get
        // their state again.
        if (taskInfo.taskType == u"Rollback") {
            UpdateRollbackState(taskInfo);
            // Read with no lock held, then applied under m_mutex: the page may close during the
            // read (the gate unwinds the handler on its return), and a view's read never waits
            // for it.
            const std::optional<int> basesState = updateRows ? std::optional<int>(ReadAvBasesState()) : std::nullopt;
            // The rows are gone through anew under this lock. They may have changed during the
            // read, and a row added meanwhile is covered as well.
            QMutexLocker lock(&m_mutex);
            if (basesState)
                for (OneTaskInfo& row : m_realList)
                    if (row.m_taskInfo.taskType == u"Update") FillAvBasesInfo(row, *basesState);
            m_hasChanges = true;
        }
        return ura::sOk;
    }
    QMutexLocker lock(&m_mutex);
    // Searched only now, because the lock was released since the first check and a deletion may
    // have come in between.
    const auto found = findRealTask(id);
    if (found == m_realList.end()) {
        URA_TRACE_TO(Tracer(), ura::kTraceDebug, "There is not task " << id << " in m_realList");
        return ura::sOk;
    }
    // Saved before the row is overwritten, as the comparison below needs the state it had.
    const std::int8_t old = found->m_currentState;
    URA_TRACE_TO(Tracer(), ura::kTraceDebug,
                 "Update state " << int(old) << "->" << int(fresh.m_currentState) << " for task " << id);
    // True for the step into Stopping or Stopped from another state. Started to Stopping counts,
    // and Stopping to Stopped does not, so the end of one run is handled once. A task that goes
    // from Started straight to Stopped counts as well.
    const bool finished = (fresh.m_currentState == TaskStateStopping || fresh.m_currentState == TaskStateStopped) &&
                          old != TaskStateStopping && old != TaskStateStopped;
    *found = fresh;
    if (finished) {
        URA_TRACE_TO(Tracer(), ura::kTraceDebug,
                     "Set m_showFullInfo and progress=100 for task " << id << " in m_realList");
        found->m_progressValue = 100;
        found->m_showFullInfo = true;
        // A finished update may have changed whether a rollback is possible. The old status text
        // is cleared at once, by a queued call that does not wait, and the new availability is
        // read by the caller after the lock is released.
        if (!m_scanTasksMode) {
            SetRollbackStatus(QString());
            readRollback = true;
        }
    }
    // The event's result field matters for a stopped update alone. All other changes are complete
    // here.
    if (taskInfo.taskType != u"Update" || taskInfo.state != TaskStateStopped) {
        m_hasChanges = true;
        return ura::sOk;
    }
    // The row changed already; it must be published even when the result cannot be read.
    m_hasChanges = true;
    const auto result = std::find_if(event.runtimeFields.begin(), event.runtimeFields.end(),
                                     [](const qel::RuntimeField& f) { return f.name == kRuntimeTaskResult; });
    const std::optional<std::uint64_t> value =
        result == event.runtimeFields.end() ? std::nullopt : tools::VariantToUInt64(result->data);
    if (!value) {
        // Tells a field that is absent from one that holds no number. OnEvent reports the
        // exception and answers 1.
        const ura::result_t code = result == event.runtimeFields.end() ? kFieldNotFound : kFieldUnreadable;
        throw ura::CheckResultFailedException(URA_SOURCE_LOCATION, code) << "there is no field TaskResult";
    }
    // A result other than 0 replaces what the database state put into the row. With 0 that text
    // stays, so a successful update can still show databases out of date.
    if (static_cast<std::int32_t>(*value) != 0) {
        URA_TRACE_TO(Tracer(), ura::kTraceDebug, " TaskResult: " << static_cast<std::int32_t>(*value));
        found->m_resultIsError = true;
        found->m_resultInfo = qtTrId("tasklist-Update task failed");
    }
    return ura::sOk;
}

ura::result_t TaskListModel::OnTaskSettingsChanged(const qel::Event& event) {
    URA_TRACE_TO(Tracer(), ura::kTraceDebug,
                 "result_t qel::gui::TaskListModel::OnTaskSettingsChanged(const qel::Event&)");
    quint64 id = 0;
    TaskInfo taskInfo;
    // The new settings are not in the event, so the record is read again, before the lock is
    // taken.
    if (const ura::result_t r = ReadTaskInfo(event, id, taskInfo); r != ura::sOk) return r;
    QMutexLocker lock(&m_mutex);
    // Goes by the type in the record just read. Settings of an update task change nothing in its
    // row.
    if (IsOnDemandTaskType(taskInfo.taskType) && m_scanTasksMode) {
        const auto found = findRealTask(id);
        if (found != m_realList.end()) {
            URA_TRACE_TO(Tracer(), ura::kTraceDebug, "Update notify mode for Task = " << id);
            // Replaces this one field and keeps the rest of the row, with its progress and opened
            // details. The check makes no call, so it can run under the lock.
            found->m_notifyMode = IsInNotifyMode(taskInfo);
            m_hasChanges = true;
        }
    } else {
        URA_TRACE_TO(Tracer(), ura::kTraceDebug, "This task is not a scan task. TaskType = " << taskInfo.taskType);
    }
    return ura::sOk;
}

ura::result_t TaskListModel::OnTaskProgressChanged(const qel::Event& event) {
    URA_TRACE_TO(Tracer(), ura::kTraceDebug,
                 "result_t qel::gui::TaskListModel::OnTaskProgressChanged(const qel::Event&)");
    std::uint64_t id = 0;
    std::uint64_t progress = 0;
    QEL_READ_FIELD(event, AdditionalName::TaskId, id, "event.GetAdditionalData(types::AdditionalName::TaskId, data)",
                   "there is no field TaskId");
    // The event's name decides two things: which field holds the progress, and which page the
    // event is for, as it is compared with the mode below.
    const bool ods = event.eventName == EventName::OdsProgressChanged;
    if (ods) {
        QEL_READ_FIELD(event, AdditionalName::ODSProgress, progress,
                       "event.GetAdditionalData( types::AdditionalName::ODSProgress, data)",
                       "there is no field"
                           << "ODSProgress");
    } else {
        QEL_READ_FIELD(event, AdditionalName::UpdateProgress, progress,
                       "event.GetAdditionalData( types::AdditionalName::UpdateProgress, data)",
                       "there is no field"
                           << "UpdateProgress");
    }
    URA_TRACE_TO(Tracer(), ura::kTraceDebug, "id " << id << ", progress " << progress);
    QMutexLocker lock(&m_mutex);
    if (ods != m_scanTasksMode) {
        URA_TRACE_TO(Tracer(), ura::kTraceDebug, "Wrong m_scanTasksMode " << m_scanTasksMode);
        return ura::sOk;
    }
    const auto found = findRealTask(id);
    if (found == m_realList.end()) {
        URA_TRACE_TO(Tracer(), ura::kTraceDebug, "There is not task " << id << " in m_realList");
        return ura::sOk;
    }
    // Keeps the low byte and reads it as signed: 42 stays 42, 300 becomes 44 and 255 becomes -1.
    const auto value = static_cast<std::int8_t>(static_cast<std::uint8_t>(progress & 0xFF));
    URA_TRACE_TO(Tracer(), ura::kTraceDebug,
                 "Update m_progressValue " << int(found->m_progressValue) << "->" << int(value));
    found->m_progressValue = value;
    m_hasChanges = true;
    return ura::sOk;
}

ura::result_t TaskListModel::OnApplicationSettingsChanged(const qel::Event& /*event*/) {
    return ura::sOk;
}

// ---- commands and rollback ------------------------------------------------------------------

void TaskListModel::PostCommand(std::function<Applied(Core&)> command) {
    // Counted on the model's thread when the command is posted and taken back there when its
    // answer arrives.
    ++m_commandsUnderWay;
    // The job holds the core (the actions, the tracer) and the command by value.
    m_core->commands.Post([core = m_core, command = std::move(command)] {
        // Stays empty when the command throws or has nothing to apply. It is posted in either
        // case, because the counter above has to come down.
        Applied applied;
        try {
            applied = command(*core);
        } catch (...) {
            ura::ReportCurrentException(core->Tracer());
        }
        // The answer is a function run on the model, so a command never touches rows from the
        // worker. If the model has gone, the link drops the answer although the command itself was
        // carried out.
        core->link.Post([applied = std::move(applied)](TaskListModel& model) {
            --model.m_commandsUnderWay;
            if (applied) applied(model);
        });
    });
}

void TaskListModel::startTask(quint64 id) {
    URA_TRACE_TO(Tracer(), ura::kTraceInfo, "void qel::gui::TaskListModel::startTask(quint64) " << id);
    try {
        // The inner try reports what fails on the worker, and the outer one what fails while the
        // job is being posted.
        PostCommand([id](Core& core) -> Applied {
            try {
                const ura::objptr_t<ura::IServiceLocator> remote = GetRemoteServiceLocator();
                const ura::result_t r = core.commandActions->StartTask(remote.get(), std::to_string(id));
                URA_TRACE_TO(core.Tracer(), ura::kTraceDebug, "Start task result = " << ura::detail::AsResultText(r));
                // Tested before the general check, which would throw for it because it is a
                // failure code. What it means for the page depends on the row, and rows can be
                // looked at only on the model.
                if (r == kAlreadyDone) return [id](TaskListModel& model) { model.ApplyStartAlreadyDone(id); };
                URA_CHECK_RESULT(r);
            } catch (...) {
                ura::ReportCurrentException(core.Tracer(), "cannot start task:");
            }
            return {};
        });
    } catch (...) {
        ura::ReportCurrentException(Tracer(), "cannot start task:");
    }
}

// Second half of startTask, run on the model. An update task that runs already gets a note that is
// not an error, and any other task gets the usual report.
void TaskListModel::ApplyStartAlreadyDone(quint64 id) {
    QMutexLocker lock(&m_mutex);
    const auto found = findRealTask(id);
    if (found != m_realList.end() && found->m_taskInfo.taskType == u"Update") {
        URA_TRACE_TO(Tracer(), ura::kTraceDebug, "Skipped starting second instance of update task");
        found->m_resultInfo = qtTrId("tasklist-Skip second instance of update task");
        found->m_resultIsError = false;
        m_hasChanges = true;
        return;
    }
    // Thrown and caught on the spot, so that the report has the form of the other start failures,
    // which are reported from a catch as well.
    try {
        URA_CHECK_RESULT(kAlreadyDone);
    } catch (...) {
        ura::ReportCurrentException(Tracer(), "cannot start task:");
    }
}

// A command whose answer changes no row: the task's events show its effect, and a failure is
// traced.
void TaskListModel::PostTaskCommand(quint64 id, TaskCommand command, const char* failure) {
    // Shared by stop, pause and resume, which differ in the member function called. The failure
    // text is kept as a pointer until the job runs, so it has to be a string literal or something
    // that lives as long.
    try {
        PostCommand([id, command, failure](Core& core) -> Applied {
            try {
                const ura::objptr_t<ura::IServiceLocator> remote = GetRemoteServiceLocator();
                URA_CHECK_RESULT(((*core.commandActions).*command)(remote.get(), std::to_string(id)));
            } catch (...) {
                ura::ReportCurrentException(core.Tracer(), failure);
            }
            return {};
        });
    } catch (...) {
        ura::ReportCurrentException(Tracer(), failure);
    }
}

void TaskListModel::stopTask(quint64 id) {
    URA_TRACE_TO(Tracer(), ura::kTraceInfo, "void qel::gui::TaskListModel::stopTask(quint64) " << id);
    PostTaskCommand(id, &OnDemandTaskListActions::StopTask, "cannot stop task:");
}

void TaskListModel::pauseTask(quint64 id) {
    URA_TRACE_TO(Tracer(), ura::kTraceInfo, "void qel::gui::TaskListModel::pauseTask(quint64) " << id);
    PostTaskCommand(id, &OnDemandTaskListActions::PauseTask, "cannot pause task:");
}

void TaskListModel::resumeTask(quint64 id) {
    URA_TRACE_TO(Tracer(), ura::kTraceInfo, "void qel::gui::TaskListModel::resumeTask(quint64) " << id);
    PostTaskCommand(id, &OnDemandTaskListActions::ResumeTask, "cannot resume task:");
}

void TaskListModel::deleteTask(quint64 id) {
    URA_TRACE_TO(Tracer(), ura::kTraceInfo, "void qel::gui::TaskListModel::deleteTask(quint64) " << id);
    try {
        // The deletion is asked on the commands worker, so neither the GUI thread nor the event
        // thread waits for it; the row is looked up again for its answer.
        std::optional<TaskInfo> task;
        {
            QMutexLocker lock(&m_mutex);
            const auto found = findRealTask(id);
            if (found != m_realList.end()) {
                URA_TRACE_TO(Tracer(), ura::kTraceDebug, "Task " << id << " found in m_realList");
                task = found->m_taskInfo;
            } else {
                URA_TRACE_TO(Tracer(), ura::kTraceDebug, "There is not task " << id << " in m_realList");
            }
        }
        if (!task) {
            // The task has gone from m_realList, but its row may still be on the page. There is
            // nothing to ask the service, and the empty record lets ApplyDeletion look at the
            // visible row alone.
            ApplyDeletion(id, task, false);
            return;
        }
        PostCommand([id, task](Core& core) -> Applied {
            try {
                const ura::objptr_t<ura::IServiceLocator> remote = GetRemoteServiceLocator();
                URA_CHECK_RESULT(core.commandActions->DeleteTask(remote.get(), *task));
            } catch (...) {
                ura::ReportCurrentException(core.Tracer(), "cannot remove task:");
                // After a failure nothing is applied, and the row stays so that the user can try
                // again.
                return {};
            }
            // A temporary task's row outlives the task (the deletion event keeps it), so once
            // the user's deletion succeeds nothing else would take it away.
            return [id, task](TaskListModel& model) { model.ApplyDeletion(id, task, task->isTemporary); };
        });
    } catch (...) {
        ura::ReportCurrentException(Tracer(), "cannot remove task:");
    }
}

// Takes the row away after a deletion. A permanent task keeps its row here, and its TaskDeleted
// event removes it. A temporary task that was deleted goes now, and so does a row whose task the
// service no longer has. Both lists are treated, as the two can differ until the next tick.
void TaskListModel::ApplyDeletion(quint64 id, const std::optional<TaskInfo>& task, bool deletedTemporary) {
    QMutexLocker lock(&m_mutex);
    // Without a record the search is skipped, and m_realList is left as it is.
    const auto found = task ? findRealTask(id) : m_realList.end();
    if (found != m_realList.end() && (!found->m_taskInfo.hasRemoteTask || deletedTemporary)) {
        URA_TRACE_TO(Tracer(), ura::kTraceDebug, "Delete task " << id << " from m_realList");
        m_realList.erase(found);
    }
    URA_TRACE_TO(Tracer(), ura::kTraceDebug, "m_realList size " << m_realList.size());
    const auto visible = std::find_if(m_visibleList.cbegin(), m_visibleList.cend(),
                                      [id](const OneTaskInfo& row) { return row.m_taskId == id; });
    if (visible != m_visibleList.cend() && (!visible->m_taskInfo.hasRemoteTask || deletedTemporary)) {
        URA_TRACE_TO(Tracer(), ura::kTraceDebug, "Delete task " << id << " from m_visibleList");
        const int position = static_cast<int>(visible - m_visibleList.cbegin());
        // Qt wants the removal announced before the list changes and closed right after it. As the
        // row leaves both lists in one go, the next Publish finds the same ids and needs no reset.
        beginRemoveRows(QModelIndex(), position, position);
        m_visibleList.removeAt(position);
        endRemoveRows();
    }
}

void TaskListModel::rollbackUpdate() {
    URA_TRACE_TO(Tracer(), ura::kTraceInfo, "void qel::gui::TaskListModel::rollbackUpdate()");
    // Clears the text of an earlier rollback at once. The new outcome does not come from this
    // command but from the rollback's completion or error event.
    SetRollbackStatus(QString());
    try {
        PostCommand([](Core& core) -> Applied {
            try {
                const ura::objptr_t<ura::IServiceLocator> remote = GetRemoteServiceLocator();
                // Found by its name, since the text is not a number. The list pages show no such
                // task, so there is no id at hand.
                URA_CHECK_RESULT(core.commandActions->StartTask(remote.get(), "Rollback"));
            } catch (...) {
                ura::ReportCurrentException(core.Tracer(), "cannot start rollback task:");
            }
            return {};
        });
    } catch (...) {
        ura::ReportCurrentException(Tracer(), "cannot start rollback task:");
    }
}

void TaskListModel::UpdateRollbackState(const TaskInfo& taskInfo) {
    URA_TRACE_TO(Tracer(), ura::kTraceDebug,
                 "void qel::gui::TaskListModel::UpdateRollbackState(const qel::gui::TaskInfo&)"
                     << " TaskState = " << taskInfo.state);
    // While the rollback runs it is not offered again. Its other states change nothing here, as
    // the completion and error events set the text and read the availability anew.
    if (taskInfo.state != TaskStateStarted) return;
    SetIsRollbackAvailable(false);
    SetRollbackStatus(QString());
}

// Reads the availability from the service on the event thread, outside the gate. The callers have
// released m_mutex by then. If the read fails, the value shown before stays.
void TaskListModel::UpdateRollbackInfo() {
    constexpr const char* kSignature = "void qel::gui::TaskListModel::UpdateRollbackInfo()";
    URA_TRACE_TO(Tracer(), ura::kTraceDebug, kSignature);
    try {
        // The lambda captures nothing, so it cannot touch the model, which may be destroyed while
        // the call runs.
        const AppInfo appInfo = m_gate->Outside([] {
            const ura::objptr_t<ura::IServiceLocator> remote = GetRemoteServiceLocator();
            ura::objptr_t<IAppInfoProvider> provider;
            URA_CHECK_RESULT(ura::GetInterface(remote.get(), provider.Ref()), "Cannot get IAppInfoProvider");
            AppInfo info;
            URA_CHECK_RESULT(provider->GetAppInfo(info), "Cannot get application info");
            return info;
        });
        SetIsRollbackAvailable(appInfo.rollbackAvailable);
    } catch (const ModelGate::Closed&) {
        // Has to pass before the general handler below, because the model may be gone and its
        // tracer with it.
        throw;
    } catch (...) {
        ura::ReportCurrentException(Tracer(), kSignature);
    }
}

ura::result_t TaskListModel::OnRollbackCompleted(const qel::Event& /*event*/) {
    URA_TRACE_TO(Tracer(), ura::kTraceDebug,
                 "result_t qel::gui::TaskListModel::OnRollbackCompleted(const qel::Event&)");
    // The text is set first, so it appears even when the availability that follows cannot be read.
    SetRollbackStatus(qtTrId("reports-Database rollback completed"));
    UpdateRollbackInfo();
    return ura::sOk;
}

ura::result_t TaskListModel::OnRollbackError(const qel::Event& /*event*/) {
    URA_TRACE_TO(Tracer(), ura::kTraceDebug, "result_t qel::gui::TaskListModel::OnRollbackError(const qel::Event&)");
    SetRollbackStatus(qtTrId("reports-Databases rollback error"));
    UpdateRollbackInfo();
    return ura::sOk;
}

// The event thread never stores these: it queues the change, so the GUI thread's reads never
// overlap a write and the changes keep their order. Blocking here would deadlock against a GUI
// thread that waits for m_mutex.
void TaskListModel::SetIsRollbackAvailable(bool value) {
    if (!IsOnThisThread(this)) {
        // The model is also the context of the queued call, and Qt drops such a call when its
        // receiver is destroyed before it runs. On the model's thread the function comes back here
        // and takes the direct path.
        QMetaObject::invokeMethod(
            this, [this, value] { SetIsRollbackAvailable(value); }, Qt::QueuedConnection);
        return;
    }
    // Compared on the model's thread at the moment of the change, so repeated reads with the same
    // answer send no signal.
    if (m_isRollbackAvailable == value) return;
    m_isRollbackAvailable = value;
    Q_EMIT isRollbackAvailableChanged(value);
}

void TaskListModel::SetRollbackStatus(const QString& value) {
    if (!IsOnThisThread(this)) {
        // The lambda holds its own copy of the string, since the caller's reference may be gone
        // when the queued call runs.
        QMetaObject::invokeMethod(
            this, [this, value] { SetRollbackStatus(value); }, Qt::QueuedConnection);
        return;
    }
    if (m_rollbackStatus == value) return;
    m_rollbackStatus = value;
    Q_EMIT rollbackStatusChanged(value);
}

}  // namespace qel::gui
