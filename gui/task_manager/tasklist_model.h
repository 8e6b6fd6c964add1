#pragma once

// The list behind the scan-task and the update-task pages. The page creates one model and
// writes scanTasksMode once; the model then reads the task list from the service, follows the
// service's task events on its event thread and forwards the user's commands.
//
// Thread rule: m_realList is what the model knows and is changed by the event handlers and by
// some commands; m_visibleList is what the view reads. m_mutex (recursive: the model notifies
// while it holds it and views answer at once) guards both lists, m_hasChanges,
// m_handlerChanges and m_scanTasksMode (written by the GUI thread, read by the handlers), and
// is never held across a remote call: a handler reads first, then locks and applies, so the
// GUI thread never waits for a call and a page closed during one never frees a held lock. Only the GUI thread
// publishes, at most once per 1000 ms tick. The rollback properties are stored and announced on the GUI thread
// only; the event thread hands their changes over with a queued call.
//
// A publication that keeps the same tasks in the same order changes the rows in place, each with the roles
// that changed; any other replaces the rows inside one reset (deviation: the rows were always replaced in a
// reset, which made every delegate anew each second a scan ran, and a click pressed before it was lost).
//
// The GUI thread makes no remote call (deviation: the subscription, the list's reads and the
// user's commands were the GUI thread's, and a slow slot held the page 1.4-5.7 s as it opened).
// The subscription and the list's reads run in order on the reads worker, which posts what it
// read (the rows built, the rollback's availability) for the GUI thread to store and publish;
// the commands run in order on a worker of their own, so a click never waits behind a read,
// and post their answer's effect on the rows back. Both hold the model's shared core, never
// the model: a page closed during a call goes at once and the answer is dropped.

#include <QAbstractListModel>
#include <QList>
#include <QMutex>
#include <QString>
#include <QStringList>
#include <QTimer>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>

#include "gui/common/detached_work.h"
#include "gui/common/events_processor.h"
#include "gui/task_manager/tasklist_actions.h"
#include "qel_common/records/event.h"
#include "qel_common/records/task_info.h"
#include "ura/rtl/object.h"
#include "ura/trace/tracer.h"

namespace qel::gui {

class TaskListModel : public QAbstractListModel {
    Q_OBJECT
    Q_PROPERTY(bool scanTasksMode READ scanTasksMode WRITE setScanTasksMode NOTIFY scanTasksModeChanged)
    Q_PROPERTY(uchar defaultUpdateTaskId READ defaultUpdateTaskId NOTIFY defaultUpdateTaskIdChanged)
    Q_PROPERTY(bool isRollbackAvailable READ isRollbackAvailable NOTIFY isRollbackAvailableChanged)
    Q_PROPERTY(QString rollbackStatus READ rollbackStatus NOTIFY rollbackStatusChanged)

public:
    enum TaskStates {
        TaskStateStarting = 0,
        TaskStateStarted = 1,
        TaskStatePausing = 2,
        TaskStateSuspended = 3,
        TaskStateResuming = 4,
        TaskStateStopping = 5,
        TaskStateStopped = 6,
        TaskStateUnknown = 7
    };
    Q_ENUM(TaskStates)

    enum TaskInfoRoles {
        nameTemplate = Qt::UserRole + 1,
        path,
        taskId,
        cannotBeDeleted,
        canBeStarted,
        canBeStopped,
        showFullInfo,
        showStartButton,
        showStopButton,
        currentState,
        taskReportType,
        progressValue,
        progressInfo,
        scheduleInfo,
        summary,
        resultInfo,
        resultIsError,
        notifyMode
    };
    Q_ENUM(TaskInfoRoles)

    // One task as a page row.
    struct OneTaskInfo {
        QString m_nameTemplate;
        QString m_path;
        quint64 m_taskId = 0;
        bool m_cannotBeDeleted = false;
        bool m_canBeStarted = false;
        bool m_canBeStopped = false;
        bool m_showFullInfo = false;
        bool m_showStartButton = true;
        bool m_showStopButton = true;
        bool m_resultIsError = false;
        bool m_notifyMode = false;
        std::int8_t m_currentState = TaskStateUnknown;
        std::int8_t m_taskReportType = 0;
        QString m_scheduleInfo;
        QString m_summary;
        QString m_resultInfo;
        std::int8_t m_progressValue = 0;
        QStringList m_progressInfo;
        std::optional<OxsStatistic> m_statistics;
        TaskInfo m_taskInfo;
    };

    // The application's root locator (allocator, tracer) that models made by the QML engine
    // use; set once at start-up.
    static void SetDefaultServiceLocator(ura::IServiceLocator* root);

    explicit TaskListModel(QObject* parent = nullptr);
    TaskListModel(ura::IServiceLocator* root, QObject* parent);
    ~TaskListModel() override;

    [[nodiscard]] bool scanTasksMode() const { return m_scanTasksMode; }
    void setScanTasksMode(bool mode);
    [[nodiscard]] uchar defaultUpdateTaskId() const { return m_defaultUpdateTaskId; }
    [[nodiscard]] bool isRollbackAvailable() const { return m_isRollbackAvailable; }
    [[nodiscard]] QString rollbackStatus() const { return m_rollbackStatus; }

    int rowCount(const QModelIndex& parent = QModelIndex()) const override;
    QVariant data(const QModelIndex& index, int role) const override;
    bool setData(const QModelIndex& index, const QVariant& value, int role) override;
    QHash<int, QByteArray> roleNames() const override;

