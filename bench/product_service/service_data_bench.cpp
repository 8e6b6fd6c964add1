// What one query or one peer's subscriptions can cost the stand-in service, each against a
// fresh service:
//  - queries of every event (limit 0xFFFFFFFF) over a large store: the service's memory during
//    and after them, and meanwhile an administrator's small call on a connection it already
//    holds, with events being published and subscribers leaving;
//  - connections of 32 subscriptions, each listing 16,000 kinds: one event's delivery beside
//    the same subscribers listing one kind, and the administrator's call while they leave.
// The peers are the service's own uid: what they cost does not depend on their role.
//
//   service_data_bench [--service PATH] [--events N[,N...]] [--connections N[,N...]]

#include <signal.h>
#include <sys/socket.h>
#include <sys/time.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <functional>
#include <memory>
#include <sstream>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "codec.h"
#include "framing.h"
#include "remote/interfaces/event_storer.h"
#include "remote/interfaces/event_subscriber.h"
#include "remote/interfaces/product_info.h"
#include "service.h"
#include "service_frames.h"
#include "standin_service.h"

namespace {

namespace codec = product_service::codec;
using Clock = std::chrono::steady_clock;
using vorn::bench::Percentile;
using vorn::bench::QueryFrame;
using vorn::bench::RoleQuery;
using vorn::bench::StandinService;

const char* g_program = VORN_STANDIN_SERVICE;

double Ms(Clock::duration elapsed) {
    return std::chrono::duration<double, std::milli>(elapsed).count();
}

// The CPU time the service's loop thread (its first) has had, in ms.
double LoopCpuMs(pid_t pid) {
    std::ifstream schedstat("/proc/" + std::to_string(pid) + "/task/" + std::to_string(pid) + "/schedstat");
    double ns = 0;
    schedstat >> ns;
    return ns / 1e6;
}

// Starts the service's peak RSS again from what it holds now.
void ResetPeak(pid_t pid) {
    std::ofstream("/proc/" + std::to_string(pid) + "/clear_refs") << "5";
}

int Open(const std::string& socket) {
    std::string error;
    const int fd = codec::ConnectUnixSocket(socket, 2000, &error);
    if (fd < 0) throw std::runtime_error("connect: " + error);
    timeval bound{120, 0};
    ::setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &bound, sizeof bound);
    return fd;
}

std::string SubscribeFrame(std::uint64_t id, const qel::EventFilter& filter) {
    Json::Value request(Json::objectValue);
    request["id"] = Json::UInt64(id);
    request["iface"] = qel::IEventSubscriber::iid;
    request["slot"] = 3;
    request["args"]["sub"] = Json::UInt64(id);
    request["args"]["name"] = "bench";
    request["args"]["filter"] = codec::EncodeEventFilter(filter);
    request["args"]["cred"] = codec::EncodeUserCred(UserCred{});
    return codec::EncodeFrame(request);
}

// The answer to request id on fd, skipping pushed events; its result, or 1 when none came.
std::int64_t AnswerOf(int fd, std::uint64_t id) {
    std::string body;
    while (codec::ReadFrame(fd, body) == codec::ReadStatus::kFrame) {
        // Events and other answers are skipped without parsing a large body whole.
        const std::string head = "{\"id\":" + std::to_string(id) + ",";
        if (body.compare(0, head.size(), head) != 0) continue;
        const std::size_t at = body.rfind("\"result\":");
        return at == std::string::npos ? 1 : std::strtoll(body.c_str() + at + 9, nullptr, 10);
    }
    return 1;
}

// An administrator's small call meant every 5 ms on one open connection, on its own thread,
// each timed from when it was meant to go: a stall counts for every call it held back, not for
// one call alone.
class CallProbe {
public:
    explicit CallProbe(const std::string& socket) : m_fd(Open(socket)) {
        m_thread = std::thread([this] {
            auto meant = Clock::now();
            for (std::uint64_t id = 1; !m_stop.load(); ++id, meant += std::chrono::milliseconds(5)) {
                std::this_thread::sleep_until(meant);
                const std::string request = RoleQuery(id);
                if (!codec::WriteAll(m_fd, request.data(), request.size()) || AnswerOf(m_fd, id) != 0) {
                    m_failed.fetch_add(1);
                    return;
                }
                m_times.push_back(Ms(Clock::now() - meant));
            }
        });
    }
    ~CallProbe() {
        Stop();
        ::close(m_fd);
    }
    std::vector<double> Stop() {
        m_stop.store(true);
        if (m_thread.joinable()) m_thread.join();
        return m_times;
    }
    [[nodiscard]] int Failed() const { return m_failed.load(); }

private:
    int m_fd;
    std::atomic<bool> m_stop{false};
    std::atomic<int> m_failed{0};
    std::vector<double> m_times;
    std::thread m_thread;
};

