#pragma once

// The protection page's list: one row per protection issue that wants the user's attention,
// each with a title, a description and at most one action. The rows are rebuilt from the
// service's snapshot; they are keyed by their action, so the list holds at most one row per
// action and a rebuild that finds nothing new emits nothing.
//
// Thread rule: everything but OnEvent and its handlers runs on the GUI thread, where all rows
// are read and written. The handlers run on the subscription's event thread and only stamp
// m_changeTime under m_changeMutex; the GUI thread's 1 s timer turns stamps into a rebuild.
// m_changeMutex is held only to stamp or to take the stamp, never across a remote call.

#include <QAbstractListModel>
#include <QMap>
#include <QMutex>
#include <QString>
#include <QTimer>
#include <chrono>
#include <ctime>
#include <functional>
#include <map>
#include <memory>

#include "gui/common/events_processor.h"
#include "gui/common/model_context.h"
#include "gui/protection_info/protection_state_info.h"
#include "qel_common/records/event.h"
#include "qel_common/types/enumerations.h"
#include "ura/result.h"
#include "ura/rtl/object.h"

namespace qel::gui {

class ProtectionStateModel : public QAbstractListModel {
    Q_OBJECT

public:
    enum IssuesActionsType {
        ActionUnknown = 0,
        ActionStartUpdate = 1,
        ActionStopUpdate = 2,
        ActionEnableComponent = 3,
        ActionStartScan = 4,
        ActionStorageLink = 6,
        ActionNone = 7
    };
    Q_ENUM(IssuesActionsType)
    enum IssuesRoles {
        issueId = 257,
        issueTitle = 258,
        issueDescription = 259,
        actionsType = 260,
        taskName = 261,
        available = 262
    };
    Q_ENUM(IssuesRoles)

    struct OneIssueInfo {
        QString issueTitle;
        QString issueDescription;
        std::int32_t actionsType = ActionUnknown;
        QString taskName;
        bool available = false;
    };

    // What an instance made by the QML engine uses; set once by the application at start-up.
    static void SetDefaultContext(ModelContext context);

    explicit ProtectionStateModel(QObject* parent = nullptr);
    ProtectionStateModel(ModelContext context, QObject* parent);
    ~ProtectionStateModel() override;

    int rowCount(const QModelIndex& parent = QModelIndex()) const override;
    QVariant data(const QModelIndex& index, int role) const override;
    QHash<int, QByteArray> roleNames() const override;

    static QVariant GetInfoByRole(const OneIssueInfo& info, int role);

    // The callback of the events processor (event thread); public for the tests' direct calls.
    ura::result_t OnEvent(const qel::Event& event);

public Q_SLOTS:
    void startTask(const QString& taskName);
    void stopTask(const QString& taskName);

private Q_SLOTS:
    void UpdateProtectionStateInfo();

private:
    using Handler = std::function<ura::result_t(ProtectionStateModel&, const qel::Event&)>;
    static const std::map<types::EventName::Type, Handler>& EventHandlers();

    ura::result_t OnAppSettingsChanged(const qel::Event& event);
    ura::result_t OnTaskStateChanged(const qel::Event& event);
    void StampChange();
    // Subscribes for the handlers' events; false when the service refused or could not be asked.
    bool Subscribe();

    void SetProtectionStateInfo();
    void UpdateOASInfo(const ProtectionStateInfo& info);
    void UpdateAppInfoIssues(const ProtectionStateInfo& info);
    void UpdateBackupInfo();
    bool IsTaskManagementAllowed();

    void AddOrUpdateIssue(const OneIssueInfo& info);
    void RemoveIssue(std::int32_t actionsType);

    ura::ITracer* Tracer() const { return m_tracer.get(); }

    ModelContext m_context;
    ura::objptr_t<ura::ITracer> m_tracer;
    QMap<int, OneIssueInfo> m_issues;
    std::unique_ptr<QTimer> m_timer;
    QMutex m_changeMutex;
    std::time_t m_changeTime = 0;
    std::chrono::steady_clock::time_point m_lastRefresh;
    ura::IServiceLocator* m_serviceLocator = nullptr;
    ura::objptr_t<EventsProcessor> m_eventsProcessor;
    // GUI thread only: a failed subscription is asked again at the next tick.
    bool m_subscribed = false;
    std::shared_ptr<ProtectionStateInfoProvider> m_stateInfoProvider;
};

}  // namespace qel::gui
