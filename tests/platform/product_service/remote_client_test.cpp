// The remote client against a service that stops reading, stops answering, or stops in the
// middle of a frame: every call comes back by its own deadline, and such a connection ends as
// lost, so the program sees the service gone instead of waiting on it call after call. And a
// small call beside a bulk answer that is still on its way, and bulk reads whose own socket
// fails.

#include "remote_client.h"

#include <gtest/gtest.h>
#include <json/value.h>
#include <linux/sockios.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <mutex>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "call_timeout.h"
#include "codec.h"
#include "framing.h"
#include "remote/interfaces/backup.h"
#include "remote/interfaces/event_storer.h"
#include "remote/interfaces/product_info.h"
#include "service.h"
#include "standin_client.h"
#include "standin_process.h"
#include "state_codec.h"

namespace {

using app_core::standin::Channel;
using app_core::standin::kConnectionLost;
using vorn::test::CallTimeout;
using vorn::test::StandinProcess;
namespace codec = product_service::codec;

// A fresh folder under /tmp with a stream socket listening at <folder>/control, both gone again
// when this ends. What is served there is the owner's business.
struct ListeningFolder {
    explicit ListeningFolder(const char* prefix) {
        std::string pattern = std::string("/tmp/") + prefix + "-XXXXXX";
        if (!::mkdtemp(pattern.data())) throw std::runtime_error("mkdtemp failed");
        folder = pattern;
        socket = folder + "/control";
        listener = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_un address{};
        address.sun_family = AF_UNIX;
        std::strcpy(address.sun_path, socket.c_str());
        if (listener < 0 || ::bind(listener, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
            ::listen(listener, 4) != 0) {
            CloseListener();
            std::error_code ignored;
            std::filesystem::remove_all(folder, ignored);
            throw std::runtime_error("cannot listen on " + socket);
        }
    }
    ~ListeningFolder() {
        CloseListener();
        std::error_code ignored;
        std::filesystem::remove_all(folder, ignored);
    }
    ListeningFolder(const ListeningFolder&) = delete;
    ListeningFolder& operator=(const ListeningFolder&) = delete;

    // Leaves the socket file with nobody behind it.
    void CloseListener() {
        if (listener >= 0) ::close(listener);
        listener = -1;
    }

    std::string folder;
    std::string socket;
    int listener = -1;
};

// A peer on a socket of its own: it accepts one connection, then misbehaves in one way.
class FakePeer {
public:
    enum class Kind {
        kNeverReads,     // the socket fills up and stays full
        kReadsSilently,  // takes every request, answers none
        kStopsMidFrame,  // answers the first request with half a frame, then nothing
    };

    explicit FakePeer(Kind kind) : m_kind(kind), m_listening("vorn-fake-peer") {
        if (::pipe(m_stop) != 0) throw std::runtime_error("the fake peer cannot make its stop pipe");
        m_thread = std::thread([this] { Serve(); });
    }
    ~FakePeer() {
        Close();
        ::close(m_stop[0]);
    }
    FakePeer(const FakePeer&) = delete;
    FakePeer& operator=(const FakePeer&) = delete;

    [[nodiscard]] const std::string& SocketPath() const { return m_listening.socket; }
    // Bytes the client has written that the peer left unread; -1 before a client came.
    [[nodiscard]] int Unread() const {
        const int fd = m_accepted.load();
        int queued = -1;
        if (fd >= 0 && ::ioctl(fd, SIOCINQ, &queued) != 0) queued = -1;
        return queued;
    }
    // Ends the connection: whatever the client still writes or waits for fails.
    void Close() {
        if (!m_thread.joinable()) return;
        ::close(m_stop[1]);
        m_thread.join();
        const int fd = m_accepted.exchange(-1);
        if (fd >= 0) ::close(fd);
    }

private:
    // Waits for the socket or the stop; false once the peer is to stop.
    bool WaitFor(int fd, short events) const {
        pollfd fds[2] = {{fd, events, 0}, {m_stop[0], POLLIN, 0}};
        while (::poll(fds, 2, -1) < 0)
            if (errno != EINTR) return false;
        return fds[1].revents == 0;
    }
    void Serve() {
        if (!WaitFor(m_listening.listener, POLLIN)) return;
        const int fd = ::accept4(m_listening.listener, nullptr, nullptr, SOCK_CLOEXEC);
        if (fd < 0) return;
        m_accepted = fd;
        if (m_kind == Kind::kNeverReads) {
            WaitFor(-1, 0);
            ::shutdown(fd, SHUT_RDWR);
            return;
        }
        if (m_kind == Kind::kStopsMidFrame) {
            std::string request;
            if (!WaitFor(fd, POLLIN) || codec::ReadFrame(fd, request) != codec::ReadStatus::kFrame) return;
            const std::string half = codec::RawFrame(std::string(64, ' ')).substr(0, 14);
            codec::WriteAll(fd, half.data(), half.size());
        }
        char buffer[4096];
        while (WaitFor(fd, POLLIN) && ::recv(fd, buffer, sizeof buffer, 0) > 0) {
        }
        ::shutdown(fd, SHUT_RDWR);
    }

    const Kind m_kind;
    ListeningFolder m_listening;
    int m_stop[2] = {-1, -1};
    std::atomic<int> m_accepted{-1};
    std::thread m_thread;
};

// A service that answers every request at once on each connection it accepts, except the
// backup storage's query: of its answer it sends half, then holds the rest (and whatever that
// connection asks next, as a service writes its answers in turn) until released.
class BulkPeer {
public:
    explicit BulkPeer(std::size_t objects) : m_objects(objects), m_listening("vorn-bulk-peer") {
        m_acceptor = std::thread([this] { Accept(); });
    }
    ~BulkPeer() {
        Release();
        ::shutdown(m_listening.listener, SHUT_RDWR);
        m_acceptor.join();
        {
            std::lock_guard<std::mutex> lock(m_mutex);
            for (int fd : m_accepted) ::shutdown(fd, SHUT_RDWR);
        }
        for (std::thread& thread : m_served) thread.join();
        for (int fd : m_accepted) ::close(fd);
    }
    BulkPeer(const BulkPeer&) = delete;
    BulkPeer& operator=(const BulkPeer&) = delete;

