#include "gui/report_texts/calendar_texts.h"

#include <gtest/gtest.h>
#include <langinfo.h>

#include <QTemporaryDir>
#include <clocale>
#include <cstdint>
#include <cstdlib>
#include <functional>
#include <string>
#include <vector>

#include "trace_capture.h"

namespace {

using namespace qel::gui;
namespace types = qel::types;

// What a caller's string held before the call; a row expecting it means "left untouched".
constexpr const char* kBefore = "before";

struct Case {
    const char* name;
    std::function<void(QString&)> call;
    const char* expected;
};

// Runs each row on a string that already holds text and checks the old text is replaced or,
// for a code without a text, kept.
void RunTable(const std::vector<Case>& cases) {
    for (const Case& c : cases) {
        QString text = QString::fromLatin1(kBefore);
        c.call(text);
        EXPECT_EQ(text.toStdString(), c.expected) << c.name;
    }
}

// Guards against an out-of-range weekday or month reaching past its table, and against a
// catch-all text where the callers rely on the string staying as it was.
TEST(CalendarTexts, WeekdaysAndMonthsWithinRangeOnly) {
    const auto weekday = [](int day) { return [day](QString& text) { GetLocalizedWeekday(day, text); }; };
    const auto month = [](int m) { return [m](QString& text) { GetLocalizedMonth(m, text); }; };
    RunTable({
        {"Sunday is day 0", weekday(0), "reports-Sunday"},
        {"Monday", weekday(1), "reports-Monday"},
        {"Saturday is day 6", weekday(6), "reports-Saturday"},
        {"day 7 untouched", weekday(7), kBefore},
        {"negative day untouched", weekday(-1), kBefore},
        {"January is month 0", month(0), "reports-January"},
        {"December is month 11", month(11), "reports-December"},
        {"month 12 untouched", month(12), kBefore},
        {"negative month untouched", month(-1), kBefore},
    });
}

TEST(CalendarTexts, SourcesInitiatorsAndAcceptanceAlwaysHaveAText) {
    const auto source = [](int s) {
        return [s](QString& text) { GetLocalizedDetectSource(static_cast<types::DetectSource::Type>(s), text); };
    };
    const auto initiator = [](int i) {
        return [i](QString& text) { GetLocalizedInitiator(static_cast<types::Initiator::Type>(i), text); };
    };
    const auto acceptance = [](int a) {
        return [a](QString& text) {
            GetLocalizedAgreementAcceptance(static_cast<types::AgreementAcceptance::Type>(a), text);
        };
    };
    RunTable({
        {"local source", source(types::DetectSource::Local), "reports-local database"},
        {"QRB", source(types::DetectSource::QRB), "reports-QRB/PQRB"},
        {"PQRB shares the local text", source(types::DetectSource::PQRB), "reports-local database"},
        {"sandbox", source(types::DetectSource::Sandbox), "reports-Sandbox"},
        {"cloud sandbox shares the local text", source(types::DetectSource::CloudSandbox), "reports-local database"},
        {"unknown source", source(99), "reports-local database"},
        {"negative source", source(-1), "reports-local database"},
        {"security center", initiator(types::Initiator::SecurityCenter), "reports-Security Center"},
        {"user", initiator(types::Initiator::User), "reports-User"},
        {"product", initiator(types::Initiator::Product), "reports-Application"},
        {"scheduler", initiator(types::Initiator::Scheduler), "reports-Scheduler"},
        {"mode logic", initiator(types::Initiator::ZmoltModeLogic), "reports-Application"},
        {"unknown initiator", initiator(77), "reports-Application"},
        {"accepted", acceptance(types::AgreementAcceptance::Accepted), "reports-Agreement acceptance accepted"},
        {"denied", acceptance(types::AgreementAcceptance::Denied), "reports-Agreement acceptance denied"},
        {"any other number is denied", acceptance(2), "reports-Agreement acceptance denied"},
        {"negative is denied", acceptance(-1), "reports-Agreement acceptance denied"},
    });
}

// The task list falls back to the task's own name when the string stays empty, so an id
// without a row must leave it empty; an id of 2^32 or more must not be cut to 32 bits.
TEST(CalendarTexts, TaskNamesOnlyForBuiltInIds) {
    const struct {
        const char* name;
        qel::core::TaskId id;
        const char* expected;  // empty: left empty
    } cases[] = {
        {"first built-in task", 1, "reports-File Threat Protection"},
        {"scan", 2, "reports-Scan my computer"},
        {"shares the sandbox text", 29, "reports-Sandbox"},
        {"own prefix", 30, "task-name-MovaPrevention"},
        {"last built-in task", 32, "task-name-EdrbPrevention"},
        {"zero", 0, ""},
        {"gap 5", 5, ""},
        {"gap 8", 8, ""},
        {"gap 19", 19, ""},
        {"gap 31", 31, ""},
        {"past the last", 33, ""},
        {"2^32 + 1 is not task 1", (std::uint64_t{1} << 32) + 1, ""},
        {"2^32 + 2 is not task 2", (std::uint64_t{1} << 32) + 2, ""},
        {"largest id", UINT64_MAX, ""},
    };
    for (const auto& c : cases) {
        QString text;
        GetLocalizedTaskName(c.id, text);
        EXPECT_EQ(text.toStdString(), c.expected) << c.name;
    }
}

// The functions never trace, at any level.
TEST(CalendarTexts, NeverTrace) {
    vorn::test::TraceCapture capture;
    QString text;
    GetLocalizedWeekday(9, text);
    GetLocalizedTaskName(5, text);
    GetLocalizedInitiator(static_cast<types::Initiator::Type>(9), text);
    EXPECT_EQ(capture.Tracer().LineCount(), 0u);
}

// Restores the C library's LC_TIME and LOCPATH after a test that changes them.
class LocaleRestore {
public:
    LocaleRestore() : m_time(std::setlocale(LC_TIME, nullptr)) {
        if (const char* path = std::getenv("LOCPATH")) m_locpath = path;
    }
    ~LocaleRestore() {
        std::setlocale(LC_TIME, m_time.c_str());
        if (m_locpath.empty()) {
            ::unsetenv("LOCPATH");
        } else {
            ::setenv("LOCPATH", m_locpath.c_str(), 1);
        }
    }

private:
    std::string m_time;
    std::string m_locpath;
};

// The locale item counts from 1 (Sunday); an off-by-one here shifts every "this week" period.
TEST(CalendarTexts, FirstWeekdayCountsFromSunday) {
    LocaleRestore restore;
    ASSERT_NE(std::setlocale(LC_TIME, "C"), nullptr);
    ASSERT_EQ(nl_langinfo(_NL_TIME_FIRST_WEEKDAY)[0], 1);
    EXPECT_EQ(GetFirstWeekday(), 0);

    // A locale whose week starts on Monday, compiled into a temporary folder.
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const std::string folder = dir.path().toStdString();
    const std::string command = "localedef -i en_GB -f UTF-8 '" + folder + "/en_GB.UTF-8' >/dev/null 2>&1";
    if (std::system(command.c_str()) != 0) GTEST_SKIP() << "localedef cannot build en_GB here";
    ::setenv("LOCPATH", folder.c_str(), 1);
    ASSERT_NE(std::setlocale(LC_TIME, "en_GB.UTF-8"), nullptr);
    ASSERT_EQ(nl_langinfo(_NL_TIME_FIRST_WEEKDAY)[0], 2);
    EXPECT_EQ(GetFirstWeekday(), 1);
}

}  // namespace
