/*
 * Turns the text form of a GUID into 16 bytes and throws when the text departs from the accepted
 * shape. The length and braces are checked first, then the text is walked once. The text and
 * output cursors are passed by reference through group and pair, so each step resumes where the
 * previous one stopped.
 */
#include "ura/system/guid.h"

#include <stdexcept>

namespace ura {

namespace {

constexpr result_t kNonHexSymbol = MakeResult(0x80000302);

// Value of a digit in bases up to 36, 0xFF for anything else.
struct DigitTable {
    std::uint8_t value[256];
    constexpr DigitTable() : value{} {
        for (int i = 0; i < 256; ++i) value[i] = 0xFF;
        for (int i = 0; i < 10; ++i) value['0' + i] = static_cast<std::uint8_t>(i);
        for (int i = 0; i < 26; ++i) {
            value['A' + i] = static_cast<std::uint8_t>(10 + i);
            value['a' + i] = static_cast<std::uint8_t>(10 + i);
        }
    }
};
constexpr DigitTable kDigits;

bool ParseGroup(const char*& cursor, std::uint8_t*& out, int pairs) noexcept {
    for (int i = 0; i < pairs; ++i)
        if (Failed(detail::parse_hex_pair(cursor, out))) return false;
    return true;
}

[[noreturn]] void ThrowBadSyntax() { throw std::runtime_error("Bad guid syntax"); }

}  // namespace

namespace detail {

result_t parse_hex_pair(const char*& cursor, std::uint8_t*& out) noexcept {
    // The cast keeps bytes from 0x80 up from becoming negative indices. Nothing here checks for
    // the end of the text, so the caller must guarantee two readable characters.
    const std::uint8_t high = kDigits.value[static_cast<unsigned char>(*cursor++)];
    // The table also gives G to Z the values 16 to 35, so the test is against 15 and not just for
    // 0xFF.
    if (high > 15) return kNonHexSymbol;
    const std::uint8_t low = kDigits.value[static_cast<unsigned char>(*cursor++)];
    if (low > 15) return kNonHexSymbol;
    *out++ = static_cast<std::uint8_t>((high << 4) | low);
    return sOk;
}

}  // namespace detail

guid_t ParseGuid(const char* text, std::size_t length) {
    const char* cursor = text;
    if (length == 38) {
        if (text[0] != '{' || text[37] != '}') ThrowBadSyntax();
        ++cursor;
    } else if (length != 36) {
        ThrowBadSyntax();
    }
    guid_t guid{};
    std::uint8_t* out = guid.data();
    // Bytes per group: 16 in all, hence 32 digits plus 4 hyphens, exactly the 36 characters the
    // length check ensured.
    static constexpr int kGroups[] = {4, 2, 2, 2, 6};
    for (std::size_t g = 0; g < std::size(kGroups); ++g) {
        if (g > 0 && *cursor++ != '-') ThrowBadSyntax();
        if (!ParseGroup(cursor, out, kGroups[g])) ThrowBadSyntax();
    }
    return guid;
}

}  // namespace ura
