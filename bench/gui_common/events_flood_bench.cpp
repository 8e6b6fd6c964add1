// A flood of events through one subscription into a processor whose callback hands them to
// the GUI thread (mutex plus a GUI-thread timer, as the page models do). Prints delivered,
// lost, the longest GUI-thread stall and the peak RSS of two identical floods.
//   events_flood_bench [RATE [SECONDS]]   (default 10000 events/s for 10 s)

#include <json/reader.h>
#include <json/value.h>
#include <poll.h>
#include <sys/wait.h>
#include <unistd.h>

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QTimer>
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

#include "control_client.h"
#include "gui/common/events_processor.h"
#include "gui_stall_probe.h"
#include "loader/app_core/remoting.h"
#include "remote_client.h"
#include "standin_service.h"
#include "ura/rtl/objclient.h"

namespace {

// Events the service has stored, and so published, so far.
std::uint64_t Published(const vorn::bench::StandinService& service) {
    Json::Value state;
    std::istringstream text(service.Ctl({"state"}));
    text >> state;
    return state["events"]["count"].asUInt64();
}

long RssKb() {
    std::ifstream status("/proc/self/status");
    std::string line;
    while (std::getline(status, line))
        if (line.rfind("VmRSS:", 0) == 0) return std::strtol(line.c_str() + 6, nullptr, 10);
    return 0;
}

class MallocAllocator final : public ura::IAllocator {
public:
    std::uint32_t AddRef() override { return 1; }
    std::uint32_t Release() override { return 1; }
    ura::result_t QueryInterface(ura::iid_t, void**) override { return ura::errors::eNoInterface; }
    void* Alloc(std::uint64_t size) override { return std::malloc(size); }
    void Free(void* block) override { std::free(block); }
};

// Declines every line: the bench measures delivery, not tracing.
class SilentTracer final : public ura::ITracer {
public:
    std::uint32_t AddRef() override { return 1; }
    std::uint32_t Release() override { return 1; }
    ura::result_t QueryInterface(ura::iid_t, void**) override { return ura::errors::eNoInterface; }
    ura::result_t GetRecordBuffer(std::uint32_t, ura::detail::TraceRecord*, std::uint64_t) override {
        return ura::sFalse;
    }
    ura::result_t CommitRecord(char*, std::uint64_t) override { return ura::sOk; }
};

class RootLocator final : public ura::IServiceLocator {
public:
    std::uint32_t AddRef() override { return 1; }
    std::uint32_t Release() override { return 1; }
    ura::result_t QueryInterface(ura::iid_t, void**) override { return ura::errors::eNoInterface; }
    ura::result_t GetInterface(ura::iid_t iid, std::uint32_t, void** out) override {
        if (iid == ura::IAllocator::iid) {
            m_allocator.AddRef();
            *out = static_cast<ura::IAllocator*>(&m_allocator);
            return ura::sOk;
        }
        if (iid == ura::ITracer::iid) {
            m_tracer.AddRef();
            *out = static_cast<ura::ITracer*>(&m_tracer);
            return ura::sOk;
        }
        return ura::errors::eNoInterface;
    }

private:
    MallocAllocator m_allocator;
    SilentTracer m_tracer;
};

struct Figures {
    std::uint64_t delivered = 0;
    std::uint64_t expected = 0;
    std::uint64_t published = 0;
    double stallMs = 0;
    long peakRssKb = 0;
};

Figures Flood(RootLocator& root, std::uint64_t rate, std::uint64_t seconds) {
    vorn::bench::StandinService service(VORN_STANDIN_SERVICE, "empty");
    ura::objptr_t<IRemoteConnectionFactory> factory;
    if (app_core::standin::CreateRemoteConnectionFactory(ura::AsOut(factory.Ref())) < 0)
        throw std::runtime_error("no factory");
    ura::remoting::ConnectionSettings settings;
    settings.endpoint = service.socket().c_str();
    ura::objptr_t<IRemoteConnection> connection;
    if (factory->CreateRemoteRpc(utils::MakeAnyptr(settings), connection.Ref()) < 0)
        throw std::runtime_error("no connection");
    ura::objptr_t<ura::IServiceLocator> remote;
    if (connection->GetServiceLocator(remote.Ref()) < 0) throw std::runtime_error("no remote locator");

    ura::objptr_t<qel::gui::EventsProcessor> processor;
    if (ura::CreateInstance<qel::gui::EventsProcessor>(&root, processor.Ref()) < 0)
        throw std::runtime_error("no processor");

    // The handover a page model uses: append under a mutex, a GUI-thread timer drains.
    std::mutex mutex;
    std::vector<qel::Event> pending;
    Figures figures;
    figures.expected = rate * seconds;
    QTimer drain;
    drain.setInterval(20);
    QObject::connect(&drain, &QTimer::timeout, [&] {
        std::vector<qel::Event> batch;
        {
            std::lock_guard<std::mutex> lock(mutex);
            batch.swap(pending);
        }
        figures.delivered += batch.size();
        figures.peakRssKb = std::max(figures.peakRssKb, RssKb());
    });
    if (processor->Subscribe(remote.get(), u"FloodBench", qel::EventFilter{}, [&](const qel::Event& event) {
            std::lock_guard<std::mutex> lock(mutex);
            pending.push_back(event);
            return ura::sOk;
        }) < 0)
        throw std::runtime_error("subscribe failed");

    vorn::bench::GuiStallProbe probe;
    probe.Start();
    drain.start();
    service.Ctl({"flood", "ThreatDetected", std::to_string(rate), std::to_string(seconds)});
    // Run until everything arrived, or 10 s after the flood should have ended.
    QTimer done;
    done.setInterval(50);
    QElapsedTimer elapsed;
    elapsed.start();
    const qint64 limitMs = static_cast<qint64>(seconds) * 1000 + 10000;
    QObject::connect(&done, &QTimer::timeout, [&] {
        if (figures.delivered >= figures.expected || elapsed.elapsed() > limitMs) QCoreApplication::quit();
    });
    done.start();
    QCoreApplication::exec();
    probe.Stop();
    drain.stop();
    figures.stallMs = probe.LongestStallMs();
    figures.published = Published(service);
    processor->Unsubscribe();
    processor.reset();
    connection->Close();
    return figures;
}

}  // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    const std::uint64_t rate = argc > 1 ? std::strtoull(argv[1], nullptr, 10) : 10000;
    const std::uint64_t seconds = argc > 2 ? std::strtoull(argv[2], nullptr, 10) : 10;
    RootLocator root;
    try {
        Figures runs[2];
        for (int i = 0; i < 2; ++i) {
            runs[i] = Flood(root, rate, seconds);
            const Figures& f = runs[i];
            std::printf(
                "flood %d: %llu events/s for %llu s: asked %llu, published %llu, delivered %llu, lost %llu, "
                "longest GUI-thread stall %.1f ms, peak RSS %ld kB\n",
                i + 1, static_cast<unsigned long long>(rate), static_cast<unsigned long long>(seconds),
                static_cast<unsigned long long>(f.expected), static_cast<unsigned long long>(f.published),
                static_cast<unsigned long long>(f.delivered),
                static_cast<unsigned long long>(f.published > f.delivered ? f.published - f.delivered : 0), f.stallMs,
                f.peakRssKb);
        }
        const double growth =
            runs[0].peakRssKb ? 100.0 * (runs[1].peakRssKb - runs[0].peakRssKb) / runs[0].peakRssKb : 0.0;
        std::printf("second flood's peak RSS against the first: %+.1f %% (target within 5 %%)\n", growth);
    } catch (const std::exception& e) {
        std::fprintf(stderr, "events_flood_bench: %s\n", e.what());
        return 1;
    }
    return 0;
}
