/*
 * Carries out the page's product calls and turns their results into signals. The two loading slots
 * combine each object with the storage period into a row and send the finished list as one shared
 * pointer inside a QVariant. Restoring goes id by id and gathers a code per failed id, while
 * removal goes in chunks and reports only its end. Each slot wraps its product calls in a catch,
 * because Qt does not support an exception escaping a slot into the event loop.
 */
#include "gui/backup_manager/backup_worker.h"

#include <QMap>
#include <QThread>
#include <QVector>
#include <utility>
#include <vector>

#include "gui/backup_manager/backup_info.h"
#include "gui/common/remote_interface.h"
#include "ura/exceptions/exceptions.h"
#include "ura/exceptions/report.h"
#include "ura/trace/trace.h"

namespace qel::gui {

namespace {

QVector<ulong> IdsOf(const QVariant& backupIds) {
    if (backupIds.canConvert<QVector<ulong>>()) return backupIds.value<QVector<ulong>>();
    return {};
}

}  // namespace

BackupActionsWorker::BackupActionsWorker(ura::IServiceLocator* root, RemoteLocator remote)
    : m_backupActions(root), m_remote(std::move(remote)) {
    RegisterBackupMetaTypes();
}

BackupActionsWorker::~BackupActionsWorker() = default;

// Callers use the returned pointer as a temporary within the call's own expression, which keeps it
// alive until that product call returns; don't store the raw pointer.
ura::objptr_t<ura::IServiceLocator> BackupActionsWorker::Remote() const {
    return GetRemoteServiceLocator(m_remote);
}

// Only a failure code gives 0; an exception, such as Remote() raising without a connection, passes
// on to the calling slot's catch.
std::uint32_t BackupActionsWorker::StorageDays() {
    settings::QBSettings qbSettings;
    if (URA_FAILED(m_backupActions.GetSettings(Remote().get(), qbSettings))) return 0;
    // A negative period schedules no removal, as 0 does; taken as unsigned it would be billions of days.
    if (qbSettings.StorageDays < 0) return 0;
    return static_cast<std::uint32_t>(qbSettings.StorageDays);
}

bool BackupActionsWorker::StopRequested() const {
    const QThread* thread = QThread::currentThread();
    return thread && thread->isInterruptionRequested();
}

void BackupActionsWorker::FillBackupInfo() {
    URA_TRACE(ura::kTraceInfo, "void qel::gui::BackupActionsWorker::FillBackupInfo()");
    try {
        // The read is compared with sOk itself rather than tested with URA_FAILED, so a
        // non-failing code other than sOk would count as a failed read too.
        BackupItems items;
        // A failed read answers with no items: it must not reach the page as an empty storage.
        if (m_backupActions.Query(Remote().get(), items) != ura::sOk) {
            Q_EMIT BackupDataLoadFailed();
            return;
        }
        const std::uint32_t days = StorageDays();
        auto rows = std::make_shared<QList<OneItemInfo>>();
        rows->reserve(static_cast<int>(items.size()));
        for (const BackupItem& item : items) {
            // A stop drops the rows built so far, so a partial list never passes for the whole
            // storage.
            if (StopRequested()) return;
            rows->append(OneItemInfo(item, days));
        }
        Q_EMIT BackupDataLoaded(QVariant::fromValue(QBackupInfo(std::move(rows))));
    } catch (...) {
        ura::ReportCurrentException(::GetTracer(), "void qel::gui::BackupActionsWorker::FillBackupInfo()");
        Q_EMIT BackupDataLoadFailed();
    }
}

void BackupActionsWorker::AddToBackup(const QVariant& backupIds) {
    URA_TRACE(ura::kTraceDebug, "void qel::gui::BackupActionsWorker::AddToBackup(const QVariant&)");
    try {
        const std::uint32_t days = StorageDays();
        auto rows = std::make_shared<QList<OneItemInfo>>();
        for (const ulong id : IdsOf(backupIds)) {
            if (StopRequested()) return;
            BackupItemInfo info;
            info.objectId = id;
            // A failed query is only traced and its row still appended, so a finished loop answers
            // with one row per requested id.
            if (URA_FAILED(m_backupActions.Query(Remote().get(), id, info)))
                URA_TRACE(ura::kTraceError, "cannot get full info from IQelBackupManager");
            rows->append(OneItemInfo(info, days));
        }
        Q_EMIT BackupDataAdded(QVariant::fromValue(QBackupInfo(std::move(rows))));
    } catch (...) {
        ura::ReportCurrentException(::GetTracer(), "void qel::gui::BackupActionsWorker::AddToBackup(const QVariant&)");
    }
}

void BackupActionsWorker::RestoreFromBackup(const QVariant& backupIds) {
    URA_TRACE(ura::kTraceInfo, "void qel::gui::BackupActionsWorker::RestoreFromBackup(const QVariant&)");
    QMap<qulonglong, int> errors;
    const QVector<ulong> ids = IdsOf(backupIds);
    // Declared outside the try so that the catch knows where the loop stood. With ids 5, 6, 7 and
    // a throw at 6, next is 1, and both 6 and 7 get the exception's code while 5 keeps its own
    // result. A returned failure code, by contrast, is recorded and the loop goes on.
    int next = 0;
    try {
        for (; next < ids.size(); ++next) {
            if (StopRequested()) break;
            const ura::result_t result = m_backupActions.Restore(Remote().get(), ids[next]);
            if (URA_FAILED(result)) errors[ids[next]] = result;
        }
    } catch (...) {
        // A dropped connection must not read as "restored": the failures so far stay, and
        // every id not yet done fails with the same code.
        const ura::result_t code = ura::ReportCurrentException(
            ::GetTracer(), "void qel::gui::BackupActionsWorker::RestoreFromBackup(const QVariant&)");
        for (; next < ids.size(); ++next) errors[ids[next]] = code;
    }
    Q_EMIT BackupRestoreFinished(errors.isEmpty() ? QVariant() : QVariant::fromValue(errors));
}

void BackupActionsWorker::RemoveFromBackup(const QVariant& backupIds) {
    URA_TRACE(ura::kTraceInfo, "void qel::gui::BackupActionsWorker::RemoveFromBackup(const QVariant&)");
    try {
        const QVector<ulong> ids = IdsOf(backupIds);
        // The end is clamped to the list's size: 250 ids go out as 100, 100 and 50. A failing
        // chunk throws, which skips the later chunks, while those already removed stay removed.
        for (int start = 0; start < ids.size(); start += kRemoveChunk) {
            if (StopRequested()) break;
            const std::vector<unsigned long> chunk(ids.begin() + start,
                                                   ids.begin() + std::min(start + kRemoveChunk, ids.size()));
            URA_CHECK_RESULT(m_backupActions.Remove(Remote().get(), chunk), "Expression failed");
        }
    } catch (...) {
        ura::ReportCurrentException(::GetTracer(),
                                    "void qel::gui::BackupActionsWorker::RemoveFromBackup(const QVariant&)");
    }
    Q_EMIT BackupRemoveFinished();
}

}  // namespace qel::gui
