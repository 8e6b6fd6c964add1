#pragma once

// The one query the reports page sends to the product's event store, and the call that runs
// it. The record it builds is sent to the service as it is, so the field names, operators and
// conjunctions the add operations write are the contract with the store.
//
// Used by one thread at a time: built on the GUI thread, then handed to the loader, which
// queries it on its own thread.

#include <cstdint>

#include "qel_common/records/event.h"
#include "remote/interfaces/event_storer.h"
#include "ura/result.h"
#include "ura/rtl/object.h"
#include "ura/trace/tracer.h"
#include "ura/types/string.h"
#include "ura/types/vector.h"

namespace qel::gui {

class ReportsActions {
public:
    using TaskType = ura::types::string16_t;

    // tracer may be null; it is not referenced and must outlive the object.
    explicit ReportsActions(ura::ITracer* tracer = nullptr) : m_tracer(tracer) {}
    ReportsActions(const ReportsActions&) = delete;
    ReportsActions& operator=(const ReportsActions&) = delete;

    void SetLimit(std::uint32_t limit);
    void SetDescendingOrder(bool descending) { m_query.descendingOrder = descending; }
    // Drops the conditions and goes back to newest first; limit, offset and reserved stay.
    void Clear();

    // Always "AND".
    void AddEventIDFilter(Event::IdType id, const ura::types::string16_t& operation);
    // These three become "OR" right after a condition on the same field.
    void AddTaskIDFilter(std::uint64_t id);
    void AddTaskTypeFilter(const TaskType& type);
    void AddEventTypeFilter(std::uint32_t type);
    // Seconds since 1970; a bound not above 0 adds nothing.
    void AddDateRangeFilter(std::int64_t from, std::int64_t to);

    // Runs the query against the store behind remoteSl (null: no connection) and fills events.
    // Never raises: every failure is traced and returned as a failing code, so a failed read is
    // never mistaken for an empty one.
    ura::result_t Query(ura::IServiceLocator* remoteSl, ura::types::vector_t<Event>& events) const;

    [[nodiscard]] const EventStoreQuery& Record() const { return m_query; }

private:
    ura::ITracer* m_tracer;
    EventStoreQuery m_query;
};

}  // namespace qel::gui
