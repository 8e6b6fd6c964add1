// What one peer may cost the stand-in service: its threads, connections, the loop's time, the
// bytes and values of a request, what waits to be written to a peer and its subscriptions,
// what all the connections of one uid hold; how a connection ends; and the privacy of its state
// folder. Each test runs its own service and plays the hostile peer over a raw socket, as
// another uid where that matters.

#include <dirent.h>
#include <gtest/gtest.h>
#include <json/value.h>
#include <linux/sockios.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <sys/mman.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/time.h>
#include <sys/un.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <fstream>
#include <functional>
#include <iostream>
#include <map>
#include <memory>
#include <new>
#include <optional>
#include <regex>
#include <string>
#include <thread>
#include <vector>

#include "codec.h"
#include "framing.h"
#include "remote/interfaces/event_subscriber.h"
#include "remote/interfaces/product_info.h"
#include "run_as_nobody.h"
#include "service.h"
#include "standin_client.h"
#include "standin_process.h"
#include "ura/rtl/object_factory.h"

namespace {

namespace codec = product_service::codec;
using vorn::test::StandinProcess;
using namespace std::chrono_literals;

const product_service::Limits kLimits;  // the figures the service runs with

Json::Value ParseState(const std::string& text) {
    Json::Value state;
    if (!codec::ParseDocument(text, state)) throw std::runtime_error("unparsable state: " + text);
    return state;
}

// Waits, bounded, until the service's state shows what holds; false when it never did.
// A ctl comes from the test's uid, so while a test fills that uid's budget the service may
// refuse it like any other request of the uid; it is asked again.
bool WaitForState(const StandinProcess& service, const std::function<bool(const Json::Value&)>& holds,
                  std::chrono::seconds bound = 120s) {
    const auto deadline = std::chrono::steady_clock::now() + bound;
    while (std::chrono::steady_clock::now() < deadline) {
        const codec::ControlAnswer answer = service.TryCtl({"state"});
        if (answer.result >= 0 && holds(ParseState(answer.text))) return true;
        std::this_thread::sleep_for(20ms);
    }
    return false;
}

// Runs its work when the scope ends, however it ends.
struct AtExit {
    std::function<void()> work;
    ~AtExit() { work(); }
};

Json::Value StateOnceAnswered(const StandinProcess& service) {
    Json::Value state;
    if (!WaitForState(service, [&](const Json::Value& read) {
            state = read;
            return true;
        }))
        throw std::runtime_error("the service never answered a state ctl");
    return state;
}

// A number from a "Key:" line of /proc/<pid>/status.
long StatusValue(pid_t pid, const std::string& key) {
    std::ifstream status("/proc/" + std::to_string(pid) + "/status");
    std::string line;
    while (std::getline(status, line))
        if (line.rfind(key, 0) == 0) return std::strtol(line.c_str() + key.size(), nullptr, 10);
    return -1;
}

std::string Frame(const Json::Value& request) {
    return codec::EncodeFrame(request);
}

Json::Value RoleQuery(std::uint64_t id) {
    Json::Value request(Json::objectValue);
    request["id"] = Json::UInt64(id);
    request["iface"] = IProductInfoProvider::iid;
    request["slot"] = 3;
    request["args"] = Json::Value(Json::objectValue);
    return request;
}

Json::Value ControlRequest(std::uint64_t id, const std::vector<std::string>& words) {
    Json::Value request(Json::objectValue);
    request["id"] = Json::UInt64(id);
    for (const std::string& word : words) request["ctl"].append(word);
    return request;
}

Json::Value QueryRequest(std::uint64_t id, std::uint32_t limit) {
    qel::EventStoreQuery query;
    query.limit = limit;
    Json::Value request(Json::objectValue);
    request["id"] = Json::UInt64(id);
    request["iface"] = IEventStorer::iid;
    request["slot"] = 4;
    request["args"]["query"] = codec::EncodeEventStoreQuery(query);
    request["args"]["cred"] = codec::EncodeUserCred(UserCred{});
    return request;
}

Json::Value SubscribeRequest(std::uint64_t id, std::uint64_t subscription) {
    Json::Value request(Json::objectValue);
    request["id"] = Json::UInt64(id);
    request["iface"] = qel::IEventSubscriber::iid;
    request["slot"] = 3;
    request["args"]["sub"] = Json::UInt64(subscription);
    request["args"]["name"] = "hog";
    request["args"]["filter"] = codec::EncodeEventFilter(qel::EventFilter{});
    request["args"]["cred"] = codec::EncodeUserCred(UserCred{});
    return request;
}

enum class Heard { kFrame, kClosed, kSilent };

// A connection that writes what the test likes and reads only when the test asks, telling a
// connection the service closed from one it left silent.
class RawPeer {
public:
    // connectMs: how long a full backlog may keep it out before the connect fails (throws).
    explicit RawPeer(const std::string& socket, int connectMs = 2000) {
        std::string error;
        m_fd = codec::ConnectUnixSocket(socket, connectMs, &error);
        if (m_fd < 0) throw std::runtime_error(error);
        timeval bound{30, 0};
        ::setsockopt(m_fd, SOL_SOCKET, SO_RCVTIMEO, &bound, sizeof bound);
    }
    ~RawPeer() { ::close(m_fd); }
    RawPeer(const RawPeer&) = delete;
    RawPeer& operator=(const RawPeer&) = delete;

    [[nodiscard]] int Fd() const { return m_fd; }
    bool Send(const std::string& bytes) const { return codec::WriteAll(m_fd, bytes.data(), bytes.size()); }
    // The next frame's document.
    Heard Read(Json::Value& document) const {
        unsigned char header[4];
        const Heard heard = ReadExactly(reinterpret_cast<char*>(header), sizeof header);
        if (heard != Heard::kFrame) return heard;
        std::string body(
            std::size_t(header[0]) << 24 | std::size_t(header[1]) << 16 | std::size_t(header[2]) << 8 | header[3],
            '\0');
        const Heard rest = ReadExactly(body.data(), body.size());
        if (rest != Heard::kFrame) return rest;
        return codec::ParseDocument(body, document) ? Heard::kFrame : Heard::kClosed;
    }
    Heard Ask(const Json::Value& request, Json::Value& answer) const {
        if (!Send(Frame(request))) return Heard::kClosed;
        return Read(answer);
    }
    // The role the service answers, or -1 when it closed the connection, -2 when it said nothing.
    std::int32_t Role() const {
        Json::Value answer;
        switch (Ask(RoleQuery(1), answer)) {
            case Heard::kFrame:
                return answer["out"]["role"].asInt();
            case Heard::kClosed:
                return -1;
            case Heard::kSilent:
                break;
        }
        return -2;
    }

private:
    Heard ReadExactly(char* data, std::size_t size) const {
        for (std::size_t got = 0; got < size;) {
            const ssize_t n = ::recv(m_fd, data + got, size - got, 0);
            if (n > 0) {
                got += static_cast<std::size_t>(n);
            } else if (n < 0 && errno == EINTR) {
                continue;
            } else if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
                return Heard::kSilent;
            } else {
                return Heard::kClosed;
            }
        }
        return Heard::kFrame;
    }

    int m_fd = -1;
};

// Guards against a thread (or two) per connection: 200 idle peers leave the thread count as it
// was, whatever they do not send.
TEST(ServiceLimits, ThreadsStayFixedWhateverThePeersOpen) {
    StandinProcess service;
    const long before = StatusValue(service.Pid(), "Threads:");
    ASSERT_GT(before, 0);
    std::vector<std::unique_ptr<RawPeer>> peers;
    for (int i = 0; i < 200; ++i) peers.push_back(std::make_unique<RawPeer>(service.SocketPath()));
    ASSERT_TRUE(WaitForState(service, [](const Json::Value& state) { return state["connections"].asUInt() > 200; }))
        << "the 200 peers were never all accepted";
    EXPECT_EQ(StatusValue(service.Pid(), "Threads:"), before);
    EXPECT_EQ(peers.front()->Role(), 1);
}

// Guards the descriptor limit: a service started under a low soft limit raises it to the hard
// one, so its caps, not the soft limit, decide who gets in.
TEST(ServiceLimits, TheSoftDescriptorLimitIsRaisedToTheHardOne) {
    rlimit saved{};
    ASSERT_EQ(::getrlimit(RLIMIT_NOFILE, &saved), 0);
    if (saved.rlim_max <= 256) GTEST_SKIP() << "the hard descriptor limit is already low: " << saved.rlim_max;
    rlimit low = saved;
    low.rlim_cur = 256;
    ASSERT_EQ(::setrlimit(RLIMIT_NOFILE, &low), 0);
    std::unique_ptr<StandinProcess> service;
    try {
        service = std::make_unique<StandinProcess>();
    } catch (...) {
        ::setrlimit(RLIMIT_NOFILE, &saved);
        throw;
    }
    ::setrlimit(RLIMIT_NOFILE, &saved);
    rlimit seen{};
    ASSERT_EQ(::prlimit(service->Pid(), RLIMIT_NOFILE, nullptr, &seen), 0);
    EXPECT_EQ(seen.rlim_cur, saved.rlim_max);
}

