// A real vorn-standin-service, reached through the loader library's remote client as the
// program reaches it. Each test runs its own service on a socket in its own folder.

#include "service.h"

#include <gtest/gtest.h>
#include <json/value.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/time.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "call_timeout.h"
#include "codec.h"
#include "control_client.h"
#include "framing.h"
#include "loader/app_core/remoting.h"
#include "remote/interfaces/event_storer.h"
#include "remote/interfaces/event_subscriber.h"
#include "remote/interfaces/policy.h"
#include "remote/interfaces/product_info.h"
#include "remote_client.h"
#include "run_as_nobody.h"
#include "standin_client.h"
#include "standin_process.h"
#include "tied_child.h"
#include "ura/rtl/object_factory.h"

namespace {

namespace codec = product_service::codec;
using app_core::standin::kConnectionLost;
using ura::objptr_t;
using vorn::test::Connect;
using vorn::test::Lookup;
using vorn::test::RecordingReceiver;
using vorn::test::StandinProcess;

// Runs the whole client path once on a connection of its own: connect, look up the provider, ask
// for the role. The same result pointer goes to each step, so after a failure it holds the code of
// the step that failed. -1 stands for "no role obtained" and differs from 0, which the service
// gives to a uid without a role.
std::int32_t RoleOver(const std::string& socketPath, ura::result_t* result = nullptr) {
    auto connection = Connect(socketPath, result);
    if (!connection) return -1;
    auto provider = Lookup<IProductInfoProvider>(connection.get(), result);
    if (!provider) return -1;
    std::int32_t role = -1;
    const ura::result_t rc = provider->GetCurrentUserRole(role);
    if (result) *result = rc;
    connection->Close();
    return role;
}

// The caller must hold the returned reference for as long as the receiver is subscribed: the tests
// hand Subscribe a raw pointer, and the same pointer later identifies the subscription to
// Unsubscribe.
objptr_t<RecordingReceiver> MakeReceiver() {
    return ura::Object<RecordingReceiver, ura::SimpleObjectFactory>::Create();
}

TEST(StandinService, ProxyCallReachesTheServiceAndBack) {
    StandinProcess service;
    ura::result_t result = 0;
    EXPECT_EQ(RoleOver(service.SocketPath(), &result), 1);  // its own uid is an administrator
    EXPECT_EQ(result, ura::sOk);
}

// Walks the ways a client can fail, from the outside in: no listener, an interface the locator
// lacks, a lookup refused by an injected fault, a call refused the same way, and a connection
// already closed.
TEST(StandinService, ConnectingToNothingFailsAndLocatorsAreNewEachTime) {
    StandinProcess service;
    ura::result_t result = 0;
    // The folder exists but nothing listens under this name, so the failure comes from the missing
    // socket alone.
    EXPECT_FALSE(Connect(service.Folder() + "/absent", &result));
    EXPECT_LT(result, 0);

    auto connection = Connect(service.SocketPath());
    ASSERT_TRUE(connection);
    // Both locators are held at the same time. Were the first released before the second was made,
    // the second could land at the same address and the pointer comparison would mean nothing.
    objptr_t<ura::IServiceLocator> first, second;
    ASSERT_EQ(connection->GetServiceLocator(first.Ref()), ura::sOk);
    ASSERT_EQ(connection->GetServiceLocator(second.Ref()), ura::sOk);
    EXPECT_NE(first.get(), second.get());
    objptr_t<ura::IObject> unknown;
    EXPECT_EQ(first->GetInterface(0x12345678, 0, ura::AsOut(unknown.Ref())), ura::errors::eNoInterface);

    // The injected code has to reach the caller unchanged: 0x80000045 comes back as eAccessDenied.
    // The second lookup uses the same connection, which shows that a refused lookup does not spoil
    // it.
    service.Ctl({"fail-lookup", "IEventStorer", "0x80000045"});
    EXPECT_FALSE(Lookup<IEventStorer>(connection.get(), &result));
    EXPECT_EQ(result, ura::errors::eAccessDenied);
    service.Ctl({"fail", "clear"});
    EXPECT_TRUE(Lookup<IEventStorer>(connection.get()));

    // The words are interface, slot and result code. Slot 3 is the one GetCurrentUserRole uses, so
    // connecting and looking up still work and only the last step of RoleOver fails, leaving its
    // role at -1.
    service.Ctl({"fail", "IProductInfoProvider", "3", "0x8000004B"});
    EXPECT_EQ(RoleOver(service.SocketPath(), &result), -1);
    EXPECT_EQ(result, ura::errors::eUnspecified);

    connection->Close();
    objptr_t<ura::IServiceLocator> afterClose;
    EXPECT_EQ(connection->GetServiceLocator(afterClose.Ref()), kConnectionLost);
}

// A slow answer to one call must not hold up the others sharing the connection.
TEST(StandinService, ASlowCallDoesNotHoldUpTheOthers) {
    StandinProcess service;
    // Slot 4 of IEventStorer is Query, so only the slow thread's call is held back; the role
    // queries use another interface on the same connection.
    service.Ctl({"latency", "IEventStorer", "4", "3000"});
    auto connection = Connect(service.SocketPath());
    ASSERT_TRUE(connection);
    auto storer = Lookup<IEventStorer>(connection.get());
    auto info = Lookup<IProductInfoProvider>(connection.get());
    ASSERT_TRUE(storer && info);

    // Hands out finishing positions instead of times. Five threads take one number each, so the
    // slow call must draw 4 and the fast ones 0 to 3, however slow the machine is.
    std::atomic<int> sequence{0};
    // A plain int is enough here and for slowResult: the slow thread writes them and this thread
    // reads them only after join, which orders the two.
    int slowDoneAt = -1;
    ura::result_t slowResult = -1;
    std::thread slow([&] {
        ura::types::vector_t<qel::Event> events;
        slowResult = storer->Query(qel::EventStoreQuery{}, events, UserCred{});
        slowDoneAt = sequence++;
    });
    std::vector<std::thread> fast;
    // Sized before the threads start and never resized after, and each thread writes only its own
    // element, so no lock is needed.
    std::vector<int> fastDoneAt(4, -1);
    std::atomic<int> fastFailures{0};
    for (int t = 0; t < 4; ++t) {
        // t is captured by value because the loop changes it while the threads run; by reference,
        // a thread could write to another thread's element.
        fast.emplace_back([&, t] {
            for (int i = 0; i < 10; ++i) {
                std::int32_t role = 0;
                if (info->GetCurrentUserRole(role) != ura::sOk || role != 1) ++fastFailures;
            }
            fastDoneAt[t] = sequence++;
        });
    }
    for (std::thread& thread : fast) thread.join();
    slow.join();
    EXPECT_EQ(fastFailures.load(), 0);
    EXPECT_EQ(slowResult, ura::sOk);
    for (int done : fastDoneAt) EXPECT_LT(done, slowDoneAt);
}

// scenario goes to the StandinProcess constructor, and role is what uid 65534 must get under it.
// Role 0 also switches the second half of the test to expect a refusal.
struct RoleRow {
    const char* scenario;
    std::int32_t role;
};

// The role comes from the socket's peer uid, mapped by the scenario.
TEST(StandinService, RoleFollowsThePeerUid) {
    if (::geteuid() != 0) GTEST_SKIP() << "needs root to run a client as uid 65534";
    const RoleRow rows[] = {{"nobody-user", 2}, {"nobody-auditor-user", 6}, {"empty", 0}};
    for (const RoleRow& row : rows) {
        StandinProcess service(row.scenario);
        const std::string socket = service.SocketPath();
        // Both lambdas return std::int64_t, so a role and a result code can travel back the same
        // way. ASSERT_TRUE checks that a value came back at all, not that it is non-zero: for the
        // "empty" scenario the right answer is 0.
        const auto role = vorn::test::RunAsNobody([&]() -> std::int64_t { return RoleOver(socket); });
        ASSERT_TRUE(role) << row.scenario;
        EXPECT_EQ(*role, row.role) << row.scenario;

        // Without a role everything but the role query is refused.
        const auto query = vorn::test::RunAsNobody([&]() -> std::int64_t {
            auto connection = Connect(socket);
            auto storer = connection ? Lookup<IEventStorer>(connection.get()) : objptr_t<IEventStorer>();
            // 1 is neither of the codes compared below, so a failed connection or lookup cannot
            // pass for the expected refusal. For role 0 too the lookup has to succeed, and only
            // Query is refused.
            if (!storer) return 1;
            ura::types::vector_t<qel::Event> events;
            return storer->Query(qel::EventStoreQuery{}, events, UserCred{});
        });
        ASSERT_TRUE(query);
        EXPECT_EQ(*query, row.role == 0 ? ura::errors::eAccessDenied : ura::sOk) << row.scenario;
    }
}

// Control commands go to the same socket as the product's calls, so the service has to tell
// callers apart by uid. That half needs root to act as another uid; the command checks below run
// under any uid.
TEST(StandinService, ControlIsRefusedToOtherUidsAndChecksItsCommands) {
    StandinProcess service;
    if (::geteuid() == 0) {
        const std::string socket = service.SocketPath();
        const auto refused = vorn::test::RunAsNobody(
            [&]() -> std::int64_t { return codec::ControlClient(socket).Run({"stop"}).result; });
        ASSERT_TRUE(refused);
        EXPECT_EQ(*refused, ura::errors::eAccessDenied);
    }
    // TryCtl is used where a command is meant to fail, since it hands back the result code
    // together with the text. An event with one bad field must be refused whole; the state check
    // at the end relies on that.
    const auto unknownField = service.TryCtl({"inject", "ThreatDetected", "Bogus=s16:x"});
    EXPECT_LT(unknownField.result, 0);
    EXPECT_NE(unknownField.text.find("unknown field 'Bogus'"), std::string::npos) << unknownField.text;
    // The value lacks its type prefix; "DetectName=s16:EICAR" would be the accepted form. The
    // event kind may be given as a number, as here, or as a name, as above.
    const auto untyped = service.TryCtl({"inject", "6", "DetectName=eicar"});
    EXPECT_LT(untyped.result, 0);
    // The fault command is incomplete: interface and slot are there, the result code to inject is
    // missing.
    EXPECT_LT(service.TryCtl({"fail", "IEventStorer", "4"}).result, 0);
    EXPECT_LT(service.TryCtl({"no-such-command"}).result, 0);
    // The text searched for includes the spaces around the colon, so it depends on how the state
    // is printed and not only on the number.
    EXPECT_NE(service.Ctl({"state"}).find("\"count\" : 0"), std::string::npos);  // nothing was injected
}

// Events arrive in order, on the connection's thread, and stop at Unsubscribe.
TEST(StandinService, EventsArriveInOrderOnAnotherThreadAndStopAtUnsubscribe) {
    StandinProcess service;
    auto connection = Connect(service.SocketPath());
    ASSERT_TRUE(connection);
    auto subscriber = Lookup<qel::IEventSubscriber>(connection.get());
    ASSERT_TRUE(subscriber);
    // watched takes kind 6 only, while witness has an empty filter and takes everything. Because
    // witness sees each event, waiting on it tells the test when delivery has got past a given
    // point.
    auto watched = MakeReceiver();
    auto witness = MakeReceiver();
    ASSERT_EQ(subscriber->Subscribe(watched.get(), qel::MakeEventFilter({6}), UserCred{}), ura::sOk);
    ASSERT_EQ(subscriber->Subscribe(witness.get(), qel::EventFilter{}, UserCred{}), ura::sOk);
    // A second subscription of the same receiver is refused even though the filter differs: the
    // receiver identifies the subscription, not the receiver together with its filter.
    EXPECT_EQ(subscriber->Subscribe(watched.get(), qel::EventFilter{}, UserCred{}), ura::errors::eAlreadyDone);

    // Odd i injects ThreatDetected (kind 6) and even i TaskStateChanged, ten of each. With the
    // progress event after the loop, witness gets 21 and watched 10.
    for (int i = 0; i < 20; ++i) service.Ctl({"inject", i % 2 ? "ThreatDetected" : "TaskStateChanged"});
    service.Ctl({"inject", "OdsProgressChanged"});
    ASSERT_TRUE(witness->WaitFor(21));
    ASSERT_TRUE(watched->WaitFor(10));
    const auto events = watched->Events();
    ASSERT_EQ(events.size(), 10u);
    for (std::size_t i = 0; i < events.size(); ++i) {
        EXPECT_EQ(events[i].eventName, 6);
        // Ids must rise but need not be consecutive, because the TaskStateChanged events that
        // watched does not see take ids in between. The first event has no predecessor to compare
        // with.
        if (i) {
            EXPECT_GT(events[i].id, events[i - 1].id);
        }
    }
    // A receiver's callback runs on a thread other than the subscriber's, so whatever it shares
    // with the subscribing code needs its own locking.
    for (std::thread::id thread : watched->Threads()) EXPECT_NE(thread, std::this_thread::get_id());
    // Progress is delivered but not stored.
    EXPECT_EQ(witness->Events().back().eventName, 47);
    EXPECT_NE(service.Ctl({"state"}).find("\"count\" : 20"), std::string::npos);

    ASSERT_EQ(subscriber->Unsubscribe(watched.get()), ura::sOk);
    service.Ctl({"inject", "ThreatDetected"});
    ASSERT_TRUE(witness->WaitFor(22));  // one thread delivers in order: had it been sent, it came first
    EXPECT_EQ(watched->Events().size(), 10u);
    // The first Unsubscribe removed the entry, so a repeated one reports eNotFound instead of
    // succeeding silently.
    EXPECT_EQ(subscriber->Unsubscribe(watched.get()), ura::errors::eNotFound);
    EXPECT_EQ(subscriber->Unsubscribe(witness.get()), ura::sOk);
}

// The client meets an event for a subscription whose Subscribe call has not returned yet. It has
// to keep or route that event; dropping it as unknown would make WaitFor fail, since nothing else
// is injected.
TEST(StandinService, AnEventPushedBeforeTheSubscribeAnswerIsDelivered) {
    StandinProcess service;
    service.Ctl({"push-before-answer", "ApplicationStarted"});
    auto connection = Connect(service.SocketPath());
    auto subscriber = Lookup<qel::IEventSubscriber>(connection.get());
    ASSERT_TRUE(subscriber);
    auto receiver = MakeReceiver();
    ASSERT_EQ(subscriber->Subscribe(receiver.get(), qel::EventFilter{}, UserCred{}), ura::sOk);
    ASSERT_TRUE(receiver->WaitFor(1));
    EXPECT_EQ(receiver->Events()[0].eventName, 22);
    subscriber->Unsubscribe(receiver.get());
}

TEST(StandinService, InjectedEventsCarryTheirTypedFields) {
    StandinProcess service;
    auto connection = Connect(service.SocketPath());
    auto subscriber = Lookup<qel::IEventSubscriber>(connection.get());
    ASSERT_TRUE(subscriber);
    auto receiver = MakeReceiver();
    ASSERT_EQ(subscriber->Subscribe(receiver.get(), qel::EventFilter{}, UserCred{}), ura::sOk);
    // Words such as danger and date set the event's own members. Names with a typed value become
    // additionalFields in the order given, here three, and the "rt." prefix puts the value into
    // runtimeFields under the number that follows. The TaskId is the largest unsigned 64-bit
    // number, which a signed integer or a double on the way could not carry intact.
    service.Ctl({"inject", "ThreatDetected", "danger=Critical", "initiator=1", "user=1000:alice", "date=1700000000",
                 "TaskId=u64:18446744073709551615", "IsAEPDetect=bool:true", "DetectName=s16:EICAR", "rt.3=i32:-1"});
    ASSERT_TRUE(receiver->WaitFor(1));
    const qel::Event event = receiver->Events()[0];
    EXPECT_EQ(event.dangerLevel, 0);
    EXPECT_EQ(event.date, 1700000000);
    ASSERT_TRUE(event.initiatorUser);
    EXPECT_EQ(event.initiatorUser->userName.view(), u"alice");
    ASSERT_EQ(event.additionalFields.size(), 3u);
    EXPECT_EQ(event.additionalFields[0].data.tag(), ura::types::kVariantUInt64);
    EXPECT_EQ(event.additionalFields[0].data.as_uint64(), UINT64_MAX);
    // Fields are identified by number: IsAEPDetect was the second typed field on the command line
    // and arrives at index 1 as 184.
    EXPECT_EQ(event.additionalFields[1].name, 184);
    EXPECT_EQ(event.additionalFields[1].data.tag(), ura::types::kVariantBool);
    ASSERT_EQ(event.runtimeFields.size(), 1u);
    EXPECT_EQ(event.runtimeFields[0].data.as_int32(), -1);
    subscriber->Unsubscribe(receiver.get());
}

// build fills in a default query, and ids is the exact answer expected, order included.
struct QueryRow {
    const char* name;
    std::function<void(qel::EventStoreQuery&)> build;
    std::vector<std::uint64_t> ids;
};

// The store answers the vocabulary exactly, values bound, OR runs grouped.
TEST(StandinService, QueryVocabularyPagesThroughTheStore) {
    StandinProcess service;
    // id: kind, date, task id, task type
    service.Ctl({"inject", "1", "date=1000", "TaskId=u64:2", "TaskType=s16:ODS"});
    service.Ctl({"inject", "6", "date=2000", "TaskId=u64:18", "TaskType=s16:ContainerScan"});
    service.Ctl({"inject", "6", "date=3000", "TaskId=u64:1", "TaskType=s16:OAS"});
    service.Ctl({"inject", "1", "date=4000", "TaskId=u64:6", "TaskType=s16:Update"});
    service.Ctl({"inject", "22", "date=5000"});
    service.Ctl({"inject", "6", "date=6000", "TaskId=u64:2", "TaskType=s16:ODS"});
    service.Ctl({"inject", "47", "TaskId=u64:2"});  // progress: never stored

    auto connection = Connect(service.SocketPath());
    auto storer = Lookup<IEventStorer>(connection.get());
    ASSERT_TRUE(storer);
    using S = ura::types::string16_t;
    // A default query has no limit and sorts newest first, so rows that do not set the order
    // expect falling ids. A period includes its start and excludes its end: 2000 to 5000 keeps
    // event 2, dated 2000, and leaves out event 5, dated 5000.
    const QueryRow rows[] = {
        {"oldest event: no conditions, limit 1, ascending",
         [](auto& q) {
             q.limit = 1;
             q.descendingOrder = false;
         },
         {1}},
        {"everything, newest first", [](auto&) {}, {6, 5, 4, 3, 2, 1}},
        {"EventId below 4", [](auto& q) { qel::AppendEventIdCondition(q.conditions, u"<", 4); }, {3, 2, 1}},
        {"date period", [](auto& q) { qel::AppendDateRangeConditions(q.conditions, 2000, 5000); }, {4, 3, 2}},
        {"two task types as one group",
         [](auto& q) {
             // Two conditions on the same field are alternatives: ODS matches events 1 and 6,
             // ContainerScan matches 2, together 6, 2, 1.
             qel::AppendTaskTypeCondition(q.conditions, S(u"ODS"));
             qel::AppendTaskTypeCondition(q.conditions, S(u"ContainerScan"));
         },
         {6, 2, 1}},
        {"next page after id 6, limit 2",
         [](auto& q) {
             // Paging passes the last id already seen and asks for smaller ones. Event 6 would
             // match the type group but is excluded by the id, which leaves 2 and 1. The id
             // condition applies to the group as a whole, not only to its first type.
             qel::AppendEventIdCondition(q.conditions, u"<", 6);
             qel::AppendTaskTypeCondition(q.conditions, S(u"ODS"));
             qel::AppendTaskTypeCondition(q.conditions, S(u"ContainerScan"));
             q.limit = 2;
         },
         {2, 1}},
        {"task id", [](auto& q) { qel::AppendTaskIdCondition(q.conditions, 2); }, {6, 1}},
        {"event types grouped, then a date",
         [](auto& q) {
             qel::AppendEventTypeCondition(q.conditions, 6);
             qel::AppendEventTypeCondition(q.conditions, 1);
             // An end of 0 leaves the period open. Kinds 6 and 1 match events 1, 2, 3, 4 and 6;
             // the start at 2000 removes event 1, dated 1000, and event 6 at 6000 stays in.
             qel::AppendDateRangeConditions(q.conditions, 2000, 0);
         },
         {6, 4, 3, 2}},
        {"offset and limit",
         [](auto& q) {
             // The offset counts in result order, so newest first it skips event 6 and the limit
             // then takes 5 and 4.
             q.offset = 1;
             q.limit = 2;
         },
         {5, 4}},
        {"groups on different fields are ANDed",
         [](auto& q) {
             // ODS gives events 1 and 6, task 18 gives event 2. Nothing is in both, so the answer
             // is empty, and an empty answer is a success.
             qel::AppendTaskTypeCondition(q.conditions, S(u"ODS"));
             qel::AppendTaskIdCondition(q.conditions, 18);
         },
         {}},
    };
    for (const QueryRow& row : rows) {
        qel::EventStoreQuery query;
        row.build(query);
        ura::types::vector_t<qel::Event> events;
        ASSERT_EQ(storer->Query(query, events, UserCred{}), ura::sOk) << row.name;
        std::vector<std::uint64_t> ids;
        for (const qel::Event& event : events) ids.push_back(event.id);
        EXPECT_EQ(ids, row.ids) << row.name;
    }

    // Each builder makes a query that has to be refused: an unknown field, an operator the field
    // does not take, a value of the wrong type, a field name with more text after it, and an OR
    // between different fields.
    const std::function<void(qel::QueryConditions&)> refused[] = {
        [](auto& c) { qel::AppendQueryCondition(c, u"Bogus", u"==", ura::variant_t(std::int64_t{1})); },
        [](auto& c) { qel::AppendQueryCondition(c, u"EventId", u"LIKE", ura::variant_t(std::int64_t{1})); },
        [](auto& c) { qel::AppendQueryCondition(c, u"Date", u">=", ura::variant_t(std::uint64_t{1})); },
        [](auto& c) {
            // The field name has to match as a whole. It cannot be bound like a value, so a known
            // name at its start must not be enough.
            qel::AppendQueryCondition(c, u"EventId; DROP TABLE events", u"<", ura::variant_t(std::int64_t{1}));
        },
        [](auto& c) {
            qel::AppendEventIdCondition(c, u"<", 5);
            qel::AppendTaskIdCondition(c, 2);
            c.back().conjunction = u"OR";  // OR across fields is no group
        },
    };
    for (const auto& build : refused) {
        qel::EventStoreQuery query;
        build(query.conditions);
        ura::types::vector_t<qel::Event> events;
        // A refused query reports a failure and also leaves the output empty, so a caller cannot
        // mistake part of an answer for a result.
        EXPECT_LT(storer->Query(query, events, UserCred{}), 0);
        EXPECT_TRUE(events.empty());
    }
    // An event dated before the newest one: from now on id order is no longer date order, and a
    // period must still come in id order.
    service.Ctl({"inject", "6", "date=1500"});
    qel::EventStoreQuery period;
    qel::AppendDateRangeConditions(period.conditions, 1000, 3000);
    ura::types::vector_t<qel::Event> inPeriod;
    ASSERT_EQ(storer->Query(period, inPeriod, UserCred{}), ura::sOk);
    std::vector<std::uint64_t> periodIds;
    for (const qel::Event& event : inPeriod) periodIds.push_back(event.id);
    EXPECT_EQ(periodIds, (std::vector<std::uint64_t>{7, 2, 1}));

    // A task type text is a bound value: quotes in it find nothing and break nothing.
    qel::EventStoreQuery quoted;
    // Pasted into the query text, the quotes would end the string and the OR part would match
    // every event. An empty answer with sOk shows that the text was compared as one value.
    qel::AppendTaskTypeCondition(quoted.conditions, S(u"ODS' OR '1'='1"));
    ura::types::vector_t<qel::Event> none;
    EXPECT_EQ(storer->Query(quoted, none, UserCred{}), ura::sOk);
    EXPECT_TRUE(none.empty());
}

// expected is a count, not a list of ids: with 250 events per source only the numbers are worth
// spelling out. build gets the conditions alone, so limit and order stay at their defaults.
struct SourceRow {
    const char* name;
    std::function<void(qel::QueryConditions&)> build;
    std::size_t expected;
    bool withoutTask = false;  // counts only events that name no task
};

// The demo store has something for every report source, over hours to years back from the
// service's start, with ids in time order.
TEST(StandinService, DemoStoreCoversEveryReportSourceInTimeOrder) {
    // The demo's seed without its running scan, whose live events would add to the counts.
    const std::string scenario = ::testing::TempDir() + "/demo-store-" + std::to_string(::getpid()) + ".json";
    // The temporary stream is destroyed at the end of the statement, which closes the file before
    // the service starts. The pid in the name keeps test processes running side by side from
    // overwriting each other's file.
    std::ofstream(scenario) << R"({"seedPerSource": 250})";
    StandinProcess service(scenario);
    // Removing the file here relies on the constructor returning only after the service has read
    // it.
    std::filesystem::remove(scenario);
    const vorn::test::CallTimeout timeout(60000);  // whole-store reads, on a loaded machine too
    auto connection = Connect(service.SocketPath());
    auto storer = Lookup<IEventStorer>(connection.get());
    ASSERT_TRUE(storer);
    using S = ura::types::string16_t;
    std::vector<SourceRow> rows = {
        // The audit's kinds also occur with tasks (a bases update's event, for one).
        {"system audit",
         [](auto& c) {
             // Seventeen kinds on one field form a single OR group. The query also returns events
             // of these kinds that belong to a task; withoutTask takes those out of the count
             // afterwards.
             for (std::int32_t kind : {22, 23, 21, 24, 25, 29, 30, 33, 34, 43, 49, 59, 60, 79, 80, 108, 109})
                 qel::AppendEventTypeCondition(c, kind);
         },
         250, true},
        {"scan tasks",
         [](auto& c) {
             qel::AppendTaskTypeCondition(c, S(u"ODS"));
             qel::AppendTaskTypeCondition(c, S(u"ContainerScan"));
         },
         250},
        {"updates",
         [](auto& c) {
             qel::AppendTaskTypeCondition(c, S(u"Update"));
             qel::AppendTaskTypeCondition(c, S(u"Rollback"));
         },
         250},
        {"integrity check", [](auto& c) { qel::AppendTaskTypeCondition(c, S(u"ODFIM")); }, 250},
        {"behavior detection and its AEP detections", [](auto& c) { qel::AppendTaskIdCondition(c, 20); }, 500},
    };
    // taskId is captured by value because the lambda is stored in rows and called after this loop
    // has ended. The expected 250 is seedPerSource; the row for task 20 above expects 500 because
    // two sources share that id.
    for (std::uint64_t taskId : {13, 11, 12, 14, 21, 15, 16, 17, 1, 26, 32, 30})
        rows.push_back({"a component's task id", [taskId](auto& c) { qel::AppendTaskIdCondition(c, taskId); }, 250});
    for (const SourceRow& row : rows) {
        qel::EventStoreQuery query;
        row.build(query.conditions);
        ura::types::vector_t<qel::Event> events;
        ASSERT_EQ(storer->Query(query, events, UserCred{}), ura::sOk) << row.name;
        // Without the flag the predicate accepts every event, so the count is simply the size of
        // the answer. With it, an event counts only if none of its additional fields has the
        // number 8, the field that names its task.
        const auto counted = std::count_if(events.begin(), events.end(), [&](const qel::Event& event) {
            if (!row.withoutTask) return true;
            return std::none_of(event.additionalFields.begin(), event.additionalFields.end(),
                                [](const qel::AdditionalField& field) { return field.name == 8; });
        });
        EXPECT_EQ(static_cast<std::size_t>(counted), row.expected) << row.name;
    }

    // Without conditions and in ascending order this reads the whole store by id, so comparing the
    // dates of neighbours checks that ids and dates rise together. Equal dates are allowed.
    qel::EventStoreQuery all;
    all.descendingOrder = false;
    ura::types::vector_t<qel::Event> events;
    ASSERT_EQ(storer->Query(all, events, UserCred{}), ura::sOk);
    ASSERT_FALSE(events.empty());
    // Taken after the query, so an event the service dated at its own present cannot lie ahead of
    // it.
    const std::int64_t now =
        std::chrono::duration_cast<std::chrono::seconds>(std::chrono::system_clock::now().time_since_epoch()).count();
    for (std::size_t i = 1; i < events.size(); ++i) ASSERT_LE(events[i - 1].date, events[i].date) << "at " << i;
    EXPECT_LE(events.back().date, now);
    // The newest event has to be less than a day old (86400 seconds) and the oldest more than
    // three years of 365 days back, which is 94608000 seconds.
    EXPECT_GT(events.back().date, now - 86400);
    EXPECT_LT(events.front().date, now - 3 * 365 * 86400);
}

// kFailureAnswer needs a complete frame whose document has a negative integer result. SendRaw
// reports whatever else happens as kClosed.
enum class Outcome { kClosed, kFailureAnswer };

// bytes goes onto the socket as it stands, length prefix included, so a row can break the framing
// as well as the JSON inside it.
struct RawRow {
    const char* name;
    std::string bytes;
    Outcome expected;
    bool endStream = false;  // the sender stops writing after these bytes
};

// Opens a new connection for each call, because the service is expected to end many of them.
// Failing to connect throws instead of returning an Outcome, so it cannot be taken for a
// connection the service closed.
Outcome SendRaw(const std::string& socket, const std::string& bytes, bool endStream) {
    std::string error;
    const int fd = codec::ConnectUnixSocket(socket, 2000, &error);
    if (fd < 0) throw std::runtime_error(error);
    // Limits the read to 20 seconds, so a service that neither answers nor closes cannot hang the
    // test.
    timeval timeout{20, 0};
    ::setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &timeout, sizeof timeout);
    codec::WriteAll(fd, bytes.data(), bytes.size());
    // Closes only the sending direction. The service sees the stream end in the middle of a frame,
    // where it would otherwise wait for the rest, and an answer could still be read here.
    if (endStream) ::shutdown(fd, SHUT_WR);
    std::string body;
    Json::Value answer;
    Outcome outcome = Outcome::kClosed;
    // The order of these checks matters: the body is parsed only if a whole frame arrived, and
    // isInt comes before asInt, which throws on a value it cannot convert.
    if (codec::ReadFrame(fd, body) == codec::ReadStatus::kFrame && codec::ParseDocument(body, answer) &&
        answer["result"].isInt() && answer["result"].asInt() < 0)
        outcome = Outcome::kFailureAnswer;
    ::close(fd);
    return outcome;
}

