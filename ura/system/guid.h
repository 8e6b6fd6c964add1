#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "ura/result.h"

namespace ura {

// 16 bytes in the order their hex pairs appear in the text; no field is byte-swapped.
using guid_t = std::array<std::uint8_t, 16>;

// Accepts 8-4-4-4-12 hex digits of either case joined by hyphens, bare (36 characters)
// or in braces (38). Anything else throws std::runtime_error "Bad guid syntax".
guid_t ParseGuid(const char* text, std::size_t length);
inline guid_t ParseGuid(std::string_view text) { return ParseGuid(text.data(), text.size()); }

namespace detail {
// Reads two hex digits at cursor into *out. Both cursors advance past what was read,
// a failing digit included; 0x80000302 at the first non-hex character.
result_t parse_hex_pair(const char*& cursor, std::uint8_t*& out) noexcept;
}  // namespace detail

}  // namespace ura
