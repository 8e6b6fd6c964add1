#pragma once

// The program's access to the backup storage of the product service: list, restore and remove
// stored objects, and read the storage's settings. Each operation fetches its interface anew
// from the remote locator it is given and calls it on the caller's thread; the class keeps no
// state, so the backup page's worker and the main page's models may use it at once.

#include <cstdint>
#include <string>
#include <vector>

#include "qel_common/tools/qb_filter.h"
#include "remote/interfaces/backup.h"
#include "ura/result.h"
#include "ura/rtl/object.h"

namespace qel {
using BackupItemInfo = BackupItem;
}

namespace qel::gui {

// A condition of a narrow field name and operator (multibyte; std::bad_cast when undecodable).
QueryCondition MakeQueryCondition(const std::string& fieldName, const std::string& operation,
                                  const ura::types::variant_t& value);

class BackupActions {
public:
    // The application's local locator; kept, used by no operation.
    explicit BackupActions(ura::IServiceLocator* sl) : m_sl(sl) {}

    // Removes every object of the backup list; any non-negative answer gives 0.
    ura::result_t RemoveAll(ura::IServiceLocator* remoteSl);
    // The stored objects that match; a positive answer gives 0.
    ura::result_t Query(ura::IServiceLocator* remoteSl, const QueryFilterBackup& filter, BackupItems& backupItems);
    // Every object of the backup list. Throws what building the filter throws.
    ura::result_t Query(ura::IServiceLocator* remoteSl, BackupItems& backupItems);
    // One object's record, or the object whose children list holds the id; 0x8000004B when
    // none or several match, info then untouched. Throws what building the filters throws.
    ura::result_t Query(ura::IServiceLocator* remoteSl, BackupId objectId, BackupItemInfo& info);
    // An empty list makes no call. The service's code is handed back.
    ura::result_t Remove(ura::IServiceLocator* remoteSl, const std::vector<unsigned long>& ids);
    // The service's code, untraced: the worker turns each failure into its own text.
    ura::result_t Restore(ura::IServiceLocator* remoteSl, BackupId id);
    ura::result_t GetSettings(ura::IServiceLocator* remoteSl, settings::QBSettings& qbSettings);
    // How full the storage is, in percent of its limit (rounded down); 0 without a limit.
    ura::result_t GetBackupFillPercentage(ura::IServiceLocator* remoteSl, std::uint32_t& percent);
    // More than 80 percent full; false on any failure.
    bool IsBackupSizeLimitReached(ura::IServiceLocator* remoteSl);

private:
    ura::IServiceLocator* m_sl;
};

}  // namespace qel::gui
