#pragma once

// The service's event store and the record a query sends it.

#include <cstdint>

#include "qel_common/records/event.h"
#include "qel_common/records/event_filter.h"
#include "remote/interfaces/user_cred.h"
#include "ura/result.h"
#include "ura/rtl/object.h"

namespace qel {

// Conditions on "EventId" (int64), "Date" (int64 seconds), "TaskId" (uint64), "TaskType"
// (UTF-16) and "EventType" (uint32); a run of "OR" conditions on one field is one group.
struct EventStoreQuery {
    QueryConditions conditions;
    std::uint32_t limit = 0xFFFFFFFF;  // 0xFFFFFFFF: no limit
    std::uint32_t offset = 0;
    bool descendingOrder = true;  // by event id
    std::int64_t reserved = -1;
};

}  // namespace qel

class IEventStorer : public ura::IObject {
public:
    static constexpr ura::iid_t iid = 0xE343F256;

    virtual ura::result_t Unused3() = 0;  // slot 3, never called
    virtual ura::result_t Query(const qel::EventStoreQuery& query, ura::types::vector_t<qel::Event>& events,
                                const UserCred& cred) = 0;  // slot 4

protected:
    ~IEventStorer() = default;
};
