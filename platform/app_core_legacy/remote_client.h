#pragma once

// The loader library's remote-procedure client. A channel is one connection to the product
// service: calls from many threads share it and are matched to their answers by request id;
// pushed events are handed to receivers on the channel's own delivery thread. Bulk reads (the
// event store's and the backup storage's queries, whose answers reach megabytes) take a second
// socket of the channel, opened at the first of them: a small call never waits behind the
// transfer or the parse of such an answer. The channel is lost when its main socket is. The
// second socket is tried once per connection: when it cannot be opened, or fails in any way
// later (closed by the service, as a uid at its connection cap is, reset, a broken frame, or
// given up as hung), bulk reads take the main socket for the rest of the connection, and those
// that were waiting on it are sent again there within their own deadline (they are reads, safe
// to repeat).
//
// Every call has one deadline, its timeout from when it began, which bounds the wait for its
// turn to write, the write and the wait for its answer. A write that cannot finish by then ends
// the connection as lost (a half-written frame cannot be taken back); so does a call that
// times out while nothing at all arrived from the service (a hung service, not a slow slot).
// A call that has heard nothing for a quarter of its timeout sends a lookup the service answers
// at once, so a live service always sends something while a slow slot keeps a caller waiting.
//
// The second socket is given up as hung, at half a bulk read's timeout or later, when not one
// byte came on it since the read went out, not even the answer to a lookup sent there at a
// quarter, while the main socket has sent a whole frame since then (a lookup goes there at the
// same time): the service is alive and that socket is not served. A service slow to build a
// large answer still answers the lookup, so its socket is kept; one where both sockets are
// silent is hung as a whole, as above. A bulk write that has not finished by half the timeout
// gives the second socket up as well. Either way the read is sent again over the main socket
// with the rest of its time.
//
// Thread rule: m_mutex guards the pending calls, each socket's writer's turn and probe, the bulk
// socket's opening, installation and failure, the subscriptions and the event queue; one writer
// at a time writes a socket, without a lock held; no lock is held while a receiver runs, nor
// across a connect, a write or a read. Each thread of the channel holds it by counted pointer;
// Close joins them all.

#include <json/value.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

#include "loader/app_core/remoting.h"
#include "remote/interfaces/event_subscriber.h"
#include "ura/result.h"

namespace app_core::standin {

// Every pending and later call of a lost connection fails with this.
constexpr ura::result_t kConnectionLost = ura::errors::eNotReady;
// The peer is neither root nor the caller's own uid.
constexpr ura::result_t kUntrustedPeer = ura::MakeResult(0x80000106);

// How long a call waits for its answer (5 s unless a test changes it; the variable
// VORN_STANDIN_CALL_TIMEOUT_MS does the same for a whole process).
void SetCallTimeoutMs(int milliseconds);
int CallTimeoutMs();

class Channel : public std::enable_shared_from_this<Channel> {
public:
    // Which socket a call takes. Only reads that are safe to repeat take kBulk: one whose
    // socket fails under it is sent again over the main socket.
    enum class Route { kSmall, kBulk };

    // Connects (giving up after 200 ms), checks the peer and starts the threads.
    static ura::result_t Open(const std::string& path, std::shared_ptr<Channel>& channel);
    ~Channel();

    // One request; blocks for its answer or the timeout. The result is the slot's own.
    ura::result_t Call(std::uint32_t iface, int slot, Json::Value args, Json::Value& out, Route route = Route::kSmall);
    // The same for a slot that returns something else than a result code (a bool): returned
    // gets it when the result is not negative.
    ura::result_t CallReturning(std::uint32_t iface, int slot, Json::Value args, Json::Value& returned,
                                Json::Value& out, Route route = Route::kSmall);
    ura::result_t Lookup(std::uint32_t iid);
    [[nodiscard]] bool Lost() const { return m_lost.load(); }
    // Ends the connection; pending and later calls fail at once. Idempotent.
    void Close();

