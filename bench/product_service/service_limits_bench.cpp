// What a hostile local peer can cost the stand-in service, each attack against a fresh service:
// 2,000 connections of a role-less uid (threads, CPU, an administrator's fresh small call),
// 4, 16 and 32 role-less peers that connect and close in a tight loop (an administrator's new
// connections and its call on its open connection, the program's connection), one such peer of the service's own
// uid (churning-own: that uid's new connections), the peak memory one connection or one role-less uid can add, an
// Auditor pipelining queries of answers just under a frame and reading nothing, one uid with a role holding many
// connections that read nothing (subscribers, the task list), the program's largest requests (a custom scan's
// thousands of scopes), a peer that reads nothing, a subscriber that reads nothing, the cost of an event among many
// subscriptions, one connection pipelining requests of a frame-sized text, one uid's subscriber attack repeated
// (its peak, and what stays once it is over), and eight uids' subscribers shed at once (what giving their memory
// back costs the others).
//
//   service_limits_bench [--service PATH] [--only NAME]   (PATH: another vorn-standin-service
//                                                          to measure; NAME: one attack)
//   service_limits_bench --churn PEERS --socket PATH      (only the churning peers, against the
//                                                          service on PATH, until killed)
//   service_limits_bench --churn-own PEERS --socket PATH  (the same, of the caller's own uid)
//
// The attacks of uid 65534 need root to drop to it; without root they are reported skipped.

#include <fcntl.h>
#include <grp.h>
#include <poll.h>
#include <signal.h>
#include <sys/mman.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/time.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <functional>
#include <memory>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "codec.h"
#include "framing.h"
#include "remote/interfaces/app_state.h"
#include "remote/interfaces/event_storer.h"
#include "remote/interfaces/event_subscriber.h"
#include "remote/interfaces/product_info.h"
#include "remote/interfaces/task_manager.h"
#include "service.h"
#include "service_frames.h"
#include "settings_codec.h"
#include "standin_service.h"
#include "state_codec.h"
#include "task_codec.h"
#include "ura/rtl/object_factory.h"

namespace {

namespace codec = product_service::codec;
using Clock = std::chrono::steady_clock;
using vorn::bench::Percentile;
using vorn::bench::QueryFrame;
using vorn::bench::RoleQuery;
using vorn::bench::StandinService;

const char* g_program = VORN_STANDIN_SERVICE;
const product_service::Limits kLimits;

// User and system CPU of a process, in seconds.
double CpuSeconds(pid_t pid) {
    std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
    std::string text((std::istreambuf_iterator<char>(stat)), std::istreambuf_iterator<char>());
    std::size_t at = text.rfind(')');
    if (at == std::string::npos) return 0;
    std::vector<std::string> fields;
    std::string field;
    for (std::size_t i = at + 2; i <= text.size(); ++i) {
        if (i == text.size() || text[i] == ' ') {
            fields.push_back(field);
            field.clear();
        } else {
            field += text[i];
        }
    }
    // Fields from the state on: utime and stime are the 12th and 13th.
    if (fields.size() < 13) return 0;
    return static_cast<double>(std::stoull(fields[11]) + std::stoull(fields[12])) /
           static_cast<double>(::sysconf(_SC_CLK_TCK));
}

int Open(const std::string& socket) {
    std::string error;
    const int fd = codec::ConnectUnixSocket(socket, 2000, &error);
    if (fd >= 0) {
        timeval bound{30, 0};
        ::setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &bound, sizeof bound);
    }
    return fd;
}

// A fresh connection, one role query and its answer; the time in milliseconds, or -1.
double FreshSmallCallMs(const std::string& socket) {
    const auto start = Clock::now();
    const int fd = Open(socket);
    if (fd < 0) return -1;
    const std::string request = RoleQuery(1);
    std::string body;
    const bool answered =
        codec::WriteAll(fd, request.data(), request.size()) && codec::ReadFrame(fd, body) == codec::ReadStatus::kFrame;
    ::close(fd);
    return answered ? std::chrono::duration<double, std::milli>(Clock::now() - start).count() : -1;
}

// Runs body in a child as uid (and gid) uid; the child's pid, or -1 when this is not root.
pid_t AsUid(std::uint32_t uid, const std::function<int()>& body) {
    if (::geteuid() != 0) return -1;
    const pid_t parent = ::getpid();
    const pid_t child = ::fork();
    if (child == 0) {
        if (::setgroups(0, nullptr) != 0 || ::setgid(uid) != 0 || ::setuid(uid) != 0) ::_exit(77);
        // After the change of uid, which clears it: the child ends with the benchmark.
        vorn::test::DieWithParent(parent);
        ::_exit(body());
    }
    return child;
}

// Runs body in a child as uid 65534; the child's pid, or -1 when this is not root.
pid_t AsNobody(const std::function<int()>& body) {
    return AsUid(65534, body);
}

// Waits for a line on the pipe the child writes when it is ready; false when it never came.
bool WaitReady(int fd, int seconds) {
    pollfd ready{fd, POLLIN, 0};
    char byte;
    return ::poll(&ready, 1, seconds * 1000) == 1 && ::read(fd, &byte, 1) == 1;
}

// A service whose socket uid 65534 can reach.
std::unique_ptr<StandinService> OpenService() {
    auto service = std::make_unique<StandinService>(g_program, "empty");
    const std::string folder = service->socket().substr(0, service->socket().rfind('/'));
    ::chmod(folder.c_str(), 0755);
    return service;
}

void Connections() {
    const auto owned = OpenService();
    StandinService& service = *owned;
    const long threadsBefore = vorn::bench::ProcessStatusKb("Threads:", service.pid());
    int ready[2], done[2];
    if (::pipe(ready) != 0 || ::pipe(done) != 0) throw std::runtime_error("pipe");
    const std::string socket = service.socket();
    const pid_t hog = AsNobody([&] {
        rlimit files{4096, 4096};
        ::setrlimit(RLIMIT_NOFILE, &files);
        std::vector<int> held;
        for (int i = 0; i < 2000; ++i) {
            const int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
            sockaddr_un address{};
            address.sun_family = AF_UNIX;
            std::strcpy(address.sun_path, socket.c_str());
            if (::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0)
                held.push_back(fd);
            else
                ::close(fd);
        }
        // Keep every one the service keeps; those it closes read as the end.
        std::this_thread::sleep_for(std::chrono::seconds(1));
        std::size_t kept = 0;
        for (int fd : held) {
            char byte;
            const ssize_t n = ::recv(fd, &byte, 1, MSG_DONTWAIT);
            if (n < 0 && errno == EAGAIN) ++kept;
        }
        const std::string line = std::to_string(kept) + "\n";
        if (::write(ready[1], line.data(), line.size()) < 0) return 1;
        char byte;
        return ::read(done[0], &byte, 1) == 1 ? 0 : 1;
    });
    if (hog < 0) {
        std::printf("2,000 connections of uid 65534: skipped (needs root to drop to uid 65534)\n");
        return;
    }
    char line[32] = {};
    pollfd wait{ready[0], POLLIN, 0};
    if (::poll(&wait, 1, 120000) != 1 || ::read(ready[0], line, sizeof line - 1) <= 0) {
        ::kill(hog, SIGKILL);
        ::waitpid(hog, nullptr, 0);
        throw std::runtime_error("the hog never reported");
    }
    const double cpuStart = CpuSeconds(service.pid());
    const auto start = Clock::now();
    std::vector<double> fresh;
    for (int i = 0; i < 100; ++i) fresh.push_back(FreshSmallCallMs(socket));
    std::this_thread::sleep_until(start + std::chrono::seconds(5));
    const double cpu =
        (CpuSeconds(service.pid()) - cpuStart) / std::chrono::duration<double>(Clock::now() - start).count();
    const long threadsDuring = vorn::bench::ProcessStatusKb("Threads:", service.pid());
    const char byte = 1;
    if (::write(done[1], &byte, 1) != 1) ::kill(hog, SIGKILL);
    ::waitpid(hog, nullptr, 0);
    for (int fd : {ready[0], ready[1], done[0], done[1]}) ::close(fd);
    const bool anyFailed = std::any_of(fresh.begin(), fresh.end(), [](double ms) { return ms < 0; });
    std::printf("2,000 connections of uid 65534: %ld kept (caps %zu per role-less uid, %zu for all role-less uids)\n",
                std::strtol(line, nullptr, 10), kLimits.rolelessPerUid, kLimits.rolelessTotal);
    std::printf("  service threads %ld before, %ld while held (target: unchanged)\n", threadsBefore, threadsDuring);
    std::printf("  service CPU while held, 5 s: %.1f %% of a core (target < 5 %%)\n", cpu * 100);
    std::printf(
        "  administrator's fresh connection and small call, 100 calls: median %.2f ms, p99 %.2f ms%s "
        "(target p99 <= 10 ms)\n",
        Percentile(fresh, 0.5), Percentile(fresh, 0.99), anyFailed ? ", some refused" : "");
}

