// The main page's two models in a shown window against a quiet stand-in service: the
// program's own CPU time while idle, then a stamp a second (the cost of a rebuild itself) and
// floods of events, each run twice. Prints each
// figure beside its target.
//   main_page_models_bench [IDLE_SECONDS [FLOOD_SECONDS]]   (default 30 and 10)

#include <sys/resource.h>

#include <QElapsedTimer>
#include <QEventLoop>
#include <QGuiApplication>
#include <QQmlApplicationEngine>
#include <QTimer>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "gui/common/detached_work.h"
#include "gui/common/remote_interface.h"
#include "gui/vorn_gui/eager_incubation.h"
#include "gui/vorn_gui/qml_types.h"
#include "gui_stall_probe.h"
#include "load_only.h"
#include "loader/app_core/remoting.h"
#include "remote_client.h"
#include "root_locator.h"
#include "standin_service.h"
#include "ura/rtl/objclient.h"

namespace {

double CpuSeconds() {
    rusage usage{};
    ::getrusage(RUSAGE_SELF, &usage);
    return static_cast<double>(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) +
           static_cast<double>(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
}

// Counts the models' rebuilds by their trace lines; keeps nothing.
class RebuildCounter final : public ura::ITracer {
public:
    std::uint32_t AddRef() override { return 1; }
    std::uint32_t Release() override { return 1; }
    ura::result_t QueryInterface(ura::iid_t, void**) override { return ura::errors::eNoInterface; }
    ura::result_t GetRecordBuffer(std::uint32_t level, ura::detail::TraceRecord* record, std::uint64_t size) override {
        // A started record asks for more room: the bytes written so far must survive.
        if (!record->buffer && level > ura::kTraceDebug) return ura::errors::eNotSupported;
        char* buffer = static_cast<char*>(std::realloc(record->buffer, size ? size : 1));
        if (!buffer) return ura::errors::eOutOfMemory;
        record->buffer = buffer;
        return ura::sOk;
    }
    ura::result_t CommitRecord(char* buffer, std::uint64_t length) override {
        const std::string_view text(buffer, length);
        if (text.find("ProtectionStateModel::SetProtectionStateInfo()") != std::string_view::npos) ++protection;
        if (text.find("AppInfoModel::SetAppInfo()") != std::string_view::npos) ++appInfo;
        std::free(buffer);
        return ura::sOk;
    }
    std::atomic<std::uint64_t> protection{0};
    std::atomic<std::uint64_t> appInfo{0};
};

// The main page's models, shown as a minimal page would show them.
constexpr const char* kPage = R"(
import QtQuick 2.8
import QtQuick.Window 2.2
import yr.qt.application.protectionStateInfo 1.0
import yr.qt.application.appInfo 1.0
Window {
    visible: true
    width: 480; height: 320
    AppInfoModel { id: appInfo }
    Text { id: headline; text: appInfo.issuesInfo + " " + appInfo.recomendations + " " + appInfo.infoLastScanTime }
    ListView {
        anchors.top: headline.bottom; anchors.bottom: parent.bottom; width: parent.width
        model: ProtectionStateModel {}
        delegate: Text { text: issueTitle + " " + issueDescription }
    }
}
)";

void Wait(double seconds) {
    QEventLoop loop;
    QTimer::singleShot(static_cast<int>(seconds * 1000), &loop, &QEventLoop::quit);
    loop.exec();
}

struct FloodFigures {
    double stallMs = 0;
    long peakRssKb = 0;
    std::uint64_t protectionRebuilds = 0;
    std::uint64_t appInfoRebuilds = 0;
    double seconds = 0;
};

// One flood (several event kinds at once, each at its rate) and 3 s to settle.
FloodFigures Flood(vorn::bench::StandinService& service, RebuildCounter& counter,
                   const std::vector<std::vector<std::string>>& floods, int seconds) {
    FloodFigures figures;
    const std::uint64_t protection = counter.protection;
    const std::uint64_t appInfo = counter.appInfo;
    vorn::bench::GuiStallProbe probe;
    QTimer rss;
    QObject::connect(&rss, &QTimer::timeout,
                     [&] { figures.peakRssKb = std::max(figures.peakRssKb, vorn::bench::RssKb()); });
    rss.start(100);
    QElapsedTimer clock;
    clock.start();
    probe.Start();
    for (const auto& flood : floods) service.Ctl(flood);
    Wait(seconds + 3);
    probe.Stop();
    figures.seconds = static_cast<double>(clock.elapsed()) / 1000;
    figures.stallMs = probe.LongestStallMs();
    figures.protectionRebuilds = counter.protection - protection;
    figures.appInfoRebuilds = counter.appInfo - appInfo;
    return figures;
}

bool Report(const char* name, const FloodFigures& first, const FloodFigures& second) {
    const double ticks = first.seconds;  // the models tick once a second
    const double growth = first.peakRssKb ? 100.0 * (second.peakRssKb - first.peakRssKb) / first.peakRssKb : 0;
    const double stall = std::max(first.stallMs, second.stallMs);
    const bool stallOk = stall <= 50;
    const bool rebuildOk = first.protectionRebuilds <= ticks + 1 && first.appInfoRebuilds <= ticks + 1 &&
                           second.protectionRebuilds <= second.seconds + 1 &&
                           second.appInfoRebuilds <= second.seconds + 1;
    const bool memoryOk = growth <= 5;
    std::printf("%s: longest GUI-thread stall %.1f ms (target <= 50 ms) %s\n", name, stall, stallOk ? "ok" : "MISSED");
    std::printf(
        "%s: rebuilds in %.1f s: protection %llu and %llu, application state %llu and %llu "
        "(target <= 1 per tick) %s\n",
        name, first.seconds, static_cast<unsigned long long>(first.protectionRebuilds),
        static_cast<unsigned long long>(second.protectionRebuilds),
        static_cast<unsigned long long>(first.appInfoRebuilds), static_cast<unsigned long long>(second.appInfoRebuilds),
        rebuildOk ? "ok" : "MISSED");
    std::printf("%s: peak RSS %ld kB, then %ld kB (%+.1f %%, target <= +5 %%) %s\n", name, first.peakRssKb,
                second.peakRssKb, growth, memoryOk ? "ok" : "MISSED");
    return stallOk && rebuildOk && memoryOk;
}

}  // namespace