std::string Figures(const std::vector<double>& times) {
    char text[128];
    std::snprintf(text, sizeof text, "%zu calls, median %.2f ms, p99 %.2f ms, max %.2f ms", times.size(),
                  Percentile(times, 0.5), Percentile(times, 0.99),
                  times.empty() ? 0.0 : *std::max_element(times.begin(), times.end()));
    return text;
}

std::string Hex(std::int64_t result) {
    char text[16];
    std::snprintf(text, sizeof text, "0x%08X", static_cast<unsigned>(result));
    return text;
}

// Three queries of every event in a row on one connection while an administrator calls, an
// event is injected every 20 ms and a subscriber of every kind leaves every 50 ms.
void UnlimitedQueries(std::uint64_t events) {
    StandinService service(g_program, "empty");
    const auto seedStart = Clock::now();
    service.Ctl({"seed", std::to_string(events)});
    const double seedSeconds = Ms(Clock::now() - seedStart) / 1000;
    const int querying = Open(service.socket());
    {
        // The first answers, so what any query costs is in the base.
        const std::string small = QueryFrame(1, 100);
        codec::WriteAll(querying, small.data(), small.size());
        AnswerOf(querying, 1);
    }
    std::vector<int> subscribers;
    for (std::uint64_t i = 0; i < 40; ++i) {
        const int fd = Open(service.socket());
        const std::string subscribe = SubscribeFrame(1, qel::EventFilter{});
        codec::WriteAll(fd, subscribe.data(), subscribe.size());
        AnswerOf(fd, 1);
        subscribers.push_back(fd);
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(500));
    const long rssBefore = vorn::bench::ProcessStatusKb("VmRSS:", service.pid());
    ResetPeak(service.pid());

    std::atomic<bool> stop{false};
    std::vector<double> injected;
    std::thread injector([&] {
        while (!stop.load()) {
            const auto start = Clock::now();
            if (product_service::codec::ControlClient(service.socket()).Run({"inject", "ThreatDetected"}).result < 0)
                return;
            injected.push_back(Ms(Clock::now() - start));
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
    });
    std::thread leaving([&] {
        while (!stop.load() && !subscribers.empty()) {
            ::close(subscribers.back());
            subscribers.pop_back();
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
        }
    });
    CallProbe admin(service.socket());
    std::vector<double> queryMs;
    std::int64_t result = 0;
    for (std::uint64_t id = 2; id <= 4; ++id) {
        const std::string query = QueryFrame(id, 0xFFFFFFFF);
        const auto start = Clock::now();
        codec::WriteAll(querying, query.data(), query.size());
        result = AnswerOf(querying, id);
        queryMs.push_back(Ms(Clock::now() - start));
    }
    const std::vector<double> calls = admin.Stop();
    stop.store(true);
    injector.join();
    leaving.join();
    const long peak = vorn::bench::ProcessStatusKb("VmHWM:", service.pid());
    std::this_thread::sleep_for(std::chrono::seconds(1));
    const long rssAfter = vorn::bench::ProcessStatusKb("VmRSS:", service.pid());
    ::close(querying);
    for (int fd : subscribers) ::close(fd);

    std::printf("3 queries of every event (limit 0xFFFFFFFF) over %llu events (seeded in %.1f s):\n",
                static_cast<unsigned long long>(events), seedSeconds);
    std::printf("  answer %s, %.0f / %.0f / %.0f ms each\n", Hex(result).c_str(), queryMs[0], queryMs[1], queryMs[2]);
    std::printf("  service RSS %.1f MB before, peak +%.1f MB, +%.1f MB a second after (targets <= 64 MB, <= 16 MB)\n",
                static_cast<double>(rssBefore) / 1024, static_cast<double>(peak - rssBefore) / 1024,
                static_cast<double>(rssAfter - rssBefore) / 1024);
    std::printf("  administrator's call on an open connection meanwhile: %s%s (target p99 <= 50 ms)\n",
                Figures(calls).c_str(), admin.Failed() ? ", FAILED" : "");
    std::printf("  an injected event meanwhile: %s\n", Figures(injected).c_str());
}

// count connections of 32 subscriptions each with filter, unread; the descriptors.
std::vector<int> Subscribed(const StandinService& service, std::size_t count, const qel::EventFilter& filter) {
    const product_service::Limits limits;
    std::vector<int> held;
    for (std::size_t c = 0; c < count; ++c) {
        const int fd = Open(service.socket());
        for (std::uint64_t id = 1; id <= limits.subscriptionsPerConnection; ++id) {
            const std::string frame = SubscribeFrame(id, filter);
            if (!codec::WriteAll(fd, frame.data(), frame.size()) || AnswerOf(fd, id) != 0)
                throw std::runtime_error("a subscription was refused");
        }
        held.push_back(fd);
    }
    return held;
}

std::vector<double> InjectMs(const StandinService& service, int count) {
    std::vector<double> times;
    for (int i = 0; i < count; ++i) {
        const auto start = Clock::now();
        service.Ctl({"inject", "TaskStateChanged"});
        times.push_back(Ms(Clock::now() - start));
    }
    return times;
}

std::size_t Subscriptions(const StandinService& service) {
    Json::Value state;
    std::istringstream(service.Ctl({"state"})) >> state;
    return state["subscriptions"].size();
}

// Waits until the service holds no subscription; the time it took, in ms.
double UntilNoSubscription(const StandinService& service) {
    const auto start = Clock::now();
    while (Subscriptions(service) != 0 && Clock::now() - start < std::chrono::seconds(300))
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    return Ms(Clock::now() - start);
}

void WideFilters(std::size_t connections) {
    // Descending, so a delivery that scans a filter finds the event's kind near its end.
    qel::EventFilter wide;
    for (std::int32_t kind = 15999; kind >= 0; --kind) wide.includedEvents.push_back(kind);
    qel::EventFilter narrow;
    narrow.includedEvents.push_back(1);

    std::vector<double> narrowMs;
    {
        StandinService service(g_program, "empty");
        std::vector<int> held = Subscribed(service, connections, narrow);
        narrowMs = InjectMs(service, 20);
        for (int fd : held) ::close(fd);
    }
    StandinService service(g_program, "empty");
    const auto start = Clock::now();
    std::vector<int> held = Subscribed(service, connections, wide);
    const double subscribeMs = Ms(Clock::now() - start);
    const std::vector<double> wideMs = InjectMs(service, 20);

    // The loop's own time for each of two leaving alone, unwatched; then two more alone and
    // the rest at once while an administrator calls.
    std::vector<double> loopMs;
    for (int i = 0; i < 2; ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(300));
        const double before = LoopCpuMs(service.pid());
        ::close(held.back());
        held.pop_back();
        std::this_thread::sleep_for(std::chrono::milliseconds(300));
        loopMs.push_back(LoopCpuMs(service.pid()) - before);
    }
    CallProbe admin(service.socket());
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    for (int i = 0; i < 2; ++i) {
        ::close(held.back());
        held.pop_back();
        std::this_thread::sleep_for(std::chrono::milliseconds(300));
    }
    const std::vector<double> oneByOne = admin.Stop();
    CallProbe all(service.socket());
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    for (int fd : held) ::close(fd);
    const double goneMs = UntilNoSubscription(service);
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    const std::vector<double> atOnce = all.Stop();

    std::printf("%zu connections of 32 subscriptions listing 16,000 kinds each (subscribed in %.0f ms):\n", connections,
                subscribeMs);
    std::printf(
        "  an event all %zu want, stored and queued: median %.2f ms, p99 %.2f ms (listing only its kind: median "
        "%.2f ms, p99 %.2f ms; target: the same)\n",
        connections * 32, Percentile(wideMs, 0.5), Percentile(wideMs, 0.99), Percentile(narrowMs, 0.5),
        Percentile(narrowMs, 0.99));
    std::printf("  the loop thread's CPU time while one of them leaves: %.2f ms, %.2f ms (target <= 10 ms)\n",
                loopMs[0], loopMs[1]);
    std::printf("  administrator's call while 2 more leave one by one: %s%s\n", Figures(oneByOne).c_str(),
                admin.Failed() ? ", FAILED" : "");
    std::printf("  administrator's call while the other %zu leave at once: %s%s; all gone after %.0f ms\n", held.size(),
                Figures(atOnce).c_str(), all.Failed() ? ", FAILED" : "", goneMs);
}

