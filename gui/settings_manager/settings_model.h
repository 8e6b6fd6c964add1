#pragma once

// The rows of the Settings page: one per protection component the service runs as a monitoring
// task, with its switch state, why it is unavailable, whether the user may switch it and
// whether it only notifies; one extra row switches the AEP feature of Behavior Detection. The
// same object carries the cloud reputation network mode, its statement and its policy lock.
//
// Every remote call runs off the GUI thread: the refresh timer, the first fill and the slots
// hand their work to the model's worker thread, event handlers run on the event thread. Both
// compute under m_eventMutex and post a snapshot of the rows and flags, still under it, so the
// GUI thread applies the snapshots in the order they were made and alone touches what the view
// reads. A slow service delays the page's values, never the window.

#include <QAbstractListModel>
#include <QMutex>
#include <QQmlParserStatus>
#include <QString>
#include <QThread>
#include <QTimer>
#include <atomic>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>

#include "gui/common/events_processor.h"
#include "qel_common/records/event.h"
#include "qel_common/records/task_info.h"
#include "ura/result.h"
#include "ura/rtl/object.h"
#include "ura/types/vector.h"

namespace qel::gui {

class OnDemandTaskListActions;
class ProductSettingsActions;
struct TaskInfo;

class SettingsModel : public QAbstractListModel, public QQmlParserStatus {
    Q_OBJECT
    Q_INTERFACES(QQmlParserStatus)
    Q_PROPERTY(QString qrbEulaText READ qrbEulaText NOTIFY qrbEulaTextChanged)
    Q_PROPERTY(QString moreInfoLink READ moreInfoLink NOTIFY moreInfoLinkChanged)
    Q_PROPERTY(bool isQRBUnderPolicy READ isQRBUnderPolicy NOTIFY isQRBUnderPolicyChanged)
    Q_PROPERTY(qel::gui::SettingsModel::QrbMode currentQrbMode READ currentQrbMode NOTIFY currentQrbModeChanged)

public:
    enum SettingsRoles {
        settingId = 257,
        settingName = 258,
        settingDescription = 259,
        settingStatus = 260,
        availabilityStatus = 261,
        settingLock = 262,
        notifyMode = 263,
        isAepFakeTask = 264
    };
    Q_ENUM(SettingsRoles)
    enum ComponentState : std::int32_t {
        ComponentStateEnabled = 0,
        ComponentStateDisabled = 1,
        ComponentStateStarting = 2,
        ComponentStateStopping = 3,
        ComponentStateUnknown = 4
    };
    Q_ENUM(ComponentState)
    enum Availability : std::int32_t {
        UnknownIssue = 0,
        Available = 1,
        BasesNotLoaded = 4,
        InterceptorConfigureError = 5,
        InterceptorDriverError = 6,
        NetworkServicesError = 7,
        NetworkInterceptorError = 8,
        EnvironmentRestriction = 9,
        SystemDrivesRecognitionError = 10,
        SetSettingsError = 11,
        _fakeItemToSetNumber = 1000,
        DependsOnBehaviorDetection = 1001
    };
    Q_ENUM(Availability)
    // The service's numbers, passed through unchanged: Basic is 2, Extended 1.
    enum QrbMode : std::int32_t { QrbModeNone = 0, QrbModeBasic = 2, QrbModeExtended = 1 };
    Q_ENUM(QrbMode)

    struct OneSettingInfo {
        core::TaskId settingId = 0;
        QString settingName;
        QString settingDescription;
        bool isAepFakeTask = false;
        ComponentState settingStatus = ComponentStateUnknown;
        Availability availabilityStatus = UnknownIssue;
        bool settingLock = false;
        bool notifyMode = false;

        bool SameState(const OneSettingInfo& other) const {
            return settingStatus == other.settingStatus && availabilityStatus == other.availabilityStatus &&
                   settingLock == other.settingLock && notifyMode == other.notifyMode;
        }
    };

    // Where the model reaches the program and the product; language selects the statement.
    struct Locators {
        ura::IServiceLocator* root = nullptr;
        std::function<ura::objptr_t<ura::IServiceLocator>()> remote;
        QString language;
        QString statementFolder;  // empty: StatementFolder()
    };
    // What an instance made by the QML engine uses (its language comes from the QML context);
    // set once by the application at start-up.
    static void SetDefaultLocators(Locators locators);

    // The folder the statement files lie in, ending with '/'.
    static QString StatementFolder();
    // The statement's file in folder for a language the product ships, or empty for any other
    // text.
    static QString StatementPath(const QString& folder, const QString& language);
    // Largest statement read; a longer file gives an empty text.
    static constexpr qint64 kMaxStatementSize = 1024 * 1024;