    [[nodiscard]] const std::string& SocketPath() const { return m_listening.socket; }
    // Bounded wait until half the bulk answer is on its way; false when it never was.
    bool WaitUntilHalfSent() {
        std::unique_lock<std::mutex> lock(m_mutex);
        return m_changed.wait_for(lock, std::chrono::seconds(30), [this] { return m_halfSent; });
    }
    [[nodiscard]] bool Holding() {
        std::lock_guard<std::mutex> lock(m_mutex);
        return m_halfSent && !m_released;
    }
    void Release() {
        {
            std::lock_guard<std::mutex> lock(m_mutex);
            m_released = true;
        }
        m_changed.notify_all();
    }

private:
    void Accept() {
        for (;;) {
            const int fd = ::accept4(m_listening.listener, nullptr, nullptr, SOCK_CLOEXEC);
            if (fd < 0) return;
            std::lock_guard<std::mutex> lock(m_mutex);
            m_accepted.push_back(fd);
            m_served.emplace_back([this, fd] { Serve(fd); });
        }
    }
    void Serve(int fd) {
        std::string body;
        while (codec::ReadFrame(fd, body) == codec::ReadStatus::kFrame) {
            Json::Value request;
            if (!codec::ParseDocument(body, request)) return;
            Json::Value answer(Json::objectValue);
            answer["id"] = request["id"];
            answer["result"] = 0;
            answer["out"] = Json::Value(Json::objectValue);
            const std::uint32_t iface = request["iface"].isUInt() ? request["iface"].asUInt() : 0;
            const bool bulk = iface == qel::IQeltBackupManager::iid && request["slot"].asInt() == 3;
            if (iface == IProductInfoProvider::iid) answer["out"]["role"] = 1;
            if (bulk) {
                qel::BackupItems items;
                for (std::size_t i = 0; i < m_objects; ++i) items.emplace_back().objectId = i + 1;
                answer["out"]["items"] = codec::EncodeBackupItems(items);
            }
            const std::string frame = codec::EncodeFrame(answer);
            if (!bulk) {
                codec::WriteAll(fd, frame.data(), frame.size());
                continue;
            }
            codec::WriteAll(fd, frame.data(), frame.size() / 2);
            std::unique_lock<std::mutex> lock(m_mutex);
            m_halfSent = true;
            m_changed.notify_all();
            m_changed.wait(lock, [this] { return m_released; });
            lock.unlock();
            codec::WriteAll(fd, frame.data() + frame.size() / 2, frame.size() - frame.size() / 2);
        }
    }

    const std::size_t m_objects;
    ListeningFolder m_listening;
    std::thread m_acceptor;
    std::mutex m_mutex;
    std::condition_variable m_changed;
    bool m_halfSent = false;
    bool m_released = false;
    std::vector<int> m_accepted;
    std::vector<std::thread> m_served;
};

// A service whose first connection (the program's main one) is served as a service would, and
// whose second socket fails in one way. The backup storage's and the event store's queries are
// answered with a few objects and events wherever they come.
class SecondSocketPeer {
public:
    enum class Fault {
        kRefused,          // nothing listens any more once the main connection is in
        kConnectWaits,     // nobody accepts any more and the backlog is full: a connect waits
        kClosedAtAccept,   // accepted and closed at once, as the service does a uid at its cap
        kClosedMidAnswer,  // half the first answer, then closed
        kBrokenFrame,      // the first answer is not a document
        kReset,            // closed with the request unread: the client's read is reset
        kSilent,           // accepted, then never read nor answered
        kSlow,             // lookups answered at once, the first query only after slowFor
    };
    static constexpr std::size_t kObjects = 3;
    static constexpr std::size_t kEvents = 4;

    explicit SecondSocketPeer(Fault fault, std::chrono::milliseconds slowFor = {})
        : m_fault(fault), m_slowFor(slowFor), m_listening("vorn-second-peer") {
        if (::pipe(m_stop) != 0) throw std::runtime_error("the peer cannot make its stop pipe");
        m_acceptor = std::thread([this] { Accept(); });
    }
    ~SecondSocketPeer() {
        ::close(m_stop[1]);
        m_acceptor.join();
        CloseMain();
        for (std::thread& thread : m_served) thread.join();
        {
            std::lock_guard<std::mutex> lock(m_mutex);
            for (int fd : m_accepted) ::close(fd);
            for (int fd : m_waiting) ::close(fd);
        }
        ::close(m_stop[0]);
    }
    SecondSocketPeer(const SecondSocketPeer&) = delete;
    SecondSocketPeer& operator=(const SecondSocketPeer&) = delete;

