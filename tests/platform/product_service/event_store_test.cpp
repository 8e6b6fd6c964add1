// The service's event store on its own: pages in id order whatever the dates did, across
// restarts, checked against a plain filter over every event it was given.

#include "event_store.h"

#include <gtest/gtest.h>
#include <json/reader.h>
#include <sqlite3.h>
#include <stdlib.h>

#include <algorithm>
#include <filesystem>
#include <functional>
#include <limits>
#include <memory>
#include <optional>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "qel_common/records/event_filter.h"

namespace {

using product_service::EventStore;
using S = ura::types::string16_t;

// What the test keeps of each event it stores, to filter by hand.
struct Stored {
    std::int64_t id = 0;
    std::int64_t date = 0;
    std::int32_t type = 0;
    std::optional<std::uint64_t> taskId;
    std::optional<std::u16string> taskType;
};

qel::Event MakeEvent(const Stored& stored) {
    qel::Event event;
    event.eventName = stored.type;
    event.date = stored.date;
    if (stored.taskId) {
        qel::AdditionalField& id = event.additionalFields.emplace_back();
        id.name = 8;
        id.data = ura::types::variant_t(*stored.taskId);
    }
    if (stored.taskType) {
        qel::AdditionalField& type = event.additionalFields.emplace_back();
        type.name = 12;
        type.data = ura::types::variant_t(S(stored.taskType->c_str()));
    }
    return event;
}

template <class T>
bool Compare(const T& a, const std::u16string_view op, const T& b) {
    if (op == u"==") return a == b;
    if (op == u"!=") return a != b;
    if (op == u"<") return a < b;
    if (op == u"<=") return a <= b;
    if (op == u">") return a > b;
    return a >= b;
}

// One condition as SQL reads it: a column the event lacks satisfies nothing.
bool Holds(const Stored& event, const qel::QueryCondition& condition) {
    const std::u16string_view field = condition.fieldName.view(), op = condition.operation.view();
    if (field == u"EventId") return Compare(event.id, op, condition.value.as_int64());
    if (field == u"Date") return Compare(event.date, op, condition.value.as_int64());
    if (field == u"EventType")
        return Compare(static_cast<std::int64_t>(event.type), op, std::int64_t{condition.value.as_uint32()});
    if (field == u"TaskId") return event.taskId && Compare(*event.taskId, op, condition.value.as_uint64());
    const ura::types::string16_t& type = condition.value.as_string16();
    return event.taskType && Compare(std::u16string_view(*event.taskType), op, type.view());
}

bool Matches(const Stored& event, const qel::QueryConditions& conditions) {
    bool all = true, group = false;
    for (std::size_t i = 0; i < conditions.size(); ++i) {
        const bool holds = Holds(event, conditions[i]);
        if (i > 0 && conditions[i].conjunction.view() == u"OR") {
            group = group || holds;
        } else {
            if (i > 0) all = all && group;
            group = holds;
        }
    }
    return conditions.empty() || (all && group);
}

std::vector<std::int64_t> Expected(const std::vector<Stored>& events, const qel::EventStoreQuery& query) {
    std::vector<std::int64_t> ids;
    for (const Stored& event : events)
        if (Matches(event, query.conditions)) ids.push_back(event.id);
    std::sort(ids.begin(), ids.end());
    if (query.descendingOrder) std::reverse(ids.begin(), ids.end());
    ids.erase(ids.begin(),
              ids.begin() + std::min<std::ptrdiff_t>(query.offset, static_cast<std::ptrdiff_t>(ids.size())));
    if (query.limit != 0xFFFFFFFF && ids.size() > query.limit) ids.resize(query.limit);
    return ids;
}

std::vector<std::int64_t> Ids(EventStore& store, const qel::EventStoreQuery& query) {
    std::vector<std::string> bodies;
    std::string why;
    if (store.Query(query, bodies, &why) < 0) throw std::runtime_error("query failed: " + why);
    std::vector<std::int64_t> ids;
    for (const std::string& body : bodies) {
        Json::Value event;
        std::istringstream(body) >> event;
        ids.push_back(event["id"].asInt64());
    }
    return ids;
}

// Pages of `limit` the way the reports list asks for them: each page below (or, oldest first,
// above) the last id of the one before.
std::vector<std::int64_t> Paged(EventStore& store, qel::EventStoreQuery query, std::uint32_t limit) {
    query.limit = limit;
    std::vector<std::int64_t> all;
    for (;;) {
        qel::EventStoreQuery page = query;
        if (!all.empty()) {
            page.conditions.clear();
            qel::AppendEventIdCondition(page.conditions, query.descendingOrder ? u"<" : u">", all.back());
            for (const qel::QueryCondition& condition : query.conditions) page.conditions.push_back(condition);
        }
        const std::vector<std::int64_t> ids = Ids(store, page);
        all.insert(all.end(), ids.begin(), ids.end());
        if (ids.size() < limit) return all;
    }
}

class EventStoreTest : public ::testing::Test {
protected:
    void SetUp() override {
        std::string pattern = ::testing::TempDir() + "/event-store-XXXXXX";
        ASSERT_NE(::mkdtemp(pattern.data()), nullptr);
        m_folder = pattern;
        Open();
    }
    void TearDown() override {
        m_store.reset();
        std::filesystem::remove_all(m_folder);
    }
    // Closes the store if open and opens it again from its file, as a restarted service does.
    void Open() {
        m_store.reset();
        m_store = std::make_unique<EventStore>(Path(), false);
    }
    [[nodiscard]] std::string Path() const { return m_folder + "/events.db"; }
    // Stores one event a call, or all in one transaction, and keeps what was stored.
    void Add(std::vector<Stored> events, bool seeded = false) {
        std::vector<qel::Event> made;
        for (const Stored& stored : events) made.push_back(MakeEvent(stored));
        if (seeded) {
            m_store->AppendSeeded(made);
        } else {
            for (qel::Event& event : made) m_store->Append(event);
        }
        for (std::size_t i = 0; i < events.size(); ++i) {
            events[i].id = static_cast<std::int64_t>(made[i].id);
            m_events.push_back(events[i]);
        }
    }
    void AddDated(std::int64_t from, int count, bool seeded = false) {
        std::vector<Stored> events;
        for (int i = 0; i < count; ++i) events.push_back({0, from + i, 1, 2, u"ODS"});
        Add(std::move(events), seeded);
    }

