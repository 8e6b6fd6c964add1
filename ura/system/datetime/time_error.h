#pragma once

#include <cstdint>
#include <ctime>

#include "ura/result.h"

namespace ura::datetime::detail {

// Throw TimeSystemError at "ura/system/datetime/posix/datetime" and the given line, with the
// message text, followed by value as an unsigned decimal when one is given.
[[noreturn]] void ThrowTimeError(std::uint32_t line, result_t code, const char16_t* text);
[[noreturn]] void ThrowTimeError(std::uint32_t line, result_t code, const char16_t* text, std::int64_t value);
// 0x80000046 "Cannot convert time to calendar representation " and the calendar fields.
[[noreturn]] void ThrowCannotConvert(std::uint32_t line, const std::tm& local);

}  // namespace ura::datetime::detail
