#pragma once

// The protection page's list: one row per protection issue that wants the user's attention,
// each with a title, a description and at most one action. The rows are rebuilt from the
// service's snapshot; they are keyed by their action, so the list holds at most one row per
// action and a rebuild that finds nothing new emits nothing.
//
// Thread rule: the rows are read and written on the GUI thread only, and the GUI thread makes
// no remote call. The subscription and each tick's rebuild run in order on the model's worker,
// which posts what the rules decided (rows added or updated, rows removed, in the order of the
// rules) as a snapshot the GUI thread applies (deviation: the calls, their order and what they
// decide are those of a tick on the GUI thread, which froze the window while the service was
// slow). The 1 s timer only asks the worker for a tick, and not while one is under way. The
// handlers run on the subscription's event thread and only stamp the change time; a user's
// start or stop goes to the service on a thread of its own, never behind a rebuild.
//
// The worker, the handlers, the actions and the subscription work through a shared core that
// outlives the model while any of them runs: closing the page never waits for a call, and a
// late answer is dropped.

#include <QAbstractListModel>
#include <QMap>
#include <QString>
#include <QTimer>
#include <cstdint>
#include <memory>
#include <vector>

#include "gui/common/model_context.h"
#include "qel_common/records/event.h"
#include "ura/result.h"
#include "ura/rtl/object.h"
#include "ura/trace/tracer.h"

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

    // No tick is under way or waiting to be published: the rows are what the service said.
    [[nodiscard]] bool Settled() const { return m_ticksUnderWay == 0; }

    // The callback of the events processor (event thread); public for the tests' direct calls.
    ura::result_t OnEvent(const qel::Event& event);

public Q_SLOTS:
    void startTask(const QString& taskName);
    void stopTask(const QString& taskName);

private Q_SLOTS:
    void UpdateProtectionStateInfo();

private:
    class Core;
    // One change the rules decided: a row to add or update, or the key of a row to remove.
    struct Change {
        bool remove = false;
        OneIssueInfo row;
    };
    // What one job of the worker decided, in the order the rules decided it; a rebuild that
    // failed part-way holds the changes made before the failure.
    struct Snapshot {
        std::vector<Change> changes;
    };

    // Posts one job to the worker; its snapshot comes back to Apply.
    template <class Job>
    void PostTick(Job job);
    void Apply(const Snapshot& snapshot);

    void AddOrUpdateIssue(const OneIssueInfo& info);
    void RemoveIssue(std::int32_t actionsType);

    ura::ITracer* Tracer() const { return m_tracer.get(); }

    ura::objptr_t<ura::ITracer> m_tracer;
    QMap<int, OneIssueInfo> m_issues;
    std::unique_ptr<QTimer> m_timer;
    // Jobs posted to the worker and not yet applied: at most one.
    int m_ticksUnderWay = 0;
    std::shared_ptr<Core> m_core;
};

}  // namespace qel::gui
