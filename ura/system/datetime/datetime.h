#pragma once

// Framework times: signed 64-bit counts of 100-ns ticks, either from 1970-01-01 UTC
// (posix ticks) or from 1601-01-01 UTC (file-time ticks of the service's records).
// Failures throw ura::datetime::TimeSystemError (ura/exceptions/exceptions.h); FormatTime alone throws std::out_of_range.

#include <cstdint>
#include <ctime>
#include <string>

#include "ura/types/string.h"

namespace ura::datetime {

constexpr std::int64_t kTicksPerSecond = 10000000;
constexpr std::int64_t kTicksPerMicrosecond = 10;
// 100-ns intervals from 1601-01-01 to 1970-01-01.
constexpr std::int64_t kFileTimeToPosixOffset = 116444736000000000;

// Posix ticks of CLOCK_REALTIME.
std::int64_t Now();

// Local time of the whole second of ticks, rounded toward zero.
void ToLocalTm(std::int64_t ticks, std::tm& out);

// Posix ticks of a local time; mktime normalises the structure in place. A mktime result
// of -1 is always a failure, so the local second just before the epoch cannot be converted.
std::int64_t FromLocalTm(std::tm& local);

// strftime into a 4096-byte buffer. An empty format gives an empty text; a format of 2048
// characters or more, or an output that is empty or does not fit, throws std::out_of_range.
std::string FormatTime(const std::tm& time, const char* format);

namespace detail {

// Accepts file times from -1 up; lower values (read as signed) throw.
void FileTimeToPosixTicks(std::int64_t& posixTicks, std::int64_t fileTimeTicks);

// seconds * 10000000 + microseconds * 10. Seconds beyond +-922337203685, microseconds beyond
// +-922337203685477580, a sum that leaves 64 bits, and a result before 1601 throw.
void TimevalToTicks(std::int64_t& posixTicks, std::int64_t seconds, std::int64_t microseconds);

// prefix, then "YYYY-MM-DD hh:mm:ss.000" of the structure's fields (for messages).
types::string16_t TmToText(const char16_t* prefix, const std::tm& time);

}  // namespace detail

}  // namespace ura::datetime
