#pragma once

// The framework string kinds of opcode 1 (7, 8 and 9), kept apart from the walkers.

#include <cstdint>

namespace ura::detail {

void destroy_string_kind(std::uint8_t kind, void* value) noexcept;
void copy_string_kind(std::uint8_t kind, void* destination, const void* source);

}  // namespace ura::detail