// Gives the text a correct length prefix, so the rows built with it get past the framing and test
// what the service makes of the content.
std::string Request(const std::string& json) {
    return codec::RawFrame(json);
}

// Hostile or broken frames end that connection or fail that call; the service goes on serving.
TEST(StandinService, BadInputFromARawSocketNeverStopsTheService) {
    StandinProcess service;
    const std::string info = std::to_string(IProductInfoProvider::iid);
    const std::string storer = std::to_string(IEventStorer::iid);
    // What decides the outcome is whether the service has a request to answer. Broken framing,
    // text that does not parse and a missing id end the connection; a parsed request with an id
    // gets a failure answer. The bytes 01 00 00 01 read as 16777217 in either byte order, one more
    // than 16 MiB. They need the explicit length 4, since the string would otherwise end at the
    // first zero byte.
    const RawRow rows[] = {
        {"zero length", std::string(4, '\0'), Outcome::kClosed},
        {"length over 16 MiB", std::string("\x01\x00\x00\x01", 4), Outcome::kClosed},
        {"truncated frame", Request(R"({"id":1,"iface":1,"slot":3,"args":{}})").substr(0, 12), Outcome::kClosed, true},
        {"invalid JSON", Request(R"({"id":1,"iface":)"), Outcome::kClosed},
        {"not an object", Request("[1,2]"), Outcome::kClosed},
        {"no request id", Request(R"({"iface":1,"slot":3,"args":{}})"), Outcome::kClosed},
        {"nesting over 256 levels", Request(R"({"id":1,"args":)" + std::string(300, '[') + std::string(300, ']') + "}"),
         Outcome::kClosed},
        {"slot of the wrong type", Request(R"({"id":1,"iface":)" + info + R"(,"slot":"3","args":{}})"),
         Outcome::kFailureAnswer},
        {"arguments missing", Request(R"({"id":1,"iface":)" + storer + R"(,"slot":4})"), Outcome::kFailureAnswer},
        {"unknown interface", Request(R"({"id":1,"iface":1,"slot":3,"args":{}})"), Outcome::kFailureAnswer},
        {"unknown slot", Request(R"({"id":1,"iface":)" + storer + R"(,"slot":9,"args":{}})"), Outcome::kFailureAnswer},
        {"query member mistyped",
         Request(R"({"id":1,"iface":)" + storer + R"(,"slot":4,"args":{"query":{"conditions":5},"cred":{}}})"),
         Outcome::kFailureAnswer},
        {"control words not a list", Request(R"({"id":1,"ctl":"state"})"), Outcome::kFailureAnswer},
    };
    // A well-behaved client connected before the first bad frame. Its call after each row shows
    // that the damage stays on the connection that caused it.
    auto bystander = Connect(service.SocketPath());
    auto bystanderInfo = Lookup<IProductInfoProvider>(bystander.get());
    ASSERT_TRUE(bystanderInfo);
    for (const RawRow& row : rows) {
        EXPECT_EQ(SendRaw(service.SocketPath(), row.bytes, row.endStream), row.expected) << row.name;
        std::int32_t role = 0;
        EXPECT_EQ(bystanderInfo->GetCurrentUserRole(role), ura::sOk) << "after " << row.name;
        EXPECT_EQ(role, 1);
    }
}

