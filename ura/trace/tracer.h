#pragma once

#include <cstdint>

#include "ura/rtl/object.h"

namespace ura {

namespace detail {
struct TraceRecord;
}

// The process's leveled trace sink. A tracer that traces nothing answers
// 0x80000042 from both slots.
class ITracer : public IObject {
public:
    static constexpr iid_t iid = 0x6EF3329B;

    // Slot 3: starts a record at level, or enlarges a started one (level 1000);
    // 0 means the record's buffer now has at least size writable bytes.
    virtual result_t GetRecordBuffer(std::uint32_t level, detail::TraceRecord* record, std::uint64_t size) = 0;
    // Slot 4: hands the lent buffer back with the line's length.
    virtual result_t CommitRecord(char* buffer, std::uint64_t length) = 0;

protected:
    ~ITracer() = default;
};

}  // namespace ura
