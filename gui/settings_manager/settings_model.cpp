#include "gui/settings_manager/settings_model.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QMetaEnum>
#include <QMutexLocker>
#include <QQmlContext>
#include <QQmlEngine>
#include <algorithm>
#include <exception>
#include <string>
#include <utility>

#include "gui/common/app_settings.h"
#include "gui/common/policy.h"
#include "gui/report_texts/calendar_texts.h"
#include "gui/settings_manager/product_settings_actions.h"
#include "gui/task_manager/tasklist_actions.h"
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
      m_locators(std::move(locators)),
      m_tracer(ura::TracerOf(m_locators.root)),
      m_productSettingsActions(std::make_shared<ProductSettingsActions>(m_locators.root)) {
    m_worker = new QObject;
    m_worker->moveToThread(&m_workerThread);
    m_workerThread.setObjectName(QStringLiteral("SettingsModel"));
    m_workerThread.start();
    if (startNow) Start();
}

void SettingsModel::componentComplete() {
    if (m_started) return;
    if (const QQmlContext* context = qmlContext(this)) {
        const QVariant language = context->contextProperty(QStringLiteral("language"));
        if (language.isValid()) m_locators.language = language.toString();
    }
    Start();
}

void SettingsModel::Start() {
    m_started = true;
    m_moreInfoLink = QStringLiteral("qrb_marketing");
    Q_EMIT moreInfoLinkChanged();
    URA_TRACE_TO(Tracer(), ura::kTraceDebug, "qel::gui::SettingsModel::SettingsModel(QObject*)");
    m_tasklistActions = std::make_shared<OnDemandTaskListActions>(m_locators.root);
    m_policyTimer = std::make_unique<QTimer>(this);
    connect(m_policyTimer.get(), &QTimer::timeout, this, &SettingsModel::ForceCheckPolicy);
    m_policyTimer->start(1000);
    RunOnWorker([this] {
        QMutexLocker events(&m_eventMutex);
        Snapshot snapshot;
        try {
            snapshot.mode = ReadQrbMode();
            snapshot.underPolicy = policy::IsQRBUnderPolicy();
        } catch (...) {
            ura::ReportCurrentException(Tracer());
        }
        UpdateComponentsAvailabilityInfo();
        snapshot.statement = ReadQrbEulaText();
        Post(std::move(snapshot));
        try {
            Subscribe();
        } catch (...) {
            ura::ReportCurrentException(Tracer());
        }
        try {
            UpdateSettingsList(0);
            PostRows();
        } catch (...) {
            ura::ReportCurrentException(Tracer());
        }
    });
}

SettingsModel::~SettingsModel() {
    URA_TRACE_TO(Tracer(), ura::kTraceDebug, "virtual qel::gui::SettingsModel::~SettingsModel()");
    if (m_policyTimer) {
        m_policyTimer->stop();
        // The timer is also a Qt child; take it out of the children before the owner deletes it.
        m_policyTimer->setParent(nullptr);
    }
    // Work not yet begun is dropped; the job under way ends with its call.
    m_stopping = true;
    m_workerThread.quit();
    m_workerThread.wait();
    delete m_worker;
    Unsubscribe();
}

const std::map<std::int32_t, SettingsModel::Handler>& SettingsModel::HandlerTable() {
    static const std::map<std::int32_t, Handler> table = {
        {EventName::TaskStateChanged, &SettingsModel::OnTaskStateChanged},
        {EventName::ApplicationSettingsChanged, &SettingsModel::OnAppSettingsChanged},
        {EventName::BasesApplied, &SettingsModel::OnOtherEvent},
    };
    return table;
}

ura::objptr_t<ura::IServiceLocator> SettingsModel::Remote() const {
    if (!m_locators.remote) throw ura::RuntimeError(URA_SOURCE_LOCATION, u"No connection to product");
    return m_locators.remote();
}

void SettingsModel::RunOnWorker(std::function<void()> job) {
    QMetaObject::invokeMethod(m_worker, std::move(job), Qt::QueuedConnection);
}

void SettingsModel::Post(Snapshot snapshot) {
    QMetaObject::invokeMethod(
        this, [this, snapshot = std::move(snapshot)] { Apply(snapshot); }, Qt::QueuedConnection);
}

