#pragma once

// What the service's own files share, and nothing outside them includes: the records of a
// connection and of a uid's account, and the constants and helpers more than one file uses.

#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <deque>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "codec.h"
#include "framing.h"
#include "output_queue.h"
#include "remote/interfaces/app_state.h"
#include "service.h"

namespace product_service {
namespace internal {

constexpr std::uint32_t kProductInfoProvider = 0xAA26645F;
constexpr std::uint32_t kEventSubscriber = 0x3A110E55;
constexpr std::uint32_t kEventStorer = 0xE343F256;
constexpr std::uint32_t kTaskManager = 0x887632C7;
constexpr std::uint32_t kPolicyProvider = 0x64E90A4E;
constexpr std::uint32_t kBackupManager = 0x52125C7D;
constexpr std::uint32_t kAppSettingsHandler = qel::IAppSettingsHandler::iid;

// What a query's answer may take while it is built, at its peak: the rows read and the frame
// made of them, each up to a whole frame.
constexpr std::size_t kQueryAnswerCost = 2 * codec::kMaxFrameSize;

// What a request holds per byte of its text while it is parsed and answered, at most: the text,
// each string decoded into a text of its own and then copied into its value (or, once the text
// is gone, the value and a handler's UTF-16 copy of it). A text read and not parsed yet is
// counted this way before it is, so reading stops before what is read could pass the budget.
constexpr std::size_t kParsedTextFactor = 3;

struct NameEntry {
    const char* name;
    std::int32_t value;
};

#define QEL_ENUM_BEGIN(Name, table, converters) [[maybe_unused]] inline const NameEntry k##Name##Names[] = {
#define QEL_VALUE(name, number) {#name, static_cast<std::int32_t>(number##u)},
#define QEL_ENUM_END() \
    }                  \
    ;
#include "qel_common/types/enumerations.def"
#undef QEL_ENUM_BEGIN
#undef QEL_VALUE
#undef QEL_ENUM_END

// Keys of the loop's own descriptors; connections are keyed by their serial, from 1.
constexpr std::uint64_t kStopKey = UINT64_MAX;
constexpr std::uint64_t kWakeKey = UINT64_MAX - 1;

// Generated history reaches this far back unless the seed command names its own span.
constexpr std::int64_t kSeedSpanDays = 5 * 365;

// Defined in one file, used in others.
std::int64_t Now();  // service.cpp
// A number in a control word or a scenario file (service_control.cpp).
std::uint64_t ParseUnsigned(const std::string& text, std::uint64_t max, const char* what);
std::int64_t ParseSigned(const std::string& text, std::int64_t min, std::int64_t max, const char* what);
std::string WriteCompact(const Json::Value& value);  // service_calls.cpp
// The queries, whose answers grow with the store (events, stored objects) up to a whole frame.
bool IsQuery(const Json::Value& request);  // service_limits.cpp
// The events a store is seeded with; the state folder locked for the process's life (its
// descriptor, or -1 when another process holds it), then checked and tightened (service_setup.cpp).
qel::Event GeneratedEvent(std::uint64_t index, std::uint64_t total, std::int64_t now,
                          std::int64_t spanDays = kSeedSpanDays);
int LockStateFolder(std::string path);
void PrepareStateFolder(std::string path, int dir);

}  // namespace internal

// What all the connections of one uid hold together, and its queries waiting for room in it.
struct Service::UidAccount {
    std::atomic<std::size_t> held{0};
    std::atomic<std::size_t> peak{0};
    std::atomic<bool> reported{false};  // handed to the loop and not yet looked at
    std::mutex shedMutex;               // one thread at a time closes its connections
    std::atomic<bool> hasWaiting{false};
    std::mutex mutex;  // guards waiting
    std::vector<std::weak_ptr<Connection>> waiting;
};