// The service killed mid-call: the pending call fails at once, the connection stays dead, and
// a new one works once the service is back.
TEST(StandinService, AKilledServiceFailsPendingCallsAndANewConnectionWorksLater) {
    StandinProcess service;
    app_core::standin::SetCallTimeoutMs(120000);  // a pass can only come from the loss, not a timeout
    service.Ctl({"latency", "IEventStorer", "4", "60000"});
    auto connection = Connect(service.SocketPath());
    auto storer = Lookup<IEventStorer>(connection.get());
    auto info = Lookup<IProductInfoProvider>(connection.get());
    ASSERT_TRUE(storer && info);
    std::int32_t role = 0;
    // A full round trip before the kill proves that the connection worked, so the losses below
    // come from the kill and not from a bad start.
    ASSERT_EQ(info->GetCurrentUserRole(role), ura::sOk);

    // Starts at 0, which is not the expected code, so a caller that never stored its result shows
    // up. Each thread writes its own element and the vector is read only after the joins.
    std::vector<ura::result_t> results(3, 0);
    std::vector<std::thread> callers;
    for (std::size_t i = 0; i < results.size(); ++i)
        callers.emplace_back([&, i] {
            ura::types::vector_t<qel::Event> events;
            results[i] = storer->Query(qel::EventStoreQuery{}, events, UserCred{});
        });
    // A caller may get to Query before or after this point. Both must end in kConnectionLost: a
    // pending call because the connection breaks, a later one because it is already dead.
    service.Kill();
    for (std::thread& caller : callers) caller.join();
    // The timeout is not tied to a connection, so it is lowered before the checks; otherwise later
    // calls in this process would go on with the two-minute limit.
    app_core::standin::SetCallTimeoutMs(5000);
    for (ura::result_t result : results) EXPECT_EQ(result, kConnectionLost);
    EXPECT_EQ(info->GetCurrentUserRole(role), kConnectionLost);
    objptr_t<ura::IServiceLocator> locator;
    EXPECT_EQ(connection->GetServiceLocator(locator.Ref()), kConnectionLost);

    // The socket path stays the same, yet the old connection does not come back to life by itself:
    // a client has to connect again and look up its interfaces anew.
    service.Start();
    EXPECT_EQ(RoleOver(service.SocketPath()), 1);
    EXPECT_EQ(connection->GetServiceLocator(locator.Ref()), kConnectionLost);
}

