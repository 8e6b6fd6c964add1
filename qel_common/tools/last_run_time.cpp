/*
 * Describes in translated words how long ago something last ran. The difference between two tick
 * values picks a message id and a count, and the translation is put into the caller's format.
 */
#include "qel_common/tools/last_run_time.h"

#include "ura/system/datetime/datetime.h"
#include "ura/trace/trace.h"

namespace qel::tools {

namespace {
// Ten million ticks make a second, so a tick is 100 nanoseconds.
constexpr std::int64_t kMinute = 600000000;
constexpr std::int64_t kHour = 36000000000;
constexpr std::int64_t kDay = 864000000000;

}  // namespace

// Counts round down: 47 hours is 1 day. A negative difference, from a run time later than now,
// falls in the first case. That case carries no number, and -1 is Qt's value for no count.
ElapsedText DescribeElapsed(std::int64_t elapsed) {
    if (elapsed < kMinute) return {QT_TRID_NOOP("task-description-less-than-a-minute-ago"), -1};
    if (elapsed < kHour) return {QT_TRID_NOOP("task-description-minutes-ago"), static_cast<int>(elapsed / kMinute)};
    const std::int64_t hours = elapsed / kHour;
    if (hours > 23) return {QT_TRID_NOOP("task-description-days-ago"), static_cast<int>(elapsed / kDay)};
    return {QT_TRID_NOOP("task-description-hours-ago"), static_cast<int>(hours)};
}

QString GetLastRunTimeDescription(const QString& format, const ura::LocalDateTime& lastRun, std::int64_t now) {
    // Wrapping subtraction: a time from the far side of the range must not be undefined behaviour.
    const auto elapsed = static_cast<std::int64_t>(static_cast<std::uint64_t>(now) - static_cast<std::uint64_t>(lastRun.value));
    URA_TRACE(ura::kTraceDebug, "QString qel::tools::GetLastRunTimeDescription(const QString&, const ura::LocalDateTime&)"
                                    << "(" << format << "): last execution (minutes): " << (elapsed / kMinute));
    const ElapsedText text = DescribeElapsed(elapsed);
    return format.arg(qtTrId(text.id, text.count), 0, QLatin1Char(' '));
}

QString GetLastRunTimeDescription(const QString& format, const ura::LocalDateTime& lastRun) {
    return GetLastRunTimeDescription(format, lastRun, ura::datetime::Now());
}

QString GetUnknownRunTimeDescription(const QString& format) {
    return format.arg(qtTrId("appInfo-unknown"), 0, QLatin1Char(' '));
}

}  // namespace qel::tools
