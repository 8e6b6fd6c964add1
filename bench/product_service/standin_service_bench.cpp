// Figures of the stand-in service through the loader library's client: small-call round trip,
// queries, an event flood into three subscribers, and a page from a million stored events.
//
//   standin_service_bench [--quick]     (--quick: smaller store and a shorter flood)

#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "codec.h"
#include "control_client.h"
#include "loader/app_core/remoting.h"
#include "remote/interfaces/event_storer.h"
#include "remote/interfaces/event_subscriber.h"
#include "remote/interfaces/product_info.h"
#include "remote_client.h"
#include "standin_service.h"
#include "service.h"
#include "ura/rtl/object_factory.h"

namespace {

using Clock = std::chrono::steady_clock;
using ura::objptr_t;

// Steady-clock time as plain nanoseconds, so it can be subtracted from a stamp carried in an
// event. The difference means something only if the sender stamps from the same clock.
std::int64_t NowNs() {
    return std::chrono::duration_cast<std::chrono::nanoseconds>(Clock::now().time_since_epoch()).count();
}

using vorn::bench::Percentile;

// The service's resident memory now and at its peak.
std::string Memory(const vorn::bench::StandinService& service) {
    // Reads the child's status file under /proc by its pid. If the file can't be opened the loop
    // never runs, and the text comes back with both figures blank.
    std::ifstream status("/proc/" + std::to_string(service.pid()) + "/status");
    std::string line, rss, peak;
    while (std::getline(status, line)) {
        // Both keys are six characters long, so substr(6) drops just the key and keeps the
        // kernel's padding and unit, which the returned text relies on for its spacing.
        if (line.rfind("VmRSS:", 0) == 0) rss = line.substr(6);
        if (line.rfind("VmHWM:", 0) == 0) peak = line.substr(6);
    }
    return "RSS" + rss + ", peak" + peak;
}

// Opens a new connection to the service on each call, so callers that need independent links call
// it once per link. Throws when the connection is refused.
objptr_t<IRemoteConnection> Connect(const std::string& socket) {
    objptr_t<IRemoteConnectionFactory> factory;
    app_core::standin::CreateRemoteConnectionFactory(ura::AsOut(factory.Ref()));
    ura::remoting::ConnectionSettings settings;
    settings.endpoint = ura::types::string8_t(socket.c_str());
    IRemoteConnection* connection = nullptr;
    if (factory->CreateRemoteRpc(utils::MakeAnyptr(settings), &connection) < 0) throw std::runtime_error("connect");
    return objptr_t<IRemoteConnection>(connection, false);
}

// Gets a remote interface by its iid through the connection's service locator. A missing locator
// and a refused interface end in the same exception, so a caller never gets a null result from a
// failed lookup.
template <class I>
objptr_t<I> Lookup(IRemoteConnection* connection) {
    objptr_t<ura::IServiceLocator> locator;
    connection->GetServiceLocator(locator.Ref());
    objptr_t<I> found;
    if (!locator || locator->GetInterface(I::iid, 0, ura::AsOut(found.Ref())) < 0) throw std::runtime_error("lookup");
    return found;
}

// Subscriber end of the flood: counts events and records how long each took to arrive. The main
// thread polls the count while delivery is still running, which is why it is atomic; it reads the
// latencies only after the wait loop and Unsubscribe.
class FloodReceiver : public qel::IRemoteEventsReceiver {
public:
    using interfaces = ura::InterfaceList<qel::IRemoteEventsReceiver>;
    virtual ~FloodReceiver() = default;

    ura::result_t OnMessageReceive(const qel::Event& event) override {
        // Taken before the fields are scanned, so the scan is not counted as delivery time.
        const std::int64_t now = NowNs();
        // An event without the sent stamp is still counted below but adds no latency. With the
        // stamp, one sent 5,000,000 ns before now is recorded as 5.0 ms.
        for (const qel::RuntimeField& field : event.runtimeFields)
            if (field.name == product_service::kFloodSentField)
                latenciesMs.push_back(static_cast<double>(now - field.data.as_int64()) / 1e6);
        // Counted last, so a thread that reads a count of n also sees the latencies of those n
        // events.
        received.fetch_add(1);
        return ura::sOk;
    }
    ura::result_t GetReceiverName(ura::types::string16_t& name) const override {
        name = u"FloodReceiver";
        return ura::sOk;
    }

