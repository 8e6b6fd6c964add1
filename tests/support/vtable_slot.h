#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>

namespace vorn::test {

// Slot number of a virtual member function. Itanium ABI: a pointer to a virtual member holds
// 1 + the slot's byte offset in the vtable. Peers call interfaces by slot number, so tests pin them.
template <class PMF>
std::size_t SlotOf(PMF pmf) {
    std::uintptr_t raw[2];
    static_assert(sizeof(pmf) == sizeof(raw));
    std::memcpy(raw, &pmf, sizeof(raw));
    return (raw[0] - 1) / sizeof(void*);
}

}  // namespace vorn::test