// Guards against a role-less uid taking the service from everyone: past its cap its new
// connections are closed at once, its held ones still answer, the service's own uid and an
// administrator still get in, and a place that comes free is given again.
TEST(ServiceLimits, ARolelessUidPastItsCapIsClosedAtOnceAndNeverKeepsOthersOut) {
    if (::geteuid() != 0) GTEST_SKIP() << "needs root to connect as uid 65534";
    StandinProcess service;  // uid 65534 has no role
    const std::string socket = service.SocketPath();
    int holding[2], release[2];
    ASSERT_EQ(::pipe(holding), 0);
    ASSERT_EQ(::pipe(release), 0);
    std::optional<std::int64_t> outcome;
    std::thread hog([&] {
        outcome = vorn::test::RunAsNobody([&]() -> std::int64_t {
            std::vector<std::unique_ptr<RawPeer>> peers;
            for (std::size_t i = 0; i < kLimits.rolelessPerUid; ++i) {
                peers.push_back(std::make_unique<RawPeer>(socket));
                if (peers.back()->Role() != 0) return 10 + static_cast<std::int64_t>(i);
            }
            if (RawPeer(socket).Role() != -1) return 2;  // one past the cap: closed at once
            char byte = 1;
            if (::write(holding[1], &byte, 1) != 1 || ::read(release[0], &byte, 1) != 1) return 3;
            if (peers.front()->Role() != 0) return 4;
            // A place comes free once the service has seen one close; refused tries are
            // closed at once, so trying again is bounded.
            peers.pop_back();
            for (int attempt = 0; attempt < 1000; ++attempt)
                if (RawPeer(socket).Role() == 0) return 0;
            return 5;
        });
    });
    pollfd held{holding[0], POLLIN, 0};
    const bool holds = ::poll(&held, 1, 120000) == 1;
    if (holds) {
        const Json::Value state = ParseState(service.Ctl({"state"}));
        EXPECT_GE(state["refused"]["overCap"].asUInt64(), 1u);
        EXPECT_EQ(RawPeer(socket).Role(), 1) << "the service's own uid, an administrator, must still get in";
    }
    const char byte = 1;
    EXPECT_EQ(::write(release[1], &byte, 1), 1);
    hog.join();
    for (int fd : {holding[0], holding[1], release[0], release[1]}) ::close(fd);
    ASSERT_TRUE(holds) << "uid 65534 never held its capped connections (outcome "
                       << (outcome ? std::to_string(*outcome) : "none") << ")";
    ASSERT_TRUE(outcome);
    EXPECT_EQ(*outcome, 0);
}

// What one process of a uid saw of its refusals at the uid's cap.
struct CapChurn {
    std::uint64_t refused = 0;  // every try the service closed at once
    std::int64_t firstNs = 0;   // the first and the last refusal while churning, steady clock
    std::int64_t lastNs = 0;
};

