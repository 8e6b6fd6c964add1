/*
 * Renders a variant as text for display, choosing the form by its tag. Numbers become decimal
 * digits, times go through LocalTimeText, and both string kinds are converted to UTF-8 and then
 * passed through WithoutNuls. A tag without a case throws std::invalid_argument, so callers must
 * be ready for that.
 */
#include "qel_common/tools/variant_to_string.h"

#include <cinttypes>
#include <cstdio>
#include <ctime>
#include <stdexcept>

#include "ura/system/datetime/datetime.h"
#include "ura/text/conversions.h"

namespace {

// NULs inside a value would cut the text short wherever it is shown as a C string.
std::string WithoutNuls(std::string text) {
    for (char& c : text) {
        // Replaced one for one, so the length stays the same: a, NUL, b becomes "a?b". In UTF-8 a
        // zero byte is never part of another character.
        if (c == '\0') c = '?';
    }
    return text;
}

// The result depends on the time zone in effect when it is called.
std::string LocalTimeText(std::int64_t fileTimeTicks) {
    std::int64_t posixTicks = 0;
    ura::datetime::detail::FileTimeToPosixTicks(posixTicks, fileTimeTicks);
    std::tm local{};
    ura::datetime::ToLocalTm(posixTicks, local);
    return ura::datetime::FormatTime(local, "%Y-%m-%d %H:%M:%S");
}

}  // namespace

std::string VariantToString(const ura::types::variant_t& value) {
    using namespace ura::types;
    switch (value.tag()) {
        case kVariantBool:
            // The byte as sent: any non-zero value is true.
            return value.as_uint8() != 0 ? "Yes" : "No";
        case kVariantInt32:
            return std::to_string(value.as_int32());
        case kVariantInt64:
            return std::to_string(value.as_int64());
        case kVariantUInt32:
            return std::to_string(value.as_uint32());
        case kVariantUInt64:
            return std::to_string(value.as_uint64());
        case kVariantDateTime:
            return LocalTimeText(value.as_datetime());
        case kVariantString8: {
            const string8_t& text = value.as_string8();
            // Built from pointer and size, so text after an embedded NUL is still there for
            // WithoutNuls to see.
            return WithoutNuls(ura::text::ConvertMultibyteToUtf8(std::string(text.data(), text.size())));
        }
        case kVariantString16:
            return WithoutNuls(ura::text::ConvertMultibyteToUtf8(ura::text::ConvertUtf16ToMultibyteLossy(value.as_string16())));
        default:
            throw std::invalid_argument("Unknown type in VariantToString");
    }
}
