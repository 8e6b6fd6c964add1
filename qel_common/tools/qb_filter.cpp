/*
 * Builds the query conditions that select entries by threat list or object id, and names threat
 * list types and statuses as text. The Append functions add to the end of the caller's filter and
 * keep what it already holds. Their conditions all come from MakeQbCondition, which joins them
 * with "AND", so each one appended narrows the result.
 */
#include "qel_common/tools/qb_filter.h"

#include "ura/text/conversions.h"

const char* ThreatListTypeToString(ThreatListType type) noexcept {
    switch (type) {
        case ThreatListType::Untreated:
            return "Untreated";
        case ThreatListType::Quarantined:
            return "Quarantined";
        default:
            return "Backup";
    }
}

const char* ThreatStatusToString(ThreatStatus status) noexcept {
    // Indexed by the numeric value of the status, so the order must follow the enum: 3 gives
    // "Disinfected", 5 gives "Quarantined".
    static constexpr const char* kNames[] = {
        "Untreated",   "Untreatable", "NotFound",    "Disinfected", "Deleted",
        "Quarantined", "Reboot",      "AddedByUser", "Unknown",     "AddedToExclude",
        "Terminated",  "Clear",       "FalseAlarm",  "RolledBack",  "BackuppedByCleanup"};
    const auto index = static_cast<std::uint32_t>(status);
    // The unsigned cast turns a negative status into a large index, so this one test catches both
    // ends; 15 and above give the last name.
    return index < std::size(kNames) ? kNames[index] : "BackuppedByCleanup";
}

namespace qel {

// The field name arrives as multibyte text and is converted, while operation is already UTF-16.
// value is taken over by move.
QueryCondition MakeQbCondition(const std::string& fieldName, const ura::types::string16_t& operation,
                               ura::types::variant_t value) {
    QueryCondition condition;
    condition.fieldName = ura::text::ConvertMultibyteToUtf16(fieldName);
    condition.operation = operation;
    condition.value = std::move(value);
    condition.conjunction = u"AND";
    return condition;
}

namespace tools {

namespace {

// Built once; each call copies them into its conditions.
const ura::types::string16_t& ListName(ThreatListType type) {
    static const ura::types::string16_t kBackup(u"Backup");
    static const ura::types::string16_t kUntreated(u"Untreated");
    static const ura::types::string16_t kQuarantined(u"Quarantined");
    switch (type) {
        case ThreatListType::Untreated:
            return kUntreated;
        case ThreatListType::Quarantined:
            return kQuarantined;
        default:
            return kBackup;
    }
}

const ura::types::string16_t& AddedByUser() {
    static const ura::types::string16_t kAddedByUser(u"AddedByUser");
    return kAddedByUser;
}

}  // namespace

// Backup leaves out entries with status AddedByUser, Quarantined takes only those, and Untreated
// does not look at the status. A type outside these three adds no condition and still returns sOk,
// so the filter stays as wide as it was.
ura::result_t AppendQbThreatListFilter(ThreatListType type, QueryFilterBackup& filter) {
    static const ura::types::string16_t kEqual(u"==");
    static const ura::types::string16_t kNotEqual(u"!=");
    switch (type) {
        case ThreatListType::Backup:
            filter.push_back(MakeQbCondition("ThreatListType", kEqual, ura::types::variant_t(ListName(type))));
            filter.push_back(MakeQbCondition("ThreatStatus", kNotEqual, ura::types::variant_t(AddedByUser())));
            break;
        case ThreatListType::Untreated:
            filter.push_back(MakeQbCondition("ThreatListType", kEqual, ura::types::variant_t(ListName(type))));
            break;
        case ThreatListType::Quarantined:
            filter.push_back(MakeQbCondition("ThreatListType", kEqual, ura::types::variant_t(ListName(type))));
            filter.push_back(MakeQbCondition("ThreatStatus", kEqual, ura::types::variant_t(AddedByUser())));
            break;
    }
    return ura::sOk;
}

ura::result_t AppendQbObjectIdFilter(BackupId id, QueryFilterBackup& filter) {
    filter.push_back(MakeQbCondition("ObjectId", ura::types::string16_t(u"=="), ura::types::variant_t(id)));
    return ura::sOk;
}

}  // namespace tools
}  // namespace qel