std::int64_t SteadyNs() {
    return std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

// This process's uid at its cap, churning: it fills the cap, then for `churn` lets go of four
// connections at a time and takes their places again until a try is refused, as a peer that
// connects and closes in a loop keeps its uid at the cap. Throws when the service answers
// anything but a role or a close.
class AtCap {
public:
    AtCap(std::string socket, std::int32_t role) : m_socket(std::move(socket)), m_role(role) {}

    void Churn(std::chrono::milliseconds churn) {
        FillUntilRefused();
        const auto end = std::chrono::steady_clock::now() + churn;
        while (std::chrono::steady_clock::now() < end) {
            for (int i = 0; i < 4 && !m_held.empty(); ++i) m_held.pop_front();
            FillUntilRefused();
        }
    }
    // Waits out a second with no refusal of this uid, then tries until one is refused.
    void RefuseOnceAfterAQuietSecond() {
        while (SteadyNs() < m_seen.lastNs + std::int64_t{1000000000}) std::this_thread::sleep_for(10ms);
        FillUntilRefused();
    }
    [[nodiscard]] const CapChurn& Seen() const { return m_seen; }

private:
    void FillUntilRefused() {
        for (;;) {
            auto peer = std::make_unique<RawPeer>(m_socket);
            const std::int32_t role = peer->Role();
            if (role == -1) {
                const std::int64_t now = SteadyNs();
                if (m_seen.refused++ == 0) m_seen.firstNs = now;
                m_seen.lastNs = now;
                return;
            }
            if (role != m_role) throw std::runtime_error("answered " + std::to_string(role) + " at the cap");
            m_held.push_back(std::move(peer));
        }
    }

    std::string m_socket;
    std::int32_t m_role;
    std::deque<std::unique_ptr<RawPeer>> m_held;
    CapChurn m_seen;
};

// The service's lines about uids at their caps: uid and how many it says were refused.
std::vector<std::pair<std::uint32_t, std::uint64_t>> CapLines(const std::string& log) {
    static const std::regex line(R"(uid (\d+) is at its cap of \d+ connections[^\n]*\((\d+) refused)");
    std::vector<std::pair<std::uint32_t, std::uint64_t>> lines;
    for (auto it = std::sregex_iterator(log.begin(), log.end(), line); it != std::sregex_iterator(); ++it)
        lines.emplace_back(static_cast<std::uint32_t>(std::stoul((*it)[1])), std::stoull((*it)[2]));
    return lines;
}

std::size_t LinesOf(const std::string& log, std::uint32_t uid) {
    std::size_t count = 0;
    for (const auto& [lineUid, refused] : CapLines(log)) count += lineUid == uid;
    return count;
}

// Checks one uid's lines against what its process saw: at most one a second while it churned
// and one for its last refusal, whose counts add up to every refusal it saw.
void ExpectCapLines(const std::string& log, std::uint32_t uid, const CapChurn& churned, std::uint64_t refused) {
    std::vector<std::uint64_t> counts;
    for (const auto& [lineUid, count] : CapLines(log))
        if (lineUid == uid) counts.push_back(count);
    ASSERT_GE(counts.size(), 2u) << "uid " << uid << ": a line when first refused and one after the quiet second\n"
                                 << log.substr(0, 4000);
    const std::int64_t seconds = (churned.lastNs - churned.firstNs) / 1000000000;
    EXPECT_LE(counts.size(), static_cast<std::size_t>(seconds) + 2)
        << "uid " << uid << ": " << churned.refused << " refused over " << seconds << " s while churning";
    std::uint64_t total = 0;
    for (const std::uint64_t count : counts) total += count;
    EXPECT_EQ(total, refused) << "uid " << uid << ": the lines' counts against the refusals its peer saw";
}

// Guards the log against a uid that churns at its cap: the line saying the uid is at its cap was
// written for each refused connection (1.0-2.6 MB in 12 s under role-less churners). It comes
// at most once a second per uid, with the count refused since the last; a refusal after a quiet
// second is said at once; and each uid has lines of its own, one uid's never keeping another's
// back.
TEST(ServiceLimits, AUidAtItsCapIsLoggedAtMostOnceASecondWithItsCount) {
    StandinProcess service("empty", true);
    const std::string socket = service.SocketPath();
    const bool nobodyToo = ::geteuid() == 0;
    int churned[2], go[2];
    ASSERT_EQ(::pipe(churned), 0);
    ASSERT_EQ(::pipe(go), 0);
    const AtExit pipes{[&] {
        for (int fd : {churned[0], churned[1], go[0], go[1]}) ::close(fd);
    }};
    // uid 65534, without a role: its own cap of 16, churned beside the service's own uid's.
    std::optional<std::int64_t> nobodyRefused;
    std::string nobodyFailure;
    std::thread nobody;
    if (nobodyToo)
        nobody = std::thread([&] {
            try {
                nobodyRefused = vorn::test::RunAsNobody([&]() -> std::int64_t {
                    try {
                        AtCap peer(socket, 0);
                        peer.Churn(2500ms);
                        const CapChurn seen = peer.Seen();
                        char byte = 0;
                        if (::write(churned[1], &seen, sizeof seen) != sizeof seen) return -2;
                        if (::read(go[0], &byte, 1) != 1) return -3;
                        peer.RefuseOnceAfterAQuietSecond();
                        return static_cast<std::int64_t>(peer.Seen().refused);
                    } catch (const std::exception&) {
                        return -1;
                    }
                });
            } catch (const std::exception& e) {
                nobodyFailure = e.what();
            }
        });
    const AtExit joined{[&] {
        const char byte = 1;
        if (nobody.joinable()) {
            [[maybe_unused]] const ssize_t n = ::write(go[1], &byte, 1);
            nobody.join();
        }
    }};
    AtCap own(socket, 1);
    own.Churn(2500ms);
    CapChurn nobodyChurned;
    if (nobodyToo) {
        pollfd ready{churned[0], POLLIN, 0};
        ASSERT_EQ(::poll(&ready, 1, 120000), 1) << "uid 65534 never churned: " << nobodyFailure;
        ASSERT_EQ(::read(churned[0], &nobodyChurned, sizeof nobodyChurned), ssize_t(sizeof nobodyChurned))
            << "uid 65534's churn failed: " << nobodyFailure;
    }
    // Both uids quiet for a second, then refused once each, within moments of each other.
    const std::string beforeQuiet = service.Log();
    if (nobodyToo) {
        while (SteadyNs() < nobodyChurned.lastNs + std::int64_t{1000000000}) std::this_thread::sleep_for(10ms);
        const char byte = 1;
        ASSERT_EQ(::write(go[1], &byte, 1), 1);
    }
    own.RefuseOnceAfterAQuietSecond();
    if (nobodyToo) {
        nobody.join();
        ASSERT_TRUE(nobodyRefused) << nobodyFailure;
        ASSERT_GT(*nobodyRefused, 0) << "uid 65534's peer failed: " << nobodyFailure;
    }
    const std::string log = service.Log();
    const std::uint32_t ownUid = ::geteuid();
    EXPECT_EQ(LinesOf(log, ownUid), LinesOf(beforeQuiet, ownUid) + 1) << "a refusal after a quiet second is said";
    ExpectCapLines(log, ownUid, own.Seen(), own.Seen().refused);
    if (nobodyToo) {
        EXPECT_EQ(LinesOf(log, 65534), LinesOf(beforeQuiet, 65534) + 1)
            << "uid 65534's refusal is said beside uid " << ownUid << "'s";
        ExpectCapLines(log, 65534, nobodyChurned, static_cast<std::uint64_t>(*nobodyRefused));
    } else {
        std::cout << "[ SKIPPED  ] the second uid's lines: needs root to connect as uid 65534\n";
    }
}

// The descriptor limit that leaves a process exactly free more descriptors: new ones take the
// lowest free numbers, so the gaps below its highest count too.
rlim_t LimitLeaving(pid_t pid, int free) {
    std::vector<bool> used;
    const std::string folder = "/proc/" + std::to_string(pid) + "/fd";
    DIR* dir = ::opendir(folder.c_str());
    if (!dir) return 0;
    while (const dirent* entry = ::readdir(dir)) {
        if (entry->d_name[0] == '.') continue;
        const auto fd = static_cast<std::size_t>(std::atoi(entry->d_name));
        if (used.size() <= fd) used.resize(fd + 1, false);
        used[fd] = true;
    }
    ::closedir(dir);
    rlim_t limit = 0;
    for (; free > 0; ++limit)
        if (limit >= used.size() || !used[limit]) --free;
    return limit;
}

// Guards against the accept loop spinning when descriptors run out: a peer that cannot be
// taken is closed at once (not left waiting), the held connections still answer, and once
// descriptors come free new peers are served again.
TEST(ServiceLimits, OutOfDescriptorsNewPeersAreClosedAtOnceAndTheServiceGoesOn) {
    StandinProcess service;
    RawPeer held(service.SocketPath());
    ASSERT_EQ(held.Role(), 1);
    rlimit saved{};
    ASSERT_EQ(::prlimit(service.Pid(), RLIMIT_NOFILE, nullptr, &saved), 0);
    rlimit low = saved;
    low.rlim_cur = LimitLeaving(service.Pid(), 2);
    ASSERT_EQ(::prlimit(service.Pid(), RLIMIT_NOFILE, &low, nullptr), 0);

    std::vector<std::unique_ptr<RawPeer>> peers;
    std::int32_t last = 1;
    for (int i = 0; i < 64 && last == 1; ++i) {
        peers.push_back(std::make_unique<RawPeer>(service.SocketPath()));
        last = peers.back()->Role();
    }
    EXPECT_EQ(last, -1) << "the peer past the descriptor limit was not closed at once (-2: left silent)";
    EXPECT_EQ(held.Role(), 1);
    Json::Value answer;
    ASSERT_EQ(held.Ask(ControlRequest(2, {"state"}), answer), Heard::kFrame);
    EXPECT_GE(ParseState(answer["out"]["text"].asString())["refused"]["noDescriptor"].asUInt64(), 1u);

    peers.clear();
    bool served = false;
    for (int attempt = 0; attempt < 1000 && !served; ++attempt) served = RawPeer(service.SocketPath()).Role() == 1;
    EXPECT_TRUE(served) << "no peer was served after descriptors came free";
    ::prlimit(service.Pid(), RLIMIT_NOFILE, &saved, nullptr);
}

// What a peer hears back for a request: its answer's result (the role, for a role query that
// was answered), or the connection's end.
struct Outcome {
    Heard heard;
    std::int32_t result = 0;
};

struct RequestRow {
    const char* name;
    std::string bytes;
    Outcome expected;
};

// A role query padded with spaces to a frame of size bytes.
std::string PaddedRoleQuery(std::size_t size) {
    std::string body = codec::EncodeFrame(RoleQuery(1)).substr(4);
    body.insert(body.size() - 1, size - body.size(), ' ');
    return codec::RawFrame(body);
}

// A role query holding values values in all.
std::string RoleQueryOfValues(std::size_t values) {
    std::string body = codec::EncodeFrame(RoleQuery(1)).substr(4);
    // The request itself holds six: itself, id, iface, slot, args and the pad.
    std::string pad = ",\"pad\":[";
    for (std::size_t i = 6; i < values; ++i) pad += i == 6 ? "0" : ",0";
    body.insert(body.size() - 1, pad + "]");
    return codec::RawFrame(body);
}

Outcome OutcomeOf(const RawPeer& peer) {
    Json::Value answer;
    const Heard heard = peer.Read(answer);
    if (heard != Heard::kFrame) return {heard};
    return {heard, answer["result"].asInt() < 0 ? answer["result"].asInt() : answer["out"]["role"].asInt()};
}

// Guards the memory a request may cost and the program's own large requests: a frame past the
// frame bound ends the connection at its length, whatever it claims; for a peer with a role a
// request up to the bound is answered, and one whose parse would pass its uid's budget gets an
// error answer while the connection goes on. A role-less peer's frame past its own small cap
// ends the connection. (Deviation from the previous round: a peer with a role was capped at
// 256 KiB and 16,384 values, and a request past them ended its connection.)
TEST(ServiceLimits, RequestsPastTheirCapsAreRefusedAndOnlyABrokenFrameEndsTheConnection) {
    StandinProcess service;
    const RequestRow rows[] = {
        {"a frame at the frame bound", PaddedRoleQuery(kLimits.maxRequest), {Heard::kFrame, 1}},
        {"a frame one byte past the frame bound", PaddedRoleQuery(kLimits.maxRequest + 1), {Heard::kClosed}},
        {"16 MiB and one byte claimed, a little sent",
         std::string{'\x01', '\x00', '\x00', '\x01', '{', '"'},
         {Heard::kClosed}},
        {"values past a role-less peer's cap", RoleQueryOfValues(kLimits.maxRequestValues + 1), {Heard::kFrame, 1}},
        {"more values than its uid's budget parses",
         RoleQueryOfValues(8000000),
         {Heard::kFrame, ura::errors::eOutOfMemory}},
    };
    for (const RequestRow& row : rows) {
        SCOPED_TRACE(row.name);
        RawPeer peer(service.SocketPath());
        // What does not fit the socket while the service closes is of no interest.
        const bool sent = peer.Send(row.bytes);
        const Outcome outcome = OutcomeOf(peer);
        EXPECT_EQ(outcome.heard, row.expected.heard);
        if (row.expected.heard != Heard::kFrame) continue;
        EXPECT_TRUE(sent);
        EXPECT_EQ(outcome.result, row.expected.result);
        EXPECT_EQ(peer.Role(), 1) << "the connection did not go on";
    }
    if (::geteuid() != 0) GTEST_SKIP() << "the role-less peer's cap needs root to connect as uid 65534";
    const std::string socket = service.SocketPath();
    const auto roleless = vorn::test::RunAsNobody([&]() -> std::int64_t {
        RawPeer small(socket);
        if (small.Role() != 0) return 1;
        RawPeer large(socket);
        large.Send(PaddedRoleQuery(kLimits.maxRolelessRequest + 1));
        Json::Value answer;
        return large.Read(answer) == Heard::kClosed ? 0 : 2;
    });
    ASSERT_TRUE(roleless);
    EXPECT_EQ(*roleless, 0) << "1: its role query was not answered; 2: a frame past its cap was taken";
}

// Memory shared with a child process that plays other peers.
template <class T>
class Shared {
public:
    Shared() {
        void* memory = ::mmap(nullptr, sizeof(T), PROT_READ | PROT_WRITE, MAP_SHARED | MAP_ANONYMOUS, -1, 0);
        if (memory == MAP_FAILED) throw std::runtime_error("mmap failed");
        m_value = new (memory) T();
    }
    ~Shared() {
        m_value->~T();
        ::munmap(m_value, sizeof(T));
    }
    Shared(const Shared&) = delete;
    Shared& operator=(const Shared&) = delete;
    T* operator->() const { return m_value; }

private:
    T* m_value;
};

struct Churn {
    std::atomic<std::uint64_t> connects{0};
    std::atomic<bool> stop{false};
};

// How long the program's connect waits for room in a full backlog before it fails
// (remote_client.cpp).
constexpr int kProgramConnectMs = 200;

// Guards the loop and the backlog against peers that connect and close in a tight loop:
// accepting until the socket was empty kept the loop from every other connection for seconds;
// resting the listening socket after a share of refused peers then left each new connection of
// another uid seconds behind theirs in a full backlog, and a connect that tried again now and
// then lost the places freed to the peers waiting in the kernel. While eight such peers of a
// role-less uid churn, an administrator's calls on the connection it holds are answered, and
// each of its new connections gets in within the program's connect bound and is served within
// a bounded share of the open connection's calls.
TEST(ServiceLimits, ChurningPeersLeaveTheLoopToAnOpenConnection) {
    if (::geteuid() != 0) GTEST_SKIP() << "needs root to churn as uid 65534";
    StandinProcess service;
    const std::string socket = service.SocketPath();
    RawPeer admin(socket);
    ASSERT_EQ(admin.Role(), 1);
    // Enough peers that one always waits for room in the backlog, and enough new connections
    // that a connect losing its turn to them shows.
    constexpr int kChurners = 8;
    constexpr int kKnocks = 200;
    constexpr int kFresh = 5;
    Shared<Churn> churn;
    std::optional<std::int64_t> outcome;
    std::string churnFailure;
    std::thread churners([&] {
        try {
            outcome = vorn::test::RunAsNobody([&]() -> std::int64_t {
                sockaddr_un address{};
                address.sun_family = AF_UNIX;
                std::strncpy(address.sun_path, socket.c_str(), sizeof address.sun_path - 1);
                std::vector<std::thread> peers;
                for (int i = 0; i < kChurners; ++i)
                    peers.emplace_back([&] {
                        while (!churn->stop.load()) {
                            const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
                            if (::connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) == 0)
                                churn->connects.fetch_add(1);
                            ::close(fd);
                        }
                    });
                for (std::thread& peer : peers) peer.join();
                return 0;
            });
        } catch (const std::exception& e) {
            churnFailure = e.what();
        }
    });
    // The peers stop and are joined on every way out, a failed assertion's or a throw's too.
    const auto stopChurning = [&] {
        churn->stop.store(true);
        if (churners.joinable()) churners.join();
    };
    const AtExit guard{stopChurning};
    const auto deadline = std::chrono::steady_clock::now() + 120s;
    while (churn->connects.load() < 2000 && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(1ms);
    const std::uint64_t before = churn->connects.load();
    if (before < 2000u) {
        // Their failure is read once they have stopped, not while they may still write it.
        stopChurning();
        FAIL() << "the peers never churned: " << churnFailure;
    }
    int answered = 0;
    while (answered < 20 && admin.Role() == 1) ++answered;
    // New connections of the administrator's uid as the program makes them: in within its
    // connect bound, each asks its role (so it spends none of the uid's budget of unused
    // connections) and goes; then a few wait for their answer.
    std::vector<std::string> keptOut;
    const std::string ask = Frame(RoleQuery(1));
    for (int i = 0; i < kKnocks; ++i) {
        std::string error;
        const int fd = codec::ConnectUnixSocket(socket, kProgramConnectMs, &error);
        if (fd < 0) {
            keptOut.push_back(error);
            continue;
        }
        codec::WriteAll(fd, ask.data(), ask.size());
        ::close(fd);
    }
    // While one waits for its first answer, the open connection calls on: the new one is served
    // within a bounded share of those calls, where behind a backlog rested through it waited
    // for thousands of them.
    constexpr int kCallsBound = 500;
    int freshAnswered = 0;
    int freshKeptOut = 0;
    int mostCallsMeanwhile = 0;
    for (int i = 0; i < kFresh; ++i) {
        std::unique_ptr<RawPeer> fresh;
        try {
            fresh = std::make_unique<RawPeer>(socket, kProgramConnectMs);
        } catch (const std::runtime_error& e) {
            keptOut.push_back(e.what());
            ++freshKeptOut;
            continue;
        }
        if (!fresh->Send(ask)) continue;
        int calls = 0;
        pollfd answer{fresh->Fd(), POLLIN, 0};
        while (::poll(&answer, 1, 0) == 0 && calls < kCallsBound && admin.Role() == 1) ++calls;
        mostCallsMeanwhile = std::max(mostCallsMeanwhile, calls);
        Json::Value role;
        if (fresh->Read(role) == Heard::kFrame && role["out"]["role"].asInt() == 1) ++freshAnswered;
    }
    const std::uint64_t after = churn->connects.load();
    stopChurning();
    EXPECT_EQ(answered, 20) << "the administrator's connection was closed or left silent";
    EXPECT_TRUE(keptOut.empty()) << keptOut.size() << " of " << kKnocks + kFresh
                                 << " new connections of the administrator's uid were kept out past "
                                 << kProgramConnectMs << " ms, the first: " << keptOut.front();
    EXPECT_EQ(freshAnswered + freshKeptOut, kFresh)
        << "a new connection of the administrator's uid was closed or left silent";
    EXPECT_LT(mostCallsMeanwhile, kCallsBound)
        << "a new connection waited for its first answer while the open one was answered " << kCallsBound << " times";
    EXPECT_GT(after, before) << "the peers no longer churned while the administrator was answered";
    ASSERT_TRUE(outcome) << churnFailure;
    EXPECT_EQ(*outcome, 0);
    // Closed unserved as their peers hung up, mostly at once; the others slowed.
    const Json::Value refused = ParseState(service.Ctl({"state"}))["refused"];
    EXPECT_GT(refused["slowed"].asUInt64() + refused["hungUp"].asUInt64(), 0u)
        << "the uid that opened connections without using them was neither slowed nor its closed ones let go";
}

// How long the program waits for a call's answer by default (remote_client.cpp).
constexpr int kProgramCallMs = 5000;

// What became of the new connections of a churning peer's uid.
struct FreshOutcome {
    std::int64_t answered = 0;
    std::int64_t keptOut = 0;  // the connect failed its bound
    std::int64_t closed = 0;   // closed by the service at once, or before its answer
    std::int64_t silent = 0;   // no answer within the program's call bound
    std::int64_t churned = 0;  // whether the churner went on meanwhile
    // Through a child's result: each count is below 2^15.
    [[nodiscard]] std::int64_t Packed() const {
        return answered | keptOut << 15 | closed << 30 | silent << 45 | (churned ? std::int64_t(1) << 60 : 0);
    }
    static FreshOutcome Unpacked(std::int64_t packed) {
        constexpr std::int64_t kMask = (1 << 15) - 1;
        return {packed & kMask, packed >> 15 & kMask, packed >> 30 & kMask, packed >> 45 & kMask, packed >> 60 & 1};
    }
};

// While a peer of this process's uid connects and closes in a tight loop, never sending (batch
// connections open at a time, so most are taken before they close), tries
// new connections of the same uid as the program makes them (its connect bound, a role query,
// its call bound); every other one shuts its side once its request is written, as a peer that
// ended its input may. Usable in a child: no test assertions.
FreshOutcome FreshConnectionsBesideAChurner(const std::string& socket, std::int32_t role, int tries, int batch) {
    std::atomic<bool> stop{false};
    std::atomic<std::uint64_t> connects{0};
    std::thread churner([&] {
        sockaddr_un address{};
        address.sun_family = AF_UNIX;
        std::strncpy(address.sun_path, socket.c_str(), sizeof address.sun_path - 1);
        std::vector<int> open;
        while (!stop.load()) {
            for (int i = 0; i < batch; ++i) {
                const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
                if (::connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) == 0)
                    connects.fetch_add(1);
                open.push_back(fd);
            }
            for (int fd : open) ::close(fd);
            open.clear();
        }
    });
    const AtExit joined{[&] {
        stop.store(true);
        churner.join();
    }};
    FreshOutcome outcome;
    // Well past the cap, which it filled at once before.
    const auto deadline = std::chrono::steady_clock::now() + 120s;
    while (connects.load() < 4 * kLimits.perUidWithRole && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(1ms);
    const std::uint64_t before = connects.load();
    if (before < 4 * kLimits.perUidWithRole) return outcome;
    for (int i = 0; i < tries; ++i) {
        std::unique_ptr<RawPeer> fresh;
        try {
            fresh = std::make_unique<RawPeer>(socket, kProgramConnectMs);
        } catch (const std::runtime_error&) {
            ++outcome.keptOut;
            continue;
        }
        timeval bound{kProgramCallMs / 1000, 0};
        ::setsockopt(fresh->Fd(), SOL_SOCKET, SO_RCVTIMEO, &bound, sizeof bound);
        Json::Value answer;
        Heard heard = Heard::kClosed;
        if (fresh->Send(Frame(RoleQuery(1)))) {
            if (i % 2 == 1) ::shutdown(fresh->Fd(), SHUT_WR);
            heard = fresh->Read(answer);
        }
        if (heard == Heard::kFrame && answer["out"]["role"].asInt() == role)
            ++outcome.answered;
        else if (heard == Heard::kSilent)
            ++outcome.silent;
        else
            ++outcome.closed;
    }
    outcome.churned = connects.load() > before;
    return outcome;
}

struct ChurnerCase {
    const char* name;
    bool roleless;  // the churner and the new connections are uid 65534's, without a role
    int batch;      // connections the churner opens before it closes them
};

void PrintTo(const ChurnerCase& churner, std::ostream* out) {
    *out << churner.name;
}

class ClosedUnused : public ::testing::TestWithParam<ChurnerCase> {};

// Guards a uid's cap against connections its peers closed unused: they waited unserved for the
// uid's budget of unused connections and counted against its cap until the service got to them,
// so one process of the uid connecting and closing in a tight loop kept the cap full and every
// new connection of that uid was closed at once (the program's own uid could not connect). A
// closed one leaves the cap at once; a new connection of the uid gets in within the program's
// connect bound and is answered within its call bound, also one that shut its side once its
// request was written.
TEST_P(ClosedUnused, ConnectionsLeaveTheirUidsCapAtOnce) {
    if (GetParam().roleless && ::geteuid() != 0) GTEST_SKIP() << "needs root to churn as uid 65534";
    StandinProcess service;
    constexpr int kTries = 20;
    const int batch = GetParam().batch;
    FreshOutcome outcome;
    if (GetParam().roleless) {
        const std::string socket = service.SocketPath();
        const std::optional<std::int64_t> packed =
            vorn::test::RunAsNobody([&] { return FreshConnectionsBesideAChurner(socket, 0, kTries, batch).Packed(); });
        ASSERT_TRUE(packed);
        outcome = FreshOutcome::Unpacked(*packed);
    } else {
        outcome = FreshConnectionsBesideAChurner(service.SocketPath(), 1, kTries, batch);
    }
    ASSERT_NE(outcome.answered + outcome.keptOut + outcome.closed + outcome.silent, 0)
        << "the churner never made " << 4 * kLimits.perUidWithRole << " connections";
    EXPECT_EQ(outcome.answered, kTries) << outcome.keptOut << " kept out past " << kProgramConnectMs << " ms, "
                                        << outcome.closed << " closed, " << outcome.silent << " unanswered within "
                                        << kProgramCallMs << " ms";
    EXPECT_TRUE(outcome.churned) << "the churner stopped while the new connections were tried";
}

INSTANTIATE_TEST_SUITE_P(ServiceLimits, ClosedUnused,
                         // Closed at once, most hang up before they are taken; in batches, after.
                         ::testing::Values(ChurnerCase{"TheServicesOwnUidClosingAtOnce", false, 1},
                                           ChurnerCase{"TheServicesOwnUidClosingInBatches", false, 64},
                                           ChurnerCase{"ARolelessUidClosingAtOnce", true, 1},
                                           ChurnerCase{"ARolelessUidClosingInBatches", true, 8}),
                         [](const ::testing::TestParamInfo<ChurnerCase>& info) { return info.param.name; });

// Guards a uid's cap against served connections whose peers are gone while the loop has not got
// to them (a loaded machine, a long request): they counted until it did, so a new connection of
// that uid was closed at once though none of its peers held one. Here the loop is held while a
// role-less uid at its cap closes all but one, which asked and ended its input and is still
// answered, and connects again.
TEST(ServiceLimits, ServedConnectionsWhosePeersAreGoneLeaveTheCapBeforeTheLoopSeesThem) {
    if (::geteuid() != 0) GTEST_SKIP() << "needs root to connect as uid 65534";
    StandinProcess service;
    const std::string socket = service.SocketPath();
    int served[2], paused[2];
    ASSERT_EQ(::pipe(served), 0);
    ASSERT_EQ(::pipe(paused), 0);
    std::optional<std::int64_t> outcome;
    std::thread peer([&] {
        outcome = vorn::test::RunAsNobody([&]() -> std::int64_t {
            std::vector<std::unique_ptr<RawPeer>> peers;
            for (std::size_t i = 0; i < kLimits.rolelessPerUid; ++i) {
                peers.push_back(std::make_unique<RawPeer>(socket));
                if (peers.back()->Role() != 0) return 10 + static_cast<std::int64_t>(i);
            }
            char byte = 1;
            if (::write(served[1], &byte, 1) != 1 || ::read(paused[0], &byte, 1) != 1) return 2;
            // One asks and ends its input, as a peer may: it waits for its answer, still counted.
            const std::unique_ptr<RawPeer> asking = std::move(peers.back());
            peers.pop_back();
            if (!asking->Send(Frame(RoleQuery(2)))) return 4;
            ::shutdown(asking->Fd(), SHUT_WR);
            peers.clear();
            // Answered once the loop goes on; closed at once if still counted as over the cap.
            if (RawPeer(socket).Role() != 0) return 3;
            Json::Value answer;
            return asking->Read(answer) == Heard::kFrame && answer["out"]["role"].asInt() == 0 ? 0 : 5;
        });
    });
    pollfd held{served[0], POLLIN, 0};
    const bool holds = ::poll(&held, 1, 120000) == 1;
    // Longer than the peer needs to close and connect again, well inside its call bound.
    if (holds) service.Ctl({"loop-pause", "1500"});
    const char byte = 1;
    EXPECT_EQ(::write(paused[1], &byte, 1), 1);
    peer.join();
    for (int fd : {served[0], served[1], paused[0], paused[1]}) ::close(fd);
    ASSERT_TRUE(holds) << "uid 65534 never had its connections served";
    ASSERT_TRUE(outcome);
    EXPECT_EQ(*outcome, 0) << "3: the new connection was closed as over the cap; 5: the peer that ended its input "
                              "was not answered";
}

// The peer's entry in the state's list of connections that is not being read, or null.
Json::Value UnreadPeer(const Json::Value& state) {
    for (const Json::Value& peer : state["peers"])
        if (!peer["reading"].asBool()) return peer;
    return Json::Value();
}

// Guards against a peer that asks and never reads growing the service without end: once what
// waits for it passes the cap its requests are no longer read, and once it reads every answer
// comes whole.
TEST(ServiceLimits, APeerThatReadsNothingIsNoLongerReadUntilItDoes) {
    StandinProcess service;
    service.Ctl({"seed", "2000"});
    RawPeer peer(service.SocketPath());
    constexpr std::uint64_t kQueries = 40;
    std::string pipelined;
    for (std::uint64_t id = 1; id <= kQueries; ++id) pipelined += Frame(QueryRequest(id, 2000));
    ASSERT_TRUE(peer.Send(pipelined));
    Json::Value unread;
    ASSERT_TRUE(WaitForState(service, [&](const Json::Value& state) {
        unread = UnreadPeer(state);
        return !unread.isNull() && unread["output"].asUInt64() > kLimits.outputPause;
    })) << "the service never stopped reading a peer that reads nothing";
    EXPECT_LT(unread["taken"].asUInt64(), kQueries);
    EXPECT_LE(unread["waiting"].asUInt(), kLimits.maxWaiting);

    std::vector<bool> answered(kQueries + 1, false);
    for (std::uint64_t i = 0; i < kQueries; ++i) {
        Json::Value answer;
        ASSERT_EQ(peer.Read(answer), Heard::kFrame) << "answer " << i;
        EXPECT_EQ(answer["out"]["events"].size(), 2000u);
        const std::uint64_t id = answer["id"].asUInt64();
        ASSERT_TRUE(id >= 1 && id <= kQueries && !answered[id]) << id;
        answered[id] = true;
    }
}

// Guards the output bound against answers already under way: four query answers of a peer
// that reads nothing were built at once past it. A query's answer is started only while the
// connection's output has room and no other is under way, so what waits for the peer stays
// within the bound and one answer, and every answer still comes whole once it reads.
TEST(ServiceLimits, QueryAnswersUnderWayCountAgainstTheOutputBound) {
    StandinProcess service;
    // Answers of about 7.5 MB: four at once pass the bound and one answer.
    service.Ctl({"seed", "25000"});
    RawPeer peer(service.SocketPath());
    constexpr std::uint64_t kQueries = 6;
    std::string pipelined;
    for (std::uint64_t id = 1; id <= kQueries; ++id) pipelined += Frame(QueryRequest(id, 25000));
    ASSERT_TRUE(peer.Send(pipelined));
    Json::Value unread;
    ASSERT_TRUE(WaitForState(service, [&](const Json::Value& state) {
        unread = UnreadPeer(state);
        return !unread.isNull() && unread["inFlight"].asUInt() == 0;
    })) << "the service never settled with a peer that reads nothing";
    EXPECT_LE(unread["outputPeak"].asUInt64(), kLimits.outputPause + codec::kMaxFrameSize);

    std::vector<bool> answered(kQueries + 1, false);
    for (std::uint64_t i = 0; i < kQueries; ++i) {
        Json::Value answer;
        ASSERT_EQ(peer.Read(answer), Heard::kFrame) << "answer " << i;
        EXPECT_EQ(answer["out"]["events"].size(), 25000u);
        const std::uint64_t id = answer["id"].asUInt64();
        ASSERT_TRUE(id >= 1 && id <= kQueries && !answered[id]) << id;
        answered[id] = true;
    }
}

// Guards the service against one uid adding up its connections' bounds: five subscribers that
// read nothing held 56 MiB each. Past the uid's budget its largest connection that reads
// nothing is closed, so what it holds stays within the budget, while another uid's connection
// goes on being answered. The loop is kept paused for most of the flood: the budget used to be
// settled only on the loop's next turn, so a loaded machine let a uid pass it by what the
// flood made meanwhile.
TEST(ServiceLimits, AUidsConnectionsStayWithinItsBudgetWhileAnotherUidGoesOn) {
    if (::geteuid() != 0) GTEST_SKIP() << "needs root to hold a connection as uid 65534";
    StandinProcess service;
    const std::string socket = service.SocketPath();
    service.Ctl({"role", "65534", "4"});
    int ready[2], go[2];
    ASSERT_EQ(::pipe(ready), 0);
    ASSERT_EQ(::pipe(go), 0);
    std::optional<std::int64_t> other;
    std::thread auditor([&] {
        other = vorn::test::RunAsNobody([&]() -> std::int64_t {
            RawPeer peer(socket);
            if (peer.Role() != 4) return 1;
            char byte = 1;
            if (::write(ready[1], &byte, 1) != 1 || ::read(go[0], &byte, 1) != 1) return 2;
            return peer.Role() == 4 ? 0 : 3;
        });
    });
    // Let go on every way out of the test, a failed assertion's too.
    const auto letGo = [&] {
        if (!auditor.joinable()) return;
        const char byte = 1;
        EXPECT_EQ(::write(go[1], &byte, 1), 1);
        auditor.join();
    };
    const AtExit guard{letGo};
    // Keeps the uid's account, and its peak, in the state after the hogs are gone.
    const RawPeer keeper(socket);
    ASSERT_GE(keeper.Role(), 0);
    std::vector<std::unique_ptr<RawPeer>> hogs;
    for (std::uint64_t i = 1; i <= 5; ++i) {
        hogs.push_back(std::make_unique<RawPeer>(socket));
        Json::Value answer;
        ASSERT_EQ(hogs.back()->Ask(SubscribeRequest(1, 1), answer), Heard::kFrame);
        ASSERT_EQ(answer["result"].asInt(), 0);
    }
    pollfd held{ready[0], POLLIN, 0};
    ASSERT_EQ(::poll(&held, 1, 120000), 1) << "the other uid never connected";
    // Progress events of 64 KiB each, for the hogs alone: past the budget within 700, each hog
    // past its own cap within 900. The sanitized service makes about a hundred a second, and
    // on a loaded machine took over 120 s to make those 900.
    service.Ctl({"flood", "OdsProgressChanged", "2000", "1", "DetectName=s16:" + std::string(64 * 1024, 'x')});
    const std::string uid = std::to_string(::getuid());
    std::uint64_t peak = 0;
    ASSERT_TRUE(WaitForState(
        service,
        [&](const Json::Value& state) {
            peak = std::max(peak, state["heldPeak"][uid].asUInt64());
            service.TryCtl({"loop-pause", "300"});
            return state["refused"]["overBudget"].asUInt64() + state["refused"]["hogsDisconnected"].asUInt64() >= 5;
        },
        240s))
        << "the hogs were never all disconnected";
    const Json::Value state = StateOnceAnswered(service);
    peak = std::max(peak, state["heldPeak"][uid].asUInt64());
    EXPECT_GE(state["refused"]["overBudget"].asUInt64(), 1u) << "no connection was closed for its uid's budget";
    // Closed as it passes, by whichever thread passes it: one event more at most.
    EXPECT_LE(peak, kLimits.perUidBudget + 64 * 1024 + 1024);
    letGo();
    for (int fd : {ready[0], ready[1], go[0], go[1]}) ::close(fd);
    ASSERT_TRUE(other);
    EXPECT_EQ(*other, 0) << "the other uid's connection was not answered throughout";
}

// Guards the hand-off of a closed peer's backlog to the thread that gives it back (the work
// holds the backlog's chunks, moved to it, and borrows nothing of the connection): stopped
// while the backlogs of peers that just left wait to be given back, and with others still
// open, the service ends cleanly (status 0; under the sanitizers, nothing leaked or freed
// twice).
TEST(ServiceLimits, TheServiceEndsCleanlyWhileBacklogsWaitToBeGivenBack) {
    StandinProcess service;
    std::vector<std::unique_ptr<RawPeer>> subscribers;
    for (std::uint64_t i = 1; i <= 4; ++i) {
        subscribers.push_back(std::make_unique<RawPeer>(service.SocketPath()));
        Json::Value answer;
        ASSERT_EQ(subscribers.back()->Ask(SubscribeRequest(1, 1), answer), Heard::kFrame);
        ASSERT_EQ(answer["result"].asInt(), 0);
    }
    // 6.4 MB for each: within a subscriber's cap and, four of them, the uid's budget.
    service.Ctl({"flood", "OdsProgressChanged", "100", "1", "DetectName=s16:" + std::string(64 * 1024, 'x')});
    ASSERT_TRUE(WaitForState(service, [](const Json::Value& state) {
        int behind = 0;
        for (const Json::Value& peer : state["peers"]) behind += peer["output"].asUInt64() >= (4u << 20) ? 1 : 0;
        return behind >= 4;
    })) << "the subscribers never fell 4 MiB behind";
    subscribers.resize(2);
    const int status = service.Stop();
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "wait status " << status;
}

// A role query whose arguments hold one text of letters, in a frame of size bytes.
std::string LargeTextQuery(std::uint64_t id, std::size_t size) {
    std::string body = codec::EncodeFrame(RoleQuery(id)).substr(4);
    const std::string text = ",\"text\":\"\"";
    body.insert(body.size() - 1, text);
    body.insert(body.size() - 2, size - body.size(), 'x');
    return codec::RawFrame(body);
}

struct PipelinedFrames {
    const char* name;
    std::size_t size;
};

void PrintTo(const PipelinedFrames& frames, std::ostream* out) {
    *out << frames.name;
}

// A service of its own for each frame size: eight frames near the bound are parsed and answered
// under the sanitizers, and the four sizes in one test took 238 s of its 300 on two loaded cores.
class PipelinedFramesHeld : public ::testing::TestWithParam<PipelinedFrames> {};

// Guards what one connection's requests may hold: eight pipelined requests of one text value
// as large as a frame were parsed four at once, each holding its text, the decoded string and
// its value (about three times the frame) while only the text was counted, so one connection
// cost the service well over 64 MB. What a request holds while it is parsed and answered now
// counts against its connection's budget. Reading used to pause only once the requests held
// 16 MiB, and only when a request was queued: a frame 1 or 100 bytes short of the frame bound
// let the whole next one be read while the first was parsed, so the connection held 67,109,628
// bytes (more than its 64 MiB) and four of the eight were refused. Reading now pauses by what
// the requests read will hold once parsed, as each frame's bytes come, so at every frame size
// the connection stays within its budget and none is refused. The service's memory itself is
// measured by `service_limits_bench --only pipelined`: under the sanitizers the allocator keeps
// what is freed, so RSS says little here.
TEST_P(PipelinedFramesHeld, WhatAConnectionsRequestsHoldWhileParsedStaysWithinItsBudget) {
    StandinProcess service;
    RawPeer peer(service.SocketPath());
    constexpr std::uint64_t kRequests = 8;
    // Made before any is sent, so they come as fast as the service reads them.
    std::vector<std::string> frames;
    for (std::uint64_t id = 1; id <= kRequests; ++id) frames.push_back(LargeTextQuery(id, GetParam().size));
    std::thread writer([&] {
        for (const std::string& frame : frames) peer.Send(frame);
    });
    int answered = 0, refused = 0;
    for (std::uint64_t i = 0; i < kRequests; ++i) {
        const Outcome outcome = OutcomeOf(peer);
        EXPECT_EQ(outcome.heard, Heard::kFrame) << "answer " << i;
        if (outcome.heard != Heard::kFrame) break;
        answered += outcome.result == 1 ? 1 : 0;
        refused += outcome.result == ura::errors::eOutOfMemory ? 1 : 0;
    }
    writer.join();
    EXPECT_EQ(answered, static_cast<int>(kRequests)) << refused << " refused";
    EXPECT_EQ(peer.Role(), 1) << "the connection did not go on";
    // Read while the connection is open: a closed one leaves the list, and its uid's account
    // goes once the uid has none. The others listed (the state's own) hold little.
    const Json::Value state = StateOnceAnswered(service);
    std::uint64_t requestsPeak = 0;
    for (const Json::Value& listed : state["peers"])
        requestsPeak = std::max<std::uint64_t>(requestsPeak, listed["requestsPeak"].asUInt64());
    EXPECT_LE(requestsPeak, kLimits.perConnectionRequests)
        << "what the connection's requests held while parsed passed its budget";
    EXPECT_LE(state["heldPeak"][std::to_string(::getuid())].asUInt64(), kLimits.perConnectionRequests)
        << "what the uid's connections held passed one connection's budget";
}

INSTANTIATE_TEST_SUITE_P(ServiceLimits, PipelinedFramesHeld,
                         ::testing::Values(PipelinedFrames{"FramesAtTheFrameBound", kLimits.maxRequest},
                                           PipelinedFrames{"FramesOneByteShortOfIt", kLimits.maxRequest - 1},
                                           PipelinedFrames{"FramesAHundredBytesShortOfIt", kLimits.maxRequest - 100},
                                           PipelinedFrames{"FramesOfHalfOfItAndOneByte", kLimits.maxRequest / 2 + 1}),
                         [](const ::testing::TestParamInfo<PipelinedFrames>& info) { return info.param.name; });

// Bytes written to a socket that its peer has not read yet.
int Unread(int fd) {
    int bytes = 0;
    return ::ioctl(fd, SIOCOUTQ, &bytes) == 0 ? bytes : -1;
}

// Guards the program's largest requests against the connection's budget: a request whose parse
// holds more than one connection may while it pipelines (here 600,000 values, about 100 MB
// parsed) got 0x80000041 although its uid had room. Now, with another of its connection's calls
// being answered (a query held in the store), it waits in front of the calls behind it, with
// nothing read meanwhile, until that one is answered; it is then parsed alone within its uid's
// budget, the call behind it is answered after it, and the connection goes on.
TEST(ServiceLimits, ARequestTooLargeToParseBesideOthersIsAnsweredAloneWithinItsUidsBudget) {
    StandinProcess service;
    RawPeer peer(service.SocketPath());
    ASSERT_EQ(peer.Role(), 1);
    const std::string large = RoleQueryOfValues(600000);  // id 1
    const std::string behind = Frame(RoleQuery(3));
    // A query of 25,000 events (7.5 MB) stays in flight a while once the store is let go, so the
    // large request is looked at beside it, not after it.
    service.Ctl({"seed", "25000"});
    service.Ctl({"store-hold", "on"});
    AtExit release{[&] { service.TryCtl({"store-hold", "off"}); }};
    ASSERT_TRUE(peer.Send(Frame(QueryRequest(2, 25000))));
    const auto deadline = std::chrono::steady_clock::now() + 120s;
    while (std::stoul(service.Ctl({"store-hold"})) < 1 && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(5ms);
    ASSERT_EQ(std::stoul(service.Ctl({"store-hold"})), 1u) << "the query never reached the held store";
    ASSERT_TRUE(peer.Send(large + behind));
    // Until all but the call behind it has been read (reading pauses for the large one, as before
    // it was refused at once and the call behind it read).
    while (Unread(peer.Fd()) > static_cast<int>(behind.size()) && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(5ms);
    ASSERT_LE(Unread(peer.Fd()), static_cast<int>(behind.size())) << "the large request was never read";
    service.Ctl({"store-hold", "off"});
    std::map<std::uint64_t, std::int32_t> results;
    for (int i = 0; i < 3; ++i) {
        Json::Value answer;
        ASSERT_EQ(peer.Read(answer), Heard::kFrame) << "answer " << i;
        results[answer["id"].asUInt64()] = answer["result"].asInt();
    }
    ASSERT_EQ(results.size(), 3u) << "answers to the same request";
    EXPECT_EQ(results[1], 0) << "the large request (0x80000041 is " << ura::errors::eOutOfMemory << ")";
    EXPECT_GE(results[2], 0) << "the held query";
    EXPECT_EQ(results[3], 0) << "the call behind it";
    EXPECT_EQ(peer.Role(), 1) << "the connection did not go on";
    const Json::Value state = StateOnceAnswered(service);
    EXPECT_EQ(state["refused"]["requests"].asUInt64(), 0u);
    EXPECT_LE(state["heldPeak"][std::to_string(::getuid())].asUInt64(), kLimits.perUidBudget);
}

// Guards the settings change's list taken apart from its request (decoded change by change, as
// the whole list's tree held fifteen times its text) against reading otherwise than the whole
// parse did: blanks, escapes, members in any order and unknown ones are read the same; a change
// or list that does not decode fails the call and the connection goes on; text that does not
// parse ends the connection. The same answers as before it was taken apart.
TEST(ServiceLimits, AChangeListTakenApartReadsAsTheWholeRequest) {
    StandinProcess service;
    const auto change = [](const std::string& list) {
        return codec::RawFrame(R"({"id":7,"iface":2641151824,"slot":4,"args":{"request":{"source":1,)"
                               R"("requestFlag":false,"lastFlag":false},"changes":{"settingsId":1611243813,)"
                               R"("changes":)" +
                               list + "}}}");
    };
    const RequestRow rows[] = {
        {"blanks, escapes, members in any order and unknown ones",
         change(R"( [ {"value":"Detailed","more":["]","{",","],"name":"Trace\u004cevel"} ,)"
                R"( {"name":"UseQRB","value":{"hex":"4e6f"}} ] )"),
         {Heard::kFrame, 0}},
        {"a change that is no object",
         change(R"([{"name":"UseQRB","value":"No"},5])"),
         {Heard::kFrame, ura::errors::eInvalidArgument}},
        {"a change without its value",
         change(R"([{"name":"UseQRB"}])"),
         {Heard::kFrame, ura::errors::eInvalidArgument}},
        {"a list that is no list", change(R"({})"), {Heard::kFrame, ura::errors::eInvalidArgument}},
        {"a comma after the last change", change(R"([{"name":"UseQRB","value":"No"},])"), {Heard::kClosed}},
        {"changes without a comma between",
         change(R"([{"name":"UseQRB","value":"No"} {"name":"UseQRB","value":"No"}])"),
         {Heard::kClosed}},
        {"a bad escape in a change", change(R"([{"name":"Use\qRB","value":"No"}])"), {Heard::kClosed}},
        {"the list given twice", change(R"([],"changes":[])"), {Heard::kClosed}},
    };
    for (const RequestRow& row : rows) {
        SCOPED_TRACE(row.name);
        RawPeer peer(service.SocketPath());
        ASSERT_TRUE(peer.Send(row.bytes));
        const Outcome outcome = OutcomeOf(peer);
        EXPECT_EQ(outcome.heard, row.expected.heard);
        if (row.expected.heard != Heard::kFrame) continue;
        EXPECT_EQ(outcome.result, row.expected.result);
        EXPECT_EQ(peer.Role(), 1) << "the connection did not go on";
    }
}

// Guards the shed against going on: a connection closed for its uid's budget gave back its
// output and waiting requests, but what its requests still held (the frame under way, a
// request being answered) stayed counted while anything kept the connection, so each request
// of the uid after that closed one more connection, reading ones too. Connections that each
// hold most of a frame, kept by a slowed answer, take the uid past its budget: one is closed,
// all it held leaves the account at once, and the uid's reading connection and the others go on.
TEST(ServiceLimits, AConnectionShedForItsUidsBudgetGivesBackAllItsRequestsHeld) {
    StandinProcess service;
    service.Ctl({"latency", "IQelTaskManager", "3", "600000"});
    RawPeer keeper(service.SocketPath());
    ASSERT_EQ(keeper.Role(), 1);
    constexpr std::size_t kPart = 15u << 20;
    const std::size_t count = kLimits.perUidBudget / kPart + 1;
    std::string slowed = "{\"id\":1,\"iface\":" + std::to_string(0x887632C7u) + ",\"slot\":3,\"args\":{}}";
    slowed = codec::RawFrame(slowed);
    std::vector<std::unique_ptr<RawPeer>> holders;
    for (std::size_t i = 0; i < count; ++i) {
        holders.push_back(std::make_unique<RawPeer>(service.SocketPath()));
        ASSERT_TRUE(holders.back()->Send(slowed));
    }
    ASSERT_TRUE(WaitForState(service, [&](const Json::Value&) {
        const codec::ControlAnswer held = service.TryCtl({"held"});
        return held.result >= 0 && std::stoul(held.text) == count;
    })) << "the slowed answers were never all put aside";
    // Most of a frame at the frame bound, the rest never sent.
    const std::string part = PaddedRoleQuery(kLimits.maxRequest).substr(0, 4 + kPart);
    for (const auto& holder : holders) holder->Send(part);
    ASSERT_TRUE(WaitForState(service, [](const Json::Value& state) {
        return state["refused"]["overBudget"].asUInt64() >= 1;
    })) << "no connection was closed for its uid's budget";
    // Each of these is a request of the uid: none may close another connection now.
    for (int i = 0; i < 40; ++i) ASSERT_EQ(keeper.Role(), 1) << "the reading connection was closed at call " << i;
    const Json::Value state = StateOnceAnswered(service);
    EXPECT_EQ(state["refused"]["overBudget"].asUInt64(), 1u);
    service.TryCtl({"release"});
}

// Guards the end of a connection: a peer that sends its requests and shuts its side used to
// lose the answers the service had not written yet. Each is answered, slowed ones too, and
// only then does the connection end.
TEST(ServiceConnection, APeerThatShutsItsSideGetsEveryAnswer) {
    StandinProcess service;
    for (const char* latency : {"0", "50"}) {
        SCOPED_TRACE(std::string("latency ") + latency + " ms");
        service.Ctl({"latency", "IProductInfoProvider", "3", latency});
        for (int round = 0; round < 20; ++round) {
            RawPeer peer(service.SocketPath());
            std::string requests;
            for (std::uint64_t id = 1; id <= 3; ++id) requests += Frame(RoleQuery(id));
            ASSERT_TRUE(peer.Send(requests));
            ASSERT_EQ(::shutdown(peer.Fd(), SHUT_WR), 0);
            std::vector<std::uint64_t> ids;
            Json::Value answer;
            while (peer.Read(answer) == Heard::kFrame) ids.push_back(answer["id"].asUInt64());
            std::sort(ids.begin(), ids.end());
            ASSERT_EQ(ids, (std::vector<std::uint64_t>{1, 2, 3})) << "round " << round;
        }
    }
}

class CountingReceiver : public qel::IRemoteEventsReceiver {
public:
    using interfaces = ura::InterfaceList<qel::IRemoteEventsReceiver>;
    virtual ~CountingReceiver() = default;
    ura::result_t OnMessageReceive(const qel::Event&) override {
        received.fetch_add(1);
        return ura::sOk;
    }
    ura::result_t GetReceiverName(ura::types::string16_t& name) const override {
        name = u"Counter";
        return ura::sOk;
    }
    std::atomic<std::uint64_t> received{0};
};

// Guards against a subscriber that never reads holding its events for good: past the cap it
// is disconnected, while another subscriber goes on getting its own events.
TEST(ServiceLimits, ASubscriberThatReadsNothingIsDisconnectedWhileAnotherGetsItsEvent) {
    StandinProcess service;
    auto connection = vorn::test::Connect(service.SocketPath());
    auto subscriber = vorn::test::Lookup<qel::IEventSubscriber>(connection.get());
    ASSERT_TRUE(subscriber);
    auto receiver = ura::Object<vorn::test::RecordingReceiver, ura::SimpleObjectFactory>::Create();
    ASSERT_EQ(subscriber->Subscribe(receiver.get(), qel::MakeEventFilter({6}), UserCred{}), ura::sOk);

    RawPeer hog(service.SocketPath());
    Json::Value answer;
    ASSERT_EQ(hog.Ask(SubscribeRequest(1, 1), answer), Heard::kFrame);
    ASSERT_EQ(answer["result"].asInt(), 0);
    // Progress events of 64 KiB each, only for the hog: past the cap within 1,300 of them.
    service.Ctl({"flood", "OdsProgressChanged", "2000", "1", "DetectName=s16:" + std::string(64 * 1024, 'x')});
    // The count goes up as the hog is closed; its subscription goes a moment later.
    ASSERT_TRUE(WaitForState(service, [](const Json::Value& state) {
        return state["refused"]["hogsDisconnected"].asUInt64() == 1 && state["subscriptions"].size() == 1;
    })) << "the hog was never disconnected, or its subscription stayed";
    const Json::Value subscriptions = ParseState(service.Ctl({"state"}))["subscriptions"];
    ASSERT_EQ(subscriptions.size(), 1u);
    EXPECT_EQ(subscriptions[0]["receiver"].asString(), "TestReceiver");

    service.Ctl({"inject", "ThreatDetected"});
    ASSERT_TRUE(receiver->WaitFor(1));
    // What the socket held reaches the hog, then the end.
    char buffer[4096];
    ssize_t got;
    while ((got = ::recv(hog.Fd(), buffer, sizeof buffer, 0)) > 0) {
    }
    EXPECT_TRUE(got == 0 || errno == ECONNRESET) << std::strerror(errno);
    EXPECT_EQ(subscriber->Unsubscribe(receiver.get()), ura::sOk);
}

// Guards the cap against the program's own backlog: its subscription through the loader library
// stays connected through a flood of 150,000 events at 10,000 a second and gets them all.
// Progress events, which the service does not store, so it sends as fast as it can.
TEST(ServiceLimits, TheProgramsSubscriptionStaysConnectedThroughAFlood) {
    StandinProcess service;
    auto connection = vorn::test::Connect(service.SocketPath());
    auto subscriber = vorn::test::Lookup<qel::IEventSubscriber>(connection.get());
    ASSERT_TRUE(subscriber);
    auto receiver = ura::Object<CountingReceiver, ura::SimpleObjectFactory>::Create();
    ASSERT_EQ(subscriber->Subscribe(receiver.get(), qel::MakeEventFilter({47}), UserCred{}), ura::sOk);
    service.Ctl({"flood", "OdsProgressChanged", "10000", "15", "TaskId=u64:2", "TaskType=s16:ODS",
                 "DetectName=s16:EICAR-Test-File"});
    const auto deadline = std::chrono::steady_clock::now() + 600s;
    while (receiver->received.load() < 150000 && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(50ms);
    EXPECT_EQ(receiver->received.load(), 150000u) << "events lost or still on their way after 10 minutes";
    EXPECT_EQ(ParseState(service.Ctl({"state"}))["refused"]["hogsDisconnected"].asUInt64(), 0u);
    EXPECT_EQ(subscriber->Unsubscribe(receiver.get()), ura::sOk);
}

// Guards against one connection piling up subscriptions: past the cap Subscribe is refused,
// and an Unsubscribe makes room again.
TEST(ServiceLimits, SubscriptionsPastTheCapAreRefused) {
    StandinProcess service;
    auto connection = vorn::test::Connect(service.SocketPath());
    auto subscriber = vorn::test::Lookup<qel::IEventSubscriber>(connection.get());
    ASSERT_TRUE(subscriber);
    std::vector<ura::objptr_t<CountingReceiver>> receivers;
    for (std::size_t i = 0; i <= kLimits.subscriptionsPerConnection; ++i)
        receivers.push_back(ura::Object<CountingReceiver, ura::SimpleObjectFactory>::Create());
    for (std::size_t i = 0; i < kLimits.subscriptionsPerConnection; ++i)
        ASSERT_EQ(subscriber->Subscribe(receivers[i].get(), qel::MakeEventFilter({6}), UserCred{}), ura::sOk) << i;
    CountingReceiver* extra = receivers.back().get();
    EXPECT_EQ(subscriber->Subscribe(extra, qel::EventFilter{}, UserCred{}), ura::errors::eOutOfSpace);
    ASSERT_EQ(subscriber->Unsubscribe(receivers.front().get()), ura::sOk);
    EXPECT_EQ(subscriber->Subscribe(extra, qel::EventFilter{}, UserCred{}), ura::sOk);
    service.Ctl({"inject", "ThreatDetected"});
    ASSERT_TRUE(WaitForState(service, [&](const Json::Value&) { return extra->received.load() == 1; }));
    for (std::size_t i = 1; i < receivers.size(); ++i) EXPECT_EQ(receivers[i]->received.load(), 1u) << i;
}

mode_t ModeOf(const std::string& path) {
    struct stat info {};
    return ::stat(path.c_str(), &info) == 0 ? info.st_mode & 07777 : 0;
}

// Guards the store against other users: its folder and every file of it private, the socket
// open to all.
TEST(ServiceState, StoreAndFolderArePrivateAndTheSocketIsOpen) {
    StandinProcess service;
    service.Ctl({"inject", "ThreatDetected"});
    const std::string state = service.Folder() + "/state";
    EXPECT_EQ(ModeOf(state), 0700u);
    for (const char* file : {"/events.db", "/events.db-wal", "/events.db-shm"})
        EXPECT_EQ(ModeOf(state + file), 0600u) << file;
    EXPECT_EQ(ModeOf(service.SocketPath()), 0666u);
}

// Guards a state folder left open by an older run: tightened when it is the service's own; one
// of another uid stops the service with a message naming it.
TEST(ServiceState, AStateFolderOpenToOthersIsTightenedWhenOwnAndRefusedOtherwise) {
    StandinProcess service;
    service.Ctl({"inject", "ThreatDetected"});
    service.Kill();  // the -wal and -shm files stay
    const std::string state = service.Folder() + "/state";
    ASSERT_EQ(::chmod(state.c_str(), 0755), 0);
    for (const char* file : {"/events.db", "/events.db-wal", "/events.db-shm"})
        ASSERT_EQ(::chmod((state + file).c_str(), 0644), 0) << file;
    service.Start();
    EXPECT_EQ(ModeOf(state), 0700u);
    for (const char* file : {"/events.db", "/events.db-wal", "/events.db-shm"})
        EXPECT_EQ(ModeOf(state + file), 0600u) << file;
    service.Kill();

    if (::geteuid() != 0) GTEST_SKIP() << "needs root to give the folder to uid 65534";
    ASSERT_EQ(::chown(state.c_str(), 65534, 65534), 0);
    ASSERT_EQ(::chmod(state.c_str(), 0755), 0);
    const std::string command = std::string("timeout 60 ") + VORN_STANDIN_SERVICE +
                                " serve --scenario empty --socket '" + service.SocketPath() + "' --state '" + state +
                                "' 2>&1";
    FILE* run = ::popen(command.c_str(), "r");
    ASSERT_NE(run, nullptr);
    std::string output;
    char buffer[512];
    while (std::fgets(buffer, sizeof buffer, run)) output += buffer;
    const int status = ::pclose(run);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 1) << output;
    EXPECT_NE(output.find(state), std::string::npos) << output;
    EXPECT_NE(output.find("not starting"), std::string::npos) << output;
    EXPECT_EQ(ModeOf(state), 0755u) << "another uid's folder is not the service's to change";
}

}  // namespace