TEST(StandinService, DroppedConnectionsLetAReceiverSubscribeAgainOnANewOne) {
    StandinProcess service;
    // One receiver serves both connections in turn. The first has to let go of it even though its
    // Unsubscribe fails, or the receiver could not be subscribed afresh.
    auto receiver = MakeReceiver();
    auto first = Connect(service.SocketPath());
    auto firstSubscriber = Lookup<qel::IEventSubscriber>(first.get());
    ASSERT_TRUE(firstSubscriber);
    ASSERT_EQ(firstSubscriber->Subscribe(receiver.get(), qel::EventFilter{}, UserCred{}), ura::sOk);
    service.Ctl({"drop"});
    // The loss shows at the next call; unsubscribing then fails but releases the receiver.
    EXPECT_LT(firstSubscriber->Unsubscribe(receiver.get()), 0);

    auto second = Connect(service.SocketPath());
    auto secondSubscriber = Lookup<qel::IEventSubscriber>(second.get());
    ASSERT_TRUE(secondSubscriber);
    ASSERT_EQ(secondSubscriber->Subscribe(receiver.get(), qel::EventFilter{}, UserCred{}), ura::sOk);
    service.Ctl({"inject", "ApplicationStarted"});
    ASSERT_TRUE(receiver->WaitFor(1));
    EXPECT_EQ(secondSubscriber->Unsubscribe(receiver.get()), ura::sOk);
}

