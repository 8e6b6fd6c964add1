// Two identical floods of threat events into one pop-up model, live from the stand-in service:
// every event is handled on the model's event thread and published once a second on the GUI
// thread. Prints for each flood the rate the model handled events at, what the subscription
// dropped and the most it queued against its bound, the longest GUI-thread stall, the shown
// queue, the pending-queue drops and the peak RSS; then the second flood's peak against the
// first's. Every debug line is accepted, so the figures include the cost of tracing. A
// loaded machine's stand-in may publish slower than asked; the model's own pace is then shown
// by a third run that hands the same events straight to its callback from one thread, as the
// subscription's thread does, while ticks go on.
//   popup_flood_bench [RATE [SECONDS]]   (default 10000 events/s for 10 s)

#include <json/reader.h>
#include <json/value.h>

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QTimer>
#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <mutex>
#include <sstream>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "gui/common/bounded_event_queue.h"
#include "gui/popups/popups_model.h"
#include "gui_stall_probe.h"
#include "loader/app_core/remoting.h"
#include "remote_client.h"
#include "root_locator.h"
#include "standin_service.h"
#include "ura/trace/trace.h"
#include "ura/trace/trace_stream.h"

namespace {

std::uint64_t NumberAfter(std::string_view text, std::string_view key) {
    const std::size_t at = text.find(key);
    if (at == std::string_view::npos) return 0;
    return std::strtoull(std::string(text.substr(at + key.size(), 24)).c_str(), nullptr, 10);
}

std::int64_t NowNs() {
    return std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

// Counts the lines the figures need: one per event handled (with the time of the last), the
// subscription's batches and dropped bursts, the pending queue's drops.
class CountingTracer final : public ura::ITracer {
public:
    std::uint32_t AddRef() override { return 1; }
    std::uint32_t Release() override { return 1; }
    ura::result_t QueryInterface(ura::iid_t, void**) override { return ura::errors::eNoInterface; }
    ura::result_t GetRecordBuffer(std::uint32_t level, ura::detail::TraceRecord* record, std::uint64_t size) override {
        if (!record->buffer && level > ura::kTraceDebug) return ura::sFalse;
        char* buffer = static_cast<char*>(std::realloc(record->buffer, size ? size : 1));
        if (!buffer) return ura::errors::eOutOfMemory;
        record->buffer = buffer;
        return ura::sOk;
    }
    ura::result_t CommitRecord(char* buffer, std::uint64_t length) override {
        const std::string_view text(buffer, static_cast<std::size_t>(length));
        if (text.rfind(kOnEvent, 0) == 0) {
            ++handled;
            lastHandledNs = NowNs();
        } else if (text.rfind(kBatch, 0) == 0) {
            const std::uint64_t size = NumberAfter(text, kBatch);
            std::uint64_t seen = largestBatch;
            while (size > seen && !largestBatch.compare_exchange_weak(seen, size)) {
            }
        } else if (text.find(kBurst) != std::string_view::npos) {
            subscriptionDrops += NumberAfter(text, kBurst);
        } else if (text.find(kPending) != std::string_view::npos) {
            pendingDrops += NumberAfter(text, kPending);
        }
        std::free(buffer);
        return ura::sOk;
    }

    static constexpr std::string_view kOnEvent = "result_t qel::gui::PopupEventsModel::OnEvent(";
    static constexpr std::string_view kBatch = "result_t qel::gui::EventSubscription::RunThread(): got ";
    static constexpr std::string_view kBurst = "fell behind, dropped the ";
    static constexpr std::string_view kPending = "the pending queue is full, dropped the ";
    std::atomic<std::uint64_t> handled{0};
    std::atomic<std::int64_t> lastHandledNs{0};
    std::atomic<std::uint64_t> largestBatch{0};
    std::atomic<std::uint64_t> subscriptionDrops{0};
    std::atomic<std::uint64_t> pendingDrops{0};
};

struct Figures {
    std::uint64_t published = 0;
    std::uint64_t handled = 0;
    double seconds = 0;       // from the flood's start to the last event handled
    double tailSeconds = -1;  // from the last event published to the last handled
    double publishSeconds = 0;  // from the flood's start to the last event published
    std::uint64_t subscriptionDrops = 0;
    std::uint64_t largestBatch = 0;
    std::uint64_t pendingDrops = 0;
    int largestShown = 0;
    double stallMs = 0;
    long peakRssKb = 0;
};

Figures Flood(vorn::bench::StandinService& service, qel::gui::PopupEventsModel& model, CountingTracer& tracer,
              std::uint64_t rate, std::uint64_t seconds) {
    Figures figures;
    const std::uint64_t publishedBefore = service.PublishedEvents();
    const std::uint64_t handledBefore = tracer.handled;
    tracer.largestBatch = 0;
    tracer.subscriptionDrops = 0;
    tracer.pendingDrops = 0;
    QMetaObject::Connection shown =
        QObject::connect(&model, &qel::gui::PopupEventsModel::totalNumberOfEventsChanged,
                         [&](int total) { figures.largestShown = std::max(figures.largestShown, total); });

    // The service's count and the RSS are read off the GUI thread, so reading never shows as a
    // stall.
    std::atomic<bool> sampling{true};
    std::atomic<std::uint64_t> published{0};
    std::atomic<std::int64_t> lastPublishedNs{0};
    std::atomic<long> peakRss{0};
    std::mutex wakeMutex;
    std::condition_variable wake;
    const std::uint64_t expected = rate * seconds;
    std::thread sampler([&] {
        std::unique_lock<std::mutex> lock(wakeMutex);
        while (sampling) {
            lock.unlock();
            const std::uint64_t now = service.PublishedEvents() - publishedBefore;
            if (now >= expected && published < expected) lastPublishedNs = NowNs();
            published = now;
            peakRss = std::max(peakRss.load(), vorn::bench::RssKb());
            lock.lock();
            wake.wait_for(lock, std::chrono::milliseconds(50), [&] { return !sampling; });
        }
    });

    vorn::bench::GuiStallProbe probe;
    probe.Start();
    const std::int64_t startNs = NowNs();
    service.Ctl({"flood", "ThreatDetected", std::to_string(rate), std::to_string(seconds), "DetectType=i32:1",
                 "DetectName=s16:EICAR-Test-File"});
    // Until the model has seen every event it will see: all published, and the event thread
    // idle a while (dropped events never come).
    const qint64 limitMs = static_cast<qint64>(seconds) * 1000 + 60000;
    vorn::bench::RunEventsUntil(
        [&] {
            if (published < expected) return false;
            const std::uint64_t seen = tracer.handled - handledBefore + tracer.subscriptionDrops;
            return seen >= expected || NowNs() - tracer.lastHandledNs > 2000000000;
        },
        limitMs);
    // One more tick publishes what the last events queued.
    QMetaObject::invokeMethod(&model, "UpdatePopupEventsInfo");
    probe.Stop();
    {
        std::lock_guard<std::mutex> lock(wakeMutex);
        sampling = false;
    }
    wake.notify_all();
    sampler.join();
    QObject::disconnect(shown);

    figures.published = service.PublishedEvents() - publishedBefore;
    figures.handled = tracer.handled - handledBefore;
    figures.seconds = static_cast<double>(tracer.lastHandledNs - startNs) / 1e9;
    if (lastPublishedNs) figures.publishSeconds = static_cast<double>(lastPublishedNs - startNs) / 1e9;
    if (lastPublishedNs)
        figures.tailSeconds = std::max(0.0, static_cast<double>(tracer.lastHandledNs - lastPublishedNs) / 1e9);
    figures.subscriptionDrops = tracer.subscriptionDrops;
    figures.largestBatch = tracer.largestBatch;
    figures.pendingDrops = tracer.pendingDrops;
    figures.stallMs = probe.LongestStallMs();
    figures.peakRssKb = peakRss;
    return figures;
}

qel::Event ThreatEvent(qel::Event::IdType id) {
    namespace T = qel::types;
    qel::Event event;
    event.id = id;
    event.eventName = T::EventName::ThreatDetected;
    event.date = 1700000000;
    qel::AdditionalField type;
    type.name = T::AdditionalName::DetectType;
    type.data = ura::types::variant_t(std::int32_t(1));
    event.additionalFields.push_back(std::move(type));
    qel::AdditionalField name;
    name.name = T::AdditionalName::DetectName;
    name.data = ura::types::variant_t(ura::types::string16_t(u"EICAR-Test-File"));
    event.additionalFields.push_back(std::move(name));
    return event;
}

// Events per second the model's callback takes from one thread with nothing else in the way:
// what the pop-up path can handle once the service publishes fast enough.
double DirectPace(qel::gui::PopupEventsModel& model, CountingTracer& tracer, std::uint64_t count) {
    std::vector<qel::Event> events;
    events.reserve(count);
    for (std::uint64_t i = 0; i < count; ++i) events.push_back(ThreatEvent(10000000 + i));
    const std::uint64_t handledBefore = tracer.handled;
    std::atomic<bool> done{false};
    std::int64_t startNs = 0;
    std::int64_t endNs = 0;
    std::thread feeder([&] {
        startNs = NowNs();
        for (const qel::Event& event : events) (void)model.OnEvent(event);
        endNs = NowNs();
        done = true;
    });
    vorn::bench::RunEventsUntil([&] { return done.load(); }, 600000);
    feeder.join();
    const std::uint64_t handled = tracer.handled - handledBefore;
    return endNs > startNs ? static_cast<double>(handled) / (static_cast<double>(endNs - startNs) / 1e9) : 0.0;
}

}  // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    const std::uint64_t rate = argc > 1 ? std::strtoull(argv[1], nullptr, 10) : 10000;
    const std::uint64_t seconds = argc > 2 ? std::strtoull(argv[2], nullptr, 10) : 10;
    try {
        vorn::bench::StandinService service(VORN_STANDIN_SERVICE, "empty");
        vorn::bench::ServiceConnection link = vorn::bench::Connect(service);
        auto& remote = link.remote;

        CountingTracer tracer;
        vorn::bench::RootLocator root(tracer);
        qel::gui::PopupEventsModel::Locators locators;
        locators.root = &root;
        locators.remote = [remote] { return remote; };
        qel::gui::PopupEventsModel model(locators, nullptr);
        // The subscription is made on the model's worker.
        if (vorn::bench::RunEventsUntil([&model] { return model.Settled(); }, 30000) < 0)
            throw std::runtime_error("the model's subscription never came back");

        Figures runs[2];
        for (int i = 0; i < 2; ++i) {
            runs[i] = Flood(service, model, tracer, rate, seconds);
            const Figures& f = runs[i];
            std::printf("pop-up flood %d: %llu events/s for %llu s, %llu published, %llu handled by the model\n", i + 1,
                        static_cast<unsigned long long>(rate), static_cast<unsigned long long>(seconds),
                        static_cast<unsigned long long>(f.published), static_cast<unsigned long long>(f.handled));
            std::printf(
                "  handled %.0f events/s from the flood's start to the last one handled (target at least "
                "10000), the last %.2f s after the last was published\n",
                f.seconds > 0 ? static_cast<double>(f.handled) / f.seconds : 0.0, f.tailSeconds);
            if (f.publishSeconds > 0)
                std::printf("  the stand-in published %.0f events/s\n", static_cast<double>(f.published) / f.publishSeconds);
            std::printf("  subscription queue: largest %llu events (target at most the bound, %zu), dropped %llu\n",
                        static_cast<unsigned long long>(f.largestBatch), qel::gui::BoundedEventQueue::kBound,
                        static_cast<unsigned long long>(f.subscriptionDrops));
            std::printf("  longest GUI-thread stall: %.1f ms (target at most 50 ms)\n", f.stallMs);
            std::printf("  largest shown queue: %d (bound %d); pending-queue drops: %llu\n", f.largestShown,
                        qel::gui::PopupEventsModel::kQueueBound, static_cast<unsigned long long>(f.pendingDrops));
            std::printf("  peak RSS of the program's side: %ld kB\n", f.peakRssKb);
            // The user closes the window: the next flood starts from an empty queue.
            model.CleanPopupModel();
        }
        const double pace = DirectPace(model, tracer, rate * seconds);
        std::printf("pop-up model's own pace, %llu events handed straight to its callback: %.0f events/s (target at "
                    "least 10000)\n",
                    static_cast<unsigned long long>(rate * seconds), pace);
        model.CleanPopupModel();
        const double growth =
            runs[0].peakRssKb ? 100.0 * (runs[1].peakRssKb - runs[0].peakRssKb) / runs[0].peakRssKb : 0.0;
        std::printf("second flood's peak RSS against the first: %+.1f %% (target within 5 %%)\n", growth);
        model.CleanPopupModel();
        link.connection->Close();
    } catch (const std::exception& e) {
        std::fprintf(stderr, "popup_flood_bench: %s\n", e.what());
        return 1;
    }
    return 0;
}
