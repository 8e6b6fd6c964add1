#pragma once

// Compile-time facts about each enumeration, taken from the enumeration list:
// its registry table and the name its error messages show.

#include <cstddef>
#include <cstdint>

#include "qel_common/types/enumerations.h"

namespace qel::tools::detail {

template <typename T>
struct EnumInfo;

#define QEL_ENUM_BEGIN(Name, table, converters)                   \
    template <>                                                   \
    struct EnumInfo<qel::types::Name::Type> {                     \
        static constexpr unsigned int kTable = table;             \
        static constexpr const char* kName = #Name;               \
    };
#define QEL_VALUE(name, number)
#define QEL_ENUM_END()
#include "qel_common/types/enumerations.def"
#undef QEL_ENUM_BEGIN
#undef QEL_VALUE
#undef QEL_ENUM_END

template <typename T>
constexpr unsigned int TableOf() {
    return EnumInfo<T>::kTable;
}

}  // namespace qel::tools::detail
