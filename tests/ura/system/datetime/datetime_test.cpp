/*
 * Tests conversions between ticks of 100 nanoseconds since 1970 and local calendar fields, file
 * times, seconds with microseconds, and text. Conversion errors arrive as TimeSystemError, and
 * FailureOf turns one into a plain Failure so that code, message and line can be compared;
 * FormatTime reports its limits with std::out_of_range instead. The local time tests depend on the
 * process-wide TZ variable, which their fixture sets before and resets after each test. Rejected
 * conversions are also checked for leaving the output variable alone.
 */
#include "ura/system/datetime/datetime.h"

#include <gtest/gtest.h>

#include <climits>
#include <cstdlib>
#include <stdexcept>
#include <string>

#include "ura/exceptions/exceptions.h"
#include "ura/exceptions/report.h"
#include "ura/text/conversions.h"

namespace {

using ura::datetime::kTicksPerSecond;

// What a TimeSystemError carried: its code, UTF-8 message and line.
struct Failure {
    ura::result_t code = 0;
    std::string message;
    // Tests compare this with fixed numbers, so a change in the line an error reports must be
    // followed here.
    std::uint32_t line = 0;
};

// Runs the call and returns what its TimeSystemError carried. If nothing is thrown, the test fails
// and an empty Failure comes back; an exception of another type passes through.
template <class F>
Failure FailureOf(F&& call) {
    try {
        call();
    } catch (const ura::datetime::TimeSystemError& e) {
        EXPECT_STREQ(e.file(), "ura/system/datetime/posix/datetime");
        return {ura::detail::get_exception_result(e), ura::text::ConvertUtf16ToUtf8(e.message()), e.line()};
    }
    ADD_FAILURE() << "no TimeSystemError";
    return {};
}

// A fixed zone three hours east of UTC, spelled so that it needs no zone database.
class LocalTime : public ::testing::Test {
protected:
    // POSIX zone strings give the offset to add to local time to reach UTC, so the minus sign
    // means east.
    void SetUp() override { SetZone("XST-3"); }
    // Sets UTC rather than the zone found at the start, so later tests in this process run in UTC.
    void TearDown() override { SetZone("UTC0"); }
    static void SetZone(const char* zone) {
        setenv("TZ", zone, 1);
        // Makes the C library take up the changed variable.
        tzset();
    }
    static std::tm Tm(int year, int month, int day, int hour, int minute, int second) {
        std::tm tm{};
        // std::tm counts years from 1900 and months from 0.
        tm.tm_year = year - 1900;
        tm.tm_mon = month - 1;
        tm.tm_mday = day;
        tm.tm_hour = hour;
        tm.tm_min = minute;
        tm.tm_sec = second;
        // Leaves it to mktime to work out whether daylight saving applies.
        tm.tm_isdst = -1;
        return tm;
    }
};

TEST_F(LocalTime, TicksRoundTripThroughLocalTime) {
    std::tm tm{};
    // The extra 1234567 ticks are a fraction of a second, which std::tm cannot hold. The way back
    // therefore gives whole seconds only.
    ura::datetime::ToLocalTm(1709622489LL * kTicksPerSecond + 1234567, tm);  // 2024-03-05 07:08:09 UTC
    EXPECT_EQ(ura::datetime::FormatTime(tm, "%Y-%m-%d %H:%M:%S"), "2024-03-05 10:08:09");
    EXPECT_EQ(ura::datetime::FromLocalTm(tm), 1709622489LL * kTicksPerSecond);
}

// Truncation toward zero: -1 tick is still second 0, not second -1.
TEST_F(LocalTime, NegativeFractionMapsToTheLaterSecond) {
    std::tm tm{};
    ura::datetime::ToLocalTm(-1, tm);
    EXPECT_EQ(ura::datetime::FormatTime(tm, "%Y-%m-%d %H:%M:%S"), "1970-01-01 03:00:00");
    // Exactly one second before the epoch has no fraction to truncate, so it does land on the
    // earlier second.
    ura::datetime::ToLocalTm(-kTicksPerSecond, tm);
    EXPECT_EQ(ura::datetime::FormatTime(tm, "%H:%M:%S"), "02:59:59");
}

TEST_F(LocalTime, FromLocalTmNormalisesInPlace) {
    std::tm tm = Tm(2023, 13, 1, 3, 0, 0);  // month 13: January of the next year
    // 03:00 in this zone is midnight UTC, the first second of 2024.
    EXPECT_EQ(ura::datetime::FromLocalTm(tm), 1704067200LL * kTicksPerSecond);
    EXPECT_EQ(tm.tm_year, 124);
    EXPECT_EQ(tm.tm_mon, 0);
}

// The local second just before the epoch gives mktime's -1 and cannot be told from failure.
TEST_F(LocalTime, SecondBeforeTheEpochCannotBeConverted) {
    // Three hours east, this is 23:59:59 UTC on the last day of 1969, second -1.
    std::tm tm = Tm(1970, 1, 1, 2, 59, 59);
    const Failure f = FailureOf([&] { ura::datetime::FromLocalTm(tm); });
    EXPECT_EQ(f.code, ura::errors::eInvalidArgument);
    EXPECT_EQ(f.message, "Cannot convert time to calendar representation 1970-01-01 02:59:59.000");
    EXPECT_EQ(f.line, 84u);
}

// Calendar dates whose tick count leaves 64 bits give the range error, not a wrapped count.
TEST_F(LocalTime, FarFutureDateIsARangeError) {
    // About 1.2e12 seconds after 1970, while 64-bit ticks end near 9.2e11 seconds.
    std::tm tm = Tm(40000, 1, 1, 0, 0, 0);
    const Failure f = FailureOf([&] { ura::datetime::FromLocalTm(tm); });
    EXPECT_EQ(f.code, ura::errors::eInvalidArgument);
    EXPECT_EQ(f.message.rfind("Invalid timestamp: epoch ", 0), 0u) << f.message;
}

// Every tick count is within reach of a 64-bit time_t and an int year: no failure, no overflow.
TEST_F(LocalTime, ExtremeTickCountsBreakDown) {
    std::tm tm{};
    // The largest count is 922337203685 whole seconds, roughly 29227 years after 1970.
    ura::datetime::ToLocalTm(INT64_MAX, tm);
    EXPECT_EQ(tm.tm_year + 1900, 31197);
    ura::datetime::ToLocalTm(INT64_MIN, tm);
    EXPECT_EQ(tm.tm_year + 1900, -27258);
}

TEST(TmToText, WritesTheCalendarFieldsZeroFilled) {
    std::tm tm{};
    tm.tm_year = 124;
    tm.tm_mon = 2;
    tm.tm_mday = 5;
    tm.tm_hour = 7;
    tm.tm_min = 8;
    tm.tm_sec = 9;
    EXPECT_EQ(ura::text::ConvertUtf16ToUtf8(ura::datetime::detail::TmToText(u"at ", tm)), "at 2024-03-05 07:08:09.000");
    // Makes the year 7, to show that years are padded to four digits.
    tm.tm_year = -1900 + 7;
    EXPECT_EQ(ura::text::ConvertUtf16ToUtf8(ura::datetime::detail::TmToText(u"", tm)), "0007-03-05 07:08:09.000");
}

// mktime refuses such a structure and its message prints the fields: the year and month
// offsets overflowed int for fields near INT_MAX.
TEST(TmToText, ExtremeFieldsPrintExactly) {
    struct Case {
        const char* name;
        int year, month, day;
        const char* expected;
    };
    // INT_MAX as month prints as 2147483647 + 1 = 2147483648, and as year it prints as 2147485547.
    // Neither fits an int, so the sums need a wider type. INT_MAX - 1900 is the largest tm_year
    // whose printed year still fits.
    const Case cases[] = {
        {"month INT_MAX", 124, INT_MAX, 5, "2024-2147483648-05 00:00:00.000"},
        {"year INT_MAX", INT_MAX, 0, 1, "2147485547-01-01 00:00:00.000"},
        {"year just below INT_MAX - 1900", INT_MAX - 1900, 11, 31, "2147483647-12-31 00:00:00.000"},
        {"year and month INT_MIN", INT_MIN, INT_MIN, INT_MIN, "-2147481748--2147483647--2147483648 00:00:00.000"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::tm tm{};
        tm.tm_year = c.year;
        tm.tm_mon = c.month;
        tm.tm_mday = c.day;
        EXPECT_EQ(ura::text::ConvertUtf16ToUtf8(ura::datetime::detail::TmToText(u"", tm)), c.expected);
    }
}

TEST(Now, ReadsTheRealTimeClock) {
    timespec before{};
    clock_gettime(CLOCK_REALTIME, &before);
    const std::int64_t now = ura::datetime::Now();
    // Compared in whole seconds because before is cut to seconds too. The upper bound leaves a
    // minute for a slow machine.
    EXPECT_GE(now / kTicksPerSecond, static_cast<std::int64_t>(before.tv_sec));
    EXPECT_LE(now / kTicksPerSecond, static_cast<std::int64_t>(before.tv_sec) + 60);
}

// File times start in 1601, which is 11644473600 seconds or 116444736000000000 ticks before 1970.
// Subtracting that from -1 or from INT64_MAX stays within 64 bits.
TEST(FileTimeToPosixTicks, ShiftsTheEpochAndAcceptsDownToMinusOne) {
    struct Case {
        std::int64_t fileTime;
        std::int64_t posix;
    } const cases[] = {
        {116444736000000000, 0},
        {0, -116444736000000000},
        {-1, -116444736000000001},
        {INT64_MAX, INT64_MAX - 116444736000000000},
    };
    for (const Case& c : cases) {
        std::int64_t posix = 42;
        ura::datetime::detail::FileTimeToPosixTicks(posix, c.fileTime);
        EXPECT_EQ(posix, c.posix) << c.fileTime;
    }
}

TEST(FileTimeToPosixTicks, RejectsBelowMinusOne) {
    // The value just below the limit and the lowest possible one, where subtracting the epoch
    // shift would overflow.
    for (const std::int64_t fileTime : {std::int64_t{-2}, INT64_MIN}) {
        std::int64_t posix = 42;
        const Failure f = FailureOf([&] { ura::datetime::detail::FileTimeToPosixTicks(posix, fileTime); });
        EXPECT_EQ(f.code, ura::errors::eInvalidArgument);
        // The message shows the input as unsigned, so -2 appears as 18446744073709551614.
        EXPECT_EQ(f.message, "Invalid utc timestamp for posix platform " +
                                 std::to_string(static_cast<std::uint64_t>(fileTime)));
        EXPECT_EQ(f.line, 154u);
        EXPECT_EQ(posix, 42);
    }
}

TEST(TimevalToTicks, ConvertsInRangeValues) {
    // Ticks are seconds * 10000000 + microseconds * 10. For -1 and 500000 that is -10000000 +
    // 5000000 = -5000000. The last row ends 7 ticks below INT64_MAX, the closest a multiple of 10
    // can get.
    struct Case {
        std::int64_t seconds;
        std::int64_t microseconds;
        std::int64_t ticks;
    } const cases[] = {
        {1, 0, 10000000},
        {0, 7, 70},
        {-1, 500000, -5000000},
        {922337203685, 0, 9223372036850000000},
        {-11644473600, 0, -116444736000000000},  // 1601-01-01 itself
        {922337203685, 477580, 9223372036854775800},
    };
    for (const Case& c : cases) {
        std::int64_t ticks = 0;
        ura::datetime::detail::TimevalToTicks(ticks, c.seconds, c.microseconds);
        EXPECT_EQ(ticks, c.ticks) << c.seconds << "," << c.microseconds;
    }
}

// Out-of-range values and sums that would leave 64 bits are refused, never wrapped.
TEST(TimevalToTicks, RejectsOutOfRangeValues) {
    struct Case {
        std::int64_t seconds;
        std::int64_t microseconds;
        const char* message;
        std::uint32_t line;
    } const cases[] = {
        {922337203686, 0, "Invalid timestamp: epoch 922337203686", 160},
        {INT64_MIN, 0, "Invalid timestamp: epoch 9223372036854775808", 160},
        {0, 922337203685477581, "Invalid timestamp: usec 922337203685477581", 163},
        {0, -922337203685477581, "Invalid timestamp: usec 17524406870024074035", 163},
        {-922337203685, 0, "Invalid utc timestamp for posix platform 9223372036859551616", 166},
        {-11644473600, -1, "Invalid utc timestamp for posix platform 18330299337709551606", 166},
        // Both parts in range, their sum beyond 64 bits.
        {922337203685, 922337203685477580, "Invalid timestamp: usec 922337203685477580", 163},
        {-922337203685, -922337203685477580, "Invalid timestamp: usec 17524406870024074036", 163},
    };
    for (const Case& c : cases) {
        std::int64_t ticks = 42;
        const Failure f = FailureOf([&] { ura::datetime::detail::TimevalToTicks(ticks, c.seconds, c.microseconds); });
        EXPECT_EQ(f.code, ura::errors::eInvalidArgument) << c.message;
        EXPECT_EQ(f.message, c.message);
        EXPECT_EQ(f.line, c.line) << c.message;
        // The output is written only after all the checks have passed.
        EXPECT_EQ(ticks, 42);
    }
}

TEST(FormatTime, EmptyFormatGivesEmptyText) {
    const std::tm tm{};
    // An empty format is accepted, although other formats that produce no output are refused.
    EXPECT_EQ(ura::datetime::FormatTime(tm, ""), "");
}

// 2047 characters is the longest format; output must fit 4095 bytes and must not be empty.
TEST(FormatTime, LimitsOfFormatAndOutput) {
    std::tm tm{};
    tm.tm_year = 124;
    // 2045 characters plus the two of %Y give exactly 2047. The output is 2049 bytes, well inside
    // its own limit.
    std::string longest(2045, 'x');
    longest += "%Y";
    EXPECT_EQ(ura::datetime::FormatTime(tm, longest.c_str()), std::string(2045, 'x') + "2024");

    std::string tooLong(2048, 'x');
    std::string overflowing;
    // The format has only 2020 characters and passes the length check; its output of about 4240
    // bytes is what breaks the limit.
    for (int i = 0; i < 1000; ++i) overflowing += "%Y";  // 4000 bytes of output
    for (int i = 0; i < 10; ++i) overflowing += "%c";    // and 24 bytes each
    // %Z of a time whose daylight saving is unknown writes nothing: a legitimately empty output.
    tm.tm_isdst = -1;
    // Three different causes, one exception: a format that is too long, output that is too long,
    // and output that is empty.
    for (const std::string& format : {tooLong, overflowing, std::string("%Z")}) {
        try {
            ura::datetime::FormatTime(tm, format.c_str());
            ADD_FAILURE() << "accepted a format of " << format.size() << " characters";
        } catch (const std::out_of_range& e) {
            EXPECT_STREQ(e.what(), "Format specification is too long");
        }
    }
}

}  // namespace
