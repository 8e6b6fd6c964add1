#include "gui/protection_info/protection_state_model.h"

#include <QMetaEnum>
#include <QMutexLocker>
#include <exception>
#include <functional>
#include <iterator>
#include <stdexcept>
#include <string>
#include <utility>

#include "gui/backup_manager/backup_actions.h"
#include "gui/common/policy.h"
#include "gui/task_manager/tasklist_actions.h"
#include "qel_common/records/event_filter.h"
#include "qel_common/tools/enum_converters.h"
#include "qel_common/tools/last_run_time.h"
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

void ProtectionStateModel::SetDefaultContext(ModelContext context) {
    DefaultContext() = std::move(context);
}

const std::map<EventName::Type, ProtectionStateModel::Handler>& ProtectionStateModel::EventHandlers() {
    static const std::map<EventName::Type, Handler> handlers = [] {
        const Handler settings = &ProtectionStateModel::OnAppSettingsChanged;
        std::map<EventName::Type, Handler> map;
        map[EventName::TaskStateChanged] = &ProtectionStateModel::OnTaskStateChanged;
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
      m_context(std::move(context)),
      m_tracer(ura::TracerOf(m_context.root)),
      m_lastRefresh(m_context.clock.steady()),
      m_serviceLocator(m_context.root),
      m_stateInfoProvider(std::make_shared<ProtectionStateInfoProvider>(m_serviceLocator)) {
    try {
        const ura::result_t r = ura::CreateInstance<EventsProcessor>(m_serviceLocator, m_eventsProcessor.Ref());
        if (URA_FAILED(r) || !m_eventsProcessor) {
            m_eventsProcessor.reset();
            URA_TRACE_TO(Tracer(), ura::kTraceError,
                         "ProtectionStateModel"
                             << "Cannot create EventsProcessor instance");
            return;
        }
        // The timer runs before the subscription is asked: a model made while the service is
        // away subscribes at a later tick.
        m_timer = std::make_unique<QTimer>(this);
        connect(m_timer.get(), &QTimer::timeout, this, &ProtectionStateModel::UpdateProtectionStateInfo);
        m_timer->start(1000);
        m_subscribed = Subscribe();
        SetProtectionStateInfo();
    } catch (...) {
        ura::ReportCurrentException(Tracer());
    }
}

ProtectionStateModel::~ProtectionStateModel() {
    URA_TRACE_TO(Tracer(), ura::kTraceInfo, "~ProtectionStateModel");
    // Returns once the event thread has ended: no handler runs against what follows.
    if (m_eventsProcessor) m_eventsProcessor->Unsubscribe();
    // The timer is also a Qt child; take it out of the children before the owner deletes it.
    if (m_timer) m_timer->setParent(nullptr);
}

bool ProtectionStateModel::Subscribe() {
    const ura::objptr_t<ura::IServiceLocator> remote = m_context.Remote();
    const ura::result_t r =
        m_eventsProcessor->Subscribe(remote.get(), u"ProtectionStateModel", MakeEventFilterOfHandlers(EventHandlers()),
                                     [this](const qel::Event& event) { return OnEvent(event); });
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

void ProtectionStateModel::StampChange() {
    QMutexLocker lock(&m_changeMutex);
    m_changeTime = m_context.clock.wall();
}

ura::result_t ProtectionStateModel::OnAppSettingsChanged(const qel::Event&) {
    URA_TRACE_TO(Tracer(), ura::kTraceDebug,
                 "result_t qel::gui::ProtectionStateModel::OnAppSettingsChanged(const qel::Event&)");
    StampChange();
    return ura::sOk;
}

ura::result_t ProtectionStateModel::OnTaskStateChanged(const qel::Event& event) {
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

void ProtectionStateModel::UpdateProtectionStateInfo() {
    bool resubscribed = false;
    if (m_eventsProcessor && !m_subscribed) {
        try {
            m_eventsProcessor->Unsubscribe();
            resubscribed = m_subscribed = Subscribe();
        } catch (...) {
            ura::ReportCurrentException(Tracer(), kUpdate);
        }
    }
    // Events dropped by a subscription that fell behind are missed as surely.
    const bool dropped = m_eventsProcessor && m_eventsProcessor->TakeDroppedEvents() != 0;
    // The stamp is taken under the lock and the service read without it: the event thread never
    // waits for this thread's calls. A stamp made during the read stays for the next tick.
    std::time_t stamp = 0;
    {
        QMutexLocker lock(&m_changeMutex);
        // Events may have been missed while there was no subscription.
        if (resubscribed || dropped) m_changeTime = m_context.clock.wall();
        stamp = std::exchange(m_changeTime, 0);
    }
    if (stamp == 0 && m_context.clock.steady() - m_lastRefresh <= kRefreshAfter) return;
    try {
        SetProtectionStateInfo();
        m_lastRefresh = m_context.clock.steady();
    } catch (...) {
        // The stamp and the refresh time stay, so the next tick tries again.
        {
            QMutexLocker lock(&m_changeMutex);
            if (m_changeTime == 0) m_changeTime = stamp;
        }
        ura::ReportCurrentException(Tracer(), kUpdate);
    }
}

void ProtectionStateModel::SetProtectionStateInfo() {
    URA_TRACE_TO(Tracer(), ura::kTraceInfo, "void qel::gui::ProtectionStateModel::SetProtectionStateInfo()");
    ProtectionStateInfo info;
    const ura::objptr_t<ura::IServiceLocator> remote = m_context.Remote();
    m_stateInfoProvider->GetProtectionStateInfo(remote.get(), info);
    UpdateOASInfo(info);
    UpdateAppInfoIssues(info);
    UpdateBackupInfo();
}

void ProtectionStateModel::UpdateOASInfo(const ProtectionStateInfo& info) {
    if (info.appInfo.taskStates[0].enabled) {
        RemoveIssue(ActionEnableComponent);
        return;
    }
    static const IssueTexts texts = Texts(QT_TRID_NOOP("protectionCenter-Protection is disabled"),
                                          QT_TRID_NOOP("protectionCenter-Protection is disabled description"));
    const ura::objptr_t<ura::IServiceLocator> remote = m_context.Remote();
    TaskInfo task;
    OnDemandTaskListActions actions(m_serviceLocator);
    const ura::result_t r = actions.GetTaskInfo(remote.get(), "1", task);
    if (r == ura::errors::eAccessDenied)
        URA_TRACE_TO(Tracer(), ura::kTraceInfo,
                     kUnit << ":" << __LINE__ << ", current user doesn't have an access to "
                           << "OAS task info, show from appInfo");
    else if (URA_FAILED(r))
        throw ura::CheckFailedException(URA_SOURCE_LOCATION) << "Failed to get task info";
    const bool basesLoaded = GetBasesState(info.appInfo) != 0;
    AddOrUpdateIssue(
        {texts.title, texts.description, ActionEnableComponent, kOasTask, task.canBeStarted && basesLoaded});
}

bool ProtectionStateModel::IsTaskManagementAllowed() {
    // Allowed unless the service says otherwise: a query that fails keeps both flags and its
    // result is not looked at, so it never asks for the policy and never fails the rebuild.
    bool allowUserManageLocalTasks = true;
    bool allowUserManageGroupTasks = true;
    policy::IsUserManageTasksAllowed(allowUserManageLocalTasks, allowUserManageGroupTasks);
    return allowUserManageLocalTasks || !policy::IsUnderPolicy();
}

void ProtectionStateModel::UpdateAppInfoIssues(const ProtectionStateInfo& info) {
    const AppInfo& appInfo = info.appInfo;
    URA_TRACE_TO(Tracer(), ura::kTraceInfo,
                 "Read app info, appInfo.lastMyCompScanTime = "
                     << appInfo.lastMyCompScanTime << " appInfo.isOASEnabled = " << appInfo.taskStates[0].enabled);
    const bool manageTasks = IsTaskManagementAllowed();
    const std::int32_t basesState = GetBasesState(appInfo);
    const bool basesLoaded = basesState != 0;

    IssueTexts bases = BasesTexts(basesState);
    if (bases.title.isEmpty()) {
        RemoveIssue(ActionStartUpdate);
        RemoveIssue(ActionStopUpdate);
    } else {
        const std::int32_t updateState = info.updateTaskInfo.state;
        std::int32_t key = ActionStartUpdate;
        std::int32_t other = ActionStopUpdate;
        if (updateState == types::TaskState::Starting || updateState == types::TaskState::Started) {
            std::int64_t started = 0;
            ura::datetime::detail::TimevalToTicks(started, info.updateTaskInfo.lastStartTime, 0);
            bases.description = tools::GetLastRunTimeDescription(qtTrId("taskSummary-Running, started one"),
                                                                 ura::LocalDateTime{started},
                                                                 std::int64_t{m_context.clock.wall()} * 10000000);
            std::swap(key, other);
        }
        AddOrUpdateIssue({bases.title, bases.description, key, kUpdateTask, manageTasks});
        RemoveIssue(other);
    }

    const ura::objptr_t<ura::IServiceLocator> remote = m_context.Remote();
    TaskInfo fullScan;
    OnDemandTaskListActions actions(m_serviceLocator);
    if (actions.GetTaskInfo(remote.get(), "2", fullScan) == ura::errors::eAccessDenied) {
        URA_TRACE_TO(Tracer(), ura::kTraceInfo,
                     kUnit << ":" << __LINE__ << ", current user doesn't have an access to "
                           << "ODS task info, skip the issue");
        RemoveIssue(ActionStartScan);
    } else if (appInfo.lastMyCompScanTime != 0) {
        RemoveIssue(ActionStartScan);
    } else {
        static const IssueTexts texts = Texts(QT_TRID_NOOP("protectionCenter-Full scan was never started"),
                                              QT_TRID_NOOP("protectionCenter-Full scan was never started description"));
        AddOrUpdateIssue(
            {texts.title, texts.description, ActionStartScan, kFullScanTask, basesLoaded ? manageTasks : false});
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
        AddOrUpdateIssue({restart->title, restart->description, ActionNone, QString(), true});
    else
        RemoveIssue(ActionNone);
}

void ProtectionStateModel::UpdateBackupInfo() {
    URA_TRACE_TO(Tracer(), ura::kTraceInfo, "void qel::gui::ProtectionStateModel::UpdateBackupInfo()");
    const ura::objptr_t<ura::IServiceLocator> remote = m_context.Remote();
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
        AddOrUpdateIssue(row);
        return;
    }
    URA_TRACE_TO(Tracer(), ura::kTraceDebug, "no backupOverflow, lets check backupActions.IsBackupSizeLimitReached");
    if (BackupActions(m_serviceLocator).IsBackupSizeLimitReached(remote.get()))
        AddOrUpdateIssue(row);
    else
        RemoveIssue(ActionStorageLink);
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
        const ura::objptr_t<ura::IServiceLocator> remote = m_context.Remote();
        OnDemandTaskListActions actions(m_serviceLocator);
        URA_CHECK_RESULT(actions.StartTask(remote.get(), name.toStdString()));
    } catch (const std::exception& e) {
        URA_TRACE_TO(Tracer(), ura::kTraceError, "cannot start task: " << e.what());
    } catch (...) {
        URA_TRACE_TO(Tracer(), ura::kTraceError,
                     "cannot start task: "
                         << "unspecified error");
    }
}

void ProtectionStateModel::stopTask(const QString& name) {
    URA_TRACE_TO(Tracer(), ura::kTraceDebug,
                 "stopTask"
                     << " " << name.toStdString());
    try {
        const ura::objptr_t<ura::IServiceLocator> remote = m_context.Remote();
        OnDemandTaskListActions actions(m_serviceLocator);
        URA_CHECK_RESULT(actions.StopTask(remote.get(), name.toStdString()));
    } catch (const std::exception& e) {
        URA_TRACE_TO(Tracer(), ura::kTraceError, "cannot stop task: " << e.what());
    } catch (...) {
        URA_TRACE_TO(Tracer(), ura::kTraceError,
                     "cannot stop task: "
                         << "unspecified error");
    }
}

}  // namespace qel::gui
