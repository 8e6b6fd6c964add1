/*
 * Formats a 32-bit integer by filling a buffer with digits from its end, then has append_padded
 * join prefix and digits, and returns how many characters text grew by.
 */
#include "ura/exceptions/append_integer.h"

namespace ura::text::detail {

std::size_t append_integer(types::string16_t& text, const format_spec& format, std::int32_t value) {
    static constexpr char16_t kDigits[] = u"0123456789abcdefghijklmnopqrstuvwxyz";
    const std::uint32_t base = format.base;
    char16_t prefix[2];
    std::size_t prefixCount = 0;
    std::uint32_t magnitude = static_cast<std::uint32_t>(value);
    if (base == 10 && value < 0) {
        prefix[prefixCount++] = u'-';
        // Unsigned negation also works for -2147483648, giving 2147483648.
        magnitude = 0u - magnitude;
    }
    if (format.flags != 0) {
        if (base == 16) {
            prefix[prefixCount++] = u'0';
            prefix[prefixCount++] = u'x';
        } else if (base == 8) {
            prefix[prefixCount++] = u'0';
        }
    }
    // Base 2 needs up to 32 digits. The base must lie within 2 to 36, the range kDigits covers.
    char16_t digits[32];
    std::size_t at = sizeof digits / sizeof digits[0];
    do {
        digits[--at] = kDigits[magnitude % base];
        magnitude /= base;
    } while (magnitude != 0);
    const std::size_t before = text.size();
    append_padded(text, format, digits + at, sizeof digits / sizeof digits[0] - at, prefix, prefixCount);
    return text.size() - before;
}

}  // namespace ura::text::detail
