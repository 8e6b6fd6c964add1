// A flood of threat events into the pop-up model, live from the stand-in service: every event
// is handled on the model's event thread (which asks the service whether pop-ups are on) and
// published once a second on the GUI thread. Prints the longest GUI-thread stall, the largest
// shown queue, the pending-queue drops, and how far the subscription falls behind the service.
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

#include "gui/popups/popups_model.h"
#include "gui_stall_probe.h"
#include "loader/app_core/remoting.h"
#include "remote_client.h"
#include "root_locator.h"
#include "standin_service.h"
#include "ura/trace/trace.h"
#include "ura/trace/trace_stream.h"

namespace {

// Counts the model's lines that the figures need: one per event handled, one per drop.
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
        if (text.rfind(kOnEvent, 0) == 0) ++handled;
        if (text.find("queue is full") != std::string_view::npos) ++drops;
        std::free(buffer);
        return ura::sOk;
    }

    static constexpr std::string_view kOnEvent = "result_t qel::gui::PopupEventsModel::OnEvent(";
    std::atomic<std::uint64_t> handled{0};
    std::atomic<std::uint64_t> drops{0};
};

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

        int largestShown = 0;
        QObject::connect(&model, &qel::gui::PopupEventsModel::totalNumberOfEventsChanged,
                         [&](int total) { largestShown = std::max(largestShown, total); });

        // The service's count is asked off the GUI thread, so the asking never shows as a stall.
        std::atomic<bool> sampling{true};
        std::atomic<std::uint64_t> published{0};
        std::uint64_t largestBacklog = 0;
        std::mutex wakeMutex;
        std::condition_variable wake;
        std::thread sampler([&] {
            std::unique_lock<std::mutex> lock(wakeMutex);
            while (sampling) {
                lock.unlock();
                const std::uint64_t now = service.PublishedEvents();
                published = now;
                const std::uint64_t handled = tracer.handled;
                if (now > handled) largestBacklog = std::max(largestBacklog, now - handled);
                lock.lock();
                wake.wait_for(lock, std::chrono::milliseconds(100), [&] { return !sampling; });
            }
        });

        vorn::bench::GuiStallProbe probe;
        probe.Start();
        service.Ctl({"flood", "ThreatDetected", std::to_string(rate), std::to_string(seconds), "DetectType=i32:1",
                     "DetectName=s16:EICAR-Test-File"});
        const std::uint64_t expected = rate * seconds;
        QElapsedTimer elapsed;
        elapsed.start();
        qint64 floodEndMs = -1;
        qint64 drainedMs = -1;
        const qint64 limitMs = static_cast<qint64>(seconds) * 1000 + 60000;
        QTimer done;
        done.setInterval(50);
        QObject::connect(&done, &QTimer::timeout, [&] {
            if (floodEndMs < 0 && published >= expected) floodEndMs = elapsed.elapsed();
            if (tracer.handled >= expected) {
                drainedMs = elapsed.elapsed();
                QCoreApplication::quit();
            } else if (elapsed.elapsed() > limitMs) {
                QCoreApplication::quit();
            }
        });
        done.start();
        QCoreApplication::exec();
        probe.Stop();
        {
            std::lock_guard<std::mutex> lock(wakeMutex);
            sampling = false;
        }
        wake.notify_all();
        sampler.join();

        std::printf("pop-up flood: %llu events/s for %llu s, %llu published, %llu handled by the model\n",
                    static_cast<unsigned long long>(rate), static_cast<unsigned long long>(seconds),
                    static_cast<unsigned long long>(service.PublishedEvents()),
                    static_cast<unsigned long long>(tracer.handled.load()));
        std::printf("longest GUI-thread stall: %.1f ms (target at most 50 ms)\n", probe.LongestStallMs());
        std::printf("largest shown queue: %d (bound %d); drops traced: %llu\n", largestShown,
                    qel::gui::PopupEventsModel::kQueueBound, static_cast<unsigned long long>(tracer.drops.load()));
        std::printf("subscription backlog (published, not yet handled): largest %llu events\n",
                    static_cast<unsigned long long>(largestBacklog));
        if (drainedMs >= 0)
            std::printf("every event handled %.1f s after the flood began (the flood itself: %.1f s)\n",
                        drainedMs / 1000.0, floodEndMs >= 0 ? floodEndMs / 1000.0 : -1.0);
        else
            std::printf("not every event was handled within %lld s\n", static_cast<long long>(limitMs / 1000));
        std::printf("peak RSS of the program's side: %ld kB\n", vorn::bench::PeakRssKb());
        model.CleanPopupModel();
        link.connection->Close();
    } catch (const std::exception& e) {
        std::fprintf(stderr, "popup_flood_bench: %s\n", e.what());
        return 1;
    }
    return 0;
}