// A call whose answer does not come in time fails on its own; the connection goes on and the
// late answer is dropped. Nothing else is asked meanwhile: the client itself makes sure the
// live service sends something during the timeout, so the slow slot is not taken for a hang.
TEST(StandinService, ACallGivesUpAfterItsTimeoutAndTheConnectionGoesOn) {
    StandinProcess service;
    service.Ctl({"latency", "IEventStorer", "4", "4000"});
    auto connection = Connect(service.SocketPath());
    auto storer = Lookup<IEventStorer>(connection.get());
    auto info = Lookup<IProductInfoProvider>(connection.get());
    ASSERT_TRUE(storer && info);
    // Lowered only now, so that connecting and the two lookups above do not run under the short
    // limit. It goes up again right after the query, before the role call that shows the
    // connection still works.
    app_core::standin::SetCallTimeoutMs(1000);
    ura::types::vector_t<qel::Event> events;
    const ura::result_t timedOut = storer->Query(qel::EventStoreQuery{}, events, UserCred{});
    app_core::standin::SetCallTimeoutMs(5000);
    EXPECT_EQ(timedOut, ura::errors::eTimeout);
    std::int32_t role = 0;
    EXPECT_EQ(info->GetCurrentUserRole(role), ura::sOk);
    EXPECT_EQ(role, 1);
}