    [[nodiscard]] const std::string& SocketPath() const { return m_listening.socket; }
    // Connections accepted, the main one included.
    [[nodiscard]] std::size_t Accepted() {
        std::lock_guard<std::mutex> lock(m_mutex);
        return m_accepted.size();
    }
    // Queries (stored objects or events) answered over the main connection.
    [[nodiscard]] std::size_t QueriesOnMain() {
        std::lock_guard<std::mutex> lock(m_mutex);
        return m_queriesOnMain;
    }
    // Lookups the second socket answered: the client asked whether it is alive.
    [[nodiscard]] std::size_t LookupsOnSecond() {
        std::lock_guard<std::mutex> lock(m_mutex);
        return m_lookupsOnSecond;
    }
    // The client has shut its side of the second socket: it gave it up.
    [[nodiscard]] bool SecondGivenUp() {
        std::lock_guard<std::mutex> lock(m_mutex);
        return m_secondGivenUp;
    }
    // Bytes the client wrote to the second socket that lie unread; -1 before there is one.
    [[nodiscard]] int SecondUnread() {
        std::lock_guard<std::mutex> lock(m_mutex);
        int queued = -1;
        if (m_accepted.size() < 2 || ::ioctl(m_accepted[1], SIOCINQ, &queued) != 0) return -1;
        return queued;
    }
    // Ends the main connection, as a service that stops does.
    void CloseMain() {
        std::lock_guard<std::mutex> lock(m_mutex);
        if (!m_accepted.empty()) ::shutdown(m_accepted.front(), SHUT_RDWR);
    }
    // From now on the main connection takes requests and answers none: the service is hung.
    void HangMain() {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_mainHung = true;
    }

private:
    void Accept() {
        for (;;) {
            pollfd fds[2] = {{m_listening.listener, POLLIN, 0}, {m_stop[0], POLLIN, 0}};
            if (::poll(fds, 2, -1) < 0) {
                if (errno == EINTR) continue;
                return;
            }
            if (fds[1].revents != 0) return;
            const int fd = ::accept4(m_listening.listener, nullptr, nullptr, SOCK_CLOEXEC);
            if (fd < 0) return;
            std::lock_guard<std::mutex> lock(m_mutex);
            const bool main = m_accepted.empty();
            m_accepted.push_back(fd);
            if (main) {
                m_served.emplace_back([this, fd] { ServeMain(fd); });
                if (m_fault == Fault::kRefused) {
                    // The socket file stays, with nobody behind it: a connect is refused.
                    m_listening.CloseListener();
                    return;
                }
                if (m_fault == Fault::kConnectWaits) {
                    FillBacklog();
                    return;
                }
                continue;
            }
            m_served.emplace_back([this, fd] { Fail(fd); });
        }
    }
    // Connections of its own that nobody accepts, until the kernel's queue of them is full.
    void FillBacklog() {
        for (int i = 0; i < 64; ++i) {
            const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
            sockaddr_un address{};
            address.sun_family = AF_UNIX;
            std::strcpy(address.sun_path, m_listening.socket.c_str());
            if (fd < 0) return;
            if (::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
                ::close(fd);
                return;
            }
            m_waiting.push_back(fd);
        }
    }
    static std::string Answer(const Json::Value& request) {
        Json::Value answer(Json::objectValue);
        answer["id"] = request["id"];
        answer["result"] = 0;
        answer["out"] = Json::Value(Json::objectValue);
        const std::uint32_t iface = request["iface"].isUInt() ? request["iface"].asUInt() : 0;
        if (iface == IProductInfoProvider::iid) answer["out"]["role"] = 1;
        if (IsQuery(request) && iface == qel::IQeltBackupManager::iid) {
            qel::BackupItems items;
            for (std::size_t i = 0; i < kObjects; ++i) items.emplace_back().objectId = i + 1;
            answer["out"]["items"] = codec::EncodeBackupItems(items);
        } else if (IsQuery(request)) {
            Json::Value& events = answer["out"]["events"] = Json::Value(Json::arrayValue);
            for (std::size_t i = 0; i < kEvents; ++i) {
                qel::Event event;
                event.id = i + 1;
                events.append(codec::EncodeEvent(event));
            }
        }
        return codec::EncodeFrame(answer);
    }
    static bool IsQuery(const Json::Value& request) {
        if (!request["iface"].isUInt()) return false;
        const std::uint32_t iface = request["iface"].asUInt();
        const int slot = request["slot"].asInt();
        return (iface == qel::IQeltBackupManager::iid && slot == 3) || (iface == IEventStorer::iid && slot == 4);
    }
    void ServeMain(int fd) {
        std::string body;
        while (codec::ReadFrame(fd, body) == codec::ReadStatus::kFrame) {
            Json::Value request;
            if (!codec::ParseDocument(body, request)) return;
            {
                std::lock_guard<std::mutex> lock(m_mutex);
                if (m_mainHung) continue;
                if (IsQuery(request)) ++m_queriesOnMain;
            }
            const std::string frame = Answer(request);
            if (!codec::WriteAll(fd, frame.data(), frame.size())) return;
        }
    }
    // Waits for the socket or the stop; false once the peer is to stop.
    bool WaitFor(int fd, short events, int timeoutMs = -1) const {
        pollfd fds[2] = {{fd, events, 0}, {m_stop[0], POLLIN, 0}};
        while (::poll(fds, 2, timeoutMs) < 0)
            if (errno != EINTR) return false;
        return fds[1].revents == 0;
    }
    void GivenUp() {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_secondGivenUp = true;
    }
    // Lookups at once; the first query's answer only once slowFor has passed since it came,
    // as a loaded service builds a large one. The socket is alive all along.
    void ServeSlowly(int fd) {
        std::string body;
        std::string held;
        std::chrono::steady_clock::time_point due{};
        bool first = true;
        for (;;) {
            int wait = -1;
            if (!held.empty()) {
                const auto left = std::chrono::ceil<std::chrono::milliseconds>(due - std::chrono::steady_clock::now());
                if (left.count() <= 0) {
                    if (!codec::WriteAll(fd, held.data(), held.size())) return;
                    held.clear();
                    continue;
                }
                wait = static_cast<int>(left.count());
            }
            if (!WaitFor(fd, POLLIN, wait)) return;
            pollfd readable{fd, POLLIN, 0};
            if (::poll(&readable, 1, 0) <= 0) continue;
            if (codec::ReadFrame(fd, body) != codec::ReadStatus::kFrame) {
                GivenUp();
                return;
            }
            Json::Value request;
            if (!codec::ParseDocument(body, request)) return;
            const std::string frame = Answer(request);
            if (request.isMember("lookup")) {
                std::lock_guard<std::mutex> lock(m_mutex);
                ++m_lookupsOnSecond;
            }
            if (IsQuery(request) && std::exchange(first, false)) {
                held = frame;
                due = std::chrono::steady_clock::now() + m_slowFor;
                continue;
            }
            if (!codec::WriteAll(fd, frame.data(), frame.size())) return;
        }
    }
    void Fail(int fd) {
        if (m_fault == Fault::kSilent) {
            // Reads nothing; sees only when the client shuts its side.
            if (WaitFor(fd, POLLRDHUP)) GivenUp();
            return;
        }
        if (m_fault == Fault::kSlow) {
            ServeSlowly(fd);
            return;
        }
        if (m_fault == Fault::kClosedAtAccept) {
            ::shutdown(fd, SHUT_RDWR);
            return;
        }
        if (m_fault == Fault::kReset) {
            // Closed while the request lies unread: the client's side is reset.
            pollfd readable{fd, POLLIN, 0};
            ::poll(&readable, 1, 30000);
            std::lock_guard<std::mutex> lock(m_mutex);
            ::close(fd);
            std::replace(m_accepted.begin(), m_accepted.end(), fd, -1);
            return;
        }
        std::string body;
        if (codec::ReadFrame(fd, body) != codec::ReadStatus::kFrame) return;
        Json::Value request;
        if (!codec::ParseDocument(body, request)) return;
        const std::string frame =
            m_fault == Fault::kBrokenFrame ? codec::RawFrame("{\"id\": not a document") : Answer(request);
        codec::WriteAll(fd, frame.data(), m_fault == Fault::kClosedMidAnswer ? frame.size() / 2 : frame.size());
        ::shutdown(fd, SHUT_RDWR);
    }

