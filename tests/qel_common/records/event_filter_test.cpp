/*
 * Checks two ways of narrowing down events: filters made of included and excluded kinds, and lists
 * of query conditions. The append functions add to a list passed in, and the conjunction of a new
 * condition can depend on what the list already holds. The tests print filters and conditions as
 * text and compare whole lines. A condition's text shows the type tag of its value but not the
 * value, so numbers are checked in a test of their own.
 */
#include "qel_common/records/event_filter.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "record_text.h"
#include "ura/text/conversions.h"

namespace {

using qel::QueryCondition;
using qel::QueryConditions;
using ura::types::string16_t;
using vorn::test::RecordText;

TEST(EventFilter, HandledKindsAreIncludedAndDroppedFromTheDefaultExclusions) {
    struct Case {
        const char* what;
        std::vector<std::int32_t> handled;
        std::string included;
        std::string excluded;
    };
    // Included kinds come out sorted and without repeats: {5, 3, 5} gives [3, 5]. The exclusions
    // keep the fixed order of the default list, which is not numeric, and lose just the handled
    // kinds: {42, 1} removes 42, while 1 was not among them.
    const std::vector<Case> cases = {
        {"handles 1 and 42", {42, 1}, "[1, 42]", "[47, 14, 66, 38, 115, 159, 160, 180, 201, 202, 203, 204, 252]"},
        {"handles none of the defaults",
         {5, 3, 5},
         "[3, 5]",
         "[42, 47, 14, 66, 38, 115, 159, 160, 180, 201, 202, 203, 204, 252]"},
        {"handles the first and the last default",
         {252, 42},
         "[42, 252]",
         "[47, 14, 66, 38, 115, 159, 160, 180, 201, 202, 203, 204]"},
    };
    for (const Case& c : cases) {
        const qel::EventFilter filter = qel::MakeEventFilter(c.handled.data(), c.handled.size());
        EXPECT_EQ(RecordText(filter.includedEvents), c.included) << c.what;
        EXPECT_EQ(RecordText(filter.excludedEvents), c.excluded) << c.what;
        EXPECT_TRUE(filter.additionalFields.empty()) << c.what;
    }

    // With no kinds given, nothing is included by name and the default exclusions remain in full.
    const qel::EventFilter all = qel::MakeEventFilterForAllEvents();
    EXPECT_TRUE(all.includedEvents.empty());
    EXPECT_EQ(RecordText(all.excludedEvents), "[42, 47, 14, 66, 38, 115, 159, 160, 180, 201, 202, 203, 204, 252]");
}

std::string Text(const string16_t& text) {
    return ura::text::ConvertUtf16ToUtf8(text);
}

// One line per condition: field operation tag conjunction.
std::string Describe(const QueryConditions& conditions) {
    std::string text;
    for (const QueryCondition& c : conditions) {
        if (!text.empty()) text += "; ";
        text += Text(c.fieldName) + " " + Text(c.operation) + " tag" + std::to_string(c.value.tag()) + " " +
                Text(c.conjunction);
        // The field appears in the text when it is not zero, so the expected strings also require
        // it to stay zero.
        if (c.reserved != 0) text += " reserved";
    }
    return text;
}

TEST(QueryConditions, AlternativesForOneFieldAreJoinedByOrEverythingElseByAnd) {
    struct Case {
        const char* what;
        // A plain function pointer is enough because the lambdas in the table capture nothing.
        void (*build)(QueryConditions&);
        std::string expected;
    };
    // The conjunction is stored with the later condition. After "TaskType ODS" comes "TaskType
    // ContainerScan" with OR, and the TaskId after them goes back to AND.
    const Case cases[] = {
        {"two task types then a task id",
         [](QueryConditions& q) {
             qel::AppendTaskTypeCondition(q, string16_t(u"ODS"));
             qel::AppendTaskTypeCondition(q, string16_t(u"ContainerScan"));
             qel::AppendTaskIdCondition(q, 7);
         },
         "TaskType == tag15 AND; TaskType == tag15 OR; TaskId == tag10 AND"},
        {"event kinds as alternatives, then a date range",
         [](QueryConditions& q) {
             qel::AppendEventTypeCondition(q, 42);
             qel::AppendEventTypeCondition(q, 47);
             qel::AppendEventTypeCondition(q, 14);
             // The range includes its start and excludes its end: 1000 passes and 2000 does not. A
             // bound of zero or below adds no condition, as the rows with (1000, 0) and (0, -5)
             // show.
             qel::AppendDateRangeConditions(q, 1000, 2000);
         },
         "EventType == tag9 AND; EventType == tag9 OR; EventType == tag9 OR; Date >= tag6 AND; Date < tag6 AND"},
        {"event ids never become alternatives",
         [](QueryConditions& q) {
             // Two conditions on EventId usually enclose a range. Joined by OR, "above 10" and
             // "below 20" would accept any id, so this field keeps AND.
             qel::AppendEventIdCondition(q, u">", 10);
             qel::AppendEventIdCondition(q, u"<", 20);
         },
         "EventId > tag6 AND; EventId < tag6 AND"},
        {"a range without an end", [](QueryConditions& q) { qel::AppendDateRangeConditions(q, 1000, 0); },
         "Date >= tag6 AND"},
        {"an empty range", [](QueryConditions& q) { qel::AppendDateRangeConditions(q, 0, -5); }, ""},
        {"backup conditions keep AND",
         [](QueryConditions& q) {
             // The general append function leaves the conjunction at AND even when the field
             // repeats; the alternatives come from the functions for task types and event kinds.
             qel::AppendQueryCondition(q, u"ThreatStatus", u"==", ura::types::variant_t(std::int32_t{1}));
             qel::AppendQueryCondition(q, u"ThreatStatus", u"!=", ura::types::variant_t(std::int32_t{2}));
         },
         "ThreatStatus == tag5 AND; ThreatStatus != tag5 AND"},
    };
    for (const Case& c : cases) {
        // A fresh list for each row matters because a condition left from the row before could
        // turn an expected AND into OR.
        QueryConditions conditions;
        c.build(conditions);
        EXPECT_EQ(Describe(conditions), c.expected) << c.what;
    }
}

TEST(QueryConditions, ValuesCarryTheirNumbers) {
    QueryConditions q;
    // The value needs 40 bits, so a cut to 32 bits on the way would show. It goes in unsigned and
    // is read back as a signed 64-bit number.
    qel::AppendEventIdCondition(q, u"==", 0xFFFFFFFFFFull);
    qel::AppendEventTypeCondition(q, 252);
    qel::AppendTaskIdCondition(q, 0x123456789ull);
    qel::AppendDateRangeConditions(q, 1700000000, 0);
    // The date range has no end and adds one condition, which makes four with the three before it.
    ASSERT_EQ(q.size(), 4u);
    EXPECT_EQ(q[0].value.as_int64(), 0xFFFFFFFFFFll);
    EXPECT_EQ(q[1].value.as_uint32(), 252u);
    EXPECT_EQ(q[2].value.as_uint64(), 0x123456789ull);
    EXPECT_EQ(q[3].value.as_int64(), 1700000000);
}

TEST(QueryConditions, DefaultIsAndAndAMoveEmptiesTheSource) {
    const QueryCondition blank;
    // Field and operation are empty, so the separators around them leave two spaces at the front.
    EXPECT_EQ(Describe(QueryConditions{blank}), "  tag0 AND");

    QueryCondition source;
    source.fieldName = u"TaskType";
    source.operation = u"==";
    // A text too long for the inline buffer makes the move hand over a heap block.
    source.value = ura::types::variant_t(string16_t(u"a task type long enough for the heap"));
    source.reserved = 9;
    const QueryCondition moved(std::move(source));
    EXPECT_EQ(Text(moved.value.as_string16()), "a task type long enough for the heap");
    EXPECT_EQ(moved.reserved, 9);
    EXPECT_TRUE(source.value.empty());
    // The conjunction is emptied too, so a moved-from condition differs from a new one, which
    // starts with AND.
    EXPECT_TRUE(source.fieldName.empty() && source.operation.empty() && source.conjunction.empty());
}

}  // namespace
