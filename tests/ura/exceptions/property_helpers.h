#pragma once

#include <cstdlib>
#include <cstring>
#include <new>
#include <type_traits>

#include "ura/exceptions/exception.h"
#include "ura/types/string.h"

namespace vorn::test {

// Type reference of a framework string (kind 7 or 8) or a bytewise scalar, as descriptors give it.
template <class T>
ura::detail::type_ref TypeRefOf(std::int32_t kind) {
    static const std::uint8_t codes[][2] = {{1, 7}, {1, 8}, {1, 20}, {1, 21}, {1, 22}, {1, 23}, {1, 0}};
    const std::uint8_t* code = kind == 7 ? codes[0] : kind == 8 ? codes[1] : kind == 20 ? codes[2]
                               : kind == 21 ? codes[3] : kind == 22 ? codes[4] : kind == 23 ? codes[5] : codes[6];
    const std::uint8_t flags = std::is_trivially_copyable_v<T> ? 0x1e : 0x00;
    return ura::detail::type_ref{nullptr, sizeof(T), flags, code, 2};
}

// Appends a property of any value kind, which the exception's own setters do not offer
// (the loader text "os.module_result", UTF-16 values). Up to eight such entries per exception.
template <class T>
void AddRawProperty(ura::exception& e, const char* name, std::int32_t kind, const T& value) {
    if (!e.record()) e.set_error_info();
    auto& list = e.record()->properties;
    if (!list.begin) {
        list.begin = static_cast<ura::detail::exception_property*>(std::malloc(8 * sizeof(ura::detail::exception_property)));
        if (!list.begin) throw std::bad_alloc();
        list.end = list.begin;
        list.capacity_end = list.begin + 8;
    }
    if (list.end == list.capacity_end) std::abort();
    ura::detail::exception_property* entry = list.end;
    std::memset(entry->name, 0, sizeof entry->name);
    const std::size_t length = std::strlen(name);
    std::memcpy(entry->name, name, length);
    entry->name[31] = static_cast<char>(31 - length);
    ura::detail::make_owned_by_descriptor(&entry->value, TypeRefOf<T>(kind), kind, &value);
    entry->kind_id = 0;
    ++list.end;
}

}  // namespace vorn::test