    // A row's value of a role; invalid for a role outside the table, true for Qt::EditRole.
    static QVariant GetInfoByRole(const OneTaskInfo& row, int role);

    // The subscription's callback (event thread); public for the tests' direct calls.
    ura::result_t OnEvent(const qel::Event& event);

    // The row of a task record, with all its texts; may call the service.
    OneTaskInfo ToOneTaskInfo(const TaskInfo& taskInfo) const;
    // No read of the list or command is under way or waiting to be applied.
    [[nodiscard]] bool Settled() const { return m_readsUnderWay == 0 && m_commandsUnderWay == 0; }

public Q_SLOTS:
    void startTask(quint64 id);
    void stopTask(quint64 id);
    void pauseTask(quint64 id);
    void resumeTask(quint64 id);
    void deleteTask(quint64 id);
    void rollbackUpdate();

Q_SIGNALS:
    void defaultUpdateTaskIdChanged(uchar);
    void isRollbackAvailableChanged(bool);
    void rollbackStatusChanged(QString);
    void scanTasksModeChanged(bool);

private Q_SLOTS:
    void updateVisibleList();

private:
    using Handler = ura::result_t (TaskListModel::*)(const qel::Event&);
    static const std::map<std::int32_t, Handler>& HandlerMap();
    static qel::EventFilter MakeFilter();

    class Core;
    // What one read of the list found, for the GUI thread to store and publish.
    struct ListRead {
        std::optional<bool> rollbackAvailable;
        bool listRead = false;  // the task list came from the service
        bool complete = false;  // and every row was built
        QList<OneTaskInfo> rows;
    };
    // Posts a read of the list (the first one makes the tick's timer once the list was read).
    void PostListRead(bool first);
    void ApplyListRead(const ListRead& read, quint64 handlerChanges, bool first);
    // m_realList to the view (GUI thread, m_mutex held).
    void Publish();
    // Posts a command to the commands worker; what it returns (when set) is applied on the GUI
    // thread, unless the model has gone by then.
    using Applied = std::function<void(TaskListModel&)>;
    void PostCommand(std::function<Applied(Core&)> command);
    // Stop, pause or resume: posted with the text its failure is traced with.
    using TaskCommand = ura::result_t (OnDemandTaskListActions::*)(ura::IServiceLocator*, const std::string&);
    void PostTaskCommand(quint64 id, TaskCommand command, const char* failure);
    // The command's answer on the rows (GUI thread).
    void ApplyStartAlreadyDone(quint64 id);
    void ApplyDeletion(quint64 id, const std::optional<TaskInfo>& task, bool deletedTemporary);
    QList<OneTaskInfo>::iterator findRealTask(quint64 id);

    // The databases' state from the service (through the gate); FillAvBasesInfo only applies it.
    int ReadAvBasesState() const;
    void FillAvBasesInfo(OneTaskInfo& row, int state) const;
    bool IsInNotifyMode(const TaskInfo& taskInfo) const;

    bool IsTaskByType(const qel::Event& event) const;
    ura::result_t OnTaskCreated(const qel::Event& event);
    ura::result_t OnTaskDeleted(const qel::Event& event);
    ura::result_t OnTaskStateChanged(const qel::Event& event);
    // The state change under m_mutex; readRollback: the rollback's availability is to be read.
    ura::result_t ApplyTaskState(const qel::Event& event, bool& readRollback);
    ura::result_t OnTaskSettingsChanged(const qel::Event& event);
    ura::result_t OnTaskProgressChanged(const qel::Event& event);
    ura::result_t OnApplicationSettingsChanged(const qel::Event& event);
    ura::result_t OnRollbackCompleted(const qel::Event& event);
    ura::result_t OnRollbackError(const qel::Event& event);
    // Reads TaskId and asks the service for the task's record; 0 or the failure code.
    ura::result_t ReadTaskInfo(const qel::Event& event, quint64& id, TaskInfo& taskInfo);

    void UpdateRollbackState(const TaskInfo& taskInfo);
    void UpdateRollbackInfo();
    // Stored and announced on the GUI thread, and only when the value changes.
    void SetIsRollbackAvailable(bool value);
    void SetRollbackStatus(const QString& value);

    static void DeleteLeftoverTasks(OnDemandTaskListActions& actions, ura::ITracer* tracer);
    ura::ITracer* Tracer() const { return m_tracer.get(); }

    uchar m_defaultUpdateTaskId = 6;
    bool m_isRollbackAvailable = false;
    QString m_rollbackStatus;
    QList<OneTaskInfo> m_realList;
    QList<OneTaskInfo> m_visibleList;
    bool m_hasChanges = true;
    quint64 m_handlerChanges = 0;  // task events the handlers took up, each of which may change m_realList
    bool m_refreshDue = false;     // GUI thread: events were dropped, the list is read again
    mutable QMutex m_mutex{QMutex::Recursive};
    QTimer* m_timer = nullptr;
    bool m_scanTasksMode = false;
    ura::IServiceLocator* m_serviceLocator = nullptr;
    ura::objptr_t<ura::ITracer> m_tracer;
    std::shared_ptr<OnDemandTaskListActions> m_taskListActions;
    ura::objptr_t<EventsProcessor> m_eventsProcessor;
    std::shared_ptr<ModelGate> m_gate = std::make_shared<ModelGate>();
    // GUI thread: reads of the list and commands posted and not yet applied.
    int m_readsUnderWay = 0;
    int m_commandsUnderWay = 0;
    std::shared_ptr<Core> m_core;
};

}  // namespace qel::gui
