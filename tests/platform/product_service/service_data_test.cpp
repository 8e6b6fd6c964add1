// What the stand-in service's data costs a peer's neighbours: a query never holds the loop or
// takes more than its answer can hold, and subscriptions are found by the kinds their filters
// name. Each test runs its own service and talks to it over a raw socket.

#include <gtest/gtest.h>
#include <json/value.h>
#include <sys/socket.h>
#include <sys/time.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <map>
#include <memory>
#include <random>
#include <set>
#include <stdexcept>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "codec.h"
#include "framing.h"
#include "remote/interfaces/event_storer.h"
#include "remote/interfaces/event_subscriber.h"
#include "remote/interfaces/product_info.h"
#include "standin_process.h"
#include "ura/result.h"

namespace {

namespace codec = product_service::codec;
using vorn::test::StandinProcess;
using namespace std::chrono_literals;

// Every kind of event the product has.
#define QEL_ENUM_BEGIN(Name, table, converters) [[maybe_unused]] constexpr std::int32_t k##Name##Values[] = {
#define QEL_VALUE(name, number) static_cast<std::int32_t>(number##u),
#define QEL_ENUM_END() \
    }                  \
    ;
#include "qel_common/types/enumerations.def"
#undef QEL_ENUM_BEGIN
#undef QEL_VALUE
#undef QEL_ENUM_END

constexpr std::int32_t kThreatDetected = 6;
constexpr std::int32_t kTaskStateChanged = 1;
constexpr std::int32_t kApplicationStarted = 22;
constexpr std::int32_t kNoSuchKind = 9999;  // no event of the product has it

Json::Value Cred() {
    return codec::EncodeUserCred(UserCred{});
}

// One raw connection used from one thread: calls wait for their answer, and the events pushed
// in between are kept with their subscription.
class Peer {
public:
    struct Pushed {
        std::uint64_t subscription;
        std::int32_t kind;
        bool operator==(const Pushed& other) const { return subscription == other.subscription && kind == other.kind; }
    };

    // Every read gives up after seconds, saying what it waited for.
    explicit Peer(const std::string& socket, int seconds = 60) : m_seconds(seconds) {
        std::string error;
        m_fd = codec::ConnectUnixSocket(socket, 2000, &error);
        if (m_fd < 0) throw std::runtime_error(error);
        timeval bound{seconds, 0};
        ::setsockopt(m_fd, SOL_SOCKET, SO_RCVTIMEO, &bound, sizeof bound);
    }
    ~Peer() { ::close(m_fd); }
    Peer(const Peer&) = delete;
    Peer& operator=(const Peer&) = delete;

    // The answer's document; raw, when given, takes its frame's body as sent.
    Json::Value Call(std::uint32_t iface, int slot, Json::Value args, std::string* raw = nullptr) {
        Json::Value request(Json::objectValue);
        request["id"] = Json::UInt64(++m_id);
        request["iface"] = iface;
        request["slot"] = slot;
        request["args"] = std::move(args);
        const std::string frame = codec::EncodeFrame(request);
        if (!codec::WriteAll(m_fd, frame.data(), frame.size())) throw std::runtime_error("the service closed");
        for (;;) {
            std::string body;
            Json::Value document = Read(body, "answer to a call");
            if (document.isMember("event")) {
                Keep(document);
                continue;
            }
            if (document["id"].asUInt64() != m_id) continue;
            if (raw) *raw = std::move(body);
            return document;
        }
    }
    std::int32_t Role() {
        return Call(IProductInfoProvider::iid, 3, Json::Value(Json::objectValue))["out"]["role"].asInt();
    }
    std::int32_t Subscribe(std::uint64_t id, const qel::EventFilter& filter) {
        Json::Value args(Json::objectValue);
        args["sub"] = Json::UInt64(id);
        args["name"] = "filter " + std::to_string(id);
        args["filter"] = codec::EncodeEventFilter(filter);
        args["cred"] = Cred();
        return Call(qel::IEventSubscriber::iid, 3, args)["result"].asInt();
    }
    std::int32_t Unsubscribe(std::uint64_t id) {
        Json::Value args(Json::objectValue);
        args["sub"] = Json::UInt64(id);
        return Call(qel::IEventSubscriber::iid, 4, args)["result"].asInt();
    }
    // Every stored event, limit 0xFFFFFFFF, or the first limit of them.
    Json::Value Query(std::uint32_t limit, std::string* raw = nullptr) {
        qel::EventStoreQuery query;
        query.limit = limit;
        Json::Value args(Json::objectValue);
        args["query"] = codec::EncodeEventStoreQuery(query);
        args["cred"] = Cred();
        return Call(IEventStorer::iid, 4, args, raw);
    }
    // The events pushed so far and until last arrives, last included.
    std::vector<Pushed> PushedUntil(const Pushed& last) {
        while (std::find(m_pushed.begin(), m_pushed.end(), last) == m_pushed.end()) {
            std::string body;
            const Json::Value document = Read(body, "event pushed to a subscriber");
            if (document.isMember("event")) Keep(document);
        }
        return std::exchange(m_pushed, {});
    }

private:
    Json::Value Read(std::string& body, const char* what) {
        Json::Value document;
        if (codec::ReadFrame(m_fd, body) != codec::ReadStatus::kFrame || !codec::ParseDocument(body, document))
            throw std::runtime_error(std::string("no ") + what + " within " + std::to_string(m_seconds) + " s");
        return document;
    }
    void Keep(const Json::Value& document) {
        m_pushed.push_back({document["sub"].asUInt64(), document["event"]["name"].asInt()});
    }

