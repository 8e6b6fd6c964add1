#pragma once

// Conditions that restrict a backup storage query to one list or one stored object. The
// service reads the conditions in order, each joined with "AND"; enumerations travel by name.

#include <cstdint>

#include "qel_common/records/event_filter.h"
#include "ura/result.h"

enum class ThreatListType : std::int32_t { Backup = 0, Untreated = 1, Quarantined = 2 };

enum class ThreatStatus : std::int32_t {
    Untreated = 0,
    Untreatable = 1,
    NotFound = 2,
    Disinfected = 3,
    Deleted = 4,
    Quarantined = 5,
    Reboot = 6,
    AddedByUser = 7,
    Unknown = 8,
    AddedToExclude = 9,
    Terminated = 10,
    Clear = 11,
    FalseAlarm = 12,
    RolledBack = 13,
    BackuppedByCleanup = 14,
};

// "Backup" for any value other than the two others.
const char* ThreatListTypeToString(ThreatListType type) noexcept;
// "BackuppedByCleanup" for every value above 14.
const char* ThreatStatusToString(ThreatStatus status) noexcept;

namespace qel {

using BackupId = std::uint64_t;

// A condition of a narrow field name (multibyte, std::bad_cast when undecodable), joined with "AND".
QueryCondition MakeQbCondition(const std::string& fieldName, const ura::types::string16_t& operation,
                               ura::types::variant_t value);

namespace tools {

// Backup: the list without the objects a user added; Quarantined: only those; Untreated: the
// list alone; any other value adds nothing. Always 0.
ura::result_t AppendQbThreatListFilter(ThreatListType type, QueryFilterBackup& filter);
// "ObjectId" == id, as an unsigned 64-bit value. Always 0.
ura::result_t AppendQbObjectIdFilter(BackupId id, QueryFilterBackup& filter);

}  // namespace tools
}  // namespace qel
