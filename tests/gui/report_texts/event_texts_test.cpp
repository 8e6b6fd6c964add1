/*
 * Checks the titles of event types and the labels of additional fields, walking the numbers of
 * both enumerations. A number with a translation id gives that id, since no catalogue is loaded
 * here; a named number without one gives its internal name and an error trace line; an unnamed
 * number throws. Small helpers turn a number into text, and a TraceCapture made before the call
 * records what is traced.
 */
#include "gui/report_texts/event_texts.h"

#include <gtest/gtest.h>

#include <map>
#include <stdexcept>
#include <string>

#include "trace_capture.h"

namespace {

using namespace qel::gui;
using qel::types::AdditionalName;
using qel::types::EventName;
using vorn::test::TraceCapture;

// Trace levels the tests filter by. The default threshold of TraceCapture is 1000, so lines of
// both levels are recorded.
constexpr std::uint32_t kError = 300;
constexpr std::uint32_t kDetail = 1000;

// Tells an id from a fallback: internal names such as UpdateMessage carry no such prefix.
bool IsTranslationId(const QString& text) {
    return text.startsWith(QLatin1String("reports-"));
}

// The cast lets a test pass numbers the enumeration does not name. The exception for these goes on
// to the caller.
std::string EventTitle(int value) {
    QString text;
    GetLocalizedEventType(static_cast<EventName::Type>(value), text);
    return text.toStdString();
}

std::string FieldLabel(int value) {
    QString text;
    GetLocalizedAdditionalName(static_cast<AdditionalName::Type>(value), text);
    return text.toStdString();
}

// Guards against a shared title being given to one event type only, and against a value
// without a title showing nothing instead of its internal name.
TEST(EventTexts, TitlesSharedAndFallbacks) {
    const struct {
        int value;
        const char* expected;
        bool fallback;
    } cases[] = {
        {0, "reports-Integrity check failed", false},
        {64, "reports-QRB/PQRB is unavailable", false},
        {65, "reports-QRB/PQRB is unavailable", false},
        {67, "reports-File integrity monitoring alarm", false},
        {72, "reports-File integrity monitoring alarm", false},
        {116, "reports-QRB service schanged", false},
        // deviation: the product raises event 50 and the system audit lists it, so it has a
        // title although the shared enumeration does not name it.
        {50, "reports-Denylist corrupted", false},
        {264, "reports-Device access not prohibited", false},
        {7, "_unused7", true},
        {35, "RetranslationError", true},
        {88, "PatchInstallStarted", true},
        {93, "NetworkSettingsChanged", true},
        {115, "UpdateMessage", true},
        {267, "InvalidCriteriaInCustomCategory", true},
    };
    for (const auto& c : cases) {
        // A new capture for each row, so the lines compared below come from this one call.
        TraceCapture capture;
        EXPECT_EQ(EventTitle(c.value), c.expected) << c.value;
        // The detail line starts with the full signature of the function, so a change to its name,
        // namespace or parameter types changes this text too. For value 64 the line ends in
        // "QString&) 64".
        const std::string function = "void qel::gui::GetLocalizedEventType(qel::types::EventName::Type, QString&) ";
        EXPECT_EQ(capture.At(kDetail), std::vector<std::string>{function + std::to_string(c.value)});
        const std::vector<std::string> expectedErrors =
            c.fallback ? std::vector<std::string>{"Unknown eventType = " + std::to_string(c.value) +
                                                  ", fallback to internal name"}
                       : std::vector<std::string>{};
        EXPECT_EQ(capture.At(kError), expectedErrors) << c.value;
    }
}

// Exactly the 129 titled event types and event 50 have a translation id; the rest fall back by
// name.
TEST(EventTexts, EveryNamedEventTypeGetsATitleOrItsName) {
    int titled = 0;
    for (int value = 0; value <= 267; ++value) {
        QString text;
        try {
            GetLocalizedEventType(static_cast<EventName::Type>(value), text);
        } catch (const std::runtime_error&) {
            continue;  // a gap in the enumeration
        }
        EXPECT_FALSE(text.isEmpty()) << value;
        if (IsTranslationId(text)) ++titled;
    }
    // The count catches a title lost or added anywhere in the range, also for numbers the table of
    // the test above does not list.
    EXPECT_EQ(titled, 130);
}

// A number the enumeration does not name throws, and the caller's text survives.
TEST(EventTexts, UnnamedNumbersThrowAndKeepTheText) {
    // 268 and 190 are one past the last numbers, 267 and 189; 53 and 42 lie inside the ranges but
    // have no name.
    const struct {
        const char* name;
        void (*call)(int, QString&);
        int value;
        const char* message;
    } cases[] = {
        {"event past the end", [](int v, QString& t) { GetLocalizedEventType(static_cast<EventName::Type>(v), t); },
         268, "EnumToString, invalid 'EventName' enum value: 268"},
        {"event gap", [](int v, QString& t) { GetLocalizedEventType(static_cast<EventName::Type>(v), t); }, 53,
         "EnumToString, invalid 'EventName' enum value: 53"},
        {"field past the end",
         [](int v, QString& t) { GetLocalizedAdditionalName(static_cast<AdditionalName::Type>(v), t); }, 190,
         "EnumToString, invalid 'AdditionalName' enum value: 190"},
        {"field gap", [](int v, QString& t) { GetLocalizedAdditionalName(static_cast<AdditionalName::Type>(v), t); },
         42, "EnumToString, invalid 'AdditionalName' enum value: 42"},
    };
    for (const auto& c : cases) {
        QString text = QStringLiteral("kept");
        try {
            c.call(c.value, text);
            // Reached only when the call returns. It records a failure without leaving the loop,
            // so the remaining rows still run.
            ADD_FAILURE() << c.name << ": nothing thrown";
        } catch (const std::runtime_error& e) {
            EXPECT_STREQ(e.what(), c.message) << c.name;
        }
        EXPECT_EQ(text, QStringLiteral("kept")) << c.name;
    }
}

// Fields 22 and 127 share one label, as do 25 and 61. A row for each shows that the second field
// of a pair is not left to its internal name.
TEST(EventTexts, LabelsSharedAndFallbacks) {
    const struct {
        int value;
        const char* expected;
        bool fallback;
    } cases[] = {
        {0, "reports-File:", false},  {22, "reports-Reason:", false}, {127, "reports-Reason:", false},
        {25, "reports-Size:", false}, {61, "reports-Size:", false},   {166, "reports-Prevention component:", false},
        {2, "_unused2", true},        {99, "ContainerType", true},    {131, "LogPath", true},
        {189, "_unused189", true},
    };
    for (const auto& c : cases) {
        TraceCapture capture;
        EXPECT_EQ(FieldLabel(c.value), c.expected) << c.value;
        // Unlike the event titles, labels write no detail line.
        EXPECT_TRUE(capture.At(kDetail).empty()) << c.value;
        const std::vector<std::string> expectedErrors =
            c.fallback ? std::vector<std::string>{"Unknown additionalName = " + std::to_string(c.value) +
                                                  ", fallback to internal name"}
                       : std::vector<std::string>{};
        EXPECT_EQ(capture.At(kError), expectedErrors) << c.value;
    }
}

// The list holds one entry per labelled field, shared labels once per field, and agrees with
// the single-label function.
TEST(EventTexts, AllLabelsMatchTheSingleLabels) {
    std::map<std::string, int> fromSingle;
    for (int value = 0; value <= 189; ++value) {
        try {
            const std::string label = FieldLabel(value);
            // rfind with position 0 can match only at the start, so this is a prefix test. Labels
            // that fell back to an internal name, such as LogPath, are left out, as the list must
            // not hold them.
            if (label.rfind("reports-", 0) == 0) ++fromSingle[label];
        } catch (const std::runtime_error&) {
        }
    }
    std::map<std::string, int> fromList;
    const QStringList labels = GetLocalizedAdditionalNames();
    for (const QString& label : labels) ++fromList[label.toStdString()];
    EXPECT_EQ(labels.size(), 104);
    // Comparing counts per label ignores the order but finds an entry that is missing, extra or
    // repeated.
    EXPECT_EQ(fromList, fromSingle);
    EXPECT_EQ(fromList["reports-Reason:"], 2);
    EXPECT_EQ(fromList["reports-Size:"], 2);
}

}  // namespace
