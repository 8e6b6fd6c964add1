#pragma once

// The number a variant holds, in whichever integer width the service sent it. The service picks
// widths freely (an id may come as 8 or 64 bits, signed or not), so readers accept all eight.
// Both forms keep the 64 bits: a negative value read unsigned is its two's complement, a 64-bit
// unsigned value above the signed range reads negative. Any other tag, text included, gives
// nothing; callers that also take decimal text parse it themselves.

#include <cstdint>
#include <optional>

#include "ura/types/variant.h"

namespace qel::tools {

std::optional<std::int64_t> VariantToInt64(const ura::types::variant_t& value) noexcept;
std::optional<std::uint64_t> VariantToUInt64(const ura::types::variant_t& value) noexcept;

}  // namespace qel::tools