struct Service::Connection {
    int fd = -1;
    std::uint32_t uid = 0;
    std::int32_t pid = 0;
    std::uint64_t serial = 0;
    bool roleless = false;  // decided at accept: a role change drops the uid's connections
    std::size_t outputPause = 0;
    std::size_t maxWaiting = 0;
    std::size_t inputPause = 0;
    std::size_t readAhead = 0;
    // What it holds of its uid's budget, and of it what its requests hold (the frame under way,
    // those waiting, those being parsed and answered) with their peak. All of it is given back
    // to the account when the connection closes (detached), whatever its workers still hold.
    std::shared_ptr<UidAccount> account;
    std::atomic<std::size_t> held{0};
    std::atomic<std::size_t> requestsHeld{0};
    std::atomic<std::size_t> requestsPeak{0};
    // Of requestsHeld, the texts not parsed yet (the frame under way, those waiting or put
    // aside, one taken by a worker until it is counted parsed).
    std::atomic<std::size_t> unparsed{0};
    mutable std::mutex heldMutex;  // guards detached, and orders it with the counts
    bool detached = false;
    // Loop thread only: the frame under way, and bytes read past a pause of reading.
    codec::FrameReader reader;
    std::string ahead;
    std::size_t aheadAt = 0;
    std::size_t readerCharged = 0;  // bytes of the frame under way counted in held
    bool used = false;              // has sent a request

    std::mutex mutex;  // guards what follows
    OutputQueue out;
    std::size_t outBytes = 0;  // bytes of out not yet written
    std::size_t outPeak = 0;
    std::deque<std::string> waiting;
    std::deque<std::string> parked;  // queries put aside until their answer has room
    std::size_t queuedBytes = 0;     // of waiting and parked
    std::size_t inFlight = 0;
    std::size_t queries = 0;  // query answers under way
    std::size_t late = 0;     // slowed answers not sent yet
    // A request waits in front of the others to be parsed alone, being too large to be parsed
    // beside them: nothing else is handed to the workers until none is in flight, and nothing
    // is read meanwhile.
    bool awaitingAlone = false;
    bool inputEnded = false;  // the peer shut its side: answer what was read, then close
    // When the output last took bytes, or began to wait.
    std::chrono::steady_clock::time_point progressAt;
    std::uint32_t interest = 0;       // what epoll watches for
    std::atomic<bool> reading{true};  // Reading() as of the last Watch, for the loop's reads
    std::atomic<bool> hasAhead{false};
    std::uint64_t taken = 0;  // requests read
    bool hung = false;        // hang-bulk: its requests are dropped unanswered
    bool served = false;      // watched by the loop, which then sees its peer hang up
    bool sent = false;        // its peer sent bytes before it was served: it is used
    bool closed = false;

    // Guarded by the service's m_subscriptionMutex.
    std::map<std::uint64_t, std::shared_ptr<Subscription>> subscriptions;
    bool subscriptionsRefused = false;  // traced once

    ~Connection() {
        if (fd >= 0) ::close(fd);
        if (account && !detached) account->held.fetch_sub(held.load());
    }
    [[nodiscard]] bool OutputFull() const { return outBytes > outputPause; }
    // What its requests hold and will hold once those read are parsed. Read under heldMutex, as
    // every change of the two counts is made: read between a parse's two changes, the sum came
    // out low by up to twice that text, and reading went past its pause.
    [[nodiscard]] std::size_t Projected() const {
        std::lock_guard<std::mutex> lock(heldMutex);
        return requestsHeld.load() + (internal::kParsedTextFactor - 1) * unparsed.load();
    }
    // Bytes of requests that may still be read: each counted as it will hold once parsed, they
    // keep the projection within inputPause.
    [[nodiscard]] std::size_t TextRoom() const {
        const std::size_t projected = Projected();
        return projected < inputPause ? (inputPause - projected) / internal::kParsedTextFactor : 0;
    }
    // Reading stops while the peer does not read what it asked for, its requests pile up, one of
    // them waits to be parsed alone, or the next bytes could take what they hold past the budget.
    [[nodiscard]] bool Reading() const {
        return !closed && !inputEnded && !OutputFull() && waiting.size() + parked.size() < maxWaiting &&
               !awaitingAlone && TextRoom() > 0;
    }
};

}  // namespace product_service
