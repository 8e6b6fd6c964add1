// The event store query: the conditions it writes, and its run against a seeded stand-in.

#include "gui/reports_manager/reports_actions.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "standin_remote.h"
#include "ura/text/conversions.h"

namespace {

using qel::gui::ReportsActions;

// One condition as "field op conjunction", the value left out.
std::vector<std::string> Chain(const ReportsActions& actions) {
    std::vector<std::string> out;
    for (const qel::QueryCondition& c : actions.Record().conditions)
        out.push_back(ura::text::ConvertUtf16ToUtf8(c.fieldName) + " " + ura::text::ConvertUtf16ToUtf8(c.operation) +
                      " " + ura::text::ConvertUtf16ToUtf8(c.conjunction));
    return out;
}

std::string FieldText(const qel::Event& event, std::int32_t name) {
    for (const qel::AdditionalField& field : event.additionalFields)
        if (field.name == name && field.data.tag() == ura::types::kVariantString16)
            return ura::text::ConvertUtf16ToUtf8(field.data.as_string16());
    return {};
}

// Guards the "OR" runs: only consecutive conditions on one field are alternatives, and an
// event id bound never joins a group.
TEST(ReportsActionsChain, AlternativesOnlyForARunOnOneField) {
    ReportsActions actions;
    actions.AddEventIDFilter(500, u"<");
    actions.AddEventIDFilter(400, u"<");
    actions.AddTaskTypeFilter(u"ODS");
    actions.AddTaskTypeFilter(u"ContainerScan");
    actions.AddTaskIDFilter(2);
    actions.AddEventTypeFilter(6);
    actions.AddTaskIDFilter(3);
    actions.AddEventTypeFilter(1);
    EXPECT_EQ(Chain(actions),
              (std::vector<std::string>{"EventId < AND", "EventId < AND", "TaskType == AND", "TaskType == OR",
                                        "TaskId == AND", "EventType == AND", "TaskId == AND", "EventType == AND"}));
    const qel::QueryCondition& id = actions.Record().conditions[0];
    EXPECT_EQ(id.value.tag(), ura::types::kVariantInt64);
    EXPECT_EQ(id.value.as_int64(), 500);
    EXPECT_EQ(actions.Record().conditions[4].value.tag(), ura::types::kVariantUInt64);
    EXPECT_EQ(actions.Record().conditions[5].value.tag(), ura::types::kVariantUInt32);
}

// Guards the independent date bounds: a bound at or below 0 must add nothing, not "Date >= 0".
TEST(ReportsActionsChain, DateBoundsAreIndependent) {
    struct Row {
        const char* name;
        std::int64_t from, to;
        std::vector<std::string> chain;
    };
    const Row rows[] = {
        {"both unset", 0, 0, {}},
        {"negative start", -5, 10, {"Date < AND"}},
        {"open end", 10, 0, {"Date >= AND"}},
        {"both", 10, 20, {"Date >= AND", "Date < AND"}},
    };
    for (const Row& row : rows) {
        vorn::test::RecordingTracer tracer;
        ReportsActions actions(&tracer);
        actions.AddDateRangeFilter(row.from, row.to);
        EXPECT_EQ(Chain(actions), row.chain) << row.name;
        ASSERT_EQ(tracer.Texts().size(), 1u) << row.name;
        EXPECT_NE(tracer.Texts()[0].find("from='" + std::to_string(row.from) + "' to='" + std::to_string(row.to) + "'"),
                  std::string::npos)
            << row.name;
    }
}

// Guards Clear against resetting the batch size: the loader reuses the limit after a reload.
TEST(ReportsActionsChain, ClearKeepsTheLimit) {
    ReportsActions actions;
    actions.SetLimit(100);
    actions.SetDescendingOrder(false);
    actions.AddTaskIDFilter(2);
    actions.Clear();
    EXPECT_TRUE(actions.Record().conditions.empty());
    EXPECT_EQ(actions.Record().limit, 100u);
    EXPECT_TRUE(actions.Record().descendingOrder);
    EXPECT_EQ(actions.Record().reserved, -1);
}

class ReportsActionsStandinTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_NO_FATAL_FAILURE(m_standin.Connect());
        m_standin.m_service.Ctl({"seed", "360"});  // 20 events of each of the 18 sources
    }
    vorn::test::StandinRemote m_standin;
};

// Guards the record's way to the store: a two-type group must come back as exactly those
// types, newest first, bounded by the limit and by the id bound.
TEST_F(ReportsActionsStandinTest, TaskTypeGroupBatchesNewestFirst) {
    ReportsActions actions(&m_standin.m_tracer);
    actions.SetLimit(15);
    actions.AddTaskTypeFilter(u"ODS");
    actions.AddTaskTypeFilter(u"OAS");
    ura::types::vector_t<qel::Event> first;
    ASSERT_EQ(actions.Query(m_standin.m_remote.get(), first), ura::sOk);
    ASSERT_EQ(first.size(), 15u);
    for (std::size_t i = 0; i < first.size(); ++i) {
        const std::string type = FieldText(first[i], 12);
        EXPECT_TRUE(type == "ODS" || type == "OAS") << type;
        if (i > 0) {
            EXPECT_LT(first[i].id, first[i - 1].id);
        }
    }

    ReportsActions next(&m_standin.m_tracer);
    next.SetLimit(100);
    next.AddEventIDFilter(static_cast<std::int64_t>(first.back().id), u"<");
    next.AddTaskTypeFilter(u"ODS");
    next.AddTaskTypeFilter(u"OAS");
    ura::types::vector_t<qel::Event> rest;
    ASSERT_EQ(next.Query(m_standin.m_remote.get(), rest), ura::sOk);
    EXPECT_EQ(rest.size(), 40u - 15u);
    for (const qel::Event& event : rest) EXPECT_LT(event.id, first.back().id);
}

// Guards a failed read being taken for an empty period: each failure returns its code, the
// vector stays as it was, and the cause is traced at the error level.
TEST_F(ReportsActionsStandinTest, FailuresAreReportedNotEmpty) {
    struct Row {
        const char* name;
        std::vector<std::string> arm;
        bool connected;
        const char* trace;
    };
    const Row rows[] = {
        {"no connection", {}, false, "No connection to product"},
        {"store unavailable", {"fail-lookup", "IEventStorer"}, true, "Cannot get IEventStorer"},
        {"store refuses", {"fail", "IEventStorer", "4", "0x80000045"}, true, "cannot read events from product"},
    };
    for (const Row& row : rows) {
        m_standin.m_service.Ctl({"fail", "clear"});
        if (!row.arm.empty()) m_standin.m_service.Ctl(row.arm);
        vorn::test::RecordingTracer tracer;
        ReportsActions actions(&tracer);
        ura::types::vector_t<qel::Event> events;
        const ura::result_t r = actions.Query(row.connected ? m_standin.m_remote.get() : nullptr, events);
        EXPECT_LT(r, 0) << row.name;
        EXPECT_TRUE(events.empty()) << row.name;
        bool traced = false;
        for (const std::string& line : tracer.Texts()) traced = traced || line.find(row.trace) != std::string::npos;
        EXPECT_TRUE(traced) << row.name;
    }
}

}  // namespace