    const Fault m_fault;
    const std::chrono::milliseconds m_slowFor;
    ListeningFolder m_listening;
    int m_stop[2] = {-1, -1};
    std::thread m_acceptor;
    std::mutex m_mutex;
    std::vector<int> m_accepted;  // the main connection first
    std::vector<int> m_waiting;   // its own connections, never accepted
    std::vector<std::thread> m_served;
    std::size_t m_queriesOnMain = 0;
    std::size_t m_lookupsOnSecond = 0;
    bool m_secondGivenUp = false;
    bool m_mainHung = false;
};

// Calls on threads of their own, so a call that never comes back fails the test rather than
// hanging it.
class Calls {
public:
    ~Calls() {
        for (std::thread& thread : m_threads) thread.join();
    }
    std::size_t Start(std::function<ura::result_t()> call) {
        std::lock_guard<std::mutex> lock(m_mutex);
        const std::size_t index = m_results.size();
        m_results.push_back(kRunning);
        m_threads.emplace_back([this, index, call = std::move(call)] {
            const ura::result_t result = call();
            {
                std::lock_guard<std::mutex> lock(m_mutex);
                m_results[index] = result;
                ++m_done;
            }
            m_returned.notify_all();
        });
        return index;
    }
    // True once every call started so far has come back; false after the bound.
    bool WaitAll(std::chrono::seconds bound) {
        std::unique_lock<std::mutex> lock(m_mutex);
        return m_returned.wait_for(lock, bound, [this] { return m_done == m_results.size(); });
    }
    ura::result_t Result(std::size_t index) {
        std::lock_guard<std::mutex> lock(m_mutex);
        return m_results[index];
    }
    std::vector<ura::result_t> Results() {
        std::lock_guard<std::mutex> lock(m_mutex);
        return m_results;
    }

