#pragma once

// The backup storage and the service manager that holds its settings.

#include <cstdint>

#include "loader/app_core/anyptr.h"
#include "qel_common/records/event_filter.h"
#include "remote/interfaces/user_cred.h"
#include "ura/result.h"
#include "ura/rtl/object.h"
#include "ura/types/string.h"
#include "ura/types/vector.h"

namespace qel {

struct BackupItem;
using BackupItems = ura::types::vector_t<BackupItem>;

class IQeltBackupManager : public ura::IObject {
public:
    static constexpr ura::iid_t iid = 0x52125C7D;

    virtual ura::result_t Query(const QueryFilterBackup& filter, BackupItems& items) = 0;    // slot 3
    virtual ura::result_t Remove(const QueryFilterBackup& filter) = 0;                       // slot 4
    virtual ura::result_t Remove(const ura::types::vector_t<std::uint64_t>& objectIds) = 0;  // slot 5
    virtual ura::result_t Restore(const QueryFilterBackup& filter, const ura::types::string16_t& text,
                                  const UserCred& cred) = 0;  // slot 6
    // Slot 7: 0 = the storage limit is reached, positive = not, negative = failure.
    virtual ura::result_t BackupOverflow() = 0;

protected:
    ~IQeltBackupManager() = default;
};

}  // namespace qel

namespace app_core::facade {

class IServiceManager : public ura::IObject {
public:
    static constexpr ura::iid_t iid = 0x36D8AA31;

    virtual ura::result_t Unused3() = 0;
    virtual ura::result_t Unused4() = 0;
    virtual ura::result_t Unused5() = 0;
    // Slot 6: fills the record the any-pointer holds (QBSettings for class 0x649A6864).
    virtual ura::result_t GetServiceSettings2(std::uint32_t classId, const utils::anyptr_t& settings,
                                              std::uint32_t& revision) = 0;

protected:
    ~IServiceManager() = default;
};

}  // namespace app_core::facade
