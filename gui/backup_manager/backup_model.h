#pragma once

// The storage page's list: one row per object of the product's backup storage, the page's
// check-box selection, and a busy flag while a restore or removal runs. Product calls run on
// the worker's thread, the subscription's on detached ones; rows are touched on the GUI thread
// only. The product's events queue
// removals and new ids, and a one-second timer applies what was queued: a pass changes the
// rows in a few contiguous blocks (or one reset), never row by row, so thousands of objects
// arriving or leaving cost the GUI thread one short pass. After events were dropped it reads
// the whole storage again instead.

#include <QAbstractListModel>
#include <QList>
#include <QTimer>
#include <QVariant>
#include <QVector>
#include <cstdint>
#include <ctime>
#include <functional>
#include <map>
#include <memory>

#include "gui/backup_manager/backup_info.h"
#include "gui/common/bounded_event_queue.h"
#include "gui/common/detached_work.h"
#include "gui/common/events_processor.h"
#include "gui/common/remote_interface.h"
#include "qel_common/records/event.h"
#include "ura/rtl/objclient.h"

class QThread;

namespace qel::gui {

class BackupActionsWorker;

class BackupModel : public QAbstractListModel {
    Q_OBJECT
    Q_PROPERTY(int backupSize READ backupSize NOTIFY backupSizeChanged)
    Q_PROPERTY(bool storageIsBusy READ storageIsBusy NOTIFY storageIsBusyChanged)
    Q_PROPERTY(int selectCnt READ selectCnt NOTIFY selectCntChanged)
    // True while the storage could not be read: the worker's thread could not start (the
    // user's thread limit spent), or the service failed the last read. The page then says it
    // cannot read rather than show an empty storage.
    Q_PROPERTY(bool loadFailed READ loadFailed NOTIFY loadFailedChanged)

public:
    enum BackupItemInfoRoles {
        objectId = Qt::UserRole + 1,
        dangerLevel,
        detectName,
        errorInfo,
        additionalInfo,
        selected
    };
    Q_ENUM(BackupItemInfoRoles)

    // Where the model reaches the program (root: allocator, tracer) and the product (remote:
    // the live connection's locator, which raises while there is none).
    using Locators = ModelLocators;
    // What an instance made by the QML engine uses; set once by the application at start-up.
    static void SetDefaultLocators(Locators locators);

    // How long the destructor waits for the worker to end: not at all, a product call still
    // running ends on its own.
    static constexpr int kStopWaitMs = 0;

    explicit BackupModel(QObject* parent = nullptr);
    BackupModel(Locators locators, QObject* parent);
    ~BackupModel() override;

    int backupSize() const { return m_backupSize; }
    bool storageIsBusy() const { return m_storageIsBusy; }
    int selectCnt() const { return m_selectCnt; }
    bool loadFailed() const { return m_loadFailed; }

    int rowCount(const QModelIndex& parent = QModelIndex()) const override;
    QVariant data(const QModelIndex& index, int role) const override;
    QHash<int, QByteArray> roleNames() const override;

    Q_INVOKABLE bool isSelected(int row) const;
    // 0 none selected, 1 all (and at least one row), 2 some.
    Q_INVOKABLE int isSelectedAll() const;

    static QVariant GetInfoByRole(const OneItemInfo& info, int role);

    // The callback of the events processor (event thread); public for the tests' direct calls.
    ura::result_t OnEvent(const qel::Event& event);

public Q_SLOTS:
    void removeFromBackup();
    void restoreFromBackup();
    void select(int row, bool value);
    void selectAll(bool value);
    void FillBackupInfo(const QVariant& info);
    void AddBackupItems(const QVariant& info);
    void SetRestorationErrors(const QVariant& errorsInfo);

Q_SIGNALS:
    void backupSizeChanged(int backupSize);
    void storageIsBusyChanged(bool storageIsBusy);
    void selectCntChanged(int selectCnt);
    void loadFailedChanged(bool loadFailed);
    // On the GUI thread, for each event the event thread handed over, oldest first; connected to
    // processReceivedEvent, which handles it.
    void eventReceived(const qel::Event& event);
    void RemoveFromBackup(const QVariant& backupIds);
    void RestoreFromBackup(const QVariant& backupIds);
    void AddToBackup(const QVariant& backupIds);
    void GetBackupInfo();

protected:
    // The worker and its thread, for tests that follow them past the model's end.
    QThread* WorkerThread() const { return m_workerThread; }
    QObject* Worker() const;

private Q_SLOTS:
    void processReceivedEvent(const qel::Event& event);
    void UpdateBackupListInfo();
    void backgroundActionBegin();
    void backgroundActionEnd();
    void BackupLoadFailed();

private:
    void SetLoadFailed(bool failed);
    // Reads the whole storage again; passes wait for its answer.
    void RequestFullRead();

    using Handler = ura::result_t (BackupModel::*)(const qel::Event&);
    static const std::map<std::int32_t, Handler>& HandlerMap();

    // What one timer pass does to the rows, worked out before a row moves.
    struct PassPlan;
    class Subscription;

    void Subscribe();
    // Frees a worker whose thread is still in a product call once the thread has ended.
    static void FreeWhenEnded(QThread* thread, BackupActionsWorker* worker);
    // Queues an event for the GUI thread and wakes it when the queue was empty (any thread).
    static ura::result_t HandOver(const std::shared_ptr<BoundedEventQueue>& incoming,
                                  const std::shared_ptr<ModelLink<BackupModel>>& link, const qel::Event& event);
    // Handles what the event thread queued, in order (GUI thread).
    void processReceivedEvents();
    ura::result_t OnObjectRemovedFromBackup(const qel::Event& event);
    ura::result_t OnObjectSavedToBackup(const qel::Event& event);
    ura::result_t OnBackupObjectRemovedSoon(const qel::Event& event);
    void DeleteFromBackupList(PassPlan& plan);
    void AddToBackupList(PassPlan& plan);
    void PlaceDeliveredRows(PassPlan& plan) const;
    void ApplyPass(PassPlan& plan);
    void PublishSize();
    void RecountSelection();
    QVector<ulong> SelectedIds() const;

    int m_backupSize = 0;
    bool m_storageIsBusy = false;
    int m_selectCnt = 0;
    bool m_loadFailed = false;
    Locators m_locators;
    // Null without the program's locator: the page then follows no events.
    std::shared_ptr<Subscription> m_subscription;
    // The event thread reaches the model only through these: the queue hands events to the GUI
    // thread, the link wakes it.
    std::shared_ptr<BoundedEventQueue> m_incoming = std::make_shared<BoundedEventQueue>();
    std::shared_ptr<ModelLink<BackupModel>> m_link = std::make_shared<ModelLink<BackupModel>>(this);
    QList<OneItemInfo> m_backupList;
    QTimer* m_timer = nullptr;
    std::time_t m_lastChangeTime = 0;
    int m_readsPending = 0;  // whole reads asked for and not yet answered
    QList<std::uint64_t> m_objectsToDelete;
    QList<OneItemInfo> m_itemsToAdd;
    QList<std::uint64_t> m_idsListToAdd;
    BackupActionsWorker* m_worker = nullptr;
    QThread* m_workerThread = nullptr;
};

}  // namespace qel::gui