// ctl release sends the held answers at once: a call held for far longer than its timeout
// answers normally (a release that did nothing would show as the call's timeout).
TEST(StandinService, ReleaseSendsTheHeldAnswersAtOnce) {
    StandinProcess service;
    service.Ctl({"latency", "IEventStorer", "4", "600000"});
    auto connection = Connect(service.SocketPath());
    auto storer = Lookup<IEventStorer>(connection.get());
    ASSERT_TRUE(storer);
    // Starts as a failure, so the final check passes only if the caller thread stored a success.
    // It is read after the join.
    ura::result_t result = -1;
    std::thread caller([&] {
        ura::types::vector_t<qel::Event> events;
        result = storer->Query(qel::EventStoreQuery{}, events, UserCred{});
    });
    int held = 0;
    // The query runs on another thread, so release must wait until the service reports the answer
    // as held; released too early, it would find nothing to send. The loop pauses 5 ms per turn
    // and gives up after 4000 turns, at least 20 seconds. stoi stops at the newline that ends the
    // reply.
    for (int waited = 0; (held = std::stoi(service.Ctl({"held"}))) == 0 && waited < 20000; waited += 5)
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    // EXPECT rather than ASSERT: returning from the test here would destroy a thread that is still
    // joinable, and that terminates the process.
    EXPECT_EQ(held, 1) << "the call was never held";
    // The reply is the number of answers released, so this also checks that exactly one call was
    // waiting.
    EXPECT_EQ(service.Ctl({"release"}), "1\n");
    caller.join();
    EXPECT_EQ(result, ura::sOk);
    EXPECT_EQ(service.Ctl({"held"}), "0\n");
}