// Peak RSS of a fresh service raised by what attack does to it, in MB.
double PeakRaiseMb(const std::function<void(StandinService&)>& prepare,
                   const std::function<void(StandinService&)>& attack) {
    const auto owned = OpenService();
    StandinService& service = *owned;
    prepare(service);
    // The figures after the service's first answers, so what any caller costs is in the base.
    const double before = static_cast<double>(vorn::bench::ProcessStatusKb("VmHWM:", service.pid()));
    attack(service);
    return (static_cast<double>(vorn::bench::ProcessStatusKb("VmHWM:", service.pid())) - before) / 1024.0;
}

void WarmUp(StandinService& service) {
    for (int i = 0; i < 50; ++i) FreshSmallCallMs(service.socket());
}

// Sends bytes on a fresh connection, then waits until the service has read or refused them
// (a role query behind them is answered or the connection closed).
void SendAndSettle(const std::string& socket, const std::string& bytes) {
    const int fd = Open(socket);
    if (fd < 0) throw std::runtime_error("connect");
    codec::WriteAll(fd, bytes.data(), bytes.size());
    const std::string probe = RoleQuery(99);
    codec::WriteAll(fd, probe.data(), probe.size());
    std::string body;
    while (codec::ReadFrame(fd, body) == codec::ReadStatus::kFrame) {
        Json::Value answer;
        if (codec::ParseDocument(body, answer) && answer["id"].asUInt64() == 99) break;
    }
    ::close(fd);
}

// A frame of exactly size bytes of body: [0,0,...].
std::string ZerosFrame(std::size_t size) {
    std::string body = "[0";
    body.reserve(size);
    while (body.size() + 3 <= size) body += ",0";
    body += ']';
    body.resize(size, ' ');
    return codec::RawFrame(body);
}

void Memory() {
    std::printf("one connection's requests, the service's peak RSS raised by:\n");
    const double zeros16 = PeakRaiseMb(WarmUp, [](StandinService& s) {
        SendAndSettle(s.socket(), ZerosFrame(16u << 20));
        SendAndSettle(s.socket(), ZerosFrame(16u << 20));
    });
    std::printf("  two 16 MiB frames of [0,0,...]: +%.1f MB (target <= 64 MB)\n", zeros16);
    const double zerosCap = PeakRaiseMb(WarmUp, [](StandinService& s) {
        for (int i = 0; i < 20; ++i) SendAndSettle(s.socket(), ZerosFrame(kLimits.maxRequest));
    });
    std::printf("  20 frames of [0,0,...] at the %zu KiB frame cap: +%.1f MB (target <= 64 MB)\n",
                kLimits.maxRequest / 1024, zerosCap);
    const double claimed = PeakRaiseMb(WarmUp, [](StandinService& s) {
        std::vector<int> held;
        for (int i = 0; i < 50; ++i) {
            const int fd = Open(s.socket());
            const std::string part = std::string{'\x00', '\xff', '\xff', '\xff'} + "[0,0,0";
            codec::WriteAll(fd, part.data(), part.size());
            held.push_back(fd);
        }
        WarmUp(s);
        for (int fd : held) ::close(fd);
    });
    std::printf("  50 connections each claiming a 16 MiB frame and sending 6 bytes: +%.1f MB (target <= 64 MB)\n",
                claimed);

    // A peer that pipelines 40 queries of 30,000 events and reads nothing.
    std::size_t answerBytes = 0;
    const double pipelined = PeakRaiseMb(
        [&](StandinService& s) {
            s.Ctl({"seed", "30000"});
            WarmUp(s);
            const int fd = Open(s.socket());
            const std::string query = QueryFrame(1, 30000);
            std::string body;
            codec::WriteAll(fd, query.data(), query.size());
            if (codec::ReadFrame(fd, body) == codec::ReadStatus::kFrame) answerBytes = body.size();
            ::close(fd);
        },
        [](StandinService& s) {
            const int fd = Open(s.socket());
            std::string all;
            for (std::uint64_t id = 1; id <= 40; ++id) all += QueryFrame(id, 30000);
            codec::WriteAll(fd, all.data(), all.size());
            // Until the service stops reading it, or has answered everything.
            for (int i = 0; i < 600; ++i) {
                Json::Value state;
                codec::ParseDocument(s.Ctl({"state"}), state);
                bool paused = false;
                for (const Json::Value& peer : state["peers"]) paused = paused || !peer["reading"].asBool();
                if (paused && i > 20) break;
                std::this_thread::sleep_for(std::chrono::milliseconds(50));
            }
            ::close(fd);
        });
    std::printf("  40 pipelined queries of 30,000 events (%.1f MB each), nothing read: +%.1f MB (target <= 64 MB)\n",
                static_cast<double>(answerBytes) / 1e6, pipelined);

    const std::string roleless = ::geteuid() == 0 ? "" : "skipped (needs root to drop to uid 65534)";
    if (!roleless.empty()) {
        std::printf("all connections of one role-less uid: %s\n", roleless.c_str());
        return;
    }
    const double nobody = PeakRaiseMb(WarmUp, [](StandinService& s) {
        int ready[2];
        if (::pipe(ready) != 0) throw std::runtime_error("pipe");
        const std::string socket = s.socket();
        const pid_t child = AsNobody([&] {
            std::vector<int> held;
            std::string pipelined;
            for (int i = 0; i < 2000; ++i) pipelined += RoleQuery(static_cast<std::uint64_t>(i));
            for (std::size_t i = 0; i < kLimits.rolelessPerUid; ++i) {
                const int fd = Open(socket);
                if (fd < 0) continue;
                // Role queries it never reads the answers of, then a frame as large as it may send.
                codec::WriteAll(fd, pipelined.data(), pipelined.size());
                const std::string big = ZerosFrame(kLimits.maxRolelessRequest);
                codec::WriteAll(fd, big.data(), big.size() - 2);
                held.push_back(fd);
            }
            std::this_thread::sleep_for(std::chrono::seconds(2));
            const char byte = 1;
            return ::write(ready[1], &byte, 1) == 1 ? 0 : 1;
        });
        WaitReady(ready[0], 120);
        ::waitpid(child, nullptr, 0);
        ::close(ready[0]);
        ::close(ready[1]);
    });
    std::printf(
        "all %zu connections of one role-less uid, each pipelining 2,000 role queries unread and a frame at "
        "its %zu-byte cap: +%.1f MB (target <= %zu MB)\n",
        kLimits.rolelessPerUid, kLimits.maxRolelessRequest, nobody, kLimits.rolelessPerUid);
}