    static constexpr ura::result_t kRunning = 1;

private:
    std::mutex m_mutex;
    std::condition_variable m_returned;
    std::vector<ura::result_t> m_results;
    std::size_t m_done = 0;
    std::vector<std::thread> m_threads;
};

// The role query, padded with bytes the service ignores.
ura::result_t RoleCall(Channel& channel, std::size_t padding = 0) {
    Json::Value args(Json::objectValue);
    if (padding) args["padding"] = std::string(padding, 'x');
    Json::Value out;
    return channel.Call(IProductInfoProvider::iid, 3, std::move(args), out);
}

// Polls a condition for up to 30 s; what it waited for goes in the failure.
bool Eventually(const std::function<bool()>& condition) {
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (!condition()) {
        if (std::chrono::steady_clock::now() > until) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return true;
}

// The peer a row talks to: a fake one, or a real stand-in that is stopped once it has answered.
struct Peer {
    std::unique_ptr<FakePeer> fake;
    std::unique_ptr<StandinProcess> service;
    std::shared_ptr<Channel> channel;

    // Frees whatever still blocks on the peer, so a failing row ends.
    void Unblock() {
        if (fake) fake->Close();
        if (service) service->Kill();
    }
};

enum class PeerKind { kNeverReads, kReadsSilently, kStopsMidFrame, kStoppedStandin };

void OpenPeer(PeerKind kind, Peer& peer) {
    switch (kind) {
        case PeerKind::kNeverReads:
            peer.fake = std::make_unique<FakePeer>(FakePeer::Kind::kNeverReads);
            break;
        case PeerKind::kReadsSilently:
            peer.fake = std::make_unique<FakePeer>(FakePeer::Kind::kReadsSilently);
            break;
        case PeerKind::kStopsMidFrame:
            peer.fake = std::make_unique<FakePeer>(FakePeer::Kind::kStopsMidFrame);
            break;
        case PeerKind::kStoppedStandin:
            peer.service = std::make_unique<StandinProcess>();
            break;
    }
    const std::string& path = peer.fake ? peer.fake->SocketPath() : peer.service->SocketPath();
    ASSERT_EQ(Channel::Open(path, peer.channel), ura::sOk);
    if (peer.service) {
        // Something did arrive on this connection before the service stopped.
        ASSERT_EQ(RoleCall(*peer.channel), ura::sOk);
        peer.service->Pause();
    }
}

// Every call has come back, or the row fails and the peer is made to let them go.
void ExpectAllBack(Calls& calls, Peer& peer, const char* what) {
    if (calls.WaitAll(std::chrono::seconds(30))) return;
    ADD_FAILURE() << what << ": a call was still blocked after 30 s";
    peer.Unblock();
    calls.WaitAll(std::chrono::seconds(60));
}

enum class Shape {
    kSmallCallsUntilFull,  // many small calls at once, more than the socket holds
    kLargeCall,            // one call whose frame is far larger than the socket holds
    kBehindTheLock,        // a short call from a second thread while a large one is stuck writing
};

struct WriteRow {
    const char* name;
    PeerKind peer;
    Shape shape;
};

// A peer that takes no more bytes: the write and the wait for the write lock end at the call's
// deadline, the connection ends as lost, and every other call on it fails with the loss.
TEST(RemoteClientDeadline, AWriteThatCannotFinishEndsTheCallAndTheConnection) {
    const WriteRow rows[] = {
        {"small calls, peer never reads", PeerKind::kNeverReads, Shape::kSmallCallsUntilFull},
        {"small calls, stopped stand-in", PeerKind::kStoppedStandin, Shape::kSmallCallsUntilFull},
        {"large call, peer never reads", PeerKind::kNeverReads, Shape::kLargeCall},
        {"large call, stopped stand-in", PeerKind::kStoppedStandin, Shape::kLargeCall},
        // Only the fake peer shows when the large call is stuck in its write.
        {"call behind the lock, peer never reads", PeerKind::kNeverReads, Shape::kBehindTheLock},
    };
    constexpr std::size_t kLarge = 8u << 20;
    for (const WriteRow& row : rows) {
        SCOPED_TRACE(row.name);
        Peer peer;
        OpenPeer(row.peer, peer);
        if (!peer.channel) continue;
        Channel& channel = *peer.channel;
        CallTimeout timeout(300);
        {
            Calls calls;
            switch (row.shape) {
                case Shape::kSmallCallsUntilFull: {
                    timeout.Set(1000);
                    for (int i = 0; i < 400; ++i) calls.Start([&] { return RoleCall(channel, 1024); });
                    ExpectAllBack(calls, peer, row.name);
                    for (ura::result_t result : calls.Results())
                        EXPECT_TRUE(result == ura::errors::eTimeout || result == kConnectionLost) << std::hex << result;
                    break;
                }
                case Shape::kLargeCall: {
                    const std::size_t large = calls.Start([&] { return RoleCall(channel, kLarge); });
                    ExpectAllBack(calls, peer, row.name);
                    EXPECT_EQ(calls.Result(large), ura::errors::eTimeout);
                    break;
                }
                case Shape::kBehindTheLock: {
                    timeout.Set(120000);
                    const std::size_t large = calls.Start([&] { return RoleCall(channel, kLarge); });
                    ASSERT_TRUE(Eventually([&] { return peer.fake->Unread() > 0; }))
                        << "the large call never started writing";
                    timeout.Set(300);
                    const std::size_t small = calls.Start([&] { return RoleCall(channel); });
                    ExpectAllBack(calls, peer, row.name);
                    // The short call gave up at its own deadline; the stuck write ended with the
                    // connection, long before its own.
                    EXPECT_EQ(calls.Result(small), ura::errors::eTimeout);
                    EXPECT_EQ(calls.Result(large), kConnectionLost);
                    break;
                }
            }
            EXPECT_TRUE(channel.Lost());
            EXPECT_EQ(RoleCall(channel), kConnectionLost);
            peer.Unblock();
        }
        channel.Close();
    }
}

struct HangRow {
    const char* name;
    PeerKind peer;
};

// A service that sends nothing at all while a call waits its whole timeout is hung, not slow:
// the call times out, the connection ends as lost, and the next call fails at once. (A slot
// that is merely slow on a live service keeps the connection: see the service tests.)
TEST(RemoteClientDeadline, NothingArrivingDuringACallsTimeoutEndsTheConnection) {
    const HangRow rows[] = {
        {"stopped stand-in", PeerKind::kStoppedStandin},
        {"alive but silent", PeerKind::kReadsSilently},
        {"stops in the middle of a frame", PeerKind::kStopsMidFrame},
    };
    for (const HangRow& row : rows) {
        SCOPED_TRACE(row.name);
        Peer peer;
        OpenPeer(row.peer, peer);
        if (!peer.channel) continue;
        {
            CallTimeout timeout(300);
            Calls calls;
            const std::size_t call = calls.Start([&] { return RoleCall(*peer.channel); });
            ExpectAllBack(calls, peer, row.name);
            EXPECT_EQ(calls.Result(call), ura::errors::eTimeout);
        }
        EXPECT_TRUE(peer.channel->Lost());
        EXPECT_EQ(RoleCall(*peer.channel), kConnectionLost);
        peer.Unblock();
        peer.channel->Close();
    }
}

// A small call (a lookup, as the main page's models make, and the role query) never waits
// behind a bulk answer: with 20,000 stored objects on their way, half sent and the rest held,
// both are answered, and the bulk read then completes whole. They once shared one socket, so
// the small call waited for the whole answer to arrive and be parsed.
TEST(RemoteClientBulk, ASmallCallIsAnsweredWhileABulkAnswerIsInFlight) {
    constexpr std::size_t kObjects = 20000;
    // Room for a loaded machine: the bulk read waits for the small calls before it is released.
    CallTimeout timeout(60000);
    BulkPeer peer(kObjects);
    auto connection = vorn::test::Connect(peer.SocketPath());
    ASSERT_TRUE(connection);
    auto backup = vorn::test::Lookup<qel::IQeltBackupManager>(connection.get());
    ASSERT_TRUE(backup);
    Calls calls;
    const std::size_t bulk = calls.Start([&] {
        qel::BackupItems items;
        const ura::result_t result = backup->Query(qel::QueryFilterBackup{}, items);
        return result < 0 || items.size() == kObjects ? result : ura::errors::eUnexpected;
    });
    ASSERT_TRUE(peer.WaitUntilHalfSent()) << "the bulk read never reached the service";

    ura::result_t looked = ura::errors::eUnexpected;
    auto info = vorn::test::Lookup<IProductInfoProvider>(connection.get(), &looked);
    EXPECT_EQ(looked, ura::sOk);
    std::int32_t role = 0;
    EXPECT_EQ(info ? info->GetCurrentUserRole(role) : ura::errors::eUnexpected, ura::sOk);
    EXPECT_EQ(role, 1);
    EXPECT_TRUE(peer.Holding()) << "the small calls were answered only once the bulk answer was whole";

    peer.Release();
    ASSERT_TRUE(calls.WaitAll(std::chrono::seconds(30))) << "the bulk read never came back";
    EXPECT_EQ(calls.Result(bulk), ura::sOk);
    connection->Close();
}

struct SecondSocketRow {
    const char* name;
    SecondSocketPeer::Fault fault;
    int timeoutMs;
};

// A Storage page's read and a Reports page's read (query), made at once on threads of their own:
// each comes back with its own answer, of objects stored objects (some, where 0) and of events
// events, or the test fails saying which did not.
void ReadStorageAndEvents(IRemoteConnection* connection, const qel::EventStoreQuery& query, std::size_t objectsRead,
                          std::size_t eventsRead) {
    auto backup = vorn::test::Lookup<qel::IQeltBackupManager>(connection);
    auto store = vorn::test::Lookup<IEventStorer>(connection);
    ASSERT_TRUE(backup && store);
    std::size_t objects = 0;
    std::size_t events = 0;
    Calls calls;
    const std::size_t storage = calls.Start([&] {
        qel::BackupItems items;
        const ura::result_t result = backup->Query(qel::QueryFilterBackup{}, items);
        objects = items.size();
        return result;
    });
    const std::size_t reports = calls.Start([&] {
        ura::types::vector_t<qel::Event> list;
        const ura::result_t result = store->Query(query, list, UserCred{});
        events = list.size();
        return result;
    });
    ASSERT_TRUE(calls.WaitAll(std::chrono::seconds(150))) << "a bulk read never came back";
    EXPECT_EQ(calls.Result(storage), ura::sOk) << "the stored objects' read";
    if (objectsRead == 0)
        EXPECT_GT(objects, 0u) << "the stored objects' read";
    else
        EXPECT_EQ(objects, objectsRead) << "the stored objects' read";
    EXPECT_EQ(calls.Result(reports), ura::sOk) << "the events' read";
    EXPECT_EQ(events, eventsRead) << "the events' read";
}

// Guards against a failing second socket taking the connection with it: once it was accepted and
// closed at once (a uid at its cap), the whole connection ended and every retry did the same. And
// against one that is accepted and never answers: each bulk read waited out its whole timeout
// and failed while the main socket answered, and the socket was kept, so Storage said "No
// objects" and Reports "Cannot read events" every time. A bulk read whose socket fails in any way
// is answered over the main socket by its deadline (the user's 5 s for the silent one), the
// connection stays established, later bulk reads go there too (no second socket opened again and
// again), and the main socket failing still ends the connection.
TEST(RemoteClientBulk, ASecondSocketThatFailsLeavesBulkReadsOnTheMainOne) {
    const SecondSocketRow rows[] = {
        {"refused", SecondSocketPeer::Fault::kRefused, 60000},
        {"connect waits on a full backlog", SecondSocketPeer::Fault::kConnectWaits, 60000},
        {"closed at accept", SecondSocketPeer::Fault::kClosedAtAccept, 60000},
        {"closed in the middle of its answer", SecondSocketPeer::Fault::kClosedMidAnswer, 60000},
        {"broken frame", SecondSocketPeer::Fault::kBrokenFrame, 60000},
        {"reset", SecondSocketPeer::Fault::kReset, 60000},
        {"accepted, never read nor answered", SecondSocketPeer::Fault::kSilent, 5000},
    };
    for (const SecondSocketRow& row : rows) {
        SCOPED_TRACE(row.name);
        CallTimeout timeout(row.timeoutMs);
        SecondSocketPeer peer(row.fault);
        auto connection = vorn::test::Connect(peer.SocketPath());
        ASSERT_TRUE(connection);
        for (int round = 1; round <= 2; ++round) {
            SCOPED_TRACE(round == 1 ? "first reads" : "second reads");
            ReadStorageAndEvents(connection.get(), qel::EventStoreQuery{}, SecondSocketPeer::kObjects,
                                 SecondSocketPeer::kEvents);
            ura::objptr_t<ura::IServiceLocator> locator;
            EXPECT_EQ(connection->GetServiceLocator(locator.Ref()), ura::sOk) << "the connection was lost";
        }
        EXPECT_EQ(peer.QueriesOnMain(), 4u);
        EXPECT_LE(peer.Accepted(), 2u) << "the second socket was opened again";
        if (row.fault == SecondSocketPeer::Fault::kSilent) {
            EXPECT_TRUE(Eventually([&] { return peer.SecondGivenUp(); })) << "the silent second socket was kept";
        }

        // The neighbour: the main socket failing still ends the connection.
        peer.CloseMain();
        EXPECT_TRUE(Eventually([&] {
            ura::objptr_t<ura::IServiceLocator> locator;
            return connection->GetServiceLocator(locator.Ref()) == kConnectionLost;
        })) << "the connection outlived its main socket";
        connection->Close();
    }
}

// A stored objects' read padded with bytes the service ignores, on the bulk route.
ura::result_t PaddedBulkRead(Channel& channel, std::size_t padding, Json::Value& out) {
    Json::Value args(Json::objectValue);
    args["filter"] = Json::Value(Json::objectValue);
    args["padding"] = std::string(padding, 'x');
    return channel.Call(qel::IQeltBackupManager::iid, 3, std::move(args), out, Channel::Route::kBulk);
}

// A request several times what a socket takes before its writer must wait, which a socket
// opened without asking for a size gets.
std::size_t PastASocketsBuffer() {
    std::ifstream file("/proc/sys/net/core/wmem_default");
    std::size_t bytes = 0;
    if (!(file >> bytes) || bytes == 0) bytes = 212992;
    return std::max<std::size_t>(4 * bytes, 1u << 20);
}

// The channel's threads (main reader, bulk reader, event delivery) by their names. A thread just
// joined may still be listed for a moment while the kernel lets it go.
std::size_t ChannelThreads() {
    std::size_t count = 0;
    for (const auto& task : std::filesystem::directory_iterator("/proc/self/task")) {
        std::ifstream comm(task.path() / "comm");
        std::string name;
        if (std::getline(comm, name) && name.rfind("vorn-rpc-", 0) == 0) ++count;
    }
    return count;
}

// Guards against a write to a second socket that takes nothing holding the read: its request,
// larger than the socket holds, stayed stuck until the call's deadline, and that ended the whole
// connection as a hung service would. It goes over the main socket by its deadline instead.
TEST(RemoteClientBulk, ARequestTheSecondSocketNeverTakesGoesOverTheMainOne) {
    // Half the call's time goes to the silent socket; the other half must carry the whole
    // request over the main one and its answer back, on a loaded machine too.
    CallTimeout timeout(10000);
    SecondSocketPeer peer(SecondSocketPeer::Fault::kSilent);
    std::shared_ptr<Channel> channel;
    ASSERT_EQ(Channel::Open(peer.SocketPath(), channel), ura::sOk);
    ASSERT_EQ(RoleCall(*channel), ura::sOk);
    Json::Value out;
    EXPECT_EQ(PaddedBulkRead(*channel, PastASocketsBuffer(), out), ura::sOk);
    EXPECT_EQ(out["items"].size(), SecondSocketPeer::kObjects);
    EXPECT_FALSE(channel->Lost());
    EXPECT_EQ(peer.QueriesOnMain(), 1u);
    EXPECT_TRUE(Eventually([&] { return peer.SecondGivenUp(); })) << "the stuck second socket was kept";
    channel->Close();
}

// The legitimate twin of a silent second socket: a service building a large answer for longer
// than the client's patience with a silent socket, while that socket answers what it is asked at
// once. Nothing may be lost, repeated or given to another caller: the read is answered over the
// second socket, only once, and the socket is kept for the next one.
TEST(RemoteClientBulk, ASlowButLiveSecondSocketKeepsItsAnswer) {
    constexpr int kTimeoutMs = 10000;
    CallTimeout timeout(kTimeoutMs);
    // Past half the call's time, where a silent socket is given up, and well short of its end.
    SecondSocketPeer peer(SecondSocketPeer::Fault::kSlow, std::chrono::milliseconds(kTimeoutMs * 6 / 10));
    auto connection = vorn::test::Connect(peer.SocketPath());
    ASSERT_TRUE(connection);
    auto backup = vorn::test::Lookup<qel::IQeltBackupManager>(connection.get());
    ASSERT_TRUE(backup);
    for (int read = 1; read <= 2; ++read) {
        SCOPED_TRACE(read == 1 ? "slow read" : "next read");
        qel::BackupItems items;
        EXPECT_EQ(backup->Query(qel::QueryFilterBackup{}, items), ura::sOk);
        EXPECT_EQ(items.size(), SecondSocketPeer::kObjects);
    }
    EXPECT_EQ(peer.QueriesOnMain(), 0u) << "a read was sent again over the main socket";
    EXPECT_GE(peer.LookupsOnSecond(), 1u) << "the client never asked the slow socket: the read was not slow enough";
    EXPECT_FALSE(peer.SecondGivenUp()) << "a live second socket was given up";
    connection->Close();
}

// The neighbour where the main socket is hung too: nothing proves the service alive, so the
// second socket is not blamed; the read times out and the connection ends as a hung service's
// does, as before.
TEST(RemoteClientBulk, ASilentSecondSocketBesideAHungMainOneEndsTheConnection) {
    SecondSocketPeer peer(SecondSocketPeer::Fault::kSilent);
    std::shared_ptr<Channel> channel;
    ASSERT_EQ(Channel::Open(peer.SocketPath(), channel), ura::sOk);
    ASSERT_EQ(RoleCall(*channel), ura::sOk);
    peer.HangMain();
    {
        CallTimeout timeout(1000);
        Json::Value out;
        EXPECT_EQ(PaddedBulkRead(*channel, 0, out), ura::errors::eTimeout);
    }
    EXPECT_TRUE(channel->Lost());
    EXPECT_EQ(RoleCall(*channel), kConnectionLost);
    EXPECT_EQ(peer.QueriesOnMain(), 0u);
    channel->Close();
}

// Guards the hand-off to the second socket's reader: the connection closed, or released by its
// last holder, while a bulk read waits on a silent second socket. The read comes back at once
// with the loss (well before the socket would be given up), no thread of the channel runs on, and
// the sanitizers see nothing touched after it was freed.
TEST(RemoteClientBulk, ClosingWhileABulkReadWaitsOnASilentSecondSocket) {
    for (const bool release : {false, true}) {
        SCOPED_TRACE(release ? "released" : "closed");
        // A read that is given up only after 30 s: one back sooner came back through the close.
        CallTimeout timeout(60000);
        SecondSocketPeer peer(SecondSocketPeer::Fault::kSilent);
        auto connection = vorn::test::Connect(peer.SocketPath());
        ASSERT_TRUE(connection);
        auto backup = vorn::test::Lookup<qel::IQeltBackupManager>(connection.get());
        ASSERT_TRUE(backup);
        ASSERT_TRUE(Eventually([] { return ChannelThreads() == 2; })) << "the main reader and the event delivery";
        Calls calls;
        const std::size_t read = calls.Start([&] {
            qel::BackupItems items;
            return backup->Query(qel::QueryFilterBackup{}, items);
        });
        ASSERT_TRUE(Eventually([&] { return peer.SecondUnread() > 0; })) << "the read never reached the second socket";
        EXPECT_TRUE(Eventually([] { return ChannelThreads() == 3; })) << "the bulk reader";
        if (release) {
            connection = {};
        } else {
            connection->Close();
        }
        ASSERT_TRUE(calls.WaitAll(std::chrono::seconds(20))) << "the read still waits after the close";
        EXPECT_EQ(calls.Result(read), kConnectionLost);
        // The proxy still holds the channel; its threads have ended all the same.
        EXPECT_TRUE(Eventually([] { return ChannelThreads() == 0; })) << "a thread of the closed channel runs on";
        backup = {};
    }
}

// A connection of this process's uid that the service has served (answered the role query), so
// it counts against the uid's cap; closed at the end. Fd() is -1 when the service closed it.
class HeldConnection {
public:
    explicit HeldConnection(const std::string& socket) {
        std::string error;
        m_fd = codec::ConnectUnixSocket(socket, 2000, &error);
        if (m_fd < 0) return;
        timeval bound{30, 0};
        ::setsockopt(m_fd, SOL_SOCKET, SO_RCVTIMEO, &bound, sizeof bound);
        Json::Value request(Json::objectValue);
        request["id"] = 1;
        request["iface"] = IProductInfoProvider::iid;
        request["slot"] = 3;
        request["args"] = Json::Value(Json::objectValue);
        const std::string frame = codec::EncodeFrame(request);
        std::string body;
        if (!codec::WriteAll(m_fd, frame.data(), frame.size()) ||
            codec::ReadFrame(m_fd, body) != codec::ReadStatus::kFrame) {
            ::close(m_fd);
            m_fd = -1;
        }
    }
    ~HeldConnection() {
        if (m_fd >= 0) ::close(m_fd);
    }
    HeldConnection(const HeldConnection&) = delete;
    HeldConnection& operator=(const HeldConnection&) = delete;
    [[nodiscard]] int Fd() const { return m_fd; }

private:
    int m_fd = -1;
};

// The reported fault from outside: the user's uid one connection short of the service's cap, so
// the program's main connection takes the last place and its second socket is closed at once
// ("uid N is at its cap"). The whole connection ended, the storage page never opened. Now the
// storage and event store reads come over the main socket and the connection stays.
TEST(RemoteClientBulk, AtItsUidsCapTheBulkReadsComeOverTheMainSocket) {
    CallTimeout timeout(60000);
    StandinProcess service("demo");
    const std::size_t cap = product_service::Limits{}.perUidWithRole;
    std::vector<std::unique_ptr<HeldConnection>> held;
    for (std::size_t i = 0; i + 1 < cap; ++i) {
        held.push_back(std::make_unique<HeldConnection>(service.SocketPath()));
        ASSERT_GE(held.back()->Fd(), 0) << "the service closed held connection " << i << " below its cap";
    }
    auto connection = vorn::test::Connect(service.SocketPath());
    ASSERT_TRUE(connection);
    // Answered, so the main connection is counted: the uid is at its cap now.
    auto backup = vorn::test::Lookup<qel::IQeltBackupManager>(connection.get());
    ASSERT_TRUE(backup);
    ASSERT_LT(HeldConnection(service.SocketPath()).Fd(), 0) << "the uid is not at its cap: the test shows nothing";

    qel::BackupItems items;
    EXPECT_EQ(backup->Query(qel::QueryFilterBackup{}, items), ura::sOk);
    EXPECT_FALSE(items.empty());
    auto store = vorn::test::Lookup<IEventStorer>(connection.get());
    ASSERT_TRUE(store);
    qel::EventStoreQuery query;
    query.limit = 100;
    ura::types::vector_t<qel::Event> events;
    EXPECT_EQ(store->Query(query, events, UserCred{}), ura::sOk);
    EXPECT_EQ(events.size(), 100u);
    ura::objptr_t<ura::IServiceLocator> locator;
    EXPECT_EQ(connection->GetServiceLocator(locator.Ref()), ura::sOk) << "the connection was lost";

    // Room for the control command; the second socket was refused, not served. The service
    // sees the held connections close in its own time, so until it has, the command is
    // refused like any other connection of the uid: it is asked again.
    held.clear();
    const Json::Value state = [&] {
        Json::Value parsed;
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
        for (;;) {
            const codec::ControlAnswer answer = service.TryCtl({"state"});
            if (answer.result >= 0) {
                codec::ParseDocument(answer.text, parsed);
                return parsed;
            }
            if (std::chrono::steady_clock::now() > deadline) {
                ADD_FAILURE() << "the service refused every state command for 60 s: " << answer.text;
                return parsed;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
    }();
    EXPECT_GE(state["refused"]["overCap"].asUInt64(), 2u) << "the second socket was never refused";
    connection->Close();
}

// The reported fault at the real service: told to leave the program's second socket unserved
// (accepted, its requests taken and never answered), as the service the user met did. Every
// stored objects' and events' read failed after 5 s. With the user's own timeout they are now
// answered over the main socket, together and later alone, and the connection stays.
TEST(RemoteClientBulk, AServiceThatNeverServesTheSecondSocketAnswersOverTheMainOne) {
    StandinProcess service("demo");
    service.Ctl({"hang-bulk", "on"});
    CallTimeout timeout(5000);
    auto connection = vorn::test::Connect(service.SocketPath());
    ASSERT_TRUE(connection);
    qel::EventStoreQuery hundred;
    hundred.limit = 100;
    for (int round = 1; round <= 2; ++round) {
        SCOPED_TRACE(round == 1 ? "first reads" : "second reads");
        ReadStorageAndEvents(connection.get(), hundred, 0, 100);
        ura::objptr_t<ura::IServiceLocator> locator;
        EXPECT_EQ(connection->GetServiceLocator(locator.Ref()), ura::sOk) << "the connection was lost";
    }
    Json::Value state;
    ASSERT_TRUE(codec::ParseDocument(service.Ctl({"state"}), state));
    EXPECT_EQ(state["hungBulk"].asUInt64(), 1u) << "the second socket was not left unserved, or opened again";
    connection->Close();
}

}  // namespace
