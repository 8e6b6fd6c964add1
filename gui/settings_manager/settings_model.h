#pragma once

// The rows of the Settings page: one per protection component the service runs as a monitoring
// task, with its switch state, why it is unavailable, whether the user may switch it and
// whether it only notifies; one extra row switches the AEP feature of Behavior Detection. The
// same object carries the cloud reputation network mode, its statement and its policy lock.
//
// Every remote call runs off the GUI thread, and none with a lock of the model held: a read
// calls first, then locks and applies. Refreshes (the timer's, the first fill) and the reads the
// events ask for run one after another on the model's worker, whose order takes the place of an
// event lock; each posts a snapshot of the rows and flags, so the GUI thread applies them in the
// order they were made and alone touches what the view reads. The event handlers only note what
// to read and return, so the event thread never waits behind a refresh; a state event's state
// reaches the row at once. A user's action runs on a thread of its own at once, takes no lock,
// and marks its row as asked for until the row shows the service's word after it: the task's
// TaskStateChanged event, the action's own answer where that tells the state (the AEP flag), or
// else a read begun after the answer. Each row keeps the newest of what it was shown: a read
// begun before an event or an answer the row already shows is not applied to that row. What
// runs off the GUI thread lives in the shared core: closing the page never waits for a call, and
// an answer that comes after the page has gone is dropped.

#include <QAbstractListModel>
#include <QQmlParserStatus>
#include <QString>
#include <QTimer>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <utility>

#include "qel_common/records/event.h"
#include "qel_common/records/task_info.h"
#include "ura/result.h"
#include "ura/rtl/object.h"
#include "ura/trace/tracer.h"

namespace qel::gui {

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
        isAepFakeTask = 264,
        switchRequest = 265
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
    // A user's switch change on its way to the service, with the position asked for.
    enum SwitchRequest : std::int32_t { NoSwitchRequest = 0, SwitchOnRequested = 1, SwitchOffRequested = 2 };
    Q_ENUM(SwitchRequest)

    struct OneSettingInfo {
        core::TaskId settingId = 0;
        QString settingName;
        QString settingDescription;
        bool isAepFakeTask = false;
        ComponentState settingStatus = ComponentStateUnknown;
        Availability availabilityStatus = UnknownIssue;
        bool settingLock = false;
        bool notifyMode = false;
        // When what the row shows was learnt (a read begun, an event or an answer come), on the
        // core's one count: older news never replaces it, and a request answered before a read
        // began is settled by that read.
        quint64 readSeq = 0;
        // The task's rights as last read, for the lock of a state an event brings.
        bool rightsRead = false;
        bool canBeStarted = false;
        bool canBeStopped = false;
        // The last state read keeps the status (Unknown and the like): a read applied after an
        // event has moved the row must keep the event's status, not the one it began with.
        bool statusKept = false;

        bool SameState(const OneSettingInfo& other) const {
            return settingStatus == other.settingStatus && availabilityStatus == other.availabilityStatus &&
                   settingLock == other.settingLock && notifyMode == other.notifyMode;
        }
        // Status and lock from the task's state (qel::types::TaskState) and the rights read;
        // Unknown and any other state keep the status.
        void ShowTaskState(std::int32_t state);
        // The status shown now, and the lock it takes with the rights this read found.
        void KeepStatusOf(const OneSettingInfo& shown);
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

    // Waits for the work begun up to now (refreshes, handlers, actions, the statement read) and
    // applies what it posted: true when that took less than timeoutMs. For tests.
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
    class Core;
    // What the compute side hands to the GUI thread: the rows when they were computed, and
    // each QRB value that was read.
    struct Snapshot {
        std::optional<QList<OneSettingInfo>> rows;
        std::optional<QrbMode> mode;
        std::optional<bool> underPolicy;
        std::optional<QString> statement;
    };
    using RowKey = std::pair<core::TaskId, bool>;  // settingId, isAepFakeTask
    struct Request {
        bool on = false;
        bool answered = false;
        quint64 askedAt = 0;     // the count when the user asked
        quint64 answeredAt = 0;  // the count when the service answered
        bool eventSeen = false;  // a state event of the task came after the ask
    };

    SettingsModel(Locators locators, QObject* parent, bool startNow);

    void Start();
    void Apply(const Snapshot& snapshot);
    // GUI thread: marks the row as asked for and runs call on a thread of its own; call
    // answers whether the service accepted. answerShowsRow: an accepted answer is the row's
    // new position itself.
    void RunAction(RowKey key, bool on, bool answerShowsRow, std::function<bool(Core&)> call);
    void ActionAnswered(RowKey key, bool accepted, bool answerShowsRow, quint64 answeredAt);
    // The tasks' states as their events told them, each with its place on the core's count.
    void ApplySeenStates();
    void TaskStateSeen(core::TaskId taskId, std::int32_t state, quint64 seq);
    // Drops the requests whose row shows the service's word after their answer: a state event
    // of the task since the ask, or a read begun after the answer; true when any went.
    bool SettleRequests();
    int RowOf(RowKey key) const;
    ura::ITracer* Tracer() const { return m_tracer.get(); }

    // GUI side: what the view reads.
    QString m_qrbEulaText;
    QString m_moreInfoLink;
    bool m_isQRBUnderPolicy = false;
    QrbMode m_currentQrbMode = QrbModeNone;
    QList<OneSettingInfo> m_shownRows;
    std::map<RowKey, Request> m_requests;

    bool m_started = false;
    ura::objptr_t<ura::ITracer> m_tracer;
    std::unique_ptr<QTimer> m_policyTimer;
    std::shared_ptr<Core> m_core;
};

}  // namespace qel::gui
