/*
 * Checks the conversion between date text and seconds since 1970 in both directions. Both work in
 * local time, so each test picks a zone through the fixture before converting. Failures are
 * reported by exceptions, whose types and texts are compared too.
 */
#include "qel_utils/date_to_string_and_viceversa.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <ctime>
#include <string>

using qel::utils::DateToString;
using qel::utils::kStandardDateFormat;
using qel::utils::StringToDate;

namespace {

// Each case sets its own zone and puts the old one back.
class ZoneTest : public ::testing::Test {
protected:
    void SetUp() override {
        const char* tz = std::getenv("TZ");
        m_hadTz = tz != nullptr;
        if (tz) m_savedTz = tz;
    }
    void TearDown() override {
        if (m_hadTz)
            setenv("TZ", m_savedTz.c_str(), 1);
        else
            unsetenv("TZ");
        tzset();
    }
    // The C library takes up a changed TZ reliably only after tzset, so the two calls belong
    // together.
    static void Zone(const char* tz) {
        setenv("TZ", tz, 1);
        tzset();
    }

    bool m_hadTz = false;
    std::string m_savedTz;
};

// Central Europe with its summer time, written out so no zone database is needed.
constexpr char kBerlin[] = "CET-1CEST,M3.5.0,M10.5.0/3";

TEST_F(ZoneTest, RoundTripInSeveralZones) {
    // The zones cover no offset, east and west of Greenwich, and a half-hour offset. Text read and
    // written in the same zone must come back unchanged.
    for (const char* tz : {"UTC0", kBerlin, "EST5EDT,M3.2.0,M11.1.0", "<+0530>-5:30"}) {
        SCOPED_TRACE(tz);
        Zone(tz);
        const std::time_t seconds = StringToDate("2024-03-05 14:07:09", kStandardDateFormat);
        EXPECT_EQ(DateToString(seconds, kStandardDateFormat), "2024-03-05 14:07:09");
    }
}

TEST_F(ZoneTest, TextToSecondsTable) {
    Zone("UTC0");
    struct Case {
        const char* text;
        const char* format;
        std::time_t expected;
    };
    // -1 is a valid result, one second before 1970, so it cannot serve as an error mark. Text
    // after the matched part is ignored. A zeroed record has day 0 of January 1900, which is the
    // last day of 1899. Empty text is accepted with an empty format, though it throws with the
    // standard one.
    const Case cases[] = {
        {"1970-01-01 00:00:00", kStandardDateFormat, 0},
        {"1969-12-31 23:59:59", kStandardDateFormat, -1},
        {"2024-03-05 14:07:09", kStandardDateFormat, 1709647629},
        {"2024-03-05 14:07:09 and more", kStandardDateFormat, 1709647629},
        {"05.03.2024", "%d.%m.%Y", 1709596800},
        // An empty format reads nothing: the all-zero record, 1899-12-31 00:00:00.
        {"whatever", "", -2209075200},
        {"", "", -2209075200},
    };
    for (const auto& c : cases) EXPECT_EQ(StringToDate(c.text, c.format), c.expected) << c.text << " / " << c.format;
    EXPECT_EQ(DateToString(0, kStandardDateFormat), "1970-01-01 00:00:00");
    EXPECT_EQ(DateToString(0, ""), "");
}

TEST_F(ZoneTest, SkippedHourIsNormalisedNotRefused) {
    Zone(kBerlin);
    // 02:30 does not exist on 2024-03-31 in this zone.
    const std::time_t seconds = StringToDate("2024-03-31 02:30:00", kStandardDateFormat);
    // 02:30 at the winter offset of one hour is 01:30 UTC, which the clock, by then on summer
    // time, shows as 03:30.
    EXPECT_EQ(DateToString(seconds, "%H:%M"), "03:30");
}

TEST_F(ZoneTest, ErrorsWithTheirTexts) {
    Zone("UTC0");
    // Returns a marker text when nothing is thrown, so a missing exception fails the comparison.
    auto message = [](auto call) -> std::string {
        try {
            call();
        } catch (const std::exception& e) {
            return e.what();
        }
        return "no exception";
    };
    const std::string longFormat(2048, 'x');
    const std::string longText(2048, '1');
    // 19 characters of date and 2028 spaces make 2047, the longest text accepted; 2048 is refused.
    const std::string text2047 = "2024-03-05 14:07:09" + std::string(2047 - 19, ' ');

    EXPECT_EQ(message([] { StringToDate("", kStandardDateFormat); }), "No reason to convert to date nothing");
    EXPECT_EQ(message([&] { StringToDate(longText, kStandardDateFormat); }), "So big date string length");
    EXPECT_EQ(message([&] { StringToDate("2024-03-05", longFormat.c_str()); }), "So big format size");
    EXPECT_EQ(message([] { StringToDate("abc", kStandardDateFormat); }),
              "\"abc\" does not contain date in \"%Y-%m-%d %H:%M:%S\" format");
    // The whole format has to match, so a date without its time is refused.
    EXPECT_EQ(message([] { StringToDate("2024-03-05", kStandardDateFormat); }),
              "\"2024-03-05\" does not contain date in \"%Y-%m-%d %H:%M:%S\" format");
    EXPECT_EQ(StringToDate(text2047, kStandardDateFormat), 1709647629);

    EXPECT_EQ(message([&] { DateToString(0, longFormat.c_str()); }), "Format specification is too long");
    EXPECT_THROW(StringToDate("", kStandardDateFormat), std::runtime_error);
    EXPECT_THROW(StringToDate(longText, kStandardDateFormat), std::out_of_range);
}

}  // namespace