    int m_fd = -1;
    int m_seconds;
    std::uint64_t m_id = 0;
    std::vector<Pushed> m_pushed;
};

Json::Value State(const StandinProcess& service) {
    Json::Value state;
    if (!codec::ParseDocument(service.Ctl({"state"}), state)) throw std::runtime_error("unparsable state");
    return state;
}

// Guards the loop against store work: while the store is held (a query of every event once held
// it for half a minute), an event waits there to be published and a subscriber leaves; an
// administrator's call on a connection it already holds is still answered at once.
TEST(ServiceStore, StoreWorkNeverHoldsTheLoop) {
    StandinProcess service;
    Peer admin(service.SocketPath(), 30);
    ASSERT_EQ(admin.Role(), 1);
    auto leaving = std::make_unique<Peer>(service.SocketPath());
    ASSERT_EQ(leaving->Subscribe(1, qel::EventFilter{}), ura::sOk);

    service.Ctl({"store-hold", "on"});
    std::thread publisher([&] { service.TryCtl({"inject", "ThreatDetected"}); });
    bool waiting = false;
    for (auto deadline = std::chrono::steady_clock::now() + 60s;
         !waiting && std::chrono::steady_clock::now() < deadline; std::this_thread::sleep_for(10ms))
        waiting = service.Ctl({"store-hold"}) == "1\n";
    leaving.reset();  // its subscription goes with it, while the event waits to be published

    std::int32_t role = -1;
    std::string failure;
    try {
        role = admin.Role();
    } catch (const std::exception& e) {
        failure = e.what();
    }
    if (failure.empty()) {
        service.Ctl({"store-hold", "off"});
    } else {
        service.Kill();  // the loop is stuck: nothing would reach it
    }
    publisher.join();
    ASSERT_TRUE(waiting) << "the injected event never reached the held store";
    EXPECT_EQ(failure, "") << "the loop thread waited for the store";
    EXPECT_EQ(role, 1);
}

// The body of the answer's "events" array in raw, bracket to bracket, and the rest of it.
std::size_t EventsBytes(const std::string& raw) {
    const std::size_t start = raw.find("\"events\":[");
    const std::size_t end = raw.rfind("]},\"result\"");
    if (start == std::string::npos || end == std::string::npos)
        throw std::runtime_error("no events in " + raw.substr(0, 200));
    return end - (start + 10);
}