    std::atomic<std::uint64_t> received{0};
    std::vector<double> latenciesMs;  // written by the delivery thread only
};

// Bounds are seconds since the Unix epoch, as MeasurePeriod computes them. The limit makes the
// result a single page however many events the period holds.
qel::EventStoreQuery PeriodQuery(std::int64_t from, std::int64_t to) {
    qel::EventStoreQuery query;
    qel::AppendDateRangeConditions(query.conditions, from, to);
    query.limit = 100;
    return query;
}

// Times the same query over and over; one failure throws, so the printed percentiles never mix in
// failed calls. The event count printed is that of the last run.
void MeasureQuery(IEventStorer* storer, const qel::EventStoreQuery& query, const char* what, int runs) {
    std::vector<double> roundTrip;
    std::size_t count = 0;
    for (int i = 0; i < runs; ++i) {
        // A fresh vector each run, made before the clock starts, so no run begins with the events
        // of the one before.
        ura::types::vector_t<qel::Event> events;
        const auto start = Clock::now();
        if (storer->Query(query, events, UserCred{}) < 0) throw std::runtime_error("query failed");
        roundTrip.push_back(std::chrono::duration<double, std::micro>(Clock::now() - start).count());
        count = events.size();
    }
    std::printf("%s: %zu events, round trip median %.0f us, p99 %.0f us\n", what, count, Percentile(roundTrip, 0.5),
                Percentile(roundTrip, 0.99));
}

// A period as two distances back from now, in seconds. fromAgo is the larger: 30 days to 1 day
// back is 2592000 and 86400.
struct Period {
    const char* name;
    std::int64_t fromAgo;
    std::int64_t toAgo;
};

// Measures each period twice: first over a raw channel, for the time the service reports itself,
// then through the proxy for the full round trip. The gap between the two is the cost of transport
// and client.
void MeasurePeriod(const vorn::bench::StandinService& service, IEventStorer* storer, std::uint64_t storeSize, const char* what) {
    // Wall-clock time, unlike the steady clock used for timing, because the periods are calendar
    // dates. Read once, so all three periods count back from the same moment.
    const std::int64_t now =
        std::chrono::duration_cast<std::chrono::seconds>(std::chrono::system_clock::now().time_since_epoch()).count();
    const Period periods[] = {
        {"the last 30 days", 30 * 86400, 0},
        {"30 to 1 days back", 30 * 86400, 86400},
        {"3 to 2 years back", 3 * 365 * 86400, 2 * 365 * 86400},
    };
    for (const Period& p : periods) {
        const qel::EventStoreQuery period = PeriodQuery(now - p.fromAgo, now - p.toAgo);
        // Service time as the service measured it.
        std::vector<double> serviceUs;
        std::shared_ptr<app_core::standin::Channel> channel;
        app_core::standin::Channel::Open(service.socket(), channel);
        for (int i = 0; i < 50; ++i) {
            Json::Value args(Json::objectValue), out;
            args["query"] = product_service::codec::EncodeEventStoreQuery(period);
            args["cred"] = product_service::codec::EncodeUserCred(UserCred{});
            // Only calls that succeed add a sample, so the percentiles may rest on fewer than 50
            // values.
            if (channel->Call(IEventStorer::iid, 4, args, out) >= 0) serviceUs.push_back(out["elapsedUs"].asDouble());
        }
        channel->Close();
        std::printf("%s of %llu events, first page of 100 in %s: service time median %.0f us, p99 %.0f us\n", what,
                    static_cast<unsigned long long>(storeSize), p.name, Percentile(serviceUs, 0.5),
                    Percentile(serviceUs, 0.99));
        MeasureQuery(storer, period, "  the same page through the proxy (target 20 ms)", 50);
    }
    // Printed after the queries, so the peak covers them as well as the seeding.
    std::printf("  service memory with that store: %s (target 200 MB)\n", Memory(service).c_str());
}

}  // namespace

