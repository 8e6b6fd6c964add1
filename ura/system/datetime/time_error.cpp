#include "ura/system/datetime/time_error.h"

#include <cstddef>
#include <cstdint>
#include <utility>

#include "ura/exceptions/exceptions.h"
#include "ura/system/datetime/datetime.h"
#include "ura/text/conversions.h"

namespace ura::datetime::detail {

namespace {

// Every date-time failure names this one source location.
constexpr char kSourceFile[] = "ura/system/datetime/posix/datetime";

[[noreturn]] void Throw(std::uint32_t line, result_t code, types::string16_t message) {
    throw TimeSystemError(source_location{kSourceFile, line}, code, std::move(message));
}

// value in decimal, at least width digits, zero-filled in front of any sign. 64 bits, so
// that a field of a struct tm near INT_MAX plus its offset (1900 years, 1 month) is exact.
void AppendField(types::string16_t& text, std::int64_t value, std::uint32_t width) {
    text::detail::format_spec spec;
    spec.width = width;
    spec.base = 10;
    spec.alignment = 1;
    spec.fill = u'0';
    spec.flags = 0;
    std::uint64_t magnitude = static_cast<std::uint64_t>(value);
    const char16_t minus = u'-';
    if (value < 0) magnitude = 0 - magnitude;
    char16_t digits[20];
    std::size_t at = sizeof digits / sizeof digits[0];
    do {
        digits[--at] = text::detail::kDigits[magnitude % 10];
        magnitude /= 10;
    } while (magnitude != 0);
    text::detail::append_padded(text, spec, digits + at, sizeof digits / sizeof digits[0] - at, &minus,
                                value < 0 ? 1 : 0);
}

}  // namespace

void ThrowTimeError(std::uint32_t line, result_t code, const char16_t* text) { Throw(line, code, text); }

void ThrowTimeError(std::uint32_t line, result_t code, const char16_t* text, std::int64_t value) {
    Throw(line, code, text::detail::concat_decimal(text, static_cast<std::uint64_t>(value)));
}

void ThrowCannotConvert(std::uint32_t line, const std::tm& local) {
    Throw(line, errors::eInvalidArgument, TmToText(u"Cannot convert time to calendar representation ", local));
}

types::string16_t TmToText(const char16_t* prefix, const std::tm& time) {
    types::string16_t text(prefix);
    AppendField(text, std::int64_t{time.tm_year} + 1900, 4);
    text.append(u"-");
    AppendField(text, std::int64_t{time.tm_mon} + 1, 2);
    text.append(u"-");
    AppendField(text, time.tm_mday, 2);
    text.append(u" ");
    AppendField(text, time.tm_hour, 2);
    text.append(u":");
    AppendField(text, time.tm_min, 2);
    text.append(u":");
    AppendField(text, time.tm_sec, 2);
    text.append(u".");
    AppendField(text, 0, 3);  // a struct tm has no milliseconds
    return text;
}

}  // namespace ura::datetime::detail