// Guards the answers a query may give: stopping at the cap must not cut an answer that fits. An
// answer of every event a little under the frame cap comes whole; one more event and it is
// refused with 0x80000044 (on the same connection, which stays); its first page still comes.
TEST(ServiceStore, AnAnswerJustUnderTheFrameCapComesWholeAndOnePastIsRefused) {
    StandinProcess service;
    Peer peer(service.SocketPath());
    const std::size_t field = 200000;
    const std::string big = "DetectName=s16:" + std::string(field, 'x');
    service.Ctl({"inject", "ThreatDetected", big});
    std::string raw;
    ASSERT_EQ(peer.Query(0xFFFFFFFF, &raw)["result"].asInt(), ura::sOk);
    // What an event costs besides its field, and the answer besides its events.
    const std::size_t one = EventsBytes(raw);
    const std::size_t beside = one - field;
    // As many as leave room for a last one of 10,000 to 210,000 bytes.
    std::size_t count = 1;
    for (const std::size_t first = raw.size();
         first + count * (one + 1) + 10000 + 200 + beside + 1 < codec::kMaxFrameSize; ++count)
        service.Ctl({"inject", "ThreatDetected", big});
    ASSERT_EQ(peer.Query(0xFFFFFFFF, &raw)["out"]["events"].size(), count);
    // A last event that brings the answer to 200 bytes under the cap.
    const std::size_t filler = codec::kMaxFrameSize - 200 - raw.size() - 1 - beside;
    ASSERT_LT(filler, 250000u);
    service.Ctl({"inject", "ThreatDetected", "DetectName=s16:" + std::string(filler, 'y')});
    ++count;

    const Json::Value whole = peer.Query(0xFFFFFFFF, &raw);
    EXPECT_EQ(whole["result"].asInt(), ura::sOk);
    EXPECT_EQ(whole["out"]["events"].size(), count);
    EXPECT_GT(raw.size() + 250, codec::kMaxFrameSize) << "the answer is not near the cap: the test proves nothing";
    EXPECT_LE(raw.size(), codec::kMaxFrameSize);

    service.Ctl({"inject", "TaskStateChanged", "DetectName=s16:" + std::string(300, 'z')});
    const Json::Value refused = peer.Query(0xFFFFFFFF, &raw);
    EXPECT_EQ(refused["result"].asInt(), ura::errors::eBufferTooSmall);
    EXPECT_EQ(refused["out"], Json::Value(Json::objectValue));
    const Json::Value page = peer.Query(static_cast<std::uint32_t>(count));
    EXPECT_EQ(page["result"].asInt(), ura::sOk);
    EXPECT_EQ(page["out"]["events"].size(), count);
}

qel::EventFilter Filter(std::vector<std::int32_t> included, std::vector<std::int32_t> excluded = {}) {
    qel::EventFilter filter;
    for (std::int32_t kind : included) filter.includedEvents.push_back(kind);
    for (std::int32_t kind : excluded) filter.excludedEvents.push_back(kind);
    return filter;
}

std::vector<std::int32_t> KindsUpTo(std::int32_t count) {
    std::vector<std::int32_t> kinds;
    for (std::int32_t kind = 0; kind < count; ++kind) kinds.push_back(kind);
    return kinds;
}

struct FilterRow {
    const char* name;
    qel::EventFilter filter;
    std::vector<std::int32_t> receives;  // of the injected kinds, in order
    std::size_t kinds;                   // of those the product has, it is found by
};

// Guards delivery by kind: each subscription gets each event its filter lets through once, the
// subscriptions of one event in the order they were made. A filter names at most the kinds the
// product has: repeats count once, and an event of any other kind (only a control command makes
// one) reaches the subscribers of every kind alone.
TEST(ServiceSubscriptions, FiltersDeliverEachMatchingEventOnceInSubscriptionOrder) {
    const std::set<std::int32_t> known(std::begin(kEventNameValues), std::end(kEventNameValues));
    const std::vector<std::int32_t> all = {kThreatDetected, kTaskStateChanged, kApplicationStarted, kNoSuchKind};
    const FilterRow rows[] = {
        {"every kind", Filter({}), all, known.size()},
        {"every kind but a threat",
         Filter({}, {kThreatDetected}),
         {kTaskStateChanged, kApplicationStarted, kNoSuchKind},
         known.size() - 1},
        {"a threat listed three times",
         Filter({kThreatDetected, kThreatDetected, kThreatDetected}),
         {kThreatDetected},
         1},
        {"a threat and a task state, threats excluded",
         Filter({kThreatDetected, kTaskStateChanged}, {kThreatDetected}),
         {kTaskStateChanged},
         1},
        {"16,000 kinds",
         Filter(KindsUpTo(16000)),
         {kThreatDetected, kTaskStateChanged, kApplicationStarted},
         known.size()},
        {"a task state among kinds the product does not have",
         Filter({20000, kTaskStateChanged, 30000}),
         {kTaskStateChanged},
         1},
        {"only kinds the product does not have", Filter({5000, kNoSuchKind}), {}, 0},
    };
    StandinProcess service;
    Peer peer(service.SocketPath());
    std::uint64_t id = 0;
    for (const FilterRow& row : rows) ASSERT_EQ(peer.Subscribe(++id, row.filter), ura::sOk) << row.name;
    const std::uint64_t last = ++id;  // every kind; its last event ends the wait
    ASSERT_EQ(peer.Subscribe(last, Filter({})), ura::sOk);

    const Json::Value subscriptions = State(service)["subscriptions"];
    ASSERT_EQ(subscriptions.size(), std::size(rows) + 1);
    for (std::size_t i = 0; i < std::size(rows); ++i)
        EXPECT_EQ(subscriptions[static_cast<Json::ArrayIndex>(i)]["kinds"].asUInt64(), rows[i].kinds) << rows[i].name;

    for (std::int32_t kind : all) service.Ctl({"inject", std::to_string(kind)});
    std::vector<Peer::Pushed> expected;
    for (std::int32_t kind : all) {
        for (std::size_t i = 0; i < std::size(rows); ++i)
            if (std::count(rows[i].receives.begin(), rows[i].receives.end(), kind)) expected.push_back({i + 1, kind});
        expected.push_back({last, kind});
    }
    const std::vector<Peer::Pushed> pushed = peer.PushedUntil({last, kNoSuchKind});
    ASSERT_EQ(pushed.size(), expected.size());
    for (std::size_t i = 0; i < expected.size(); ++i) {
        const char* row =
            expected[i].subscription <= std::size(rows) ? rows[expected[i].subscription - 1].name : "last";
        EXPECT_EQ(pushed[i].subscription, expected[i].subscription) << "delivery " << i << ": " << row;
        EXPECT_EQ(pushed[i].kind, expected[i].kind) << "delivery " << i << ": " << row;
    }
}

