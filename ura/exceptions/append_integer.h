#pragma once

#include <cstddef>
#include <cstdint>

#include "ura/text/conversions.h"
#include "ura/types/string.h"

namespace ura::text::detail {

// Appends value in the format's base with its width, alignment and fill; base 10 prints a sign,
// other bases the 32-bit two's complement. Non-zero flags ask for "0x" (16) or "0" (8).
// Returns the number of units appended, fill included.
std::size_t append_integer(types::string16_t& text, const format_spec& format, std::int32_t value);

}  // namespace ura::text::detail
