/*
 * Turns a moment and a kind of period into a range of ticks, a display text and the flags that
 * allow stepping back or forward. Change picks the kind and moves the anchor, then Update derives
 * everything else from the anchor, the clock and the oldest event time. Bounds are edited as
 * broken-down local time and turned into ticks only at the end, while distances between dates are
 * counted in day numbers. Setting the oldest time through SetOldestEventTime shows in the flags
 * only after the next Update.
 */
#include "gui/reports_manager/report_periods.h"

#include <algorithm>
#include <ctime>
#include <string>

#include "gui/report_texts/calendar_texts.h"
#include "ura/system/datetime/datetime.h"

namespace qel::gui {

namespace {

using ura::datetime::kTicksPerSecond;

// Century years are leap only when divisible by 400: 2000 is, 1900 is not.
bool IsLeapYear(int year) {
    return year % 4 == 0 && (year % 100 != 0 || year % 400 == 0);
}

// Days since 1970-01-01 of a civil date (month0 0 January .. 11 December), so calendar dates
// can be counted apart without caring how long each day was.
std::int64_t DayNumber(int year, int month0, int day) {
    // January and February count to the year before, which puts the leap day at the end of the
    // counted year, where it shifts no later month.
    const int y = year - (month0 < 2 ? 1 : 0);
    // Rounds down for negative years too, so yoe stays within 0..399.
    const int era = (y >= 0 ? y : y - 399) / 400;
    const int yoe = y - era * 400;
    const int mp = (month0 + 10) % 12;  // the year counted from March: March 0 .. February 11
    // The fraction gives the days before each month counted from March: 31 for April (mp 1), 61
    // for May (mp 2).
    const int doy = (153 * mp + 2) / 5 + day - 1;
    const int doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
    // 1970-01-01 gives era 4, yoe 369, doy 306 and doe 135080; 584388 + 135080 - 719468 is 0.
    return static_cast<std::int64_t>(era) * 146097 + doe - 719468;
}

std::tm Local(std::int64_t ticks) {
    std::tm local{};
    ura::datetime::ToLocalTm(ticks, local);
    return local;
}

// Back to ticks, letting the system decide daylight-saving time for the new date.
std::int64_t FromLocal(std::tm local) {
    local.tm_isdst = -1;
    return ura::datetime::FromLocalTm(local);
}

// A std::tm holds whole seconds only, so the Add functions put this part back after the
// conversion. The remainder of a negative tick count is negative in C++, hence the correction: -1
// gives kTicksPerSecond - 1.
std::int64_t SubSecond(std::int64_t ticks) {
    const std::int64_t rest = ticks % kTicksPerSecond;
    return rest < 0 ? rest + kTicksPerSecond : rest;
}

// The weekday stays filled in, and Update needs it to find the start of a week.
std::tm Midnight(std::int64_t ticks) {
    std::tm local = Local(ticks);
    local.tm_hour = 0;
    local.tm_min = 0;
    local.tm_sec = 0;
    return local;
}

// Made once from the interface translation in use at the first call, and kept.
const std::string& DayPattern() {
    static const std::string pattern = qtTrId("datetime-format-day").toStdString();
    return pattern;
}

QString FormatDay(std::int64_t ticks) {
    return QString::fromStdString(ura::datetime::FormatTime(Local(ticks), DayPattern().c_str()));
}

}  // namespace

// Both members can be called after this, so Change and Update call them without a check.
ReportPeriods::ReportPeriods(Clock now, FirstWeekday firstWeekday)
    : m_now(now ? std::move(now) : Clock(&ura::datetime::Now)),
      m_firstWeekday(firstWeekday ? std::move(firstWeekday) : FirstWeekday(&GetFirstWeekday)) {}

// Takes the full year, so callers holding a tm_year add 1900 first.
int ReportPeriods::DaysInMonth(int month, int year) {
    switch (month) {
        case 0:
        case 2:
        case 4:
        case 6:
        case 7:
        case 9:
        case 11:
            return 31;
        case 3:
        case 5:
        case 8:
        case 10:
            return 30;
        case 1:
            return IsLeapYear(year) ? 29 : 28;
        default:
            return 0;
    }
}

std::int64_t ReportPeriods::AddMonths(std::int64_t ticks, int n) {
    std::tm local = Local(ticks);
    const int total = local.tm_year * 12 + local.tm_mon + n;
    // Division rounded down keeps the month in 0..11 before 1900 as well: January 1900 less one
    // month is total -1, which gives tm_year -1 and month 11, December 1899.
    local.tm_year = total >= 0 ? total / 12 : (total - 11) / 12;
    local.tm_mon = total - local.tm_year * 12;
    local.tm_mday = std::min(local.tm_mday, DaysInMonth(local.tm_mon, local.tm_year + 1900));
    return FromLocal(local) + SubSecond(ticks);
}

std::int64_t ReportPeriods::AddYears(std::int64_t ticks, int n) {
    std::tm local = Local(ticks);
    local.tm_year += n;
    // Only 29 February is affected: a year on from 2024 it becomes 28 February 2025.
    local.tm_mday = std::min(local.tm_mday, DaysInMonth(local.tm_mon, local.tm_year + 1900));
    return FromLocal(local) + SubSecond(ticks);
}

std::int64_t ReportPeriods::AddDays(std::int64_t ticks, int n) {
    std::tm local = Local(ticks);
    // The day may leave its month here; the conversion in FromLocal has to carry it over.
    local.tm_mday += n;
    return FromLocal(local) + SubSecond(ticks);
}

void ReportPeriods::Change(int position, EventPeriod period) {
    if (period != m_period) {
        m_period = period;
        // Done before the step, so going from Day to Week with position -1 shows the week before
        // the current one, whatever day was shown.
        m_anchor = m_now();
    }
    const int step = position > 0 ? 1 : position < 0 ? -1 : 0;
    if (step != 0) {
        switch (m_period) {
            case EventPeriod::Day:
                m_anchor = AddDays(m_anchor, step);
                break;
            case EventPeriod::Week:
                m_anchor = AddDays(m_anchor, 7 * step);
                break;
            case EventPeriod::Month:
                m_anchor = AddMonths(m_anchor, step);
                break;
            case EventPeriod::Year:
                m_anchor = AddYears(m_anchor, step);
                break;
            default:
                break;
        }
    }
    Update();
}

void ReportPeriods::Update() {
    // Read once, so that the name and the flags are judged against the same moment.
    const std::int64_t now = m_now();
    const std::tm nowLocal = Local(now);
    const std::int64_t today = DayNumber(nowLocal.tm_year + 1900, nowLocal.tm_mon, nowLocal.tm_mday);
    std::tm start = Midnight(m_anchor);
    std::tm end = start;
    const char* pattern = "";
    m_nameCount = -1;
    QString name;
    switch (m_period) {
        case EventPeriod::Day:
            end.tm_mday += 1;
            pattern = QT_TRID_NOOP("reports-day, from");
            break;
        case EventPeriod::Week:
            // Days back to the first day of the week; adding 7 keeps the remainder from going
            // negative. On a Sunday (0) with Monday (1) first it is (0 - 1 + 7) % 7 = 6. The day
            // may drop below 1, which FromLocal carries into the month before.
            start.tm_mday -= (start.tm_wday - m_firstWeekday() + 7) % 7;
            end = start;
            end.tm_mday += 7;
            pattern = QT_TRID_NOOP("reports-week, from - to");
            break;
        case EventPeriod::Month:
            start.tm_mday = 1;
            end = start;
            end.tm_mon += 1;
            pattern = QT_TRID_NOOP("reports-month, from - to");
            break;
        case EventPeriod::Year:
            start.tm_mday = 1;
            start.tm_mon = 0;
            end = start;
            end.tm_year += 1;
            pattern = QT_TRID_NOOP("reports-year, from - to");
            break;
        default:
            // The range keeps its former bounds, so RangeValid has to be checked before they are
            // used.
            m_rangeValid = false;
            m_canBeDecreased = false;
            m_canBeIncreased = false;
            m_nameId = QT_TRID_NOOP("reports-Entire period");
            m_text = qtTrId(m_nameId);
            m_name = m_text;
            m_nameCount = -1;
            return;
    }
    const std::int64_t from = FromLocal(start);
    const std::int64_t to = FromLocal(end);
    // Read back from the ticks because start may hold a day outside its month.
    const std::tm fromLocal = Local(from);
    // Calendar dates apart, not 24-hour spans: a day of 23 hours is still yesterday.
    const std::int64_t daysAgo = today - DayNumber(fromLocal.tm_year + 1900, fromLocal.tm_mon, fromLocal.tm_mday);
    switch (m_period) {
        case EventPeriod::Day:
            if (daysAgo <= 0) {
                m_nameId = QT_TRID_NOOP("reports-Today");
            } else if (daysAgo == 1) {
                m_nameId = QT_TRID_NOOP("reports-Yesterday");
            } else {
                // An empty id marks a name already filled in from the calendar texts, which the
                // lookup below must not replace.
                m_nameId = "";
                GetLocalizedWeekday(fromLocal.tm_wday, name);
            }
            break;
        case EventPeriod::Week:
            if (daysAgo >= 7) {
                m_nameId = QT_TRID_NOOP("reports-n weeks ago");
                // Whole weeks between the week's first day and today: 7 to 13 days give 1, 14 give
                // 2.
                m_nameCount = static_cast<int>(daysAgo / 7);
            } else {
                m_nameId = QT_TRID_NOOP("reports-This week");
            }
            break;
        case EventPeriod::Month:
            if (fromLocal.tm_year == nowLocal.tm_year && fromLocal.tm_mon == nowLocal.tm_mon) {
                m_nameId = QT_TRID_NOOP("reports-This month");
            } else {
                m_nameId = "";
                GetLocalizedMonth(fromLocal.tm_mon, name);
            }
            break;
        default:
            // Years apart on the calendar; a day count divided by 365.25 calls last year
            // "this year" on the first of January.
            m_nameCount = nowLocal.tm_year - fromLocal.tm_year;
            m_nameId = m_nameCount != 0 ? QT_TRID_NOOP("reports-n years ago") : QT_TRID_NOOP("reports-This year");
            // -1 means no count to qtTrId; the zero had to last until the id was chosen above.
            if (m_nameCount == 0) m_nameCount = -1;
            break;
    }
    if (*m_nameId != '\0') name = qtTrId(m_nameId, m_nameCount);
    m_name = name;
    m_rangeValid = true;
    // An event exactly at the start belongs to this range and allows no step back. While the
    // oldest time is unset its value lies far in the past, so stepping back stays allowed.
    m_canBeDecreased = m_oldestEventTime < from;
    // The end is the midnight after the last day, so the next period has begun once now equals it.
    m_canBeIncreased = now >= to;
    m_text = qtTrId(pattern);
    const QString fromText = FormatDay(from);
    const QString toText = FormatDay(to);
    // The day text takes only a name and one date; the others take both bounds.
    if (m_period == EventPeriod::Day)
        m_text = m_text.arg(name, fromText);
    else
        m_text = m_text.arg(name, fromText, toText);
    m_rangeFrom = from;
    m_rangeTo = to;
}

// Names the kind, not the period selected; All and InvalidPeriod share one text.
QString ReportPeriods::PeriodName(EventPeriod period) {
    switch (period) {
        case EventPeriod::Day:
            return qtTrId("reports-Day");
        case EventPeriod::Week:
            return qtTrId("reports-Week");
        case EventPeriod::Month:
            return qtTrId("reports-Month");
        case EventPeriod::Year:
            return qtTrId("reports-Year");
        default:
            return qtTrId("reports-Entire period");
    }
}

}  // namespace qel::gui
