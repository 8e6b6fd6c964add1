#pragma once

// Values as text for messages, traces and details panes.

#include <cstdint>
#include <string>

#include "ura/result.h"

namespace qel::tools {

// Decimal digits, no grouping.
std::string ToString(std::uint64_t value);

}  // namespace qel::tools

namespace qel {

// The code's 32-bit pattern in lower-case hexadecimal with "0x" ("0" for zero).
// Never throws: on failure it gives "09e9f25f-5162-469d-af78-9cdac3fdec39".
std::string ToStringNoThrow(const ura::result_t& value);

}  // namespace qel
