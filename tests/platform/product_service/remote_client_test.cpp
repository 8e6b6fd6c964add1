// The remote client against a service that stops reading, stops answering, or stops in the
// middle of a frame: every call comes back by its own deadline, and such a connection ends as
// lost, so the program sees the service gone instead of waiting on it call after call. And a
// small call beside a bulk answer that is still on its way.

#include "remote_client.h"

#include <gtest/gtest.h>
#include <json/value.h>
#include <linux/sockios.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "call_timeout.h"
#include "framing.h"
#include "remote/interfaces/backup.h"
#include "remote/interfaces/product_info.h"
#include "standin_client.h"
#include "standin_process.h"
#include "state_codec.h"

namespace {

using app_core::standin::Channel;
using app_core::standin::kConnectionLost;
using vorn::test::CallTimeout;
using vorn::test::StandinProcess;
namespace codec = product_service::codec;

// A peer on a socket of its own: it accepts one connection, then misbehaves in one way.
class FakePeer {
public:
    enum class Kind {
        kNeverReads,     // the socket fills up and stays full
        kReadsSilently,  // takes every request, answers none
        kStopsMidFrame,  // answers the first request with half a frame, then nothing
    };

    explicit FakePeer(Kind kind) : m_kind(kind) {
        char pattern[] = "/tmp/vorn-fake-peer-XXXXXX";
        if (!::mkdtemp(pattern)) throw std::runtime_error("mkdtemp failed");
        m_folder = pattern;
        m_socket = m_folder + "/control";
        m_listener = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_un address{};
        address.sun_family = AF_UNIX;
        std::strcpy(address.sun_path, m_socket.c_str());
        if (::pipe(m_stop) != 0 || ::bind(m_listener, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
            ::listen(m_listener, 4) != 0)
            throw std::runtime_error("the fake peer cannot listen");
        m_thread = std::thread([this] { Serve(); });
    }
    ~FakePeer() {
        Close();
        ::close(m_listener);
        ::close(m_stop[0]);
        std::error_code ignored;
        std::filesystem::remove_all(m_folder, ignored);
    }
    FakePeer(const FakePeer&) = delete;
    FakePeer& operator=(const FakePeer&) = delete;

    [[nodiscard]] const std::string& SocketPath() const { return m_socket; }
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
        if (!WaitFor(m_listener, POLLIN)) return;
        const int fd = ::accept4(m_listener, nullptr, nullptr, SOCK_CLOEXEC);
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
    std::string m_folder;
    std::string m_socket;
    int m_listener = -1;
    int m_stop[2] = {-1, -1};
    std::atomic<int> m_accepted{-1};
    std::thread m_thread;
};

// A service that answers every request at once on each connection it accepts, except the
// backup storage's query: of its answer it sends half, then holds the rest (and whatever that
// connection asks next, as a service writes its answers in turn) until released.
class BulkPeer {
public:
    explicit BulkPeer(std::size_t objects) : m_objects(objects) {
        char pattern[] = "/tmp/vorn-bulk-peer-XXXXXX";
        if (!::mkdtemp(pattern)) throw std::runtime_error("mkdtemp failed");
        m_folder = pattern;
        m_socket = m_folder + "/control";
        m_listener = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_un address{};
        address.sun_family = AF_UNIX;
        std::strcpy(address.sun_path, m_socket.c_str());
        if (::bind(m_listener, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
            ::listen(m_listener, 4) != 0)
            throw std::runtime_error("the bulk peer cannot listen");
        m_acceptor = std::thread([this] { Accept(); });
    }
    ~BulkPeer() {
        Release();
        ::shutdown(m_listener, SHUT_RDWR);
        m_acceptor.join();
        {
            std::lock_guard<std::mutex> lock(m_mutex);
            for (int fd : m_accepted) ::shutdown(fd, SHUT_RDWR);
        }
        for (std::thread& thread : m_served) thread.join();
        for (int fd : m_accepted) ::close(fd);
        ::close(m_listener);
        std::error_code ignored;
        std::filesystem::remove_all(m_folder, ignored);
    }
    BulkPeer(const BulkPeer&) = delete;
    BulkPeer& operator=(const BulkPeer&) = delete;

    [[nodiscard]] const std::string& SocketPath() const { return m_socket; }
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
            const int fd = ::accept4(m_listener, nullptr, nullptr, SOCK_CLOEXEC);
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
    std::string m_folder;
    std::string m_socket;
    int m_listener = -1;
    std::thread m_acceptor;
    std::mutex m_mutex;
    std::condition_variable m_changed;
    bool m_halfSent = false;
    bool m_released = false;
    std::vector<int> m_accepted;
    std::vector<std::thread> m_served;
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

}  // namespace
