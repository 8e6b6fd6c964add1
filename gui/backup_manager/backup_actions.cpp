/*
 * Turns requests on the backup storage into calls on the service's IQeltBackupManager, and reads
 * the storage settings through IServiceManager. The remote operations fetch the interface first,
 * and BACKUP_CHECK leaves at the first failed step with that step's code. The Query overloads are
 * layered: the whole-list and single-object forms only prepare filters and hand them to the form
 * that takes one. The fill check is layered too: IsBackupSizeLimitReached asks
 * GetBackupFillPercentage, which combines GetSettings with the whole list. An exception thrown
 * around a remote call becomes a result code inside the operation that made the call.
 */
#include "gui/backup_manager/backup_actions.h"

#include "ura/exceptions/report.h"
#include "ura/rtl/objclient.h"
#include "ura/text/conversions.h"
#include "ura/trace/trace.h"

namespace qel::gui {

namespace {

// Compared with a strict "greater than" against a percentage already rounded down, so the limit
// counts as reached from 81 on.
constexpr std::uint32_t kFullThresholdPercent = 80;
constexpr std::uint64_t kBytesPerMb = 1024 * 1024;

// Pieces of a trace stay on one line; a failing check returns its code.
#define BACKUP_CHECK(call, text, ...)                                                        \
    do {                                                                                     \
        const ura::result_t _result = (call);                                                \
        if (URA_FAILED(_result)) {                                                           \
            URA_TRACE_FAILED_RESULT(::GetTracer(), text, _result __VA_OPT__(, __VA_ARGS__)); \
            return _result;                                                                  \
        }                                                                                    \
    } while (false)

}  // namespace

// The AND conjunction makes a condition appended to a filter narrow it instead of widening it; the
// single-object Query relies on this to stay within the Backup list.
QueryCondition MakeQueryCondition(const std::string& fieldName, const std::string& operation,
                                  const ura::types::variant_t& value) {
    QueryCondition condition;
    condition.fieldName = ura::text::Cast<ura::types::string16_t>(fieldName);
    condition.operation = ura::text::Cast<ura::types::string16_t>(operation);
    condition.value = value;
    condition.conjunction = u"AND";
    return condition;
}

ura::result_t BackupActions::RemoveAll(ura::IServiceLocator* remoteSl) {
    URA_TRACE(ura::kTraceDebug, "result_t qel::gui::BackupActions::RemoveAll(ura::IServiceLocator*)");
    try {
        ura::objptr_t<IQeltBackupManager> backupManager;
        BACKUP_CHECK(ura::GetInterface(remoteSl, backupManager.Ref()),
                     "ura::GetInterface(remoteSl, backupManager.Ref())", "Cannot get qel.IQeltBackupManager");
        // A filter that cannot be built ends the call here, before Remove is reached, so nothing
        // is removed on a partial condition.
        QueryFilterBackup filter;
        BACKUP_CHECK(tools::AppendQbThreatListFilter(ThreatListType::Backup, filter),
                     "tools::AppendQbThreatListFilter(ThreatListType::Backup, filter)");
        BACKUP_CHECK(backupManager->Remove(filter), "backupManager->Remove(filter)");
        return ura::sOk;
    } catch (...) {
        // A failed removal must not look done.
        URA_TRACE(ura::kTraceError, "RemoveAll"
                                        << " failed to remove all backup items");
        return ura::ReportCurrentException(::GetTracer(), "RemoveAll");
    }
}

// The filter goes to the service as it stands. No list condition is added here, so a caller that
// wants only the Backup list must have put it in, as the other two overloads do.
ura::result_t BackupActions::Query(ura::IServiceLocator* remoteSl, const QueryFilterBackup& filter,
                                   BackupItems& backupItems) {
    URA_TRACE(ura::kTraceDebug,
              "result_t qel::gui::BackupActions::Query(ura::IServiceLocator*, const "
              "QueryFilterBackup&, qel::BackupItems&)");
    try {
        ura::objptr_t<IQeltBackupManager> backupManager;
        BACKUP_CHECK(ura::GetInterface(remoteSl, backupManager.Ref()),
                     "ura::GetInterface(remoteSl, backupManager.Ref())", "Cannot get qel.IQeltBackupManager");
        BACKUP_CHECK(backupManager->Query(filter, backupItems), "backupManager->Query(filter, backupItems)",
                     "Failed to get backup items");
        URA_TRACE(ura::kTraceDebug, "qb returned: " << backupItems.size());
        return ura::sOk;
    } catch (...) {
        URA_TRACE(ura::kTraceError, "Query"
                                        << " cannot get backup items list");
        return ura::sFalse;
    }
}

ura::result_t BackupActions::Query(ura::IServiceLocator* remoteSl, BackupItems& backupItems) {
    URA_TRACE(ura::kTraceDebug, "result_t qel::gui::BackupActions::Query(ura::IServiceLocator*, qel::BackupItems&)");
    QueryFilterBackup filter;
    BACKUP_CHECK(tools::AppendQbThreatListFilter(ThreatListType::Backup, filter),
                 "tools::AppendQbThreatListFilter(ThreatListType::Backup, filter)");
    return Query(remoteSl, filter, backupItems);
}

// Looks the id up in two steps: first as an object's own id, then, only if that finds nothing,
// inside the children lists. For example, if id 7 exists only in the children list of object 5,
// the first query returns no record and the second returns object 5, so info then describes object
// 5 and its objectId is not the id asked for.
ura::result_t BackupActions::Query(ura::IServiceLocator* remoteSl, BackupId objectId, BackupItemInfo& info) {
    URA_TRACE(ura::kTraceDebug,
              "result_t qel::gui::BackupActions::Query(ura::IServiceLocator*, qel::BackupId, "
              "qel::BackupItemInfo&)");
    QueryFilterBackup exactFilter;
    BACKUP_CHECK(tools::AppendQbThreatListFilter(ThreatListType::Backup, exactFilter),
                 "tools::AppendQbThreatListFilter(ThreatListType::Backup, exactFilter)");
    BACKUP_CHECK(tools::AppendQbObjectIdFilter(objectId, exactFilter),
                 "tools::AppendQbObjectIdFilter(objectId, exactFilter)");
    // Both filters are built before the first remote query, so a failure in building either one
    // costs no call to the service.
    QueryFilterBackup parentFilter;
    BACKUP_CHECK(tools::AppendQbThreatListFilter(ThreatListType::Backup, parentFilter),
                 "tools::AppendQbThreatListFilter(ThreatListType::Backup, parentFilter)");
    parentFilter.push_back(MakeQueryCondition("ChildrenList", "contains", ura::types::variant_t(objectId)));

    BackupItems backupItems;
    BACKUP_CHECK(Query(remoteSl, exactFilter, backupItems), "Query(remoteSl, exactFilter, backupItems)");
    // An id stored only inside another object's children list finds that object.
    if (backupItems.empty())
        BACKUP_CHECK(Query(remoteSl, parentFilter, backupItems), "Query(remoteSl, parentFilter, backupItems)");
    // No record means neither lookup found the id; two or more leave no way to tell which is
    // meant. Both cases stop before info is written.
    if (backupItems.size() != 1) {
        URA_TRACE_FAILED_CHECK(::GetTracer(), "backupItems.size() == 1");
        return ura::errors::eUnspecified;
    }
    info = backupItems[0];
    return ura::sOk;
}

// Sends the ids themselves, not a filter, so unlike RemoveAll and Restore it puts no list
// condition on what is removed.
ura::result_t BackupActions::Remove(ura::IServiceLocator* remoteSl, const std::vector<unsigned long>& ids) {
    URA_TRACE(ura::kTraceDebug,
              "result_t qel::gui::BackupActions::Remove(ura::IServiceLocator*, const "
              "std::vector<long unsigned int>&)"
                  << ids.size());
    // Returns before the interface is fetched, so an empty selection succeeds even when the
    // service cannot be reached.
    if (ids.empty()) return ura::sOk;
    try {
        ura::objptr_t<IQeltBackupManager> backupManager;
        BACKUP_CHECK(ura::GetInterface(remoteSl, backupManager.Ref()),
                     "ura::GetInterface(remoteSl, backupManager.Ref())", "Cannot get qel.IQeltBackupManager");
        // The service takes 64-bit ids, while the width of unsigned long depends on the platform,
        // so the ids are copied one by one into the interface's own vector type.
        ura::types::vector_t<std::uint64_t> objectIds;
        objectIds.reserve(ids.size());
        for (unsigned long id : ids) objectIds.push_back(id);
        // Kept in a variable instead of going through BACKUP_CHECK, so that a positive code also
        // reaches the caller; RemoveAll folds such a code into sOk.
        const ura::result_t result = backupManager->Remove(objectIds);
        if (URA_FAILED(result)) URA_TRACE(ura::kTraceWarning, "Cannot remove items from backup");
        return result;
    } catch (...) {
        // A failed removal must not look done.
        return ura::ReportCurrentException(::GetTracer(), "Remove");
    }
}

ura::result_t BackupActions::Restore(ura::IServiceLocator* remoteSl, BackupId id) {
    URA_TRACE(ura::kTraceDebug, "result_t qel::gui::BackupActions::Restore(ura::IServiceLocator*, qel::BackupId)");
    try {
        ura::objptr_t<IQeltBackupManager> backupManager;
        BACKUP_CHECK(ura::GetInterface(remoteSl, backupManager.Ref()),
                     "ura::GetInterface(remoteSl, backupManager.Ref())", "Cannot get qel.IQeltBackupManager");
        // List and object id together select the object to restore. There is no second lookup
        // through children lists as in the single-object Query.
        QueryFilterBackup filter;
        BACKUP_CHECK(tools::AppendQbThreatListFilter(ThreatListType::Backup, filter),
                     "tools::AppendQbThreatListFilter(ThreatListType::Backup, filter)");
        BACKUP_CHECK(tools::AppendQbObjectIdFilter(id, filter), "tools::AppendQbObjectIdFilter(id, filter)");
        // Not the product credential: the storage takes this one for a restore.
        const UserCred cred{0, ura::types::string16_t(), 1, -1, 0};
        // The code must reach the caller unaltered, because RestoreErrorTextId picks its text by
        // exact value, such as 0x80010105 for a file that already exists.
        return backupManager->Restore(filter, ura::types::string16_t(), cred);
    } catch (...) {
        // A failed restore must not look done.
        return ura::ReportCurrentException(::GetTracer(), "Restore");
    }
}

ura::result_t BackupActions::GetSettings(ura::IServiceLocator* remoteSl, settings::QBSettings& qbSettings) {
    URA_TRACE(ura::kTraceDebug,
              "result_t qel::gui::BackupActions::GetSettings(ura::IServiceLocator*, "
              "qel::settings::QBSettings&)");
    try {
        ura::objptr_t<app_core::facade::IServiceManager> esm;
        BACKUP_CHECK(ura::GetInterface(remoteSl, esm.Ref()), "ura::GetInterface(remoteSl, esm.Ref())",
                     "Cannot get app_core::facade::IServiceManager");
        // Needed only as an argument of the call; its value is not read afterwards.
        std::uint32_t settingsRevision = 0;
        BACKUP_CHECK(
            esm->GetServiceSettings2(settings::QBSettings::classId, utils::MakeAnyptr(qbSettings), settingsRevision),
            "esm->GetServiceSettings2( ClsIdBackupManager, &qbSettings, settingsRevision)",
            "Cannot get settings for the BackupManager service");
        return ura::sOk;
    } catch (...) {
        // The exception being handled is the input here although no argument names it, so this
        // call must stay inside the catch block.
        return ura::ReportCurrentException(::GetTracer(), "GetSettings");
    }
}

ura::result_t BackupActions::GetBackupFillPercentage(ura::IServiceLocator* remoteSl, std::uint32_t& percent) {
    URA_TRACE(ura::kTraceDebug,
              "result_t qel::gui::BackupActions::GetBackupFillPercentage(ura::IServiceLocator*, uint32_t&)");
    // Cleared first and assigned again only by the final calculation, so every early return and
    // every caught exception leaves the caller with 0.
    percent = 0;
    try {
        settings::QBSettings qbSettings;
        BACKUP_CHECK(GetSettings(remoteSl, qbSettings), "GetSettings(remoteSl, qbSettings)",
                     "failed to get backup settings");
        // The limit is the divisor below, so 0 has to leave here. It also saves fetching the whole
        // list when there is nothing to compare it with.
        if (qbSettings.MaxSizeMb == 0) return ura::sOk;
        BackupItems backupItems;
        BACKUP_CHECK(Query(remoteSl, backupItems), "Query(remoteSl, backupItems)", "failed to get backup items info");
        if (backupItems.empty()) return ura::sOk;
        std::uint64_t total = 0;
        for (const BackupItem& item : backupItems) total += item.fileSize;
        // Multiplying before dividing keeps the whole percents in integer arithmetic. With a limit
        // of 100 MB, or 104857600 bytes, a total of 85000000 gives 8500000000 / 104857600 = 81,
        // and 84500000 gives 80. The limit is computed in 64 bits because 4096 MB is already one
        // byte more than 32 bits can hold.
        percent = static_cast<std::uint32_t>((total * 100) / (std::uint64_t{qbSettings.MaxSizeMb} * kBytesPerMb));
        return ura::sOk;
    } catch (...) {
        URA_TRACE(ura::kTraceError, "GetBackupFillPercentage"
                                        << " failed");
        return ura::sFalse;
    }
}

// Fetches the settings and usually the whole backup list on each call, so its cost grows with the
// number of stored objects.
bool BackupActions::IsBackupSizeLimitReached(ura::IServiceLocator* remoteSl) {
    std::uint32_t percent = 0;
    return URA_SUCCEEDED(GetBackupFillPercentage(remoteSl, percent)) && percent > kFullThresholdPercent;
}

}  // namespace qel::gui