void Subscribers() {
    // A subscriber that reads nothing through a flood of 1 KiB progress events.
    const auto owned = OpenService();
    StandinService& service = *owned;
    WarmUp(service);
    const long before = vorn::bench::ProcessStatusKb("VmHWM:", service.pid());
    const int hog = Open(service.socket());
    Json::Value subscribe(Json::objectValue);
    subscribe["id"] = 1;
    subscribe["iface"] = qel::IEventSubscriber::iid;
    subscribe["slot"] = 3;
    subscribe["args"]["sub"] = 1;
    subscribe["args"]["name"] = "hog";
    subscribe["args"]["filter"] = codec::EncodeEventFilter(qel::EventFilter{});
    subscribe["args"]["cred"] = codec::EncodeUserCred(UserCred{});
    const std::string frame = codec::EncodeFrame(subscribe);
    std::string body;
    codec::WriteAll(hog, frame.data(), frame.size());
    codec::ReadFrame(hog, body);
    service.Ctl({"flood", "OdsProgressChanged", "20000", "10", "DetectName=s16:" + std::string(1024, 'x')});
    bool disconnected = false;
    const auto start = Clock::now();
    while (!disconnected && Clock::now() - start < std::chrono::seconds(60)) {
        Json::Value state;
        codec::ParseDocument(service.Ctl({"state"}), state);
        disconnected = state["refused"]["hogsDisconnected"].asUInt64() > 0;
        if (!disconnected) std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    ::close(hog);
    std::printf(
        "a subscriber that reads nothing, 1 KiB events at 20,000/s: %s after %.1f s, peak RSS +%.1f MB "
        "(cap %zu MiB of undelivered output; target: disconnected, <= 64 MB)\n",
        disconnected ? "disconnected" : "still connected", std::chrono::duration<double>(Clock::now() - start).count(),
        static_cast<double>(vorn::bench::ProcessStatusKb("VmHWM:", service.pid()) - before) / 1024.0,
        kLimits.eventBacklog >> 20);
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

// The program's subscription, through the loader library, in the flood it once fell 133,000
// events behind in: how far behind the service sees it, against the cap.
void ProgramThroughFlood() {
    const auto owned = OpenService();
    StandinService& service = *owned;
    const int probe = Open(service.socket());
    Json::Value subscribe(Json::objectValue);
    subscribe["id"] = 1;
    subscribe["iface"] = qel::IEventSubscriber::iid;
    subscribe["slot"] = 3;
    subscribe["args"]["sub"] = 1;
    subscribe["args"]["name"] = "probe";
    subscribe["args"]["filter"] = codec::EncodeEventFilter(qel::MakeEventFilter({6}));
    subscribe["args"]["cred"] = codec::EncodeUserCred(UserCred{});
    const std::string frame = codec::EncodeFrame(subscribe);
    std::string answer, event;
    codec::WriteAll(probe, frame.data(), frame.size());
    codec::ReadFrame(probe, answer);
    const std::vector<std::string> fields = {"TaskId=u64:1", "TaskType=s16:OAS", "DetectName=s16:EICAR-Test-File"};
    std::vector<std::string> one = {"flood", "ThreatDetected", "1", "1"};
    one.insert(one.end(), fields.begin(), fields.end());
    service.Ctl(one);
    codec::ReadFrame(probe, event);
    ::close(probe);

    vorn::bench::ServiceConnection program = vorn::bench::Connect(service);
    ura::objptr_t<qel::IEventSubscriber> subscriber;
    program.remote->GetInterface(qel::IEventSubscriber::iid, 0, ura::AsOut(subscriber.Ref()));
    auto receiver = ura::Object<CountingReceiver, ura::SimpleObjectFactory>::Create();
    subscriber->Subscribe(receiver.get(), qel::MakeEventFilter({6}), UserCred{});
    std::vector<std::string> flood = {"flood", "ThreatDetected", "10000", "15"};
    flood.insert(flood.end(), fields.begin(), fields.end());
    service.Ctl(flood);
    std::uint64_t peak = 0;
    const auto start = Clock::now();
    while (receiver->received.load() < 150000 && Clock::now() - start < std::chrono::seconds(120)) {
        Json::Value state;
        codec::ParseDocument(service.Ctl({"state"}), state);
        for (const Json::Value& peer : state["peers"]) peak = std::max(peak, peer["outputPeak"].asUInt64());
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    Json::Value state;
    codec::ParseDocument(service.Ctl({"state"}), state);
    subscriber->Unsubscribe(receiver.get());
    program.connection->Close();
    std::printf(
        "the program's subscription through 150,000 events at 10,000/s (%zu bytes each on the wire): "
        "received %llu, %s, backlog at the service peaked at %.1f MB (133,000 events would be %.1f MB; "
        "largest answer, 30,000 events, above; cap %zu MiB; target: stays connected)\n",
        event.size() + 4, static_cast<unsigned long long>(receiver->received.load()),
        state["refused"]["hogsDisconnected"].asUInt64() == 0 ? "stayed connected" : "DISCONNECTED",
        static_cast<double>(peak) / 1e6, 133000.0 * static_cast<double>(event.size() + 4) / 1e6,
        kLimits.eventBacklog >> 20);
}

// The time of `ctl inject`, which stores and delivers the event before it answers.
std::vector<double> InjectMs(StandinService& service, const char* kind, int count) {
    std::vector<double> times;
    for (int i = 0; i < count; ++i) {
        const auto start = Clock::now();
        service.Ctl({"inject", kind});
        times.push_back(std::chrono::duration<double, std::milli>(Clock::now() - start).count());
    }
    return times;
}

// Subscribes to kind 1 up to count times on a fresh connection that never reads its events;
// the subscriptions accepted.
std::size_t Subscribe(const std::string& socket, std::uint64_t count, std::vector<int>& held) {
    const int fd = Open(socket);
    held.push_back(fd);
    std::size_t accepted = 0;
    for (std::uint64_t i = 1; i <= count; ++i) {
        Json::Value subscribe(Json::objectValue);
        subscribe["id"] = Json::UInt64(i);
        subscribe["iface"] = qel::IEventSubscriber::iid;
        subscribe["slot"] = 3;
        subscribe["args"]["sub"] = Json::UInt64(i);
        subscribe["args"]["name"] = "greedy";
        subscribe["args"]["filter"] = codec::EncodeEventFilter(qel::MakeEventFilter({1}));
        subscribe["args"]["cred"] = codec::EncodeUserCred(UserCred{});
        const std::string frame = codec::EncodeFrame(subscribe);
        std::string body;
        Json::Value answer;
        if (!codec::WriteAll(fd, frame.data(), frame.size()) ||
            codec::ReadFrame(fd, body) != codec::ReadStatus::kFrame || !codec::ParseDocument(body, answer))
            break;
        if (answer["result"].asInt() == 0) ++accepted;
    }
    return accepted;
}

void Subscriptions() {
    StandinService service(g_program, "empty");
    const std::vector<double> none = InjectMs(service, "ThreatDetected", 200);
    std::vector<int> held;
    const std::size_t greedy = Subscribe(service.socket(), 20000, held);
    std::size_t more = 0;
    for (int i = 0; i < 100; ++i) more += Subscribe(service.socket(), kLimits.subscriptionsPerConnection, held);
    std::printf(
        "one connection asking for 20,000 subscriptions: %zu accepted (target: the cap, %zu); %zu more on "
        "100 other connections\n",
        greedy, kLimits.subscriptionsPerConnection, more);
    const std::vector<double> others = InjectMs(service, "ThreatDetected", 200);
    std::printf(
        "  an event none of them wants, stored and delivered: median %.2f ms, p99 %.2f ms (without any "
        "subscription: median %.2f ms, p99 %.2f ms; target: no growth)\n",
        Percentile(others, 0.5), Percentile(others, 0.99), Percentile(none, 0.5), Percentile(none, 0.99));
    const long before = vorn::bench::ProcessStatusKb("VmHWM:", service.pid());
    const std::vector<double> wanted = InjectMs(service, "1", 20);
    std::printf("  20 events all of them want, never read: median %.2f ms each, peak RSS +%.1f MB\n",
                Percentile(wanted, 0.5),
                static_cast<double>(vorn::bench::ProcessStatusKb("VmHWM:", service.pid()) - before) / 1024.0);
    for (int fd : held) ::close(fd);
}

// The load average, for the figures beside it.
std::string LoadAverage() {
    std::ifstream file("/proc/loadavg");
    std::string one, five, fifteen;
    file >> one >> five >> fifteen;
    return "load " + one + " " + five + " " + fifteen;
}

// One role query and its answer on an open connection, in milliseconds; -1 when it failed.
double SmallCallMs(int fd, std::uint64_t id) {
    const auto start = Clock::now();
    const std::string request = RoleQuery(id);
    std::string body;
    if (!codec::WriteAll(fd, request.data(), request.size()) || codec::ReadFrame(fd, body) != codec::ReadStatus::kFrame)
        return -1;
    return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
}

// count calls, or as many as come back within the limit.
std::vector<double> SmallCallsMs(int fd, int count, std::chrono::seconds limit = std::chrono::seconds(120)) {
    std::vector<double> times;
    const auto until = Clock::now() + limit;
    for (int i = 0; i < count && Clock::now() < until; ++i) {
        times.push_back(SmallCallMs(fd, static_cast<std::uint64_t>(i) + 1));
        std::this_thread::sleep_for(std::chrono::microseconds(500));
    }
    return times;
}

std::string Figures(const std::vector<double>& ms) {
    char text[160];
    const bool failed = std::any_of(ms.begin(), ms.end(), [](double t) { return t < 0; });
    std::snprintf(text, sizeof text, "median %.3f ms, p99 %.3f ms, max %.2f ms%s", Percentile(ms, 0.5),
                  Percentile(ms, 0.99), Percentile(ms, 1.0), failed ? ", SOME FAILED" : "");
    return text;
}

// A flag and a count shared with child processes.
struct SharedFlag {
    std::atomic<bool> stop{false};
    std::atomic<std::uint64_t> count{0};
};
SharedFlag* MakeSharedFlag() {
    void* memory = ::mmap(nullptr, sizeof(SharedFlag), PROT_READ | PROT_WRITE, MAP_SHARED | MAP_ANONYMOUS, -1, 0);
    if (memory == MAP_FAILED) throw std::runtime_error("mmap");
    return new (memory) SharedFlag();
}

// In a child: opens count connections that each send sent, tells ready it has, and holds them
// until told to stop.
int HoldConnections(const std::string& socket, int count, const std::string& sent, int ready, SharedFlag* hold) {
    std::vector<int> held;
    for (int i = 0; i < count; ++i) {
        const int fd = Open(socket);
        if (fd < 0) continue;
        codec::WriteAll(fd, sent.data(), sent.size());
        held.push_back(fd);
    }
    const char byte = 1;
    if (::write(ready, &byte, 1) != 1) return 1;
    while (!hold->stop.load()) std::this_thread::sleep_for(std::chrono::milliseconds(10));
    for (int fd : held) ::close(fd);
    return 0;
}

// The program's bound on a connect waiting for room in a full backlog (remote_client.cpp).
constexpr int kProgramConnectMs = 200;

// New connections made as the program makes them, each with its first call (a role query),
// one every 20 ms: the times in milliseconds (-1 for a failed one) and the connects that
// failed their bound.
struct FreshCalls {
    std::vector<double> ms;
    int connectsFailed = 0;
};
// answerMs: how long one waits for its answer.
FreshCalls FreshCallsMs(const std::string& socket, int count, int answerMs = 30000) {
    FreshCalls calls;
    for (int i = 0; i < count; ++i) {
        const auto start = Clock::now();
        std::string error;
        const int fd = codec::ConnectUnixSocket(socket, kProgramConnectMs, &error);
        if (fd < 0) {
            ++calls.connectsFailed;
            calls.ms.push_back(-1);
        } else {
            timeval bound{answerMs / 1000, (answerMs % 1000) * 1000};
            ::setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &bound, sizeof bound);
            const std::string request = RoleQuery(1);
            std::string body;
            const bool answered = codec::WriteAll(fd, request.data(), request.size()) &&
                                  codec::ReadFrame(fd, body) == codec::ReadStatus::kFrame;
            ::close(fd);
            calls.ms.push_back(answered ? std::chrono::duration<double, std::milli>(Clock::now() - start).count() : -1);
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return calls;
}

std::string FreshFigures(const FreshCalls& calls) {
    char text[240];
    std::snprintf(text, sizeof text, "%s; %d of %zu connects failed their %d ms", Figures(calls.ms).c_str(),
                  calls.connectsFailed, calls.ms.size(), kProgramConnectMs);
    return text;
}

// Processes of uid 65534 (role-less), or of the caller's own uid, that connect to the socket and
// close at once in a tight loop until churn->stop, counting their connects; none of uid 65534
// without root.
std::vector<pid_t> StartChurners(const std::string& socket, int peers, SharedFlag* churn, bool ownUid = false) {
    const auto body = [&] {
        sockaddr_un address{};
        address.sun_family = AF_UNIX;
        std::strncpy(address.sun_path, socket.c_str(), sizeof address.sun_path - 1);
        while (!churn->stop.load()) {
            const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
            if (::connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) == 0)
                churn->count.fetch_add(1);
            ::close(fd);
        }
        return 0;
    };
    std::vector<pid_t> churners;
    for (int i = 0; i < peers; ++i) {
        pid_t child = -1;
        if (ownUid) {
            const pid_t parent = ::getpid();
            child = ::fork();
            if (child == 0) {
                vorn::test::DieWithParent(parent);
                ::_exit(body());
            }
        } else {
            child = AsNobody(body);
        }
        if (child < 0) return {};
        churners.push_back(child);
    }
    return churners;
}

// peers role-less processes of uid 65534 connecting and closing in a tight loop, each figure
// beside the same one measured alone on the same service just before.
void ChurningPeers(int peers) {
    const auto owned = OpenService();
    StandinService& service = *owned;
    vorn::bench::ServiceConnection program = vorn::bench::Connect(service);
    ura::objptr_t<IProductInfoProvider> info;
    program.remote->GetInterface(IProductInfoProvider::iid, 0, ura::AsOut(info.Ref()));
    const int admin = Open(service.socket());
    WarmUp(service);
    const std::string loadAlone = LoadAverage();
    const std::vector<double> alone = SmallCallsMs(admin, 3000);
    const FreshCalls freshAlone = FreshCallsMs(service.socket(), 40);
    SharedFlag* churn = MakeSharedFlag();
    const std::string socket = service.socket();
    const std::vector<pid_t> churners = StartChurners(socket, peers, churn);
    if (churners.empty()) {
        std::printf("churning peers of uid 65534: skipped (needs root to drop to uid 65534)\n");
        return;
    }
    while (churn->count.load() < 1000) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    const double cpuStart = CpuSeconds(service.pid());
    const std::uint64_t connectsStart = churn->count.load();
    const auto start = Clock::now();
    // The program's own calls meanwhile, through the loader library.
    std::atomic<bool> done{false};
    std::atomic<int> programFailed{0};
    std::vector<double> programMs;
    std::thread programCalls([&] {
        while (!done.load()) {
            const auto begin = Clock::now();
            std::int32_t role = 0;
            if (info->GetCurrentUserRole(role) < 0) programFailed.fetch_add(1);
            programMs.push_back(std::chrono::duration<double, std::milli>(Clock::now() - begin).count());
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
    });
    const std::vector<double> during = SmallCallsMs(admin, 3000, std::chrono::seconds(60));
    const FreshCalls freshDuring = FreshCallsMs(socket, 40);
    const std::string loadDuring = LoadAverage();
    const double seconds = std::chrono::duration<double>(Clock::now() - start).count();
    const double cpu = (CpuSeconds(service.pid()) - cpuStart) / seconds;
    const double rate = static_cast<double>(churn->count.load() - connectsStart) / seconds;
    done = true;
    programCalls.join();
    churn->stop = true;
    for (pid_t child : churners) ::waitpid(child, nullptr, 0);
    ::munmap(churn, sizeof(SharedFlag));
    ::close(admin);
    Json::Value state;
    codec::ParseDocument(service.Ctl({"state"}), state);
    std::int32_t role = 0;
    const bool programAnswers = info->GetCurrentUserRole(role) >= 0;
    std::printf("%d peers of uid 65534 connecting and closing in a tight loop:\n", peers);
    std::printf("  administrator's new connection (%d ms connect) and its first call, 40 of them:\n",
                kProgramConnectMs);
    std::printf("    alone:          %s (%s)\n", FreshFigures(freshAlone).c_str(), loadAlone.c_str());
    std::printf("    while churning: %s (%s)\n", FreshFigures(freshDuring).c_str(), loadDuring.c_str());
    std::printf("    (target while churning: p99 <= 100 ms, no connect failed)\n");
    std::printf("  administrator's role query on its open connection, 3,000 calls (at most 60 s):\n");
    std::printf("    alone:          %s\n", Figures(alone).c_str());
    std::printf("    while churning: %s, %zu calls\n", Figures(during).c_str(), during.size());
    std::printf("    p99 while churning / alone: %.2fx (target <= 3x)\n",
                Percentile(during, 0.99) / std::max(Percentile(alone, 0.99), 1e-6));
    std::printf(
        "  the peers made %.0f connections a second over %.1f s; %llu of theirs were slowed, %llu refused at the "
        "cap, %llu closed unserved as hung up; service CPU %.0f %% of a core\n",
        rate, seconds, static_cast<unsigned long long>(state["refused"]["slowed"].asUInt64()),
        static_cast<unsigned long long>(state["refused"]["overCap"].asUInt64()),
        static_cast<unsigned long long>(state["refused"]["hungUp"].asUInt64()), cpu * 100);
    std::printf(
        "  the program's connection (loader library), a role query every 20 ms: %s, %d failed, %s afterwards "
        "(target: stays connected)\n",
        Figures(programMs).c_str(), programFailed.load(),
        program.connection && programAnswers ? "still connected and answered" : "LOST");
    program.connection->Close();
}

// The answered ones of new connections: how many, and their times.
std::string AnsweredFigures(const FreshCalls& calls) {
    std::vector<double> answered;
    for (double ms : calls.ms)
        if (ms >= 0) answered.push_back(ms);
    char text[320];
    std::snprintf(text, sizeof text, "%zu of %zu answered (%d connects failed their %d ms)%s%s", answered.size(),
                  calls.ms.size(), calls.connectsFailed, kProgramConnectMs, answered.empty() ? "" : ": ",
                  answered.empty() ? "" : Figures(answered).c_str());
    return text;
}

// One process of the service's own uid, the program's, connecting and closing in a tight loop,
// never sending: that uid's new connections beside the same measured alone just before.
void ChurningOwnUid() {
    const auto owned = OpenService();
    StandinService& service = *owned;
    const std::string socket = service.socket();
    WarmUp(service);
    const std::string loadAlone = LoadAverage();
    // The program's call bound for each answer.
    constexpr int kAnswerMs = 5000;
    const FreshCalls alone = FreshCallsMs(socket, 40, kAnswerMs);
    SharedFlag* churn = MakeSharedFlag();
    const std::vector<pid_t> churners = StartChurners(socket, 1, churn, true);
    const auto until = Clock::now() + std::chrono::seconds(60);
    while (churn->count.load() < 4 * kLimits.perUidWithRole && Clock::now() < until)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    const std::uint64_t connectsStart = churn->count.load();
    const auto start = Clock::now();
    const FreshCalls during = FreshCallsMs(socket, 40, kAnswerMs);
    const std::string loadDuring = LoadAverage();
    const double seconds = std::chrono::duration<double>(Clock::now() - start).count();
    const double rate = static_cast<double>(churn->count.load() - connectsStart) / seconds;
    churn->stop = true;
    for (pid_t child : churners) ::waitpid(child, nullptr, 0);
    ::munmap(churn, sizeof(SharedFlag));
    // The uid's cap may stay full a while after the peer stops: asked again, bounded.
    Json::Value state;
    for (int i = 0; i < 600 && state.isNull(); ++i) {
        const auto answer = product_service::codec::ControlClient(socket).Run({"state"});
        if (answer.result >= 0)
            codec::ParseDocument(answer.text, state);
        else
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    std::printf("1 process of the service's own uid connecting and closing in a tight loop, never sending:\n");
    std::printf("  the same uid's new connection (%d ms connect) and its first call (%d ms), 40 of them:\n",
                kProgramConnectMs, kAnswerMs);
    std::printf("    alone:          %s (%s)\n", AnsweredFigures(alone).c_str(), loadAlone.c_str());
    std::printf("    while churning: %s (%s)\n", AnsweredFigures(during).c_str(), loadDuring.c_str());
    std::printf("    (target while churning: 40 of 40 answered, max <= 1000 ms)\n");
    std::printf(
        "  the peer made %.0f connections a second over %.1f s; %llu of the uid's were slowed, %llu refused at "
        "its cap of %zu, %llu closed unserved as hung up\n",
        rate, seconds, static_cast<unsigned long long>(state["refused"]["slowed"].asUInt64()),
        static_cast<unsigned long long>(state["refused"]["overCap"].asUInt64()), kLimits.perUidWithRole,
        static_cast<unsigned long long>(state["refused"]["hungUp"].asUInt64()));
}

void Churning() {
    for (int peers : {4, 16, 32}) ChurningPeers(peers);
}

// The role-4 uid 65534 a few attacks play, on a service whose scenario gives it none.
void MakeAuditor(StandinService& service) {
    service.Ctl({"role", "65534", "4"});
}

std::size_t AnswerBytes(const std::string& socket, const std::string& frame) {
    const int fd = Open(socket);
    std::string body;
    codec::WriteAll(fd, frame.data(), frame.size());
    const std::size_t size = codec::ReadFrame(fd, body) == codec::ReadStatus::kFrame ? body.size() + 4 : 0;
    ::close(fd);
    return size;
}

void PipelinedLargeQueries() {
    if (::geteuid() != 0) {
        std::printf("an Auditor pipelining large queries: skipped (needs root to drop to uid 65534)\n");
        return;
    }
    const auto owned = OpenService();
    StandinService& service = *owned;
    MakeAuditor(service);
    service.Ctl({"seed", "80000"});
    // A limit whose answer is just under a frame.
    const double perEvent = static_cast<double>(AnswerBytes(service.socket(), QueryFrame(1, 1000))) / 1000.0;
    auto limit = static_cast<std::uint32_t>(static_cast<double>(codec::kMaxFrameSize) / perEvent);
    std::size_t bytes = 0;
    while ((bytes = AnswerBytes(service.socket(), QueryFrame(1, limit))) > codec::kMaxFrameSize - 4 * 1024 ||
           bytes < 64)
        limit -= limit / 100 + 1;
    WarmUp(service);
    const double before = static_cast<double>(vorn::bench::ProcessStatusKb("VmHWM:", service.pid()));
    const double rssBefore = static_cast<double>(vorn::bench::ProcessStatusKb("VmRSS:", service.pid()));
    int ready[2];
    if (::pipe(ready) != 0) throw std::runtime_error("pipe");
    SharedFlag* hold = MakeSharedFlag();
    const std::string socket = service.socket();
    const pid_t child = AsNobody([&] {
        const int fd = Open(socket);
        std::string all;
        for (std::uint64_t id = 1; id <= 16; ++id) all += QueryFrame(id, limit);
        codec::WriteAll(fd, all.data(), all.size());
        const char byte = 1;
        if (::write(ready[1], &byte, 1) != 1) return 1;
        while (!hold->stop.load()) std::this_thread::sleep_for(std::chrono::milliseconds(10));
        ::close(fd);
        return 0;
    });
    WaitReady(ready[0], 60);
    // Until the service has settled: nothing of the peer's being answered any more.
    std::uint64_t peak = 0;
    for (int i = 0, quiet = 0; i < 1200 && quiet < 20; ++i) {
        Json::Value state;
        codec::ParseDocument(service.Ctl({"state"}), state);
        bool busy = false;
        for (const Json::Value& peer : state["peers"])
            if (peer["uid"].asUInt() == 65534) {
                peak = std::max(peak, peer["outputPeak"].asUInt64());
                busy = busy || peer["inFlight"].asUInt() > 0 || peer["reading"].asBool();
            }
        quiet = busy ? 0 : quiet + 1;
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    const double held =
        (static_cast<double>(vorn::bench::ProcessStatusKb("VmRSS:", service.pid())) - rssBefore) / 1024.0;
    const double raised =
        (static_cast<double>(vorn::bench::ProcessStatusKb("VmHWM:", service.pid())) - before) / 1024.0;
    hold->stop = true;
    ::waitpid(child, nullptr, 0);
    ::munmap(hold, sizeof(SharedFlag));
    ::close(ready[0]);
    ::close(ready[1]);
    std::printf(
        "an Auditor pipelining 16 queries of answers of %.2f MB (%u events each) and reading nothing: its "
        "connection's output peaked at %.1f MB, RSS held +%.1f MB, peak +%.1f MB (target <= 64 MB, peak "
        "included; %s)\n",
        static_cast<double>(bytes) / 1e6, limit, static_cast<double>(peak) / 1e6, held, raised, LoadAverage().c_str());
}

std::string SubscribeFrame(std::uint64_t id) {
    Json::Value subscribe(Json::objectValue);
    subscribe["id"] = Json::UInt64(id);
    subscribe["iface"] = qel::IEventSubscriber::iid;
    subscribe["slot"] = 3;
    subscribe["args"]["sub"] = Json::UInt64(id);
    subscribe["args"]["name"] = "hog";
    subscribe["args"]["filter"] = codec::EncodeEventFilter(qel::EventFilter{});
    subscribe["args"]["cred"] = codec::EncodeUserCred(UserCred{});
    return codec::EncodeFrame(subscribe);
}

std::string TaskListFrame(std::uint64_t id) {
    Json::Value request(Json::objectValue);
    request["id"] = Json::UInt64(id);
    request["iface"] = IQelTaskManager::iid;
    request["slot"] = 3;
    request["args"]["cred"] = codec::EncodeUserCred(UserCred{});
    return codec::EncodeFrame(request);
}

// One Auditor's connections, each set up by what its first frames ask, then never read; while
// they hold, another uid's (the administrator's) small calls. The service's peak RSS raised, and
// the calls.
void OneUidHolds(const char* what, int connections, const std::function<std::string()>& frames,
                 const std::vector<std::string>& flood) {
    const auto owned = OpenService();
    StandinService& service = *owned;
    MakeAuditor(service);
    WarmUp(service);
    const int admin = Open(service.socket());
    const std::vector<double> alone = SmallCallsMs(admin, 1000);
    const double before = static_cast<double>(vorn::bench::ProcessStatusKb("VmHWM:", service.pid()));
    int ready[2];
    if (::pipe(ready) != 0) throw std::runtime_error("pipe");
    SharedFlag* hold = MakeSharedFlag();
    const std::string socket = service.socket();
    const std::string sent = frames();
    const pid_t child = AsNobody([&] { return HoldConnections(socket, connections, sent, ready[1], hold); });
    if (child < 0) {
        std::printf("%s: skipped (needs root to drop to uid 65534)\n", what);
        return;
    }
    WaitReady(ready[0], 120);
    std::this_thread::sleep_for(std::chrono::milliseconds(500));
    if (!flood.empty()) service.Ctl(flood);
    const std::string load = LoadAverage();
    // Through the flood (or while the connections hold), then until the service settles.
    const std::vector<double> during = SmallCallsMs(admin, 6000);
    std::this_thread::sleep_for(std::chrono::seconds(2));
    Json::Value state;
    codec::ParseDocument(service.Ctl({"state"}), state);
    const double raised =
        (static_cast<double>(vorn::bench::ProcessStatusKb("VmHWM:", service.pid())) - before) / 1024.0;
    int open = 0;
    for (const Json::Value& peer : state["peers"]) open += peer["uid"].asUInt() == 65534 ? 1 : 0;
    hold->stop = true;
    ::waitpid(child, nullptr, 0);
    ::munmap(hold, sizeof(SharedFlag));
    ::close(ready[0]);
    ::close(ready[1]);
    ::close(admin);
    std::printf(
        "%s: RSS peak +%.1f MB (target <= 300 MB); %d of its %d connections left, %llu closed for the "
        "uid's budget of %zu MiB, %llu as subscribers past their cap (%s)\n",
        what, raised, open, connections, static_cast<unsigned long long>(state["refused"]["overBudget"].asUInt64()),
        kLimits.perUidBudget >> 20, static_cast<unsigned long long>(state["refused"]["hogsDisconnected"].asUInt64()),
        load.c_str());
    std::printf("  the administrator's role query meanwhile: %s; alone: %s\n", Figures(during).c_str(),
                Figures(alone).c_str());
}

void OneUidBudget() {
    if (::geteuid() != 0) {
        std::printf("one uid with a role: skipped (needs root to drop to uid 65534)\n");
        return;
    }
    const std::vector<std::string> flood = {"flood", "OdsProgressChanged", "20000", "10",
                                            "DetectName=s16:" + std::string(1024, 'x')};
    for (int subscribers : {8, 16})
        OneUidHolds(("one Auditor's " + std::to_string(subscribers) +
                     " subscriber connections reading nothing, 1 KiB events at 20,000/s for 10 s")
                        .c_str(),
                    subscribers, [] { return SubscribeFrame(1); }, flood);
    // Enough of them that each connection's answers pass its pause of reading.
    std::size_t answer = 0;
    {
        const auto owned = OpenService();
        answer = std::max<std::size_t>(AnswerBytes(owned->socket(), TaskListFrame(1)), 1);
    }
    const std::size_t queries = 2 * kLimits.outputPause / answer + kLimits.maxWaiting + kLimits.maxInFlight;
    OneUidHolds(("one Auditor's 64 connections each pipelining " + std::to_string(queries) + " task list queries (" +
                 std::to_string(answer / 1024) + " KiB answers) unread")
                    .c_str(),
                64,
                [queries] {
                    std::string all;
                    for (std::uint64_t id = 1; id <= queries; ++id) all += TaskListFrame(id);
                    return all;
                },
                {});
}

// The program's largest requests: the whole task information of a custom scan of many scopes,
// which the task list sends to delete the scan's statistics.
void LargeRequests() {
    for (std::size_t scopes : {5000, 50000}) {
        StandinService service(g_program, "empty");
        service.Ctl({"clock", "stepped"});
        std::vector<std::string> command = {"temp-scan", std::to_string(::getuid()) + ":me"};
        for (std::size_t i = 0; i < scopes; ++i) {
            std::string path = "/srv/share-" + std::to_string(i) + "/";
            path.resize(200, 'd');
            command.push_back("scope=" + path);
        }
        const std::uint64_t id = std::stoull(service.Ctl(command));
        vorn::bench::ServiceConnection program = vorn::bench::Connect(service);
        ura::objptr_t<IQelTaskManager> tasks;
        program.remote->GetInterface(IQelTaskManager::iid, 0, ura::AsOut(tasks.Ref()));
        ura::types::vector_t<qel::core::TaskInfo> list;
        if (!tasks || tasks->GetTaskList(list, UserCred{}) < 0) throw std::runtime_error("no task list");
        const qel::core::TaskInfo* scan = nullptr;
        for (const qel::core::TaskInfo& task : list)
            if (task.taskId == id) scan = &task;
        if (!scan) throw std::runtime_error("the scan is not listed");
        Json::Value args(Json::objectValue);
        args["task"] = codec::EncodeTaskInfo(*scan, codec::EncodeSettings(scan->settings));
        const std::size_t bytes = codec::EncodeFrame(args).size();
        service.Ctl({"step", "30"});
        service.Ctl({"step", "1"});
        const double before = static_cast<double>(vorn::bench::ProcessStatusKb("VmHWM:", service.pid()));
        const auto start = Clock::now();
        const ura::result_t result = tasks->DeleteTaskStatistic(*scan);
        const double ms = std::chrono::duration<double, std::milli>(Clock::now() - start).count();
        std::int32_t role = 0;
        ura::objptr_t<IProductInfoProvider> info;
        program.remote->GetInterface(IProductInfoProvider::iid, 0, ura::AsOut(info.Ref()));
        const bool goesOn = info && info->GetCurrentUserRole(role) >= 0;
        std::printf(
            "deleting the statistics of a custom scan of %zu scopes of 200-byte paths: a request of %.2f MB, "
            "answered 0x%08X in %.0f ms, RSS peak +%.1f MB, the connection %s (target: answered, the connection "
            "goes on; %s)\n",
            scopes, static_cast<double>(bytes) / 1e6, static_cast<std::uint32_t>(result), ms,
            (static_cast<double>(vorn::bench::ProcessStatusKb("VmHWM:", service.pid())) - before) / 1024.0,
            goesOn ? "goes on" : "ENDED", LoadAverage().c_str());
        program.connection->Close();
    }
}

// A role query whose arguments hold one text of letters, in a frame of size bytes.
std::string LargeTextQuery(std::uint64_t id, std::size_t size) {
    const std::string head = "{\"id\":" + std::to_string(id) +
                             ",\"iface\":" + std::to_string(IProductInfoProvider::iid) +
                             ",\"slot\":3,\"args\":{\"text\":\"";
    const std::string tail = "\"}}";
    return codec::RawFrame(head + std::string(size - head.size() - tail.size(), 'x') + tail);
}

// Sends the frames on one connection at once, then reads an answer for each and a role query
// behind them: how many were answered, refused for memory, whether the connection goes on, and
// (read while it is open) what its requests held at most, and its uid.
struct Pipelined {
    int answered = 0;
    int refused = 0;
    bool goesOn = false;
    std::uint64_t requestsPeak = 0;
    std::uint64_t heldPeak = 0;
};
Pipelined SendPipelined(StandinService& service, const std::vector<std::string>& frames) {
    Pipelined outcome;
    const int fd = Open(service.socket());
    if (fd < 0) throw std::runtime_error("connect");
    std::thread writer([&] {
        for (const std::string& frame : frames) codec::WriteAll(fd, frame.data(), frame.size());
    });
    std::string body;
    for (std::size_t i = 0; i < frames.size(); ++i) {
        Json::Value answer;
        if (codec::ReadFrame(fd, body) != codec::ReadStatus::kFrame || !codec::ParseDocument(body, answer)) break;
        if (answer["result"].asInt() == static_cast<std::int32_t>(0x80000041))
            ++outcome.refused;
        else if (answer["result"].asInt() >= 0)
            ++outcome.answered;
    }
    writer.join();
    const std::string probe = RoleQuery(1000);
    outcome.goesOn =
        codec::WriteAll(fd, probe.data(), probe.size()) && codec::ReadFrame(fd, body) == codec::ReadStatus::kFrame;
    Json::Value state;
    codec::ParseDocument(service.Ctl({"state"}), state);
    for (const Json::Value& peer : state["peers"])
        outcome.requestsPeak = std::max<std::uint64_t>(outcome.requestsPeak, peer["requestsPeak"].asUInt64());
    outcome.heldPeak = state["heldPeak"][std::to_string(::getuid())].asUInt64();
    ::close(fd);
    return outcome;
}

// One connection of a uid with a role sending requests of one text value as large as a frame
// allows, and just under it (a frame 1 and 100 bytes short, and half of it and a byte): alone,
// and eight pipelined. What the service holds for them while it parses and answers is counted
// against the connection's and the uid's budgets, and reading pauses by what the requests read
// will hold once parsed, so RSS rises by no more than one connection may cost at any frame size.
void PipelinedLargeRequests() {
    const std::size_t bound = codec::kMaxFrameSize;
    const std::pair<const char*, std::size_t> sizes[] = {
        {"the frame bound", bound},
        {"1 byte short", bound - 1},
        {"100 bytes short", bound - 100},
        {"half of it and 1 byte", bound / 2 + 1},
    };
    const auto line = [](const Pipelined& p) {
        return std::to_string(p.answered) + " answered, " + std::to_string(p.refused) + " refused (0x80000041), " +
               (p.goesOn ? "the connection goes on" : "the connection ENDED") + ", requestsPeak " +
               std::to_string(p.requestsPeak) + ", heldPeak " + std::to_string(p.heldPeak);
    };
    std::printf(
        "one connection's requests of one text value each, the service's peak RSS raised by "
        "(requestsPeak target <= %zu, none refused):\n",
        kLimits.perConnectionRequests);
    for (const auto& [name, size] : sizes) {
        Pipelined alone, eight;
        const double aloneMb =
            PeakRaiseMb(WarmUp, [&](StandinService& s) { alone = SendPipelined(s, {LargeTextQuery(1, size)}); });
        const std::string loadAlone = LoadAverage();
        const double eightMb = PeakRaiseMb(WarmUp, [&](StandinService& s) {
            std::vector<std::string> frames;
            for (std::uint64_t id = 1; id <= 8; ++id) frames.push_back(LargeTextQuery(id, size));
            eight = SendPipelined(s, frames);
        });
        std::printf("  frames of %zu bytes (%s):\n", size, name);
        std::printf("    alone:       +%.1f MB; %s (%s)\n", aloneMb, line(alone).c_str(), loadAlone.c_str());
        std::printf("    8 pipelined: +%.1f MB; %s (target <= 64 MB; %s)\n", eightMb, line(eight).c_str(),
                    LoadAverage().c_str());
    }
}

// The program's change lists, sent as its settings action sends them (IAppSettingsHandler slot 4
// through the loader library's client): the service's peak RSS raised by each, the answer and
// its time. The largest is as many changes as the program reads from a 16 MiB change file
// (524,287: its reader holds at most three times the file, 96 bytes a change) in the shortest
// shape the stand-in takes; the last is a file's worth of changes it does not know, each
// answered with a message.
void ChangeLists() {
    struct Row {
        const char* name;
        std::size_t changes;
        const char* setting;
        const char* value;
    };
    const Row rows[] = {
        {"one change, alone", 1, "TraceLevel", "Detailed"},
        {"100,000 changes", 100000, "TraceLevel", "MediumDetailed"},
        {"160,000 changes", 160000, "TraceLevel", "MediumDetailed"},
        {"524,287 changes, the most a 16 MiB file gives", 524287, "UseQRB", "No"},
        {"300,000 changes of 15-byte names it does not know", 300000, "NotASettingName", "NotASettingVal"},
    };
    // The program's own calls give up after 5 s; the figure says how long this one took.
    const int timeout = app_core::standin::CallTimeoutMs();
    app_core::standin::SetCallTimeoutMs(120000);
    std::printf(
        "change lists sent as the program sends them, the service's peak RSS raised by (target: answered, "
        "<= 192 MiB, the uid's budget):\n");
    for (const Row& row : rows) {
        qel::settings::SettingsChangeList list;
        list.settingsId = 0x6009A125;
        list.changes.reserve(row.changes);
        for (std::size_t i = 0; i < row.changes; ++i)
            list.changes.push_back({ura::types::string8_t(row.setting), ura::types::string8_t(row.value)});
        Json::Value args(Json::objectValue);
        args["changes"] = codec::EncodeSettingsChangeList(list);
        const std::size_t bytes = codec::EncodeFrame(args).size();
        args = Json::Value();
        ura::result_t result = 0;
        std::size_t messages = 0;
        double ms = 0;
        const double mb = PeakRaiseMb(WarmUp, [&](StandinService& s) {
            vorn::bench::ServiceConnection program = vorn::bench::Connect(s);
            ura::objptr_t<qel::IAppSettingsHandler> handler;
            program.remote->GetInterface(qel::IAppSettingsHandler::iid, 0, ura::AsOut(handler.Ref()));
            if (!handler) throw std::runtime_error("no settings handler");
            qel::ValidationMessages answered;
            qel::SettingsRequestContext request;
            request.source = 1;
            const auto start = Clock::now();
            result = handler->SetAppSettings(list, answered, request);
            ms = std::chrono::duration<double, std::milli>(Clock::now() - start).count();
            messages = answered.size();
            program.connection->Close();
        });
        std::printf("  %s (%.1f MB): +%.1f MB, answered 0x%08X with %zu messages in %.0f ms (%s)\n", row.name,
                    static_cast<double>(bytes) / 1e6, mb, static_cast<std::uint32_t>(result), messages, ms,
                    LoadAverage().c_str());
    }
    app_core::standin::SetCallTimeoutMs(timeout);
}

// Resident and peak memory of a process, in MB; the peak is reset to the resident size.
double RssMb(pid_t pid) {
    return static_cast<double>(vorn::bench::ProcessStatusKb("VmRSS:", pid)) / 1024.0;
}
double PeakMb(pid_t pid) {
    return static_cast<double>(vorn::bench::ProcessStatusKb("VmHWM:", pid)) / 1024.0;
}
void ResetPeak(pid_t pid) {
    std::ofstream("/proc/" + std::to_string(pid) + "/clear_refs") << "5";
}

// The connections of a uid the service holds.
int OpenOf(StandinService& service, std::uint32_t uid) {
    Json::Value state;
    codec::ParseDocument(service.Ctl({"state"}), state);
    int open = 0;
    for (const Json::Value& peer : state["peers"]) open += peer["uid"].asUInt() == uid ? 1 : 0;
    return open;
}

// One Auditor's 16 subscriber connections that read nothing, through a fresh flood, six rounds
// over: each round's peak and what stays once the uid has no connection left. The memory a
// shed or a closed connection frees goes back to the system, so the rounds do not pile up.
void RepeatedSubscriberAttack() {
    if (::geteuid() != 0) {
        std::printf("one Auditor's subscribers, six rounds: skipped (needs root to drop to uid 65534)\n");
        return;
    }
    const auto owned = OpenService();
    StandinService& service = *owned;
    MakeAuditor(service);
    WarmUp(service);
    const pid_t pid = service.pid();
    const double start = RssMb(pid);
    const std::string socket = service.socket();
    // Another uid's (the administrator's) small calls, alone and all through the rounds: what
    // giving memory back costs the others.
    const int admin = Open(socket);
    const std::string loadAlone = LoadAverage();
    const std::vector<double> alone = SmallCallsMs(admin, 1000);
    std::atomic<bool> over{false};
    std::vector<double> during;
    std::thread calls([&] {
        for (std::uint64_t id = 1; !over.load(); ++id) {
            during.push_back(SmallCallMs(admin, id));
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        }
    });
    const int rounds = 6, subscribers = 16, seconds = 10;
    double worstPeak = 0, last = start;
    std::printf(
        "one Auditor's %d subscriber connections reading nothing, 1 KiB events at 20,000/s for %d s, %d rounds "
        "(RSS before: %.1f MB):\n",
        subscribers, seconds, rounds, start);
    for (int round = 1; round <= rounds; ++round) {
        ResetPeak(pid);
        int ready[2];
        if (::pipe(ready) != 0) throw std::runtime_error("pipe");
        SharedFlag* hold = MakeSharedFlag();
        const std::string sent = SubscribeFrame(1);
        const pid_t child = AsNobody([&] { return HoldConnections(socket, subscribers, sent, ready[1], hold); });
        WaitReady(ready[0], 120);
        // Until the service has taken every subscription, so the flood reaches them all.
        for (int i = 0; i < 600; ++i) {
            Json::Value state;
            codec::ParseDocument(service.Ctl({"state"}), state);
            int taken = 0;
            for (const Json::Value& s : state["subscriptions"]) taken += s["uid"].asUInt() == 65534 ? 1 : 0;
            if (taken >= subscribers) break;
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
        }
        const std::string load = LoadAverage();
        const auto flooded = Clock::now();
        service.Ctl({"flood", "OdsProgressChanged", "20000", std::to_string(seconds),
                     "DetectName=s16:" + std::string(1024, 'x')});
        // Until the service has closed them all (for the uid's budget, or past their cap), or
        // 60 s; then to the flood's end, so the next round's flood is its own.
        for (int i = 0; i < 1200 && OpenOf(service, 65534) > 0; ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
        std::this_thread::sleep_until(flooded + std::chrono::seconds(seconds + 1));
        hold->stop = true;
        ::waitpid(child, nullptr, 0);
        ::munmap(hold, sizeof(SharedFlag));
        ::close(ready[0]);
        ::close(ready[1]);
        // Until the uid has no connection left.
        for (int i = 0; i < 600 && OpenOf(service, 65534) > 0; ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
        Json::Value state;
        codec::ParseDocument(service.Ctl({"state"}), state);
        const double peak = PeakMb(pid);
        // What is given back may go back a moment later: up to 3 s for it.
        for (int i = 0; i < 30 && RssMb(pid) > start + 16; ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
        last = RssMb(pid);
        worstPeak = std::max(worstPeak, peak);
        std::printf(
            "  round %d: peak %.1f MB, after %.1f MB; %llu closed for the uid's budget, %llu past their cap (%s)\n",
            round, peak, last, static_cast<unsigned long long>(state["refused"]["overBudget"].asUInt64()),
            static_cast<unsigned long long>(state["refused"]["hogsDisconnected"].asUInt64()), load.c_str());
    }
    std::printf(
        "  over %d rounds: peak %.1f MB (target <= 300 MB; round 1 alone above), after the last %.1f MB, %+.1f MB "
        "from before (target: within 16 MB; %s)\n",
        rounds, worstPeak, last, last - start, LoadAverage().c_str());
    Json::Value state;
    codec::ParseDocument(service.Ctl({"state"}), state);
    std::printf("  memory given back in %llu steps, the longest %.1f ms\n",
                static_cast<unsigned long long>(state["memory"]["giveBacks"].asUInt64()),
                state["memory"]["longestGiveBackMs"].asDouble());
    over = true;
    calls.join();
    ::close(admin);
    std::printf("  the administrator's role query through the rounds: %s\n", Figures(during).c_str());
    std::printf("                                          alone: %s (%s)\n", Figures(alone).c_str(),
                loadAlone.c_str());
}

// Eight uids with a role, five subscriber connections each that read nothing, through a flood
// of 16 KiB events until every one of them is shed (some 1.5 GB of undelivered output, freed
// connection by connection); all through it and for 5 s after, another uid's (the
// administrator's) small calls on its open connection and on new ones. Giving the freed memory
// back must hold nobody up: the longest give-back the service timed, and what is left.
void EightUids() {
    if (::geteuid() != 0) {
        std::printf("eight uids' subscribers shed: skipped (needs root to drop to other uids)\n");
        return;
    }
    const auto owned = OpenService();
    StandinService& service = *owned;
    const int perUid = 5, rate = 2000, seconds = 10;
    std::vector<std::uint32_t> uids;
    for (std::uint32_t i = 0; i < 8; ++i) {
        uids.push_back(61001 + i);
        service.Ctl({"role", std::to_string(uids.back()), "4"});
    }
    const auto ofUids = [&uids](const Json::Value& value) {
        return std::find(uids.begin(), uids.end(), value["uid"].asUInt()) != uids.end();
    };
    WarmUp(service);
    const pid_t pid = service.pid();
    const double start = RssMb(pid);
    const std::string socket = service.socket();
    const int admin = Open(socket);
    const std::string loadAlone = LoadAverage();
    const std::vector<double> alone = SmallCallsMs(admin, 1000);
    const FreshCalls freshAlone = FreshCallsMs(socket, 40);

    int ready[2];
    if (::pipe(ready) != 0) throw std::runtime_error("pipe");
    SharedFlag* hold = MakeSharedFlag();
    const std::string sent = SubscribeFrame(1);
    std::vector<pid_t> children;
    for (std::uint32_t uid : uids) {
        children.push_back(AsUid(uid, [&] { return HoldConnections(socket, perUid, sent, ready[1], hold); }));
    }
    for (std::size_t i = 0; i < children.size(); ++i) WaitReady(ready[0], 120);
    // Until the service has taken every subscription, so the flood reaches them all.
    int taken = 0;
    for (int i = 0; i < 600 && taken < perUid * static_cast<int>(uids.size()); ++i) {
        Json::Value state;
        codec::ParseDocument(service.Ctl({"state"}), state);
        taken = 0;
        for (const Json::Value& s : state["subscriptions"]) taken += ofUids(s) ? 1 : 0;
        if (taken < perUid * static_cast<int>(uids.size())) std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }

    // The administrator's calls, on its open connection every 2 ms and on a new one every 20 ms,
    // counted as during the attack until every subscriber is shed, then as after it.
    std::atomic<bool> after{false}, over{false};
    std::vector<double> during, afterwards;
    FreshCalls freshDuring, freshAfter;
    std::thread calls([&] {
        for (std::uint64_t id = 1; !over.load(); ++id) {
            const bool late = after.load();
            const double ms = SmallCallMs(admin, id);
            (late ? afterwards : during).push_back(ms);
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        }
    });
    std::thread fresh([&] {
        while (!over.load()) {
            const bool late = after.load();
            FreshCalls one = FreshCallsMs(socket, 1);
            FreshCalls& into = late ? freshAfter : freshDuring;
            into.ms.push_back(one.ms.front());
            into.connectsFailed += one.connectsFailed;
        }
    });
    ResetPeak(pid);
    const std::string load = LoadAverage();
    const auto flooded = Clock::now();
    service.Ctl({"flood", "OdsProgressChanged", std::to_string(rate), std::to_string(seconds),
                 "DetectName=s16:" + std::string(16 * 1024, 'x')});
    // Until the service has closed them all (for their uids' budgets, or past their cap).
    int open = 1;
    Json::Value state;
    for (int i = 0; i < 1200 && open > 0; ++i) {
        codec::ParseDocument(service.Ctl({"state"}), state);
        open = 0;
        for (const Json::Value& peer : state["peers"]) open += ofUids(peer) ? 1 : 0;
        if (open > 0) std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    const double shedSeconds = std::chrono::duration<double>(Clock::now() - flooded).count();
    const double peak = PeakMb(pid);
    after = true;
    std::this_thread::sleep_for(std::chrono::seconds(5));
    const std::string loadAfter = LoadAverage();
    over = true;
    calls.join();
    fresh.join();
    codec::ParseDocument(service.Ctl({"state"}), state);
    const double left = RssMb(pid);
    hold->stop = true;
    for (pid_t child : children) ::waitpid(child, nullptr, 0);
    ::munmap(hold, sizeof(SharedFlag));
    ::close(ready[0]);
    ::close(ready[1]);
    ::close(admin);
    std::printf(
        "%zu uids with a role, %d subscriber connections each reading nothing, 16 KiB events at %d/s for %d s "
        "(RSS before: %.1f MB):\n",
        uids.size(), perUid, rate, seconds, start);
    std::printf(
        "  %s shed after %.1f s (%llu closed for their uid's budget, %llu past their cap), peak %.1f MB; 5 s "
        "later %.1f MB (%+.1f MB from before)\n",
        open == 0 ? "all" : "NOT ALL", shedSeconds,
        static_cast<unsigned long long>(state["refused"]["overBudget"].asUInt64()),
        static_cast<unsigned long long>(state["refused"]["hogsDisconnected"].asUInt64()), peak, left, left - start);
    std::printf("  memory given back in %llu steps, the longest %.1f ms (target <= 50 ms)\n",
                static_cast<unsigned long long>(state["memory"]["giveBacks"].asUInt64()),
                state["memory"]["longestGiveBackMs"].asDouble());
    std::printf("  the administrator's role query on its open connection:\n");
    std::printf("    alone:              %s (%s)\n", Figures(alone).c_str(), loadAlone.c_str());
    std::printf("    through the attack: %s, %zu calls (%s)\n", Figures(during).c_str(), during.size(), load.c_str());
    std::printf("    5 s after it:       %s, %zu calls (%s)\n", Figures(afterwards).c_str(), afterwards.size(),
                loadAfter.c_str());
    std::printf("    (target through and after: p99 <= 100 ms, max <= 250 ms)\n");
    std::printf("  the administrator's new connection and its first call:\n");
    std::printf("    alone:              %s\n", FreshFigures(freshAlone).c_str());
    std::printf("    through the attack: %s\n", FreshFigures(freshDuring).c_str());
    std::printf("    5 s after it:       %s\n", FreshFigures(freshAfter).c_str());
}

}  // namespace

int main(int argc, char** argv) {
    ::signal(SIGPIPE, SIG_IGN);
    std::string only;
    std::string churnSocket;
    int churnPeers = 0;
    bool churnOwn = false;
    for (int i = 1; i + 1 < argc; i += 2) {
        if (std::strcmp(argv[i], "--service") == 0) g_program = argv[i + 1];
        if (std::strcmp(argv[i], "--only") == 0) only = argv[i + 1];
        if (std::strcmp(argv[i], "--churn") == 0) churnPeers = std::atoi(argv[i + 1]);
        if (std::strcmp(argv[i], "--churn-own") == 0) {
            churnPeers = std::atoi(argv[i + 1]);
            churnOwn = true;
        }
        if (std::strcmp(argv[i], "--socket") == 0) churnSocket = argv[i + 1];
    }
    // The churning peers alone, against a service started elsewhere (bench/shell), until killed.
    if (churnPeers > 0) {
        if (StartChurners(churnSocket, churnPeers, MakeSharedFlag(), churnOwn).empty()) {
            std::fprintf(stderr, "service_limits_bench: churning needs root to drop to uid 65534\n");
            return 1;
        }
        for (;;) ::pause();
    }
    const std::pair<const char*, void (*)()> attacks[] = {
        {"connections", Connections},
        {"churning", Churning},
        {"churning-own", ChurningOwnUid},
        {"memory", Memory},
        {"queries", PipelinedLargeQueries},
        {"uid", OneUidBudget},
        {"requests", LargeRequests},
        {"subscribers", Subscribers},
        {"flood", ProgramThroughFlood},
        {"subscriptions", Subscriptions},
        {"pipelined", PipelinedLargeRequests},
        {"changes", ChangeLists},
        {"repeated", RepeatedSubscriberAttack},
        {"eight-uids", EightUids},
    };
    // A name that matches no attack would otherwise measure nothing and pass.
    if (!only.empty() && std::none_of(std::begin(attacks), std::end(attacks),
                                      [&only](const auto& attack) { return only == attack.first; })) {
        std::string names;
        for (const auto& attack : attacks) names += std::string(names.empty() ? "" : ", ") + attack.first;
        std::fprintf(stderr, "service_limits_bench: no attack named %s (attacks: %s)\n", only.c_str(), names.c_str());
        return 2;
    }
    try {
        for (const auto& [name, attack] : attacks)
            if (only.empty() || only == name) attack();
    } catch (const std::exception& e) {
        std::fprintf(stderr, "service_limits_bench: %s\n", e.what());
        return 1;
    }
    return 0;
}
