// A flood of events through one subscription into a processor whose callback hands them to
// the GUI thread (mutex plus a GUI-thread timer, as the page models do). Prints delivered,
// lost, the subscription's largest queue against its bound, the longest GUI-thread stall and
// the peak RSS of two identical floods.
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
#include "root_locator.h"
#include "standin_service.h"
#include "ura/rtl/objclient.h"

namespace {

// What one flood yields. The drain timer updates delivered and peakRssKb while the event loop
// runs, expected is set beforehand, and the rest is read once the loop has ended.
struct Figures {
    std::uint64_t delivered = 0;
    std::uint64_t expected = 0;
    std::uint64_t published = 0;
    std::uint64_t dropped = 0;
    std::size_t largestQueue = 0;
    double stallMs = 0;
    long peakRssKb = 0;
};

// Each call makes its own service, connection and processor, so the second flood starts with an
// empty queue and counts from zero; only the process, and with it the resident memory, carries
// over.
Figures Flood(vorn::bench::RootLocator& root, std::uint64_t rate, std::uint64_t seconds) {
    vorn::bench::StandinService service(VORN_STANDIN_SERVICE, "empty");
    vorn::bench::ServiceConnection link = vorn::bench::Connect(service);
    auto& remote = link.remote;

    ura::objptr_t<qel::gui::EventsProcessor> processor;
    if (ura::CreateInstance<qel::gui::EventsProcessor>(&root, processor.Ref()) < 0)
        throw std::runtime_error("no processor");

    // The handover a page model uses: append under a mutex, a GUI-thread timer drains.
    std::mutex mutex;
    std::vector<qel::Event> pending;
    Figures figures;
    // With the defaults, 10000 events/s for 10 s gives 100000.
    figures.expected = rate * seconds;
    QTimer drain;
    drain.setInterval(20);
    QObject::connect(&drain, &QTimer::timeout, [&] {
        std::vector<qel::Event> batch;
        {
            std::lock_guard<std::mutex> lock(mutex);
            // Swapping keeps the lock short: the callback never waits while a batch is counted or
            // freed. At 10000 events/s a 20 ms tick takes about 200 events.
            batch.swap(pending);
        }
        figures.delivered += batch.size();
        // Sampled while the batch is still alive, so its memory is part of the peak.
        figures.peakRssKb = std::max(figures.peakRssKb, vorn::bench::RssKb());
    });
    // The callback copies the event into pending and touches no figure; delivered is counted on
    // the drain's side alone, so it needs no lock.
    if (processor->Subscribe(remote.get(), u"FloodBench", qel::EventFilter{}, [&](const qel::Event& event) {
            std::lock_guard<std::mutex> lock(mutex);
            pending.push_back(event);
            return ura::sOk;
        }) < 0)
        throw std::runtime_error("subscribe failed");

    // Started ahead of the control call, so any time that call holds this thread counts as
    // lateness of the first tick.
    vorn::bench::GuiStallProbe probe;
    probe.Start();
    drain.start();
    service.Ctl({"flood", "ThreatDetected", std::to_string(rate), std::to_string(seconds)});
    // Run until everything arrived, or 10 s after the flood should have ended.
    QTimer done;
    done.setInterval(50);
    QElapsedTimer elapsed;
    elapsed.start();
    // For a 10 s flood the limit is 20000 ms; without it a single lost event would keep the loop
    // running forever.
    const qint64 limitMs = static_cast<qint64>(seconds) * 1000 + 10000;
    QObject::connect(&done, &QTimer::timeout, [&] {
        if (figures.delivered >= figures.expected || elapsed.elapsed() > limitMs) QCoreApplication::quit();
    });
    done.start();
    QCoreApplication::exec();
    probe.Stop();
    drain.stop();
    figures.stallMs = probe.LongestStallMs();
    figures.published = service.PublishedEvents();
    figures.dropped = processor->TakeDroppedEvents();
    figures.largestQueue = processor->LargestQueue();
    // The callback refers to mutex and pending, which are declared after processor and so
    // destroyed before it; the subscription is therefore ended explicitly here, after its counters
    // have been read.
    processor->Unsubscribe();
    processor.reset();
    link.connection->Close();
    return figures;
}

}  // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    // Text that is not a number parses as 0; expected is then 0 and the loop quits at its first 50
    // ms check.
    const std::uint64_t rate = argc > 1 ? std::strtoull(argv[1], nullptr, 10) : 10000;
    const std::uint64_t seconds = argc > 2 ? std::strtoull(argv[2], nullptr, 10) : 10;
    // Declines every line: the bench measures delivery, not tracing.
    vorn::bench::RootLocator root;
    try {
        Figures runs[2];
        for (int i = 0; i < 2; ++i) {
            runs[i] = Flood(root, rate, seconds);
            const Figures& f = runs[i];
            // Lost is clamped at 0 because the counts are unsigned and a larger delivered count
            // would wrap. Published 100000 and delivered 99990 print as lost 10.
            std::printf(
                "flood %d: %llu events/s for %llu s: asked %llu, published %llu, delivered %llu, lost %llu, "
                "longest GUI-thread stall %.1f ms, peak RSS %ld kB\n",
                i + 1, static_cast<unsigned long long>(rate), static_cast<unsigned long long>(seconds),
                static_cast<unsigned long long>(f.expected), static_cast<unsigned long long>(f.published),
                static_cast<unsigned long long>(f.delivered),
                static_cast<unsigned long long>(f.published > f.delivered ? f.published - f.delivered : 0), f.stallMs,
                f.peakRssKb);
            std::printf("  subscription queue: largest %zu events (target at most the bound, %zu), dropped %llu\n",
                        f.largestQueue, qel::gui::BoundedEventQueue::kBound,
                        static_cast<unsigned long long>(f.dropped));
        }
        // Peaks of 50000 kB and then 52000 kB give +4.0 %; a first peak of 0 gives 0 instead of a
        // division by zero.
        const double growth =
            runs[0].peakRssKb ? 100.0 * (runs[1].peakRssKb - runs[0].peakRssKb) / runs[0].peakRssKb : 0.0;
        std::printf("second flood's peak RSS against the first: %+.1f %% (target within 5 %%)\n", growth);
    } catch (const std::exception& e) {
        std::fprintf(stderr, "events_flood_bench: %s\n", e.what());
        return 1;
    }
    // The targets are only printed: a missed one still exits with 0, and only an exception gives
    // 1.
    return 0;
}
