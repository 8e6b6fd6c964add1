#pragma once

// The storage page's product calls, off the GUI thread. The page model moves the worker to a
// thread of its own and talks to it through queued signals only, so its slots run one at a time
// on that thread and share no lock with anyone; every slot answers with a signal, and the
// restore and removal slots answer also when they fail, so the page's busy state always ends.
// The loops stop between ids when the thread is asked to stop.

#include <QObject>
#include <QVariant>
#include <functional>

#include "gui/backup_manager/backup_actions.h"
#include "ura/rtl/objclient.h"

namespace qel::gui {

class BackupActionsWorker : public QObject {
    Q_OBJECT

public:
    // The remote locator is asked anew for every call; it raises without a connection.
    using RemoteLocator = std::function<ura::objptr_t<ura::IServiceLocator>()>;

    // Most ids one removal call carries.
    static constexpr int kRemoveChunk = 100;

    BackupActionsWorker(ura::IServiceLocator* root, RemoteLocator remote);
    ~BackupActionsWorker() override;

public Q_SLOTS:
    void FillBackupInfo();
    void AddToBackup(const QVariant& backupIds);
    void RemoveFromBackup(const QVariant& backupIds);
    void RestoreFromBackup(const QVariant& backupIds);

Q_SIGNALS:
    void BackupDataLoaded(const QVariant& info);
    // The storage could not be read: no rows, and no "empty" either.
    void BackupDataLoadFailed();
    void BackupDataAdded(const QVariant& info);
    void BackupRemoveFinished();
    void BackupRestoreFinished(const QVariant& errorsInfo);

private:
    ura::objptr_t<ura::IServiceLocator> Remote() const;
    // The storage period, or 0 when the settings cannot be read.
    std::uint32_t StorageDays();
    bool StopRequested() const;

    BackupActions m_backupActions;
    RemoteLocator m_remote;
};

}  // namespace qel::gui
