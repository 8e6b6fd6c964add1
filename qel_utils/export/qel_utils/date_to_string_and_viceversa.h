#pragma once

// POSIX time to local date-time text and back, under a strftime/strptime format.
// The family's standard form is "%Y-%m-%d %H:%M:%S" (2024-03-05 14:07:09).

#include <time.h>

#include <cerrno>
#include <cstring>
#include <ctime>
#include <stdexcept>
#include <string>
#include <system_error>

#include "ura/system/datetime/datetime.h"

namespace qel::utils {

constexpr char kStandardDateFormat[] = "%Y-%m-%d %H:%M:%S";

namespace detail {
constexpr std::size_t kMaxDateTextLength = 2048;
inline std::string SystemFunctionFailure(const char* function, int line) {
    return std::string("System function '") + function + "' ends with error. In " +
           "qel_utils/date_to_string_and_viceversa.h:" + std::to_string(line);
}
}  // namespace detail

// Local date-time of seconds in format. Throws std::system_error when the time cannot be broken
// down, std::out_of_range "Format specification is too long" from the formatting.
inline std::string DateToString(std::time_t seconds, const char* format) {
    std::tm local{};
    if (!localtime_r(&seconds, &local))
        throw std::system_error(errno, std::system_category(), detail::SystemFunctionFailure("::localtime_r", __LINE__));
    return ura::datetime::FormatTime(local, format);
}

// Seconds of the local date-time that text holds in format; characters after the date are
// ignored. An empty format reads nothing and gives the time of the all-zero calendar record.
inline std::time_t StringToDate(const std::string& text, const char* format) {
    if (strnlen(format, detail::kMaxDateTextLength) >= detail::kMaxDateTextLength)
        throw std::out_of_range("So big format size");
    std::tm local{};
    if (*format != '\0') {
        if (text.empty()) throw std::runtime_error("No reason to convert to date nothing");
        if (text.size() >= detail::kMaxDateTextLength) throw std::out_of_range("So big date string length");
        if (!strptime(text.c_str(), format, &local))
            throw std::runtime_error("\"" + text + "\" does not contain date in \"" + format + "\" format");
        local.tm_isdst = -1;
    }
    errno = 0;
    const std::time_t result = std::mktime(&local);
    if (result == static_cast<std::time_t>(-1) && errno != 0)
        throw std::system_error(errno, std::system_category(), detail::SystemFunctionFailure("std::mktime", __LINE__));
    return result;
}

}  // namespace qel::utils
