#pragma once

// The qel::types enumerations. Each travels as a plain 32-bit integer; the
// struct only gives its values a scope (qel::types::TaskState::Started).

#include <cstdint>

namespace qel::types {

#define QEL_ENUM_BEGIN(Name, table, converters) \
    struct Name {                               \
        enum Type : std::int32_t {
// Every number goes through uint32 so that all-ones values can be written as such.
#define QEL_VALUE(name, number) name = static_cast<std::int32_t>(number##u),
#define QEL_ENUM_END() \
    };                 \
    };

#include "qel_common/types/enumerations.def"

#undef QEL_ENUM_BEGIN
#undef QEL_VALUE
#undef QEL_ENUM_END

}  // namespace qel::types
