// The report periods on the local calendar, in UTC and in a zone with daylight-saving time,
// with the current time and the first weekday fixed by the test.

#include "gui/reports_manager/report_periods.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <ctime>
#include <string>
#include <vector>

#include "ura/system/datetime/datetime.h"

namespace {

using qel::gui::EventPeriod;
using qel::gui::ReportPeriods;

// UTC, and central Europe with its rules spelled out so no zone database is needed.
const char* const kZones[] = {"UTC0", "CET-1CEST,M3.5.0,M10.5.0/3"};

struct Date {
    int year, month, day, hour = 0, minute = 0;
};

void UseZone(const char* zone) {
    ::setenv("TZ", zone, 1);
    ::tzset();
}

std::int64_t At(const Date& d) {
    std::tm local{};
    local.tm_year = d.year - 1900;
    local.tm_mon = d.month - 1;
    local.tm_mday = d.day;
    local.tm_hour = d.hour;
    local.tm_min = d.minute;
    local.tm_isdst = -1;
    return ura::datetime::FromLocalTm(local);
}

std::string Show(std::int64_t ticks) {
    std::tm local{};
    ura::datetime::ToLocalTm(ticks, local);
    return ura::datetime::FormatTime(local, "%Y-%m-%d %H:%M");
}

class ReportPeriodsTest : public ::testing::Test {
protected:
    void TearDown() override { UseZone("UTC0"); }
};

// Guards the calendar steps: a month step must keep the day (clamped to the month's end) and
// a day step the local time of day across a daylight-saving change, where fixed 24-hour or
// summed-month lengths land on the wrong day or hour.
TEST_F(ReportPeriodsTest, StepsKeepTheCalendarPosition) {
    enum class Step { Days, Months, Years };
    struct Row {
        const char* name;
        Date start;
        Step step;
        int n;
        Date expected;
    };
    const Row rows[] = {
        {"31 March one month back", {2026, 3, 31, 12}, Step::Months, -1, {2026, 2, 28, 12}},
        {"15 March one month back", {2026, 3, 15, 12}, Step::Months, -1, {2026, 2, 15, 12}},
        {"29 January one month on", {2026, 1, 29, 12}, Step::Months, 1, {2026, 2, 28, 12}},
        {"31 January of a leap year", {2024, 1, 31, 12}, Step::Months, 1, {2024, 2, 29, 12}},
        {"January back into December", {2026, 1, 15, 12}, Step::Months, -1, {2025, 12, 15, 12}},
        {"29 February one year on", {2024, 2, 29, 12}, Step::Years, 1, {2025, 2, 28, 12}},
        {"one year back", {2026, 3, 11, 9}, Step::Years, -1, {2025, 3, 11, 9}},
        {"day over the spring change", {2026, 3, 28, 12}, Step::Days, 1, {2026, 3, 29, 12}},
        {"day over the autumn change", {2026, 10, 26, 0, 30}, Step::Days, -1, {2026, 10, 25, 0, 30}},
        {"week back over the spring change", {2026, 4, 1, 12}, Step::Days, -7, {2026, 3, 25, 12}},
    };
    for (const char* zone : kZones) {
        UseZone(zone);
        for (const Row& row : rows) {
            const std::int64_t start = At(row.start);
            const std::int64_t got = row.step == Step::Days     ? ReportPeriods::AddDays(start, row.n)
                                     : row.step == Step::Months ? ReportPeriods::AddMonths(start, row.n)
                                                                : ReportPeriods::AddYears(start, row.n);
            EXPECT_EQ(Show(got), Show(At(row.expected))) << row.name << " in " << zone;
        }
    }
}

// Guards the range, the name and the forward flag of each kind, and the naming by calendar
// date: the day before a 23-hour day is still "yesterday" at half past midnight.
TEST_F(ReportPeriodsTest, RangesAndNames) {
    struct Row {
        const char* name;
        Date now;
        int firstWeekday;
        EventPeriod period;
        std::vector<int> steps;
        Date from, to;
        const char* nameId;
        int nameCount;
        const char* shownName;
        bool canBeIncreased;
    };
    const Row rows[] = {
        {"week from Monday",
         {2026, 3, 11, 12},
         1,
         EventPeriod::Week,
         {},
         {2026, 3, 9},
         {2026, 3, 16},
         "reports-This week",
         -1,
         "reports-This week",
         false},
        {"week from Sunday",
         {2026, 3, 11, 12},
         0,
         EventPeriod::Week,
         {},
         {2026, 3, 8},
         {2026, 3, 15},
         "reports-This week",
         -1,
         "reports-This week",
         false},
        {"last week",
         {2026, 3, 11, 12},
         1,
         EventPeriod::Week,
         {-1},
         {2026, 3, 2},
         {2026, 3, 9},
         "reports-n weeks ago",
         1,
         "reports-n weeks ago",
         true},
        {"today",
         {2026, 3, 11, 12},
         1,
         EventPeriod::Day,
         {},
         {2026, 3, 11},
         {2026, 3, 12},
         "reports-Today",
         -1,
         "reports-Today",
         false},
        {"yesterday",
         {2026, 3, 11, 12},
         1,
         EventPeriod::Day,
         {-1},
         {2026, 3, 10},
         {2026, 3, 11},
         "reports-Yesterday",
         -1,
         "reports-Yesterday",
         true},
        {"two days back",
         {2026, 3, 11, 12},
         1,
         EventPeriod::Day,
         {-1, -1},
         {2026, 3, 9},
         {2026, 3, 10},
         "",
         -1,
         "reports-Monday",
         true},
        {"yesterday was 23 hours long",
         {2026, 3, 30, 0, 30},
         1,
         EventPeriod::Day,
         {-1},
         {2026, 3, 29},
         {2026, 3, 30},
         "reports-Yesterday",
         -1,
         "reports-Yesterday",
         true},
        {"back and forth is today",
         {2026, 3, 11, 12},
         1,
         EventPeriod::Day,
         {-1, 1},
         {2026, 3, 11},
         {2026, 3, 12},
         "reports-Today",
         -1,
         "reports-Today",
         false},
        {"a 25-hour day",
         {2026, 10, 26, 9},
         1,
         EventPeriod::Day,
         {-1},
         {2026, 10, 25},
         {2026, 10, 26},
         "reports-Yesterday",
         -1,
         "reports-Yesterday",
         true},
        {"this month",
         {2026, 3, 31, 23},
         1,
         EventPeriod::Month,
         {},
         {2026, 3, 1},
         {2026, 4, 1},
         "reports-This month",
         -1,
         "reports-This month",
         false},
        {"from 31 March one month back",
         {2026, 3, 31, 23},
         1,
         EventPeriod::Month,
         {-1},
         {2026, 2, 1},
         {2026, 3, 1},
         "",
         -1,
         "reports-February",
         true},
        {"a month twelve back",
         {2026, 3, 11, 12},
         1,
         EventPeriod::Month,
         std::vector<int>(12, -1),
         {2025, 3, 1},
         {2025, 4, 1},
         "",
         -1,
         "reports-March",
         true},
        {"this year",
         {2026, 3, 11, 12},
         1,
         EventPeriod::Year,
         {},
         {2026, 1, 1},
         {2027, 1, 1},
         "reports-This year",
         -1,
         "reports-This year",
         false},
        {"last year on New Year's night",
         {2026, 1, 1, 0, 30},
         1,
         EventPeriod::Year,
         {-1},
         {2025, 1, 1},
         {2026, 1, 1},
         "reports-n years ago",
         1,
         "reports-n years ago",
         true},
    };
    for (const char* zone : kZones) {
        UseZone(zone);
        for (const Row& row : rows) {
            const std::int64_t now = At(row.now);
            ReportPeriods periods([now] { return now; }, [&row] { return row.firstWeekday; });
            periods.Change(0, row.period);
            for (int step : row.steps) periods.Change(step, row.period);
            const std::string where = std::string(row.name) + " in " + zone;
            EXPECT_TRUE(periods.RangeValid()) << where;
            EXPECT_EQ(Show(periods.RangeFrom()), Show(At(row.from))) << where;
            EXPECT_EQ(Show(periods.RangeTo()), Show(At(row.to))) << where;
            EXPECT_STREQ(periods.NameId(), row.nameId) << where;
            EXPECT_EQ(periods.NameCount(), row.nameCount) << where;
            EXPECT_EQ(periods.Name().toStdString(), row.shownName) << where;
            EXPECT_EQ(periods.CanBeIncreased(), row.canBeIncreased) << where;
        }
    }
}

// The name a reader sees: "Yesterday", "Friday", "2 weeks ago".
std::string Named(const ReportPeriods& periods) {
    std::string name = periods.Name().toStdString();
    const std::string prefix = "reports-";
    if (name.rfind(prefix, 0) == 0) name.erase(0, prefix.size());
    if (periods.NameCount() >= 0 && name.rfind("n ", 0) == 0)
        name = std::to_string(periods.NameCount()) + name.substr(1);
    return name;
}

// The names step by step back from anchors at every month end, the year end and 29 February,
// in both zones. They follow one rule: calendar dates and years of the local zone, not elapsed
// time. A day is "Yesterday" when its date is the one before today's, however many hours lie
// between; a week is "n weeks ago" when its first day is 7n to 7n + 6 dates before today's; a
// year is "n years ago" n calendar years back. (Counted in elapsed time, the day before a
// 23-hour day would read "Today" at half past midnight, last week "This week" on the Monday
// after the spring change, and last year "This year" on New Year's night.)
// Guards the count of dates between two months: a month index off by one named the day before
// the 1st a weekday or "Today" and last week "53 weeks ago".
TEST_F(ReportPeriodsTest, NamesAcrossMonthAndYearEnds) {
    struct Row {
        const char* name;
        Date now;
        EventPeriod period;
        int firstWeekday;
        std::vector<std::string> names;  // after 0, 1, 2, ... steps back
    };
    const std::vector<std::string> weeks6 = {"This week",   "1 weeks ago", "2 weeks ago", "3 weeks ago",
                                             "4 weeks ago", "5 weeks ago", "6 weeks ago"};
    const Row rows[] = {
        {"31 January", {2026, 2, 1, 0, 30}, EventPeriod::Day, 1, {"Today", "Yesterday", "Friday"}},
        {"28 February", {2026, 3, 1, 0, 30}, EventPeriod::Day, 1, {"Today", "Yesterday", "Friday"}},
        {"31 March", {2026, 4, 1, 0, 30}, EventPeriod::Day, 1, {"Today", "Yesterday", "Monday"}},
        {"30 April", {2026, 5, 1, 0, 30}, EventPeriod::Day, 1, {"Today", "Yesterday", "Wednesday"}},
        {"31 May", {2026, 6, 1, 0, 30}, EventPeriod::Day, 1, {"Today", "Yesterday", "Saturday"}},
        {"30 June", {2026, 7, 1, 0, 30}, EventPeriod::Day, 1, {"Today", "Yesterday", "Monday"}},
        {"31 July", {2026, 8, 1, 0, 30}, EventPeriod::Day, 1, {"Today", "Yesterday", "Thursday"}},
        {"31 August", {2026, 9, 1, 0, 30}, EventPeriod::Day, 1, {"Today", "Yesterday", "Sunday"}},
        {"30 September", {2026, 10, 1, 0, 30}, EventPeriod::Day, 1, {"Today", "Yesterday", "Tuesday"}},
        {"31 October", {2026, 11, 1, 0, 30}, EventPeriod::Day, 1, {"Today", "Yesterday", "Friday"}},
        {"30 November", {2026, 12, 1, 0, 30}, EventPeriod::Day, 1, {"Today", "Yesterday", "Sunday"}},
        {"31 December", {2027, 1, 1, 0, 30}, EventPeriod::Day, 1, {"Today", "Yesterday", "Wednesday"}},
        {"29 February", {2024, 3, 1, 0, 30}, EventPeriod::Day, 1, {"Today", "Yesterday", "Wednesday"}},
        {"on 29 February", {2024, 2, 29, 12}, EventPeriod::Day, 1, {"Today", "Yesterday", "Tuesday"}},
        {"after a 23-hour day", {2026, 3, 30, 0, 30}, EventPeriod::Day, 1, {"Today", "Yesterday", "Saturday"}},
        {"after a 25-hour day", {2026, 10, 26, 0, 30}, EventPeriod::Day, 1, {"Today", "Yesterday", "Saturday"}},
        {"4 March, weeks from Monday, back over the year end",
         {2026, 3, 4, 12},
         EventPeriod::Week,
         1,
         {"This week", "1 weeks ago", "2 weeks ago", "3 weeks ago", "4 weeks ago", "5 weeks ago", "6 weeks ago",
          "7 weeks ago", "8 weeks ago", "9 weeks ago"}},
        {"13 December, weeks from Monday", {2026, 12, 13, 12}, EventPeriod::Week, 1, weeks6},
        {"13 December, weeks from Sunday", {2026, 12, 13, 12}, EventPeriod::Week, 0, weeks6},
        {"New Year's night, weeks from Sunday", {2027, 1, 1, 0, 30}, EventPeriod::Week, 0, weeks6},
        {"New Year's night, weeks from Monday", {2027, 1, 1, 0, 30}, EventPeriod::Week, 1, weeks6},
        {"after 29 February, weeks from Sunday", {2024, 3, 1, 0, 30}, EventPeriod::Week, 0, weeks6},
        {"after 29 February, weeks from Monday", {2024, 3, 1, 0, 30}, EventPeriod::Week, 1, weeks6},
        {"Monday after the spring change", {2026, 3, 30, 0, 30}, EventPeriod::Week, 1, weeks6},
        {"Sunday after the autumn change", {2026, 11, 1, 0, 30}, EventPeriod::Week, 0, weeks6},
        {"New Year's night, months",
         {2027, 1, 1, 0, 30},
         EventPeriod::Month,
         1,
         {"This month", "December", "November"}},
        {"after 29 February, months",
         {2024, 3, 1, 0, 30},
         EventPeriod::Month,
         1,
         {"This month", "February", "January", "December"}},
        {"New Year's night, years",
         {2027, 1, 1, 0, 30},
         EventPeriod::Year,
         1,
         {"This year", "1 years ago", "2 years ago"}},
        {"29 February, years",
         {2024, 2, 29, 12},
         EventPeriod::Year,
         1,
         {"This year", "1 years ago", "2 years ago", "3 years ago", "4 years ago"}},
    };
    for (const char* zone : kZones) {
        UseZone(zone);
        for (const Row& row : rows) {
            const std::int64_t now = At(row.now);
            ReportPeriods periods([now] { return now; }, [&row] { return row.firstWeekday; });
            periods.Change(0, row.period);
            for (std::size_t back = 0; back < row.names.size(); ++back) {
                if (back > 0) periods.Change(-1, row.period);
                EXPECT_EQ(Named(periods), row.names[back])
                    << row.name << ": " << back << " back, range from " << Show(periods.RangeFrom()) << " in " << zone;
            }
        }
    }
}

// Guards the back button: it is offered only while older events exist before the range.
TEST_F(ReportPeriodsTest, BackOnlyWhileOlderEventsExist) {
    const std::int64_t now = At({2026, 3, 11, 12});
    ReportPeriods periods([now] { return now; }, [] { return 1; });
    periods.Change(0, EventPeriod::Day);
    EXPECT_TRUE(periods.CanBeDecreased());  // oldest time not read yet
    periods.SetOldestEventTime(At({2026, 3, 10, 8}));
    periods.Update();
    EXPECT_TRUE(periods.CanBeDecreased());
    periods.Change(-1, EventPeriod::Day);
    EXPECT_FALSE(periods.CanBeDecreased());
}

// Guards the whole-history choice: no range is applied and neither step is offered.
TEST_F(ReportPeriodsTest, EntirePeriodHasNoRange) {
    const std::int64_t now = At({2026, 3, 11, 12});
    ReportPeriods periods([now] { return now; }, [] { return 1; });
    periods.Change(0, EventPeriod::Day);
    periods.Change(0, EventPeriod::All);
    EXPECT_FALSE(periods.RangeValid());
    EXPECT_FALSE(periods.CanBeDecreased());
    EXPECT_FALSE(periods.CanBeIncreased());
    EXPECT_EQ(periods.Text().toStdString(), "reports-Entire period");
    EXPECT_EQ(ReportPeriods::PeriodName(EventPeriod::InvalidPeriod).toStdString(), "reports-Entire period");
    EXPECT_EQ(ReportPeriods::DaysInMonth(12, 2026), 0);
}

}  // namespace
