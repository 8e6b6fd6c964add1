/*
 * Converts between clock readings, calendar fields and 100-ns tick counts, and formats calendar
 * fields as text. Range checks come before the arithmetic or are part of it, so a time that does
 * not fit throws instead of wrapping. Conversions to and from std::tm use the process's local time
 * zone and carry whole seconds only, so a round trip loses the fraction.
 */
#include "ura/system/datetime/datetime.h"

#include <cerrno>
#include <cstring>
#include <stdexcept>

#include "ura/result.h"
#include "ura/system/datetime/time_error.h"

namespace ura::datetime {

namespace {

// The largest signed 64-bit value divided by the ticks per second, rounded down: 922337203685 *
// 10000000 still fits, one second more does not.
constexpr std::int64_t kMaxSeconds = 922337203685;
constexpr std::int64_t kMaxMicroseconds = 922337203685477580;
constexpr std::size_t kMaxFormat = 2048;
constexpr std::size_t kOutputBuffer = 4096;

// |value| <= limit as one unsigned comparison, free of signed overflow.
constexpr bool WithinLimit(std::int64_t value, std::int64_t limit) {
    // Adding limit moves the accepted range to 0..2 * limit. With a limit of 10, -10 becomes 0 and
    // 10 becomes 20, while -11 wraps to a huge unsigned value and fails.
    return static_cast<std::uint64_t>(value) + static_cast<std::uint64_t>(limit) <=
           2 * static_cast<std::uint64_t>(limit);
}

}  // namespace

std::int64_t Now() {
    timespec now{};
    if (clock_gettime(CLOCK_REALTIME, &now) != 0)
        detail::ThrowTimeError(137, ResultFromErrno(static_cast<std::uint32_t>(errno)), u"Cannot get system time");
    std::int64_t ticks;
    if (__builtin_mul_overflow(static_cast<std::int64_t>(now.tv_sec), kTicksPerSecond, &ticks) ||
        __builtin_add_overflow(ticks, static_cast<std::int64_t>(now.tv_nsec / 100), &ticks))
        detail::ThrowTimeError(137, errors::eInvalidArgument, u"Invalid timestamp: epoch ", now.tv_sec);
    return ticks;
}

void ToLocalTm(std::int64_t ticks, std::tm& out) {
    // Division truncates, so -15000000 ticks, 1.5 s before the epoch, give second -1 and not -2.
    const std::time_t seconds = static_cast<std::time_t>(ticks / kTicksPerSecond);
    if (!localtime_r(&seconds, &out))
        detail::ThrowTimeError(97, errors::eInvalidArgument, u"Cannot represent time in broken down format ", ticks);
}

std::int64_t FromLocalTm(std::tm& local) {
    // mktime also reads tm_isdst: a negative value lets it work out daylight saving itself, while
    // a stale one can shift the result.
    const std::time_t seconds = std::mktime(&local);
    if (seconds == static_cast<std::time_t>(-1)) detail::ThrowCannotConvert(84, local);
    // Far-future calendar dates give seconds whose tick count leaves 64 bits.
    if (!WithinLimit(seconds, kMaxSeconds))
        detail::ThrowTimeError(84, errors::eInvalidArgument, u"Invalid timestamp: epoch ", seconds);
    return static_cast<std::int64_t>(seconds) * kTicksPerSecond;
}

std::string FormatTime(const std::tm& time, const char* format) {
    const std::size_t length = strnlen(format, kMaxFormat);
    // Must return before strftime, whose 0 for an empty format would be taken for a failure below.
    if (length == 0) return std::string();
    // strnlen stops at the limit, so reaching it means no terminator was found in time; 2047
    // characters is the longest format accepted.
    if (length == kMaxFormat) throw std::out_of_range("Format specification is too long");
    char buffer[kOutputBuffer];
    const std::size_t written = std::strftime(buffer, sizeof(buffer), format, &time);
    // 0 is also a legitimately empty output; strftime cannot tell the two apart.
    if (written == 0) throw std::out_of_range("Format specification is too long");
    return std::string(buffer, written);
}

namespace detail {

void FileTimeToPosixTicks(std::int64_t& posixTicks, std::int64_t fileTimeTicks) {
    // Tested before subtracting, so the most negative inputs cannot overflow.
    if (fileTimeTicks < -1)
        ThrowTimeError(154, errors::eInvalidArgument, u"Invalid utc timestamp for posix platform ", fileTimeTicks);
    // File time 116444736000000000 becomes 0, the epoch, and file time 0 becomes
    // -116444736000000000.
    posixTicks = fileTimeTicks - kFileTimeToPosixOffset;
}

// microseconds may exceed one second or be negative: 1 s with 2500000 us gives 10000000 + 25000000
// = 35000000 ticks.
void TimevalToTicks(std::int64_t& posixTicks, std::int64_t seconds, std::int64_t microseconds) {
    if (!WithinLimit(seconds, kMaxSeconds))
        ThrowTimeError(160, errors::eInvalidArgument, u"Invalid timestamp: epoch ", seconds);
    if (!WithinLimit(microseconds, kMaxMicroseconds))
        ThrowTimeError(163, errors::eInvalidArgument, u"Invalid timestamp: usec ", microseconds);
    std::int64_t ticks;
    // Both products fit; their sum may not.
    if (__builtin_add_overflow(seconds * kTicksPerSecond, microseconds * kTicksPerMicrosecond, &ticks))
        ThrowTimeError(163, errors::eInvalidArgument, u"Invalid timestamp: usec ", microseconds);
    if (ticks < -kFileTimeToPosixOffset)
        ThrowTimeError(166, errors::eInvalidArgument, u"Invalid utc timestamp for posix platform ", ticks);
    // Written only after the last check, so a throw leaves the caller's value untouched.
    posixTicks = ticks;
}

}  // namespace detail

}  // namespace ura::datetime