void SettingsModel::PostRows() {
    Snapshot snapshot;
    {
        QMutexLocker list(&m_listMutex);
        snapshot.rows = m_settingsList;
    }
    Post(std::move(snapshot));
}

void SettingsModel::Apply(const Snapshot& snapshot) {
    if (snapshot.rows) {
        const QList<OneSettingInfo>& rows = *snapshot.rows;
        if (rows.size() != m_shownRows.size()) {
            beginResetModel();
            m_shownRows = rows;
            endResetModel();
        } else {
            int first = -1;
            int last = -1;
            for (int i = 0; i < rows.size(); ++i) {
                if (rows[i].SameState(m_shownRows[i])) continue;
                if (first < 0) first = i;
                last = i;
            }
            if (first >= 0) {
                m_shownRows = rows;
                Q_EMIT dataChanged(index(first), index(last), {});
            }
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

bool SettingsModel::WaitForIdle(int timeoutMs) {
    auto done = std::make_shared<std::atomic<bool>>(false);
    // Behind everything the worker has queued, and behind every handler under way.
    RunOnWorker([this, done] {
        QMutexLocker events(&m_eventMutex);
        QMetaObject::invokeMethod(
            this, [done] { done->store(true); }, Qt::QueuedConnection);
    });
    QElapsedTimer clock;
    clock.start();
    while (!done->load()) {
        if (clock.elapsed() > timeoutMs) return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    }
    return true;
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
    return GetInfoByRole(m_shownRows.at(index.row()), role);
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

void SettingsModel::Subscribe() {
    URA_TRACE_TO(Tracer(), ura::kTraceDebug, "void qel::gui::SettingsModel::Subscribe()");
    const ura::result_t r = ura::CreateInstance<EventsProcessor>(m_locators.root, m_eventsProcessor.Ref());
    if (URA_FAILED(r) || !m_eventsProcessor) {
        m_eventsProcessor.reset();
        URA_TRACE_TO(Tracer(), ura::kTraceError,
                     "Subscribe"
                         << "Cannot create EventsProcessor instance");
        return;
    }
    const qel::EventFilter filter = MakeEventFilterOfHandlers(HandlerTable());
    const ura::objptr_t<ura::IServiceLocator> remote = Remote();
    m_eventsProcessor->Subscribe(remote.get(), u"SettingsModel", filter,
                                 [this](const qel::Event& event) { return OnEvent(event); });
}

void SettingsModel::Unsubscribe() {
    URA_TRACE_TO(Tracer(), ura::kTraceDebug, "void qel::gui::SettingsModel::Unsubscribe()");
    if (m_eventsProcessor) m_eventsProcessor->Unsubscribe();
}

ura::result_t SettingsModel::OnEvent(const qel::Event& event) {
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

ura::result_t SettingsModel::OnTaskStateChanged(const qel::Event& event) {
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
    QMutexLocker events(&m_eventMutex);
    UpdateSettingsList(*taskId);
    PostRows();
    return ura::sOk;
}

ura::result_t SettingsModel::OnOtherEvent(const qel::Event& /*event*/) {
    URA_TRACE_TO(Tracer(), ura::kTraceDebug, "result_t qel::gui::SettingsModel::OnOtherEvent(const qel::Event&)");
    QMutexLocker events(&m_eventMutex);
    if (UpdateComponentsAvailabilityInfo()) {
        UpdateSettingsList(0);
        PostRows();
    }
    return ura::sOk;
}

ura::result_t SettingsModel::OnAppSettingsChanged(const qel::Event& /*event*/) {
    URA_TRACE_TO(Tracer(), ura::kTraceDebug,
                 "result_t qel::gui::SettingsModel::OnAppSettingsChanged(const qel::Event&)"
                     << "()");
    QMutexLocker events(&m_eventMutex);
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
    return ura::sOk;
}

void SettingsModel::ForceCheckPolicy() {
    URA_TRACE_TO(Tracer(), ura::kTraceDebug, "void qel::gui::SettingsModel::ForceCheckPolicy()");
    // One refresh waits at a time: a slow service must not pile them up.
    if (m_refreshPending.exchange(true)) return;
    RunOnWorker([this] {
        m_refreshPending = false;
        QMutexLocker events(&m_eventMutex);
        try {
            // Events the subscription dropped: read what they would have told too, as after a
            // lost connection.
            const bool dropped = m_eventsProcessor && m_eventsProcessor->TakeDroppedEvents() != 0;
            if (dropped) UpdateComponentsAvailabilityInfo();
            UpdateSettingsList(0);
            PostRows();
            Snapshot snapshot;
            if (dropped) snapshot.mode = ReadQrbMode();
            snapshot.underPolicy = policy::IsQRBUnderPolicy();
            Post(std::move(snapshot));
        } catch (...) {
            ura::ReportCurrentException(Tracer(), "ForceCheckPolicy");
        }
    });
}

bool SettingsModel::UpdateComponentsAvailabilityInfo() {
    URA_TRACE_TO(Tracer(), ura::kTraceDebug, "UpdateComponentsAvailabilityInfo");
    try {
        const ura::objptr_t<ura::IServiceLocator> remote = Remote();
        AppInfo info;
        URA_CHECK_RESULT(m_productSettingsActions->GetAppInfo(remote.get(), info), "Cannot get application info");
        std::map<core::TaskId, Availability> fresh;
        for (std::size_t slot = 0; slot < std::size(info.taskStates); ++slot) {
            const core::TaskId id = TaskIdOfStateSlot(slot);
            if (ComponentTable().count(id) != 0)
                fresh[id] = static_cast<Availability>(info.taskStates[slot].availability);
        }
        QMutexLocker list(&m_listMutex);
        if (fresh == m_componentsAvailability) return false;
        m_componentsAvailability = std::move(fresh);
        return true;
    } catch (...) {
        URA_TRACE_TO(Tracer(), ura::kTraceError, "Error while updating availability info of components");
        ura::ReportCurrentException(Tracer());
        return false;
    }
}

void SettingsModel::FirstFill() {
    URA_TRACE_TO(Tracer(), ura::kTraceDebug, "First time here - populate list");
    const ura::objptr_t<ura::IServiceLocator> remote = Remote();
    m_monitoringTasks.clear();
    URA_CHECK_RESULT(m_tasklistActions->GetMonitoringTaskList(remote.get(), m_monitoringTasks),
                     "Error while taking list of components");
    for (const auto& [id, text] : ComponentTable()) {
        if (std::find(m_monitoringTasks.begin(), m_monitoringTasks.end(), id) == m_monitoringTasks.end()) continue;
        OneSettingInfo row;
        row.settingId = id;
        GetLocalizedTaskName(id, row.settingName);
        row.settingDescription = text.description;
        m_settingsList.append(row);
        if (id != kBehaviorDetection) continue;
        OneSettingInfo aep;
        aep.settingId = kBehaviorDetection;
        aep.settingName = qtTrId("reports-AEP");
        aep.settingDescription = qtTrId("settings-AEP description");
        aep.isAepFakeTask = true;
        m_settingsList.append(aep);
    }
}

void SettingsModel::UpdateSettingsList(core::TaskId taskId) {
    QMutexLocker list(&m_listMutex);
    URA_TRACE_TO(Tracer(), ura::kTraceDebug,
                 "void qel::gui::SettingsModel::UpdateSettingsList(qel::core::TaskId)"
                     << " " << taskId);
    if (m_settingsList.isEmpty()) FirstFill();
    int target = -1;
    if (taskId != 0) {
        for (int i = 0; i < m_settingsList.size(); ++i) {
            if (m_settingsList[i].settingId == taskId && !m_settingsList[i].isAepFakeTask) {
                target = i;
                break;
            }
        }
    }
    URA_TRACE_TO(Tracer(), ura::kTraceDebug, "taskId = " << taskId << ", whatToUpdate = " << target);
    if (taskId != 0 && target < 0) return;
    if (target >= 0) {
        UpdateSettingInfo(taskId, m_settingsList[target]);
    } else {
        for (OneSettingInfo& row : m_settingsList) {
            // Closing the page waits for the worker: against a slow service it waits for one
            // call, not for a whole refresh.
            if (m_stopping) return;
            if (!row.isAepFakeTask) UpdateSettingInfo(row.settingId, row);
        }
    }
    UpdateAepRow();
}

void SettingsModel::UpdateSettingInfo(core::TaskId taskId, OneSettingInfo& info) {
    URA_TRACE_TO(Tracer(), ura::kTraceDebug,
                 "UpdateSettingInfo"
                     << " " << taskId);
    {
        QMutexLocker list(&m_listMutex);
        const auto found = m_componentsAvailability.find(taskId);
        if (found == m_componentsAvailability.end()) {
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
        URA_CHECK_RESULT(m_tasklistActions->GetTaskInfo(remote.get(), std::to_string(taskId), task),
                         "Error while taking task info");
        switch (task.state) {
            case types::TaskState::Started:
                info.settingStatus = ComponentStateEnabled;
                info.settingLock = !task.canBeStopped;
                break;
            case types::TaskState::Starting:
            case types::TaskState::Resuming:
                info.settingStatus = ComponentStateStarting;
                info.settingLock = !task.canBeStopped;
                break;
            case types::TaskState::Stopped:
            case types::TaskState::Suspended:
                info.settingStatus = ComponentStateDisabled;
                info.settingLock = !task.canBeStarted;
                break;
            case types::TaskState::Pausing:
            case types::TaskState::Stopping:
                info.settingStatus = ComponentStateStopping;
                info.settingLock = !task.canBeStarted;
                break;
            default: {
                const bool off =
                    info.settingStatus == ComponentStateDisabled || info.settingStatus == ComponentStateStopping;
                info.settingLock = off ? !task.canBeStarted : !task.canBeStopped;
                break;
            }
        }
        UpdateInNotifyMode(taskId, task, info.notifyMode);
    } catch (...) {
        URA_TRACE_TO(Tracer(), ura::kTraceError, "Error while reading taskinfo of task " << taskId);
        info.availabilityStatus = Available;
    }
}

void SettingsModel::UpdateInNotifyMode(core::TaskId taskId, const TaskInfo& taskInfo, bool& notify) {
    URA_TRACE_TO(Tracer(), ura::kTraceDebug,
                 "UpdateInNotifyMode"
                     << ", taskId " << taskId << ", task name "
                     << QString::fromUtf16(taskInfo.taskName.data(), static_cast<int>(taskInfo.taskName.size())));
    std::int32_t value = 0;
    switch (taskId) {
        case 1: {
            const ura::objptr_t<ura::IServiceLocator> remote = Remote();
            settings::AppSettings appSettings;
            const ura::result_t r = m_productSettingsActions->GetAppSettings(remote.get(), appSettings);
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
            m_useAep = behavior.useAEP;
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

void SettingsModel::UpdateAepRow() {
    QMutexLocker list(&m_listMutex);
    const OneSettingInfo* behavior = nullptr;
    OneSettingInfo* aep = nullptr;
    for (OneSettingInfo& row : m_settingsList) {
        if (row.settingId != kBehaviorDetection) continue;
        if (row.isAepFakeTask)
            aep = &row;
        else
            behavior = &row;
    }
    if (!behavior || !aep) return;
    aep->notifyMode = false;
    if (behavior->availabilityStatus == Available && behavior->settingStatus == ComponentStateEnabled) {
        aep->availabilityStatus = Available;
        aep->settingStatus = m_useAep ? ComponentStateEnabled : ComponentStateDisabled;
        aep->settingLock = behavior->settingLock;
    } else {
        aep->availabilityStatus = DependsOnBehaviorDetection;
        aep->settingStatus = ComponentStateDisabled;
        aep->settingLock = true;
    }
}

std::optional<SettingsModel::QrbMode> SettingsModel::ReadQrbMode() {
    URA_TRACE_TO(Tracer(), ura::kTraceDebug, "UpdateQrbStateInfo");
    try {
        return static_cast<QrbMode>(app_settings::GetQRBState());
    } catch (...) {
        URA_TRACE_TO(Tracer(), ura::kTraceError, "Error while taking qrb state");
        return std::nullopt;
    }
}

QString SettingsModel::ReadQrbEulaText() const {
    const QString path = StatementPath(
        m_locators.statementFolder.isEmpty() ? StatementFolder() : m_locators.statementFolder, m_locators.language);
    if (path.isEmpty()) {
        URA_TRACE_TO(Tracer(), ura::kTraceError,
                     "ReadQrbEulaText"
                         << " no statement for the language " << m_locators.language);
        return QString();
    }
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) return QString();
    // One byte past the limit tells a file at the limit from a longer one.
    const QByteArray bytes = file.read(kMaxStatementSize + 1);
    if (bytes.size() > kMaxStatementSize) {
        URA_TRACE_TO(Tracer(), ura::kTraceError,
                     "ReadQrbEulaText"
                         << " the statement is over " << kMaxStatementSize << " bytes: " << path);
        return QString();
    }
    return QString::fromUtf8(bytes);
}

void SettingsModel::changeQRBState(QrbMode mode) {
    RunOnWorker(
        [this, mode] {
            URA_TRACE_TO(Tracer(), ura::kTraceDebug,
                         "changeQRBState"
                             << " " << static_cast<int>(mode));
            QMutexLocker events(&m_eventMutex);
            try {
                app_settings::ChangeQRBState(static_cast<types::QrbUsage::Type>(mode));
                Snapshot snapshot;
                snapshot.mode = ReadQrbMode();
                Post(std::move(snapshot));
            } catch (const std::exception& e) {
                URA_TRACE_TO(Tracer(), ura::kTraceError, "cannot change QRB state: " << e.what());
            }
        });
}

void SettingsModel::startTask(qulonglong taskId) {
    RunOnWorker([this, taskId] {
        URA_TRACE_TO(Tracer(), ura::kTraceDebug,
                     "startTask"
                         << " " << taskId);
        try {
            const ura::objptr_t<ura::IServiceLocator> remote = Remote();
            URA_CHECK_RESULT(m_tasklistActions->StartTask(remote.get(), std::to_string(taskId)));
        } catch (const std::exception& e) {
            URA_TRACE_TO(Tracer(), ura::kTraceError, "cannot start task: " << e.what());
        }
    });
}

void SettingsModel::stopTask(qulonglong taskId) {
    RunOnWorker([this, taskId] {
        URA_TRACE_TO(Tracer(), ura::kTraceDebug,
                     "stopTask"
                         << " " << taskId);
        try {
            const ura::objptr_t<ura::IServiceLocator> remote = Remote();
            URA_CHECK_RESULT(m_tasklistActions->StopTask(remote.get(), std::to_string(taskId)));
        } catch (const std::exception& e) {
            URA_TRACE_TO(Tracer(), ura::kTraceError, "cannot stop task: " << e.what());
        }
    });
}

void SettingsModel::setUseAEP(bool use) {
    RunOnWorker([this, use] {
        URA_TRACE_TO(Tracer(), ura::kTraceDebug, "setUseAEP");
        QMutexLocker events(&m_eventMutex);
        try {
            const ura::objptr_t<ura::IServiceLocator> remote = Remote();
            const std::string id = std::to_string(kBehaviorDetection);
            TaskInfo task;
            URA_CHECK_RESULT(m_tasklistActions->GetTaskInfo(remote.get(), id, task), "Error while taking task info");
            auto* behavior = ura::anyptr_cast_checked<settings::BehaviorDetectionSettings>(task.settings);
            if (!behavior) ura::detail::ThrowStructTypeMismatch(0);
            URA_TRACE_TO(Tracer(), ura::kTraceDebug, "old useAEP=" << behavior->useAEP << ", new useAEP=" << use);
            if (behavior->useAEP == use) return;
            behavior->useAEP = use;
            URA_CHECK_RESULT(m_tasklistActions->SetTaskSettings(remote.get(), id, task.settings));
            // The row follows at once rather than at the next refresh.
            UpdateSettingsList(kBehaviorDetection);
            PostRows();
        } catch (const std::exception& e) {
            URA_TRACE_TO(Tracer(), ura::kTraceError, "cannot change useAEP" << e.what());
        }
    });
}

}  // namespace qel::gui
