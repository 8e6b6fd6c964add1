#pragma once

// Locale conversions between wiping strings, for secrets: every buffer given up is zeroed.

#include <cstddef>

#include "ura/result.h"
#include "ura/types/compact_string.h"

namespace ura::text {

// As ConvertUtf16ToMultibyte: std::bad_cast for a character wcrtomb rejects, std::bad_alloc for memory.
ura::detail::secure_compact_string<char> ConvertUtf16ToMultibyte(
    const ura::detail::secure_compact_string<char16_t>& text);

// As the error-code ConvertMultibyteToUtf16: 0, errors::eInvalidArgument or
// errors::eOutOfMemory; target's size becomes position + count, untouched on failure.
result_t ConvertMultibyteToUtf16(const ura::detail::secure_compact_string<char>& text,
                                 ura::detail::secure_compact_string<char16_t>& target, std::size_t position);

}  // namespace ura::text
