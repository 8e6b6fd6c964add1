#pragma once

// "Last scan: 5 minutes ago": how long ago a task ran, as translated text.

#include <cstdint>

#include <QString>

#include "ura/system/datetime/local_date_time.h"

namespace qel::tools {

// Translation id and plural count for an elapsed time in 100-ns ticks.
struct ElapsedText {
    const char* id;
    int count;
};
ElapsedText DescribeElapsed(std::int64_t elapsed);

// format with its lowest place marker replaced by the text of now - lastRun. Throws
// ura::datetime::TimeSystemError when the real-time clock cannot be read.
QString GetLastRunTimeDescription(const QString& format, const ura::LocalDateTime& lastRun);
// The same against a given clock reading (ticks since 1970).
QString GetLastRunTimeDescription(const QString& format, const ura::LocalDateTime& lastRun, std::int64_t now);

// format with "unknown" (qtTrId "appInfo-unknown") for its lowest place marker. A time the product
// sends as 0 means it has none: callers show this, never a count of days since 1970 or 1601.
QString GetUnknownRunTimeDescription(const QString& format);

}  // namespace qel::tools