int main(int argc, char** argv) {
    // The flag counts only as the first argument.
    const bool quick = argc > 1 && std::strcmp(argv[1], "--quick") == 0;
    ::signal(SIGPIPE, SIG_IGN);
    vorn::bench::StandinService service(VORN_STANDIN_SERVICE, "empty");
    auto connection = Connect(service.socket());
    auto info = Lookup<IProductInfoProvider>(connection.get());
    auto storer = Lookup<IEventStorer>(connection.get());

    // 1. Small call.
    std::vector<double> small;
    for (int i = 0; i < 20000; ++i) {
        std::int32_t role = 0;
        const auto start = Clock::now();
        info->GetCurrentUserRole(role);
        small.push_back(std::chrono::duration<double, std::micro>(Clock::now() - start).count());
    }
    std::printf("small call (role query), 20000 calls: median %.1f us, p99 %.1f us (targets 100 us, 1 ms)\n",
                Percentile(small, 0.5), Percentile(small, 0.99));

    // 2. A query returning 100 events.
    service.Ctl({"seed", "1000"});
    // No conditions, so the limit alone bounds the result; the 1000 events just seeded are enough
    // to fill the page.
    qel::EventStoreQuery hundred;
    hundred.limit = 100;
    MeasureQuery(storer.get(), hundred, "query of 100 events", 200);

    // 3. Flood into three subscribers.
    const int rate = 10000, seconds = quick ? 2 : 10;
    std::vector<objptr_t<FloodReceiver>> receivers;
    std::vector<objptr_t<IRemoteConnection>> connections;
    std::vector<objptr_t<qel::IEventSubscriber>> subscribers;
    // Each subscriber has its own connection, so the service delivers the flood three times over.
    // All three subscribe before the flood starts, or its first events would be counted as lost.
    for (int i = 0; i < 3; ++i) {
        connections.push_back(Connect(service.socket()));
        subscribers.push_back(Lookup<qel::IEventSubscriber>(connections.back().get()));
        receivers.push_back(ura::Object<FloodReceiver, ura::SimpleObjectFactory>::Create());
        subscribers.back()->Subscribe(receivers.back().get(), qel::MakeEventFilter({6}), UserCred{});
    }
    service.Ctl({"flood", "ThreatDetected", std::to_string(rate), std::to_string(seconds), "TaskId=u64:1",
                 "TaskType=s16:OAS", "DetectName=s16:EICAR-Test-File"});
    // Events due to each subscriber: 10000 * 10 = 100000, or 20000 with --quick. The wait below
    // needs three times that in total.
    const std::uint64_t expected = static_cast<std::uint64_t>(rate) * seconds;
    // Until everything arrived, or nothing more came for two seconds after the flood's end.
    const auto floodEnd = Clock::now() + std::chrono::seconds(seconds);
    std::uint64_t lastTotal = 0;
    auto lastChange = Clock::now();
    for (;;) {
        std::uint64_t total = 0;
        for (auto& r : receivers) total += r->received.load();
        // An exact match: if duplicates pushed the total past the target, the loop would end
        // through the quiet period below instead.
        if (total == 3 * expected) break;
        if (total != lastTotal) {
            lastTotal = total;
            lastChange = Clock::now();
        } else if (Clock::now() > floodEnd && Clock::now() - lastChange > std::chrono::seconds(2)) {
            break;
        }
        // Polling does not blur the latencies, which are taken in the receiver as each event
        // arrives.
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    for (std::size_t i = 0; i < receivers.size(); ++i) {
        subscribers[i]->Unsubscribe(receivers[i].get());
        const std::uint64_t got = receivers[i]->received.load();
        // The counts are unsigned, so min keeps a surplus from wrapping: 100003 received of 100000
        // prints 0 lost.
        std::printf(
            "flood %d events/s for %d s, subscriber %zu: delivered %llu, lost %llu, latency p50 %.2f ms, "
            "p99 %.2f ms (targets: none lost, p99 20 ms)\n",
            rate, seconds, i + 1, static_cast<unsigned long long>(got),
            static_cast<unsigned long long>(expected - std::min(expected, got)),
            Percentile(receivers[i]->latenciesMs, 0.5), Percentile(receivers[i]->latenciesMs, 0.99));
    }

    // 4. A million stored events: once with history seeded after live events (ids no longer
    // follow dates: two runs of ids to map a period onto), once seeded in time order (one run).
    const std::uint64_t storeSize = quick ? 100000 : 1000000;
    const auto seedStart = Clock::now();
    // Tops the store up to its full size, allowing for the 1000 events seeded first and the flood:
    // 1000000 - 1000 - 100000 = 899000. The unsigned result needs storeSize to stay above those
    // two together.
    service.Ctl({"seed", std::to_string(storeSize - 1000 - expected)});
    std::printf("seeded to %llu events in %.1f s\n", static_cast<unsigned long long>(storeSize),
                std::chrono::duration<double>(Clock::now() - seedStart).count());
    MeasurePeriod(service, storer.get(), storeSize, "mixed store");
    connection->Close();
    for (auto& c : connections) c->Close();

    // A second, empty service, since the first store already mixes live and seeded events. Memory
    // figures are read by pid, so the first service does not add to this one's.
    vorn::bench::StandinService ordered(VORN_STANDIN_SERVICE, "empty");
    ordered.Ctl({"seed", std::to_string(storeSize)});
    auto orderedConnection = Connect(ordered.socket());
    auto orderedStorer = Lookup<IEventStorer>(orderedConnection.get());
    MeasurePeriod(ordered, orderedStorer.get(), storeSize, "time-ordered store");
    orderedConnection->Close();
    return 0;
}
