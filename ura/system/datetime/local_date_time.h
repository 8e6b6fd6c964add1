#pragma once

#include <cstdint>

namespace ura {

// A point in time as 100-ns ticks since 1970-01-01 00:00:00 UTC.
struct LocalDateTime {
    std::int64_t value = 0;
};

}  // namespace ura