    std::string m_folder;
    std::unique_ptr<EventStore> m_store;
    std::vector<Stored> m_events;
};

qel::EventStoreQuery Period(std::int64_t from, std::int64_t to) {
    qel::EventStoreQuery query;
    qel::AppendDateRangeConditions(query.conditions, from, to);
    return query;
}

// Guards the order kept across a restart: a list of 300 events over a period showed 150 once
// the service had been restarted between events whose dates went back, because the reopened
// store took ids for date order again.
TEST_F(EventStoreTest, ARestartKeepsWhereDatesWentBack) {
    AddDated(10000, 150);
    Open();
    AddDated(5000, 150);
    // A second restart reads back what the first one wrote, and where the newest run ended:
    // these go back only past its last dates, not its first.
    Open();
    AddDated(5100, 10, true);

    const struct {
        const char* name;
        qel::EventStoreQuery query;
    } rows[] = {
        {"a period over both sides of the restart", Period(1, 20000)},
        {"the events stored before it", Period(10000, 20000)},
        {"the events stored after it", Period(5000, 5150)},
        {"part of each", Period(5100, 10050)},
        {"where the last two overlap", Period(5105, 5120)},
    };
    for (const auto& row : rows) {
        for (const bool descending : {true, false}) {
            qel::EventStoreQuery query = row.query;
            query.descendingOrder = descending;
            const std::vector<std::int64_t> expected = Expected(m_events, query);
            EXPECT_EQ(Paged(*m_store, query, 100), expected) << row.name << (descending ? "" : ", oldest first");
            EXPECT_EQ(Ids(*m_store, query), expected) << row.name << (descending ? "" : ", oldest first");
        }
    }
    EXPECT_EQ(Paged(*m_store, Period(1, 20000), 100).size(), 310u);
}

// Guards a query of every event loading them all before finding its answer too large: the page
// ends at the body its taker refuses, wherever that falls among the runs and past the offset,
// and the store answers in full again at once.
TEST_F(EventStoreTest, APageEndsAtTheBodyItsTakerRefuses) {
    AddDated(3000, 20);
    AddDated(1000, 20);  // a second run
    AddDated(2000, 20);
    for (const bool descending : {true, false}) {
        for (const std::uint32_t offset : {0u, 7u}) {
            for (const std::size_t taken : {std::size_t{0}, std::size_t{3}, std::size_t{30}}) {
                qel::EventStoreQuery query;
                query.limit = 0xFFFFFFFF;
                query.offset = offset;
                query.descendingOrder = descending;
                std::vector<std::int64_t> handed;
                std::string why;
                ASSERT_EQ(m_store->Query(
                              query,
                              [&](std::string_view body) {
                                  Json::Value event;
                                  std::istringstream(std::string(body)) >> event;
                                  handed.push_back(event["id"].asInt64());
                                  return handed.size() <= taken;
                              },
                              &why),
                          ura::sOk)
                    << why;
                std::vector<std::int64_t> expected = Expected(m_events, query);
                expected.resize(taken + 1);
                EXPECT_EQ(handed, expected)
                    << (descending ? "newest" : "oldest") << " first, offset " << offset << ", " << taken << " taken";
                EXPECT_EQ(Ids(*m_store, query), Expected(m_events, query));
            }
        }
    }
}

// Guards opening a store that an earlier version wrote: it kept no runs, only a flag, and
// indexes that are dropped now (which failed under a statement still open).
TEST_F(EventStoreTest, AStoreWrittenBeforeTheRunsOpensInOrder) {
    AddDated(3000, 20);
    AddDated(1000, 20, true);
    m_store.reset();
    {
        sqlite3* opened = nullptr;
        ASSERT_EQ(sqlite3_open_v2(Path().c_str(), &opened, SQLITE_OPEN_READWRITE, nullptr), SQLITE_OK);
        const std::unique_ptr<sqlite3, int (*)(sqlite3*)> db(opened, &sqlite3_close);
        ASSERT_EQ(sqlite3_exec(db.get(),
                               "DROP TABLE runs; DELETE FROM meta; INSERT INTO meta VALUES('monotonic', 0);"
                               " CREATE INDEX events_date ON events(date, id);"
                               " CREATE INDEX events_scan ON events(id, date, type, task_id, task_type);",
                               nullptr, nullptr, nullptr),
                  SQLITE_OK);
    }
    ASSERT_NO_THROW(Open());
    AddDated(2000, 20);
    for (const qel::EventStoreQuery& period : {Period(1, 5000), Period(1010, 3010), Period(2015, 3005)})
        EXPECT_EQ(Paged(*m_store, period, 7), Expected(m_events, period));
}

// Guards a refused write: while another writer holds the file, appends fail and leave neither
// a gap in the ids nor a trace in what the store believes about their dates.
TEST_F(EventStoreTest, AFailedAppendLeavesNoTrace) {
    AddDated(1000, 10);
    sqlite3* opened = nullptr;
    ASSERT_EQ(sqlite3_open_v2(Path().c_str(), &opened, SQLITE_OPEN_READWRITE, nullptr), SQLITE_OK);
    const std::unique_ptr<sqlite3, int (*)(sqlite3*)> writer(opened, &sqlite3_close);
    ASSERT_EQ(sqlite3_exec(writer.get(), "BEGIN IMMEDIATE", nullptr, nullptr, nullptr), SQLITE_OK);
    EXPECT_THROW(AddDated(500, 5, true), std::runtime_error);
    EXPECT_THROW(AddDated(400, 1), std::runtime_error);
    ASSERT_EQ(sqlite3_exec(writer.get(), "ROLLBACK", nullptr, nullptr, nullptr), SQLITE_OK);

    AddDated(900, 5, true);
    AddDated(2000, 5);
    std::vector<std::int64_t> ids;
    for (const Stored& event : m_events) ids.push_back(event.id);
    EXPECT_EQ(ids, (std::vector<std::int64_t>{1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16, 17, 18, 19, 20}));
    for (const qel::EventStoreQuery& period : {Period(1, 5000), Period(450, 950), Period(903, 1003)})
        EXPECT_EQ(Paged(*m_store, period, 3), Expected(m_events, period));
}

// Guards the id ranges a period becomes, whatever order the dates came in: several runs, a
// store with more changes of direction than it keeps apart, restarts between them; every
// vocabulary form, both orders, whole, paged and with an offset.
TEST_F(EventStoreTest, PagesMatchAFilterOverEveryEvent) {
    std::mt19937 random(41);
    const auto batch = [&random](std::int64_t from, int count) {
        static const std::pair<std::optional<std::uint64_t>, std::optional<std::u16string>> kTasks[] = {
            {1, u"OAS"}, {2, u"ODS"}, {18, u"ContainerScan"}, {6, u"Update"}, {std::nullopt, std::nullopt}};
        static const std::int32_t kTypes[] = {1, 6, 12, 22, 23, 29};
        std::vector<Stored> events;
        std::int64_t date = from;
        for (int i = 0; i < count; ++i) {
            date += static_cast<std::int64_t>(random() % 4);  // equal dates too
            const auto& task = kTasks[random() % std::size(kTasks)];
            events.push_back({0, date, kTypes[random() % std::size(kTypes)], task.first, task.second});
        }
        return events;
    };
    Add(batch(100000, 400));
    Open();
    Add(batch(50000, 200), true);
    // Many more changes of direction than runs are kept apart: older ones merge into blocks.
    std::int64_t start = 101500;
    for (int run = 0; run < 150; ++run) {
        start -= 10 + static_cast<std::int64_t>(random() % 600);
        Add(batch(start, 5), run % 2);
    }
    Add(batch(101000, 300));

    // The runs kept stay bounded, and with them the work of every page.
    {
        sqlite3* opened = nullptr;
        const int rc = sqlite3_open_v2(Path().c_str(), &opened, SQLITE_OPEN_READONLY, nullptr);
        const std::unique_ptr<sqlite3, int (*)(sqlite3*)> db(opened, &sqlite3_close);
        ASSERT_EQ(rc, SQLITE_OK);
        sqlite3_stmt* prepared = nullptr;
        sqlite3_prepare_v2(db.get(), "SELECT COUNT(*) FROM runs", -1, &prepared, nullptr);
        const std::unique_ptr<sqlite3_stmt, int (*)(sqlite3_stmt*)> count(prepared, &sqlite3_finalize);
        ASSERT_EQ(sqlite3_step(count.get()), SQLITE_ROW);
        EXPECT_LE(static_cast<std::size_t>(sqlite3_column_int64(count.get(), 0)), EventStore::kMaxRuns);
    }

    constexpr std::int64_t kMax = std::numeric_limits<std::int64_t>::max();
    using Build = std::function<void(qel::QueryConditions&)>;
    const auto date = [](const char16_t* op, std::int64_t value) {
        return Build([op, value](auto& c) { qel::AppendQueryCondition(c, u"Date", op, ura::types::variant_t(value)); });
    };
    const struct {
        const char* name;
        Build build;
    } rows[] = {
        {"everything", [](auto&) {}},
        {"a period across runs and blocks", [](auto& c) { qel::AppendDateRangeConditions(c, 50100, 100700); }},
        {"a task in a period",
         [](auto& c) {
             qel::AppendDateRangeConditions(c, 60000, 101500);
             qel::AppendTaskIdCondition(c, 2);
         }},
        {"two task types in a period",
         [](auto& c) {
             qel::AppendDateRangeConditions(c, 45000, 0);
             qel::AppendTaskTypeCondition(c, S(u"ODS"));
             qel::AppendTaskTypeCondition(c, S(u"ContainerScan"));
         }},
        {"event types, one of them twice",
         [](auto& c) {
             qel::AppendDateRangeConditions(c, 0, 100500);
             for (std::int32_t type : {22, 23, 29, 22}) qel::AppendEventTypeCondition(c, type);
         }},
        {"a single date", date(u"==", 100100)},
        {"above a date", date(u">", 101050)},
        {"up to a date", date(u"<=", 50010)},
        {"every date but one", date(u"!=", 100100)},
        {"dates outside a range as one group",
         [](auto& c) {
             qel::AppendQueryCondition(c, u"Date", u"<", ura::types::variant_t(std::int64_t{50100}));
             qel::AppendQueryCondition(c, u"Date", u">=", ura::types::variant_t(std::int64_t{101200}));
             c.back().conjunction = u"OR";
         }},
        {"ids between bounds",
         [](auto& c) {
             qel::AppendEventIdCondition(c, u">", 350);
             qel::AppendEventIdCondition(c, u"<=", 900);
         }},
        {"ids as alternatives",
         [](auto& c) {
             qel::AppendEventIdCondition(c, u"<", 20);
             qel::AppendEventIdCondition(c, u"==", 1000);
             c.back().conjunction = u"OR";
         }},
        {"a task id excluded",
         [](auto& c) { qel::AppendQueryCondition(c, u"TaskId", u"!=", ura::types::variant_t(std::uint64_t{2})); }},
        {"groups on two source fields",
         [](auto& c) {
             qel::AppendTaskTypeCondition(c, S(u"ODS"));
             qel::AppendTaskTypeCondition(c, S(u"Update"));
             qel::AppendEventTypeCondition(c, 1);
         }},
        {"a period that is empty", [](auto& c) { qel::AppendDateRangeConditions(c, 100500, 100400); }},
        {"nothing above the largest date", date(u">", kMax)},
    };
    // As the store left them, and as it reads them back.
    for (const char* when : {"", ", after a restart"}) {
        if (*when) Open();
        for (const auto& row : rows) {
            for (const bool descending : {true, false}) {
                const std::string name = std::string(row.name) + (descending ? "" : ", oldest first") + when;
                qel::EventStoreQuery query;
                row.build(query.conditions);
                query.descendingOrder = descending;
                const std::vector<std::int64_t> expected = Expected(m_events, query);
                EXPECT_EQ(Ids(*m_store, query), expected) << name;
                EXPECT_EQ(Paged(*m_store, query, 64), expected) << name;
                query.offset = 5;
                query.limit = 10;
                EXPECT_EQ(Ids(*m_store, query), Expected(m_events, query)) << name << ", with an offset";
            }
        }
    }
}

}  // namespace
