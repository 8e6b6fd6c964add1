/*
 * Sends hand-built requests as JSON frames over a Unix socket, so a test can call the service by
 * interface id and slot number. Call writes one frame and reads until the reply with its own id
 * turns up; events met on the way go into a queue that Collect and Take later drain, so an event
 * that arrives during a call is still there for them. The free functions at the end build the
 * argument objects that a test hands to Call. A failed connect, write or read is thrown as
 * std::runtime_error.
 */
#pragma once

// A raw connection to the stand-in service for the task tests: calls as the program's proxies
// frame them, and the events that arrive in between, in order.

#include <json/value.h>
#include <sys/socket.h>
#include <sys/time.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <stdexcept>
#include <string>
#include <vector>

#include "codec.h"
#include "control_client.h"
#include "framing.h"
#include "standin_process.h"
#include "task_codec.h"
#include "ura/result.h"

namespace vorn::test {

namespace codec = product_service::codec;

constexpr std::uint32_t kTaskManager = 0x887632C7;
constexpr std::uint32_t kPolicyProvider = 0x64E90A4E;
constexpr std::uint32_t kEventSubscriber = 0x3A110E55;
// An event name kept for Collect, which stops at the first event that carries it; a test that
// injects 9999 itself would cut a later collection short.
constexpr std::int32_t kMarker = 9999;

struct Answer {
    std::int32_t result = 0;
    Json::Value out;
};

// One connection, used from one thread: calls wait for their answer; events that arrive in
// between are kept in order.
class RawClient {
public:
    explicit RawClient(const std::string& socket) {
        std::string error;
        m_fd = codec::ConnectUnixSocket(socket, 2000, &error);
        if (m_fd < 0) throw std::runtime_error(error);
        // Bounds each receive to 20 seconds, so a silent service does not hang the test. The limit
        // is not for a whole call: each frame that arrives starts a new wait.
        timeval timeout{20, 0};
        ::setsockopt(m_fd, SOL_SOCKET, SO_RCVTIMEO, &timeout, sizeof timeout);
    }
    // A constructor that throws does not run this destructor, so close sees only a connected
    // descriptor.
    ~RawClient() { ::close(m_fd); }
    // A copy would close the same descriptor a second time and have its own event queue.
    RawClient(const RawClient&) = delete;
    RawClient& operator=(const RawClient&) = delete;

    Answer Call(std::uint32_t iface, int slot, Json::Value args) {
        Json::Value request(Json::objectValue);
        request["id"] = ++m_id;
        request["iface"] = iface;
        request["slot"] = slot;
        request["args"] = std::move(args);
        const std::string frame = codec::EncodeFrame(request);
        if (!codec::WriteAll(m_fd, frame.data(), frame.size())) throw std::runtime_error("write failed");
        for (;;) {
            const Json::Value document = Read();
            if (document.isMember("event")) {
                m_events.push_back(codec::DecodeEvent(document["event"]));
                continue;
            }
            // Ids are counted up before use, so the first is 1. A document without an id reads as
            // 0 and never matches; a reply to another request is dropped.
            if (document["id"].asUInt64() != m_id) continue;
            return Answer{document["result"].asInt(), document["out"]};
        }
    }

    void SubscribeAll() {
        Json::Value args(Json::objectValue);
        args["sub"] = 1;
        args["filter"] = codec::EncodeEventFilter(qel::EventFilter{});
        args["name"] = "TaskTest";
        args["cred"] = codec::EncodeUserCred(UserCred{});
        if (Call(kEventSubscriber, 3, args).result != ura::sOk) throw std::runtime_error("subscribe failed");
    }

    // Every event up to a marker the service sends after whatever came before it.
    std::vector<qel::Event> Collect(const StandinProcess& service) {
        service.Ctl({"inject", std::to_string(kMarker)});
        for (;;) {
            // The queue is searched before each read, because the marker may already have been
            // queued, and waiting for another frame would then time out.
            const auto marker = std::find_if(m_events.begin(), m_events.end(),
                                             [](const qel::Event& e) { return e.eventName == kMarker; });
            if (marker != m_events.end()) {
                std::vector<qel::Event> before(m_events.begin(), marker);
                // The marker goes with the events before it, and later ones stay for the next
                // caller: a queue of 5, 7, 9999, 8 returns 5 and 7 and leaves 8.
                m_events.erase(m_events.begin(), marker + 1);
                return before;
            }
            const Json::Value document = Read();
            if (document.isMember("event")) m_events.push_back(codec::DecodeEvent(document["event"]));
        }
    }

    // The first count events, waiting for them (each read bounded by the socket's timeout).
    std::vector<qel::Event> Take(std::size_t count) {
        // Events queued by earlier calls count first, so nothing is read when enough are there.
        // Documents that are not events are dropped here, which is harmless as no call is waiting.
        while (m_events.size() < count) {
            const Json::Value document = Read();
            if (document.isMember("event")) m_events.push_back(codec::DecodeEvent(document["event"]));
        }
        std::vector<qel::Event> taken(m_events.begin(), m_events.begin() + static_cast<std::ptrdiff_t>(count));
        m_events.erase(m_events.begin(), m_events.begin() + static_cast<std::ptrdiff_t>(count));
        return taken;
    }

private:
    Json::Value Read() {
        std::string body;
        Json::Value document;
        // The body is parsed only after a whole frame has been read; a read that gives no frame
        // and a body that does not parse end in the same exception.
        if (codec::ReadFrame(m_fd, body) != codec::ReadStatus::kFrame || !codec::ParseDocument(body, document))
            throw std::runtime_error("no frame from the service");
        return document;
    }

    int m_fd = -1;
    std::uint64_t m_id = 0;
    std::vector<qel::Event> m_events;
};

inline Json::Value TaskArgs(const std::string& task) {
    Json::Value args(Json::objectValue);
    args["task"] = task;
    args["cred"] = codec::EncodeUserCred(UserCred{});
    return args;
}

inline Json::Value CredArgs() {
    Json::Value args(Json::objectValue);
    args["cred"] = codec::EncodeUserCred(UserCred{});
    return args;
}

inline Json::Value SettingsArgs(const std::string& task, std::uint32_t serid, const Json::Value& fields) {
    Json::Value args = TaskArgs(task);
    args["settings"] = codec::EncodeWireStruct(codec::WireStruct{serid, fields});
    return args;
}

inline Json::Value Fields(const char* json) {
    Json::Value value;
    codec::ParseDocument(json, value);
    return value;
}

}  // namespace vorn::test
