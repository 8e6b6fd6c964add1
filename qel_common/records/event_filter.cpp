/*
 * Builds the event filters and query conditions with which events are selected. A filter pairs an
 * exclusion list, drawn from a fixed set of default kinds, with a list of kinds to include that
 * may stay empty. Queries grow one condition at a time: the typed helpers fix the field name and
 * variant type and pass through AppendQueryCondition, which picks the conjunction by looking at
 * the last condition. The order of calls therefore shapes the query.
 */
#include "qel_common/records/event_filter.h"

#include <algorithm>
#include <iterator>
#include <utility>
#include <vector>

namespace qel {

using ura::types::string16_t;
using ura::types::variant_t;

const std::int32_t kDefaultExcludedEvents[14] = {
    types::EventName::UpdateProgressChanged,    types::EventName::OdsProgressChanged,
    types::EventName::ObjectProcessingStarted,  types::EventName::GorletUpdateDone,
    types::EventName::FileUpdateFinished,       types::EventName::UpdateMessage,
    types::EventName::MovaServerReinit,         types::EventName::DriveUnblocked,
    types::EventName::ObjectProcessingDone,     types::EventName::DeviceAddedToHistory,
    types::EventName::DeviceRemovedFromHistory, types::EventName::KillchainAdded,
    types::EventName::KillchainDeleted,         types::EventName::IocActionsCompleted,
};

EventFilter MakeEventFilterForAllEvents() {
    EventFilter filter;
    filter.excludedEvents.append(kDefaultExcludedEvents, std::size(kDefaultExcludedEvents));
    return filter;
}

// Handled kinds are taken out of the default exclusions and listed as included. Passing
// UpdateMessage twice includes it once and excludes the other defaults; a count of zero excludes
// all the defaults and includes nothing.
EventFilter MakeEventFilter(const std::int32_t* handledKinds, std::size_t count) {
    // Sorting serves both steps that follow: unique drops only neighbouring duplicates, and
    // binary_search needs ordered input.
    std::vector<std::int32_t> handled(handledKinds, handledKinds + count);
    std::sort(handled.begin(), handled.end());
    handled.erase(std::unique(handled.begin(), handled.end()), handled.end());

    EventFilter filter;
    for (std::int32_t kind : kDefaultExcludedEvents)
        if (!std::binary_search(handled.begin(), handled.end(), kind)) filter.excludedEvents.push_back(kind);
    filter.includedEvents.append(handled.data(), handled.size());
    return filter;
}

EventFilter MakeEventFilter(std::initializer_list<std::int32_t> handledKinds) {
    return MakeEventFilter(handledKinds.begin(), handledKinds.size());
}

QueryCondition::QueryCondition() : conjunction(u"AND") {}

QueryCondition::QueryCondition(QueryCondition&& other) noexcept
    : fieldName(std::move(other.fieldName)),
      operation(std::move(other.operation)),
      value(std::move(other.value)),
      reserved(other.reserved),
      conjunction(std::move(other.conjunction)) {
    // The source is reset explicitly rather than left in whatever state the variant's own move
    // leaves it.
    other.value = variant_t();
}

QueryCondition& QueryCondition::operator=(QueryCondition&& other) noexcept {
    // Without this check, self-assignment would reach the reset below and lose the value.
    if (this == &other) return *this;
    fieldName = std::move(other.fieldName);
    operation = std::move(other.operation);
    value = std::move(other.value);
    other.value = variant_t();
    reserved = other.reserved;
    conjunction = std::move(other.conjunction);
    return *this;
}

namespace {

bool JoinsAlternatives(const string16_t& fieldName) {
    return fieldName.compare(u"EventType") == 0 || fieldName.compare(u"TaskId") == 0 ||
           fieldName.compare(u"TaskType") == 0;
}

}  // namespace

// Appending EventType, EventType, Date gives the conjunctions AND, OR, AND. Only the directly
// preceding condition counts, so EventType, TaskId, EventType gives AND three times, and
// alternatives must be appended side by side.
void AppendQueryCondition(QueryConditions& conditions, const char16_t* fieldName, const char16_t* operation,
                          const variant_t& value) {
    QueryCondition condition;
    condition.fieldName = fieldName;
    condition.operation = operation;
    condition.value = value;
    if (JoinsAlternatives(condition.fieldName) && !conditions.empty() &&
        conditions.back().fieldName.compare(condition.fieldName) == 0)
        condition.conjunction = u"OR";
    conditions.push_back(std::move(condition));
}

void AppendEventIdCondition(QueryConditions& conditions, const char16_t* operation, Event::IdType id) {
    AppendQueryCondition(conditions, u"EventId", operation, variant_t(static_cast<std::int64_t>(id)));
}

void AppendEventTypeCondition(QueryConditions& conditions, std::int32_t eventName) {
    AppendQueryCondition(conditions, u"EventType", u"==", variant_t(static_cast<std::uint32_t>(eventName)));
}

void AppendTaskIdCondition(QueryConditions& conditions, std::uint64_t taskId) {
    AppendQueryCondition(conditions, u"TaskId", u"==", variant_t(taskId));
}

void AppendTaskTypeCondition(QueryConditions& conditions, const string16_t& taskType) {
    AppendQueryCondition(conditions, u"TaskType", u"==", variant_t(taskType));
}

// The range is half-open: 100 and 200 cover 100 up to 199. A bound of zero or less adds no
// condition, leaving that side open.
void AppendDateRangeConditions(QueryConditions& conditions, std::int64_t from, std::int64_t to) {
    if (from > 0) AppendQueryCondition(conditions, u"Date", u">=", variant_t(from));
    if (to > 0) AppendQueryCondition(conditions, u"Date", u"<", variant_t(to));
}

}  // namespace qel