// Only root or the client's own uid may play the product's service.
TEST(StandinService, APeerOfAnotherUidIsNotTrusted) {
    if (::geteuid() != 0) GTEST_SKIP() << "needs root to listen as uid 65534";
    // mkdtemp writes the final name into this array, so it must be writable. The new folder is
    // open to its owner only; the wider mode set below lets the child create its socket there as
    // uid 65534.
    char pattern[] = "/tmp/vorn-peer-XXXXXX";
    ASSERT_NE(::mkdtemp(pattern), nullptr);
    ::chmod(pattern, 0777);
    const std::string socketPath = std::string(pattern) + "/control";
    // Tells the parent when the child is listening. Connecting earlier would fail for lack of a
    // listener and not because of the peer's uid.
    int ready[2];
    ASSERT_EQ(::pipe(ready), 0);
    const pid_t parent = ::getpid();
    const pid_t child = ::fork();
    if (child == 0) {
        ::close(ready[0]);
        // The group goes first: once the uid is no longer root, the process may not change its
        // group. Both happen before the socket is created, so the listener belongs to uid 65534
        // from the start. The child leaves through _exit so that it does not run the test
        // program's exit handlers.
        if (::setgid(65534) != 0 || ::setuid(65534) != 0) ::_exit(1);
        vorn::test::DieWithParent(parent);  // after the change of uid, which clears it
        const int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
        sockaddr_un address{};
        address.sun_family = AF_UNIX;
        // The path has 29 characters and its terminator, well within sun_path; strcpy does not
        // check, so a longer folder name needs a look here.
        std::strcpy(address.sun_path, socketPath.c_str());
        if (::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 || ::listen(fd, 4) != 0) ::_exit(1);
        const char byte = 1;
        if (::write(ready[1], &byte, 1) != 1) ::_exit(1);
        const int client = ::accept(fd, nullptr, nullptr);
        char ignored;
        while (client >= 0 && ::read(client, &ignored, 1) > 0) {
        }
        ::_exit(0);
    }
    ::close(ready[1]);
    // The parent has closed its own writing end, so if the child exits early this read returns 0
    // and the assertion fails instead of the test hanging.
    char byte = 0;
    ASSERT_EQ(::read(ready[0], &byte, 1), 1);
    ::close(ready[0]);
    ura::result_t result = 0;
    // Connect itself has to refuse, so the caller gets no connection to send a request on.
    EXPECT_FALSE(Connect(socketPath, &result));
    EXPECT_EQ(result, app_core::standin::kUntrustedPeer);
    // The child exits when its read sees the end of the connection, so waiting for it relies on
    // the refused Connect having closed its socket.
    int status = 0;
    ::waitpid(child, &status, 0);
    std::filesystem::remove_all(pattern);
}

TEST(StandinService, ARoleChangeDropsThatUidsConnections) {
    StandinProcess service;
    auto connection = Connect(service.SocketPath());
    auto info = Lookup<IProductInfoProvider>(connection.get());
    ASSERT_TRUE(info);
    // The uid is the test's own, so the connection opened above is among those to be dropped. The
    // role goes from 1 to 6, and the new connection at the end must report 6.
    service.Ctl({"role", std::to_string(::getuid()), "6"});
    std::int32_t role = 0;
    // The program reads the role once per connection: the old one must end.
    EXPECT_EQ(info->GetCurrentUserRole(role), kConnectionLost);
    EXPECT_EQ(RoleOver(service.SocketPath()), 6);
}

// frame holds the complete bytes of the answer, prefix included, so that a row can also carry a
// bad length.
struct BadAnswerRow {
    const char* name;
    std::string frame;
};