std::vector<std::uint64_t> Numbers(const char* text) {
    std::vector<std::uint64_t> numbers;
    std::istringstream list(text);
    std::string item;
    while (std::getline(list, item, ',')) numbers.push_back(std::stoull(item));
    return numbers;
}

}  // namespace

int main(int argc, char** argv) {
    ::signal(SIGPIPE, SIG_IGN);
    std::vector<std::uint64_t> events = {300000, 1000000};
    std::vector<std::uint64_t> connections = {8, 16, 32};
    for (int i = 1; i + 1 < argc; i += 2) {
        if (std::strcmp(argv[i], "--service") == 0) {
            g_program = argv[i + 1];
        } else if (std::strcmp(argv[i], "--events") == 0) {
            events = Numbers(argv[i + 1]);
        } else if (std::strcmp(argv[i], "--connections") == 0) {
            connections = Numbers(argv[i + 1]);
        } else {
            std::fprintf(stderr, "usage: service_data_bench [--service PATH] [--events N,...] [--connections N,...]\n");
            return 2;
        }
    }
    try {
        {
            StandinService service(g_program, "empty");
            CallProbe alone(service.socket());
            std::this_thread::sleep_for(std::chrono::seconds(2));
            std::printf("administrator's call on an open connection, the service otherwise idle: %s\n",
                        Figures(alone.Stop()).c_str());
        }
        for (std::uint64_t count : events) UnlimitedQueries(count);
        for (std::uint64_t count : connections) WideFilters(count);
    } catch (const std::exception& e) {
        std::fprintf(stderr, "service_data_bench: %s\n", e.what());
        return 1;
    }
    return 0;
}