int main(int argc, char** argv) {
    const bool loadOnly = vorn::bench::TakeLoadOnly(argc, argv);
    const int idleSeconds = argc > 1 ? std::atoi(argv[1]) : 30;
    const int floodSeconds = argc > 2 ? std::atoi(argv[2]) : 10;
    // Without a display the window is drawn offscreen, by the software renderer.
    if (!std::getenv("DISPLAY") && !std::getenv("WAYLAND_DISPLAY")) ::setenv("QT_QPA_PLATFORM", "offscreen", 0);
    ::setenv("QT_QUICK_BACKEND", "software", 0);
    QGuiApplication app(argc, argv);
    try {
        vorn::bench::StandinService service(VORN_STANDIN_SERVICE, "ok");
        vorn::bench::ServiceConnection link = vorn::bench::Connect(service);
        auto& remote = link.remote;
        qel::gui::SetRemoteLocatorSource([remote] { return remote; });

        RebuildCounter counter;
        vorn::bench::RootLocator root(counter);
        // The models trace through root; they reach the service through the shared source.
        qel::gui::RegisterQmlTypes({&root, {}}, QStringLiteral("en"));

        QQmlApplicationEngine engine;
        // As the program makes its objects.
        qel::gui::EagerIncubation incubation(&engine);
        engine.loadData(kPage);
        if (engine.rootObjects().isEmpty()) throw std::runtime_error("the page did not load");
        // As the program ends: the page, its models' clean-ups while the connection serves them,
        // then the connection closed and what is left waited for, all before the root goes.
        const auto end = [&] {
            engine.clearComponentCache();
            for (QObject* object : engine.rootObjects()) delete object;
            qel::gui::WaitForDetachedCleanup(std::chrono::seconds(5));
            qel::gui::SetRemoteLocatorSource({});
            link.connection->Close();
            qel::gui::WaitForDetachedWork(std::chrono::seconds(5));
        };
        if (loadOnly) {
            end();
            return vorn::bench::Loaded("the main page's models");
        }
        Wait(3);  // shown, first refreshes done

        const double cpuBefore = CpuSeconds();
        QElapsedTimer idle;
        idle.start();
        Wait(idleSeconds);
        const double cpu = 100.0 * (CpuSeconds() - cpuBefore) / (static_cast<double>(idle.elapsed()) / 1000);
        const bool idleOk = cpu <= 0.5;
        std::printf("idle: %.3f %% of one core over %d s (target <= 0.5 %%) %s\n", cpu, idleSeconds,
                    idleOk ? "ok" : "MISSED");

        const std::string seconds = std::to_string(floodSeconds);
        // The baseline: one stamp a second, so every tick rebuilds against a quiet service.
        const std::vector<std::vector<std::string>> quiet{{"flood", "ApplicationSettingsChanged", "1", seconds}};
        const FloodFigures quietFirst = Flood(service, counter, quiet, floodSeconds);
        const FloodFigures quietSecond = Flood(service, counter, quiet, floodSeconds);
        const bool quietOk = Report("1 stamping event/s", quietFirst, quietSecond);

        const std::vector<std::vector<std::string>> stamps{{"flood", "ApplicationSettingsChanged", "5000", seconds},
                                                           {"flood", "BasesApplied", "5000", seconds}};
        const FloodFigures stampsFirst = Flood(service, counter, stamps, floodSeconds);
        const FloodFigures stampsSecond = Flood(service, counter, stamps, floodSeconds);
        const bool stampsOk = Report("10000 stamping events/s", stampsFirst, stampsSecond);

        const std::vector<std::vector<std::string>> tasks{{"flood", "TaskStateChanged", "200", seconds, "TaskId=u64:6",
                                                           "TaskName=s16:Update", "TaskState=i32:1",
                                                           "PrevTaskState=i32:0", "TaskType=s16:Update"}};
        const FloodFigures tasksFirst = Flood(service, counter, tasks, floodSeconds);
        const FloodFigures tasksSecond = Flood(service, counter, tasks, floodSeconds);
        const bool tasksOk = Report("200 TaskStateChanged/s", tasksFirst, tasksSecond);

        end();
        return idleOk && quietOk && stampsOk && tasksOk ? 0 : 1;
    } catch (const std::exception& e) {
        std::fprintf(stderr, "main_page_models_bench: %s\n", e.what());
        return 2;
    }
}
