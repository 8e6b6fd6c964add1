// What the stand-in service's data costs a peer's neighbours: a query never takes more than its
// answer can hold. Each test runs its own service and talks to it over a raw socket.

#include <gtest/gtest.h>
#include <json/value.h>
#include <sys/socket.h>
#include <sys/time.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <memory>
#include <stdexcept>
#include <string>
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

}  // namespace