    ura::result_t Subscribe(qel::IRemoteEventsReceiver* receiver, const qel::EventFilter& filter, const UserCred& cred);
    // After it returns, the receiver is not running and is never called again by this channel.
    ura::result_t Unsubscribe(qel::IRemoteEventsReceiver* receiver);

private:
    using Clock = std::chrono::steady_clock;
    struct Link;
    struct Pending {
        // Its own, so an answer wakes only the caller waiting for it.
        std::condition_variable answered;
        const Link* link = nullptr;  // the socket its request went out on
        bool done = false;
        bool resend = false;  // its bulk socket failed: the main one takes it
        ura::result_t result = 0;
        Json::Value returned;
        Json::Value out;
    };
    struct Receiver {
        ura::objptr_t<qel::IRemoteEventsReceiver> receiver;
    };
    // One socket of the channel: its reader, its writers' turn, and when it last spoke.
    struct Link {
        explicit Link(int socket) : fd(socket) {}
        const int fd;
        bool writing = false;     // a writer has the socket
        bool failed = false;      // the bulk socket failed; the channel goes on without it
        std::uint64_t probe = 0;  // request id of its probe in flight
        std::condition_variable writable;
        std::thread reader;
        // When bytes of any frame, and when a whole frame, last came on it (steady clock).
        std::atomic<Clock::rep> lastByte{0};
        std::atomic<Clock::rep> lastFrame{0};
    };

    Channel(int fd, std::string path) : m_main(fd), m_path(std::move(path)) {}
    // Connects to path and checks the peer: the socket, or -1 with the failing result.
    static int ConnectTrusted(const std::string& path, ura::result_t& result);
    // The bulk reads' socket, opened at the first; the main one when it cannot be opened or has
    // failed. A read behind the one that opens it waits for it, up to its deadline.
    Link& BulkLink(Clock::time_point deadline);
    // The bulk socket failed: closes it and hands its waiting calls back to be sent again.
    void DropBulk();
    // Sends a call's request over link; 0x80000044, nothing sent, for one larger than a frame may
    // carry. writeBy bounds the wait for its turn and the write.
    ura::result_t Send(Json::Value& request, Clock::time_point writeBy, std::uint64_t& id,
                       std::shared_ptr<Pending>& pending, Link& link);
    // Writes one whole frame by the deadline, after the writers before it.
    ura::result_t Write(Link& link, const std::string& frame, Clock::time_point deadline);
    ura::result_t Wait(std::uint64_t id, const std::shared_ptr<Pending>& pending, Clock::time_point start,
                       Clock::time_point deadline, Json::Value& out, Json::Value* returned = nullptr);
    // Whether bytes came on the socket since then, read or still waiting to be.
    static bool HeardSince(const Link& link, Clock::time_point since);
    // After Wait's probes: whether the bulk socket is to be given up (see the head of this file).
    bool BulkHung(const Link& bulk, Clock::time_point sent, Clock::time_point probed) const;
    // A request the service answers at once on that socket, so that a live one shows it is there.
    // unlessWriting: none while a frame is under way on it, rather than wait for its turn.
    void SendProbe(Link& link, Clock::time_point deadline, bool unlessWriting);
    bool NothingArrivedSince(Clock::time_point start) const;
    // One whole frame, or false when the socket ended or the frame is bad. Notes when its bytes
    // arrive, so a large answer on its way shows its socket alive before it is whole.
    static bool ReadFrame(Link& link, std::string& body);
    void ReadLoop(Link& link);
    void DeliverLoop();
    void MarkLost();
    void EndAsLost();

    Link m_main;
    std::unique_ptr<Link> m_bulk;  // set once, under m_mutex
    bool m_bulkTried = false;      // under m_mutex: a connection opens its second socket once
    bool m_bulkOpening = false;    // under m_mutex: a bulk read is connecting it
    std::condition_variable m_bulkOpened;
    const std::string m_path;
    std::atomic<bool> m_lost{false};
    // When the last whole frame came from the service, on either socket.
    std::atomic<Clock::rep> m_lastArrival{0};
    // Bulk reads waiting for the main socket to speak before they give the second one up.
    std::atomic<int> m_awaitingMain{0};

    std::mutex m_mutex;
    std::uint64_t m_nextId = 1;
    std::map<std::uint64_t, std::shared_ptr<Pending>> m_pending;

    std::map<std::uint64_t, Receiver> m_receivers;  // by subscription id
    std::uint64_t m_nextSubscription = 1;
    std::deque<std::pair<std::uint64_t, qel::Event>> m_events;
    std::condition_variable m_eventReady;
    std::condition_variable m_deliveryDone;
    std::uint64_t m_delivering = 0;  // subscription whose receiver runs now

    std::thread m_deliverer;
    bool m_closed = false;
};

// The root locator's factory: each call makes a new one.
ura::result_t CreateRemoteConnectionFactory(void** out);

}  // namespace app_core::standin
