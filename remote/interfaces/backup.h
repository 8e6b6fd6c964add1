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

// One object of the backup storage, as a query answers it.
struct BackupItem {
    std::uint64_t objectId = 0;
    ura::types::string16_t path;  // where the object was before it was saved
    std::int32_t dangerLevel = 0;
    std::int32_t field3 = 0;
    ura::types::string8_t detectName;  // UTF-8
    std::uint8_t field5 = 0;
    std::uint64_t addedTime = 0;  // 100-ns ticks since 1601-01-01 UTC
    std::uint64_t fileSize = 0;   // bytes
};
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

namespace settings {

// The backup manager service's settings, read through IServiceManager::GetServiceSettings2.
struct QBSettings {
    static constexpr std::uint32_t kTypeId = 0x89C83B66;
    static constexpr std::uint32_t classId = 0x649A6864;  // ClsIdBackupManager

    std::uint32_t MaxSizeMb = 0;  // 0: no limit
    std::int32_t StorageDays = 30;
    std::int32_t field3 = 200;
    std::int32_t field4 = 90;
    ura::types::string8_t Folder{"/var/opt/ornaveld/vorn/common/objects-backup/"};
};

}  // namespace settings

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
