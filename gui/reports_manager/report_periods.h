#pragma once

// The period the reports list shows: a day, a week, a month, a year or all time, anchored at
// a time inside it. Works on the calendar of the local time zone: every step and every bound
// goes through the local broken-down time, so days that are 23 or 25 hours long keep their
// midnights. GUI thread only.

#include <QString>
#include <cstdint>
#include <functional>

namespace qel::gui {

enum class EventPeriod { Day = 0, Week = 1, Month = 2, Year = 3, All = 4, InvalidPeriod = 5 };

class ReportPeriods {
public:
    // Posix ticks (100 ns since 1970) of the current time.
    using Clock = std::function<std::int64_t()>;
    // First day of the week, 0 Sunday ... 6 Saturday.
    using FirstWeekday = std::function<int()>;

    static constexpr std::int64_t kUnsetTicks = -116444736000000001;

    // Empty functions stand for the system clock and the locale's first weekday.
    explicit ReportPeriods(Clock now = {}, FirstWeekday firstWeekday = {});

    // Selects the kind (re-anchored at now when it changes) and steps the anchor: position > 0
    // one period forward, < 0 one back, 0 none; then recomputes.
    void Change(int position, EventPeriod period);
    // Recomputes range, name, text and flags from the kind, the anchor and the current time.
    void Update();
    void SetOldestEventTime(std::int64_t ticks) { m_oldestEventTime = ticks; }
    // The same, and the range already computed compared with it, as Update would.
    void ApplyOldestEventTime(std::int64_t ticks) {
        m_oldestEventTime = ticks;
        if (m_rangeValid) m_canBeDecreased = m_oldestEventTime < m_rangeFrom;
    }

    [[nodiscard]] EventPeriod Period() const { return m_period; }
    [[nodiscard]] std::int64_t Anchor() const { return m_anchor; }
    [[nodiscard]] bool RangeValid() const { return m_rangeValid; }
    [[nodiscard]] std::int64_t RangeFrom() const { return m_rangeFrom; }
    [[nodiscard]] std::int64_t RangeTo() const { return m_rangeTo; }
    [[nodiscard]] const QString& Text() const { return m_text; }
    [[nodiscard]] const QString& Name() const { return m_name; }
    // The text id of the period's name and the count it was translated with (-1: none).
    [[nodiscard]] const char* NameId() const { return m_nameId; }
    [[nodiscard]] int NameCount() const { return m_nameCount; }
    [[nodiscard]] bool CanBeDecreased() const { return m_canBeDecreased; }
    [[nodiscard]] bool CanBeIncreased() const { return m_canBeIncreased; }

    static QString PeriodName(EventPeriod period);

    // 31, 30, 29 or 28 for month 0..11; 0 for any other month.
    static int DaysInMonth(int month, int year);
    // Calendar steps that keep the local time of day and the day of the month, clamped to the
    // last day of the target month (31 March one month back is the end of February).
    static std::int64_t AddYears(std::int64_t ticks, int n);
    static std::int64_t AddMonths(std::int64_t ticks, int n);
    static std::int64_t SubtractMonths(std::int64_t ticks, int n) { return AddMonths(ticks, -n); }
    static std::int64_t AddDays(std::int64_t ticks, int n);

private:
    Clock m_now;
    FirstWeekday m_firstWeekday;
    EventPeriod m_period = EventPeriod::InvalidPeriod;
    std::int64_t m_anchor = kUnsetTicks;
    std::int64_t m_oldestEventTime = kUnsetTicks;
    bool m_rangeValid = false;
    std::int64_t m_rangeFrom = kUnsetTicks;
    std::int64_t m_rangeTo = kUnsetTicks;
    QString m_text;
    QString m_name;
    const char* m_nameId = "";
    int m_nameCount = -1;
    bool m_canBeDecreased = false;
    bool m_canBeIncreased = false;
};

}  // namespace qel::gui