// A filter drawn from a few kinds, with what it takes of each (the rule above).
struct Drawn {
    qel::EventFilter filter;
    std::set<std::int32_t> included, excluded;
    [[nodiscard]] bool Takes(std::int32_t kind) const {
        if (kind == kNoSuchKind) return included.empty();
        return (included.empty() || included.count(kind)) && !excluded.count(kind);
    }
};

// Guards removal by kind: subscriptions that go (unsubscribed, or with their connection) take
// nothing of the others that share their kinds, however their places in each kind's list were
// handed on. Filters drawn at random (fixed seed) over two connections that stay and one that
// goes, checked against the rule.
TEST(ServiceSubscriptions, SubscriptionsThatGoLeaveTheOthersOfTheirKinds) {
    const std::vector<std::int32_t> kinds = {kThreatDetected, kTaskStateChanged, kApplicationStarted, 47, kNoSuchKind};
    std::mt19937 random(48);
    const auto draw = [&] {
        Drawn drawn;
        for (std::int32_t kind : kinds) {
            const unsigned roll = random() % 6;
            if (roll == 0) drawn.included.insert(kind);
            if (roll == 1) drawn.excluded.insert(kind);
        }
        drawn.filter =
            Filter({drawn.included.begin(), drawn.included.end()}, {drawn.excluded.begin(), drawn.excluded.end()});
        return drawn;
    };
    StandinProcess service;
    constexpr std::uint64_t kLast = 32;  // every kind: its last event ends the wait
    std::vector<std::unique_ptr<Peer>> peers;
    std::vector<std::map<std::uint64_t, Drawn>> live(3);
    for (std::size_t p = 0; p < 3; ++p) {
        peers.push_back(std::make_unique<Peer>(service.SocketPath()));
        for (std::uint64_t id = 1; id < kLast; ++id) {
            live[p][id] = draw();
            ASSERT_EQ(peers[p]->Subscribe(id, live[p][id].filter), ura::sOk);
        }
        live[p][kLast] = Drawn{};
        ASSERT_EQ(peers[p]->Subscribe(kLast, Filter({})), ura::sOk);
    }
    for (std::size_t p = 0; p < 2; ++p) {
        for (std::uint64_t id = 1 + p; id < kLast; id += 2 + p) {
            ASSERT_EQ(peers[p]->Unsubscribe(id), ura::sOk);
            live[p].erase(id);
        }
    }
    peers[2].reset();
    live[2].clear();
    const std::size_t left = live[0].size() + live[1].size();
    bool gone = false;
    for (auto deadline = std::chrono::steady_clock::now() + 60s; !gone && std::chrono::steady_clock::now() < deadline;
         std::this_thread::sleep_for(10ms))
        gone = State(service)["subscriptions"].size() == left;
    ASSERT_TRUE(gone) << "the closed connection's subscriptions stayed";

    for (std::int32_t kind : kinds) service.Ctl({"inject", std::to_string(kind)});
    for (std::size_t p = 0; p < 2; ++p) {
        std::vector<Peer::Pushed> expected;
        for (std::int32_t kind : kinds)
            for (const auto& [id, drawn] : live[p])
                if (drawn.Takes(kind)) expected.push_back({id, kind});
        const std::vector<Peer::Pushed> pushed = peers[p]->PushedUntil({kLast, kNoSuchKind});
        ASSERT_EQ(pushed.size(), expected.size()) << "connection " << p;
        for (std::size_t i = 0; i < expected.size(); ++i) {
            EXPECT_EQ(pushed[i].subscription, expected[i].subscription) << "connection " << p << ", delivery " << i;
            EXPECT_EQ(pushed[i].kind, expected[i].kind) << "connection " << p << ", delivery " << i;
        }
    }
}

}  // namespace