// The client's side of bad input: whatever a peer answers, the call fails and the connection
// is closed; the process goes on.
TEST(StandinClient, MalformedAnswersCloseTheConnection) {
    // The test plays the service itself, in its own process and under its own uid, so the client
    // accepts the peer and gets as far as reading the answer.
    char pattern[] = "/tmp/vorn-fake-service-XXXXXX";
    ASSERT_NE(::mkdtemp(pattern), nullptr);
    const std::string socketPath = std::string(pattern) + "/control";
    const int listener = ::socket(AF_UNIX, SOCK_STREAM, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    std::strcpy(address.sun_path, socketPath.c_str());
    ASSERT_EQ(::bind(listener, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
    // Listening before a thread accepts is enough: the kernel queues the connection, so Connect
    // may run ahead of the accept call.
    ASSERT_EQ(::listen(listener, 4), 0);

    const BadAnswerRow rows[] = {
        {"invalid JSON", codec::RawFrame(R"({"id":1,"result":)")},
        {"length over 16 MiB", std::string("\x01\x00\x00\x01", 4)},
        {"zero length", std::string(4, '\0')},
        {"result of the wrong type", codec::RawFrame(R"({"id":1,"result":"0","out":{}})")},
        {"out missing", codec::RawFrame(R"({"id":1,"result":0})")},
        {"event that is no event", codec::RawFrame(R"({"sub":1,"event":{"id":"x"}})")},
        {"nesting over 256 levels",
         codec::RawFrame("{\"id\":1,\"out\":" + std::string(300, '[') + std::string(300, ']') + "}")},
    };
    for (const BadAnswerRow& row : rows) {
        // Capturing row by reference works because the thread is joined before the loop moves on
        // to the next row.
        std::thread fake([&] {
            const int fd = ::accept(listener, nullptr, nullptr);
            std::string request;
            codec::ReadFrame(fd, request);  // the lookup
            codec::WriteAll(fd, row.frame.data(), row.frame.size());
            char ignored;
            // Keeps the connection open until the client ends it. If the fake closed first,
            // kConnectionLost could come from the hang-up and would say nothing about how the
            // client treats the bad answer.
            while (::read(fd, &ignored, 1) > 0) {
            }
            ::close(fd);
        });
        auto connection = Connect(socketPath);
        ASSERT_TRUE(connection) << row.name;
        ura::result_t result = 0;
        EXPECT_FALSE(Lookup<IProductInfoProvider>(connection.get(), &result)) << row.name;
        EXPECT_EQ(result, kConnectionLost) << row.name;
        // Asking for a locator afterwards shows that the whole connection was given up, not just
        // the one lookup.
        objptr_t<ura::IServiceLocator> locator;
        EXPECT_EQ(connection->GetServiceLocator(locator.Ref()), kConnectionLost) << row.name;
        // Must come before the join: the fake reads until the client's end is closed, and the join
        // waits for the fake.
        connection->Close();
        fake.join();
    }
    ::close(listener);
    std::filesystem::remove_all(pattern);
}

// Slots that return a flag instead of a result code: the flag must reach the caller as a flag.
TEST(StandinClient, FlagAnswersReachTheCaller) {
    char pattern[] = "/tmp/vorn-fake-service-XXXXXX";
    ASSERT_NE(::mkdtemp(pattern), nullptr);
    const std::string socketPath = std::string(pattern) + "/control";
    const int listener = ::socket(AF_UNIX, SOCK_STREAM, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    std::strcpy(address.sun_path, socketPath.c_str());
    ASSERT_EQ(::bind(listener, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
    ASSERT_EQ(::listen(listener, 4), 0);
    // Sent in this order, one per call. The last one is 0x80000047 read as a signed 32-bit number:
    // -2147483648 + 71 = -2147483577.
    const char* answers[] = {"true", "false", "-2147483577"};
    std::thread fake([&] {
        const int fd = ::accept(listener, nullptr, nullptr);
        for (const char* answer : answers) {
            std::string body;
            Json::Value request;
            // Leaving the loop closes the socket, so a request the fake cannot read makes the
            // client's call fail at once instead of waiting for an answer.
            if (codec::ReadFrame(fd, body) != codec::ReadStatus::kFrame || !codec::ParseDocument(body, request)) break;
            // The request's own id is copied into the answer so that the client can match the two.
            // The answer text goes in without quotes, which makes true and false JSON booleans and
            // the third a number.
            const std::string frame =
                codec::RawFrame("{\"id\":" + request["id"].asString() + ",\"result\":" + answer + ",\"out\":{}}");
            codec::WriteAll(fd, frame.data(), frame.size());
        }
        ::close(fd);
    });
    // The test works on the channel itself, below the proxies, because here the result code and
    // the returned flag come out as two separate values.
    std::shared_ptr<app_core::standin::Channel> channel;
    ASSERT_EQ(app_core::standin::Channel::Open(socketPath, channel), ura::sOk);
    // A flag comes with sOk and the boolean in returned, so false is an answer and not a failure.
    // A failure code goes to the result and leaves returned null.
    struct Expected {
        ura::result_t result;
        Json::Value returned;
    };
    const Expected expected[] = {
        {ura::sOk, Json::Value(true)}, {ura::sOk, Json::Value(false)}, {ura::MakeResult(0x80000047), Json::Value()}};
    for (const Expected& e : expected) {
        // New for each call, so the null expected after the failure is not hidden by the flag of
        // the call before.
        Json::Value returned, out;
        EXPECT_EQ(channel->CallReturning(qel::IPolicyMandatorinessProvider::iid, 3, Json::Value(Json::objectValue),
                                         returned, out),
                  e.result);
        EXPECT_EQ(returned, e.returned);
    }
    channel->Close();
    fake.join();
    ::close(listener);
    std::filesystem::remove_all(pattern);
}

// text is the whole scenario file, written out for each row in turn.
struct ScenarioRow {
    const char* name;
    const char* text;
    const char* named;  // what the message must name besides the file
};

// A scenario with a typo must stop the service with a message, not run a different story.
TEST(StandinScenario, BadFilesAreRefusedNamingFileAndMember) {
    char pattern[] = "/tmp/vorn-scenario-XXXXXX";
    ASSERT_NE(::mkdtemp(pattern), nullptr);
    const std::string path = std::string(pattern) + "/bad.json";
    // A nested member is named by its path, such as 'roles.65534', so the message leads to the
    // exact entry. Numbers in quotes are refused rather than converted, and a member given twice
    // is refused rather than settled by taking one of them.
    const ScenarioRow rows[] = {
        {"unknown member", R"({"seedPerSourc": 3})", "'seedPerSourc'"},
        {"count of the wrong type", R"({"seedPerSource": "3"})", "'seedPerSource'"},
        {"roles not an object", R"({"roles": [1]})", "'roles'"},
        {"role not a number", R"({"roles": {"65534": "user"}})", "'roles.65534'"},
        {"uid not a number", R"({"roles": {"nobody": 2}})", "'roles.nobody'"},
        {"not JSON", R"({"roles": )", ""},
        {"duplicate member", R"({"seedPerSource": 1, "seedPerSource": 2})", ""},
    };
    // The rows share one path, and opening the stream empties the file first. The inner block
    // closes the stream, so the text is on disk before LoadScenario reads it.
    for (const ScenarioRow& row : rows) {
        { std::ofstream(path) << row.text; }
        try {
            // Returning normally is the failure here, reported by the next line. Only
            // std::runtime_error is caught; an exception of another type leaves the test and fails
            // it too.
            product_service::LoadScenario(path);
            ADD_FAILURE() << row.name << " was accepted";
        } catch (const std::runtime_error& e) {
            const std::string message = e.what();
            EXPECT_NE(message.find(path), std::string::npos) << row.name << ": " << message;
            EXPECT_NE(message.find(row.named), std::string::npos) << row.name << ": " << message;
        }
    }
    // The file still holds the text of the last row, the duplicate member, so the constructor has
    // to fail on it.
    EXPECT_THROW(StandinProcess service(path), std::runtime_error);  // the service does not start on it
    { std::ofstream(path) << R"({"description": "fine", "seedPerSource": 2, "roles": {"65534": 6}})"; }
    // The accepted counterpart shows that the refusals are not blanket ones: a description is
    // allowed, and the role's key "65534" becomes the number under which it is looked up.
    const product_service::Scenario good = product_service::LoadScenario(path);
    EXPECT_EQ(good.seedPerSource, 2u);
    EXPECT_EQ(good.roles.at(65534), 6);
    std::filesystem::remove_all(pattern);
}

}  // namespace