    // Made by QML: starts once the component is complete, with the context's language.
    explicit SettingsModel(QObject* parent = nullptr);
    // Made in code: starts at once.
    SettingsModel(Locators locators, QObject* parent);
    ~SettingsModel() override;

    void classBegin() override {}
    void componentComplete() override;

    int rowCount(const QModelIndex& parent = QModelIndex()) const override;
    QVariant data(const QModelIndex& index, int role) const override;
    QHash<int, QByteArray> roleNames() const override;

    QString qrbEulaText() const { return m_qrbEulaText; }
    QString moreInfoLink() const { return m_moreInfoLink; }
    bool isQRBUnderPolicy() const { return m_isQRBUnderPolicy; }
    QrbMode currentQrbMode() const { return m_currentQrbMode; }

    static QVariant GetInfoByRole(const OneSettingInfo& info, int role);

    // The callback of the events processor (event thread); public for the tests' direct calls.
    ura::result_t OnEvent(const qel::Event& event);

    // Runs the posted work of the worker thread and of the event thread up to now: true when
    // both queues drained within timeoutMs. For tests.
    bool WaitForIdle(int timeoutMs);

public Q_SLOTS:
    void changeQRBState(qel::gui::SettingsModel::QrbMode mode);
    void startTask(qulonglong taskId);
    void stopTask(qulonglong taskId);
    void setUseAEP(bool use);

Q_SIGNALS:
    void qrbEulaTextChanged();
    void moreInfoLinkChanged();
    void isQRBUnderPolicyChanged();
    void currentQrbModeChanged();

private Q_SLOTS:
    void ForceCheckPolicy();

private:
    // What the compute side hands to the GUI thread: the rows when they were computed, and
    // each QRB value that was read.
    struct Snapshot {
        std::optional<QList<OneSettingInfo>> rows;
        std::optional<QrbMode> mode;
        std::optional<bool> underPolicy;
        std::optional<QString> statement;
    };

    SettingsModel(Locators locators, QObject* parent, bool startNow);

    using Handler = ura::result_t (SettingsModel::*)(const qel::Event&);
    static const std::map<std::int32_t, Handler>& HandlerTable();

    void Start();
    void Subscribe();
    void Unsubscribe();
    // Runs job on the worker thread.
    void RunOnWorker(std::function<void()> job);
    // Under m_eventMutex: posts what the snapshot holds to the GUI thread.
    void Post(Snapshot snapshot);
    void Apply(const Snapshot& snapshot);
    ura::objptr_t<ura::IServiceLocator> Remote() const;
    ura::ITracer* Tracer() const { return m_tracer.get(); }

    ura::result_t OnTaskStateChanged(const qel::Event& event);
    ura::result_t OnOtherEvent(const qel::Event& event);
    ura::result_t OnAppSettingsChanged(const qel::Event& event);

    // Compute side: everything below runs with m_eventMutex held, off the GUI thread.
    void FirstFill();
    bool UpdateComponentsAvailabilityInfo();
    void UpdateSettingsList(core::TaskId taskId);
    void UpdateSettingInfo(core::TaskId taskId, OneSettingInfo& info);
    void UpdateInNotifyMode(core::TaskId taskId, const TaskInfo& taskInfo, bool& notify);
    void UpdateAepRow();
    std::optional<QrbMode> ReadQrbMode();
    QString ReadQrbEulaText() const;
    void PostRows();

    // GUI side: what the view reads.
    QString m_qrbEulaText;
    QString m_moreInfoLink;
    bool m_isQRBUnderPolicy = false;
    QrbMode m_currentQrbMode = QrbModeNone;
    QList<OneSettingInfo> m_shownRows;

    Locators m_locators;
    bool m_started = false;
    ura::objptr_t<ura::ITracer> m_tracer;

    // Compute side, guarded by m_listMutex (always taken after m_eventMutex).
    QMutex m_listMutex{QMutex::Recursive};
    QList<OneSettingInfo> m_settingsList;
    std::map<core::TaskId, Availability> m_componentsAvailability;
    bool m_useAep = false;
    std::shared_ptr<OnDemandTaskListActions> m_tasklistActions;
    ura::types::vector_t<unsigned long> m_monitoringTasks;

    ura::objptr_t<EventsProcessor> m_eventsProcessor;
    QMutex m_eventMutex;
    std::unique_ptr<QTimer> m_policyTimer;
    std::shared_ptr<ProductSettingsActions> m_productSettingsActions;

    std::atomic<bool> m_refreshPending{false};
    std::atomic<bool> m_stopping{false};  // the model goes: a refresh under way ends early
    QThread m_workerThread;
    QObject* m_worker = nullptr;  // lives in m_workerThread, deleted when it ends
};

}  // namespace qel::gui
