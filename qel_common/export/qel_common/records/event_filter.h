#pragma once

// What a caller wants from the service: the event kinds of a live subscription, and the
// conditions of a query against the event store or the backup storage.

#include <cstdint>
#include <initializer_list>
#include <vector>

#include "qel_common/records/event.h"
#include "ura/types/string.h"
#include "ura/types/variant.h"
#include "ura/types/vector.h"

namespace qel {

struct EventFilter {
    // Empty stands for every kind.
    ura::types::vector_t<std::int32_t> includedEvents;
    ura::types::vector_t<std::int32_t> excludedEvents;
    // Always sent empty by this program.
    ura::types::vector_t<AdditionalField> additionalFields;
};

// The noisy kinds every subscriber excludes unless it handles them, in the order sent.
extern const std::int32_t kDefaultExcludedEvents[14];

// The filter of a subscriber that handles these kinds (any order, duplicates allowed): they
// are included in ascending order and dropped from the default exclusions.
EventFilter MakeEventFilter(std::initializer_list<std::int32_t> handledKinds);
EventFilter MakeEventFilter(const std::int32_t* handledKinds, std::size_t count);
// The filter of a subscriber whose handler table is keyed by the kinds it handles.
template <class HandlerTable>
EventFilter MakeEventFilterOfHandlers(const HandlerTable& handlers) {
    std::vector<std::int32_t> kinds;
    kinds.reserve(handlers.size());
    for (const auto& entry : handlers) kinds.push_back(static_cast<std::int32_t>(entry.first));
    return MakeEventFilter(kinds.data(), kinds.size());
}
// Every kind but the default exclusions.
EventFilter MakeEventFilterForAllEvents();

// One condition of a store query; `conjunction` joins it to the condition before it.
struct QueryCondition {
    QueryCondition();
    QueryCondition(const QueryCondition&) = default;
    // The source's strings end up empty and its value empty (tag 0).
    QueryCondition(QueryCondition&& other) noexcept;
    QueryCondition& operator=(const QueryCondition&) = default;
    QueryCondition& operator=(QueryCondition&& other) noexcept;

    ura::types::string16_t fieldName;
    ura::types::string16_t operation;
    ura::types::variant_t value;
    std::int64_t reserved = 0;
    ura::types::string16_t conjunction;  // "AND" or "OR"
};

using QueryConditions = ura::types::vector_t<QueryCondition>;
using QueryFilterBackup = QueryConditions;

// Appends a condition. "EventType", "TaskId" and "TaskType" conditions become "OR" when the
// last condition already tests the same field (alternatives); everything else is "AND".
void AppendQueryCondition(QueryConditions& conditions, const char16_t* fieldName, const char16_t* operation,
                          const ura::types::variant_t& value);

// Typed builders of the event store's vocabulary.
void AppendEventIdCondition(QueryConditions& conditions, const char16_t* operation, Event::IdType id);
void AppendEventTypeCondition(QueryConditions& conditions, std::int32_t eventName);
void AppendTaskIdCondition(QueryConditions& conditions, std::uint64_t taskId);
void AppendTaskTypeCondition(QueryConditions& conditions, const ura::types::string16_t& taskType);
// "Date" >= from and "Date" < to, in seconds since 1970; a bound not above 0 adds nothing.
void AppendDateRangeConditions(QueryConditions& conditions, std::int64_t from, std::int64_t to);

}  // namespace qel
