#include "ura/system/datetime/time_error.h"

#include <utility>

#include "ura/exceptions/append_integer.h"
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

// value in decimal, at least width digits, zero-filled in front of any sign.
void AppendField(types::string16_t& text, int value, std::uint32_t width) {
    text::detail::format_spec spec;
    spec.width = width;
    spec.base = 10;
    spec.alignment = 1;
    spec.fill = u'0';
    spec.flags = 0;
    text::detail::append_integer(text, spec, value);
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
    // tm_year + 1900 cannot overflow for the years mktime and localtime_r produce.
    AppendField(text, static_cast<int>(static_cast<long long>(time.tm_year) + 1900), 4);
    text.append(u"-");
    AppendField(text, time.tm_mon + 1, 2);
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
