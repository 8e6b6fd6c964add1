/*
 * Checks how the time since a last run becomes a text id with a count, and how that text is put
 * into a format string. Most checks pass in a fixed current time, so they do not depend on the
 * clock; one leaves it out.
 */
#include "qel_common/tools/last_run_time.h"

#include <gtest/gtest.h>

#include <string>

namespace {

// One second is 10,000,000 units, so a unit is 100 nanoseconds.
constexpr std::int64_t kSecond = 10000000;
constexpr std::int64_t kMinute = 60 * kSecond;
constexpr std::int64_t kHour = 60 * kMinute;
// Any fixed clock reading: the texts depend only on the difference.
constexpr std::int64_t kNow = 1709647629 * kSecond;

TEST(LastRunTime, IdsAndCountsAtTheBoundaries) {
    struct Case {
        const char* name;
        std::int64_t elapsed;
        std::string id;
        int count;
    };
    // Counts round down: 47 h 59 min is still 1 day. The first row is one unit short of
    // 600,000,000, a full minute. A count of -1 goes with the text that has no number, which
    // negative elapsed times also get.
    const Case cases[] = {
        {"59.9 s", 599999999, "task-description-less-than-a-minute-ago", -1},
        {"in the future", -5 * kMinute, "task-description-less-than-a-minute-ago", -1},
        {"60 s", kMinute, "task-description-minutes-ago", 1},
        {"59 min 59 s", kHour - kSecond, "task-description-minutes-ago", 59},
        {"1 h", kHour, "task-description-hours-ago", 1},
        {"23 h 59 min", 24 * kHour - kMinute, "task-description-hours-ago", 23},
        {"24 h", 24 * kHour, "task-description-days-ago", 1},
        {"47 h 59 min", 48 * kHour - kMinute, "task-description-days-ago", 1},
        {"48 h", 48 * kHour, "task-description-days-ago", 2},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const auto text = qel::tools::DescribeElapsed(c.elapsed);
        EXPECT_EQ(text.id, c.id);
        EXPECT_EQ(text.count, c.count);
        // Without a translation the id itself stands in for the text.
        const QString shown = qel::tools::GetLastRunTimeDescription(QStringLiteral("Last scan: %1"),
                                                                     ura::LocalDateTime{kNow - c.elapsed}, kNow);
        EXPECT_EQ(shown.toStdString(), "Last scan: " + c.id);
    }
}

TEST(LastRunTime, FormatWithoutMarkerComesBackUnchanged) {
    const QString format = QStringLiteral("No marker here");
    EXPECT_EQ(qel::tools::GetLastRunTimeDescription(format, ura::LocalDateTime{kNow - kHour}, kNow), format);
}

TEST(LastRunTime, RealClockReading) {
    // Without a third argument the function finds the current time itself; time 0 must then lie at
    // least a day back.
    EXPECT_EQ(qel::tools::GetLastRunTimeDescription(QStringLiteral("%1"), ura::LocalDateTime{0}).toStdString(),
              "task-description-days-ago");
}

}  // namespace
