#pragma once

// Gives the reports texts that take arguments their placeholders, and the date patterns a
// value; every other id stays as it is. Install it before the first text is made: the date
// patterns are read once per process.

#include <QTranslator>

namespace vorn::test {

class PatternTranslator final : public QTranslator {
public:
    QString translate(const char*, const char* source, const char*, int) const override {
        const QString id = QString::fromUtf8(source);
        if (id == QLatin1String("reports-detect name (source)") || id == QLatin1String("reports-Initiator info"))
            return QStringLiteral("%1 (%2)");
        if (id == QLatin1String("reports-details title")) return QStringLiteral("%1 | %2");
        if (id == QLatin1String("reports-day, from")) return QStringLiteral("%1, %2");
        if (id.startsWith(QLatin1String("reports-")) && id.endsWith(QLatin1String(", from - to")))
            return QStringLiteral("%1, %2 - %3");
        if (id == QLatin1String("datetime-format-min")) return QStringLiteral("%Y-%m-%d %H:%M");
        if (id == QLatin1String("datetime-format-day")) return QStringLiteral("%Y-%m-%d");
        return QString();
    }
};

}  // namespace vorn::test
