// A flood of threat events on the report source the whole window shows: the Reports page opened
// by its button on the main page, File Anti-Malware chosen in its list, then the stand-in
// publishes EVENTS threat events of that source as fast as it can (5-6k/s on a quiet machine),
// twice. Measured for each flood: the GUI thread's longest stall from its start until 10 s after
// its end, the process's RSS growth over the moment before the first flood (the peak, and what
// is left 10 s after the end), and whether the list's newest row is then the store's last event.
//
//   reports_flood_bench [EVENTS [window|page [shown|unshown [cold|warm]]]]
//     default 150000 window shown cold; targets: stall <= 50 ms; RSS growth <= 50 MB, back within
//     10 MB of the start 10 s after the flood, the second flood's peak within 5 % of the first's;
//     newest row = the store's last id.
//
// The other words tell the list's share from the rest of the window's: "page" shows the Reports
// page alone on a connection of its own (no main page models, no pop-ups); "unshown" floods a
// source the list does not show (Anti-Cryptor). "warm" shows 1,000 live events of the flooded
// source and lets them settle before the start is taken: the first live rows a window ever shows
// make its one-time caches (the renderer's compiled shaders and glyphs, the view's pool of row
// delegates, the script heap), and warm tells those from what a flood holds.

#include <json/reader.h>
#include <json/value.h>

#include <QApplication>
#include <QElapsedTimer>
#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <memory>
#include <sstream>
#include <stdexcept>
#include <string>
#include <thread>

#include "gui/common/detached_work.h"
#include "gui/reports_manager/event_model.h"
#include "gui_stall_probe.h"
#include "load_only.h"
#include "qml_page.h"
#include "root_locator.h"
#include "standin_service.h"
#include "whole_window.h"

namespace {

constexpr int kAfterFloodMs = 10000;
constexpr double kStallTargetMs = 50;
constexpr double kGrowthTargetMb = 50;
constexpr double kReturnedTargetMb = 10;
constexpr double kSecondPeakTargetPercent = 5;
constexpr long kWarmEvents = 1000;

std::string LoadAverage() {
    std::ifstream in("/proc/loadavg");
    std::string one, five, fifteen;
    in >> one >> five >> fifteen;
    return one + " " + five + " " + fifteen;
}

double Mb(long kb) {
    return static_cast<double>(kb) / 1024.0;
}

// The store's count and last id, read off the GUI thread so that the control calls never show
// as a stall of it.
class StoreWatch {
public:
    explicit StoreWatch(const vorn::bench::StandinService& service) : m_service(service) {
        Read();
        m_thread = std::thread([this] {
            while (!m_stop.load()) {
                Read();
                std::this_thread::sleep_for(std::chrono::milliseconds(200));
            }
        });
    }
    ~StoreWatch() {
        m_stop = true;
        m_thread.join();
    }
    StoreWatch(const StoreWatch&) = delete;
    StoreWatch& operator=(const StoreWatch&) = delete;

    [[nodiscard]] std::uint64_t Count() const { return m_count.load(); }
    [[nodiscard]] std::uint64_t LastId() const { return m_lastId.load(); }

private:
    void Read() {
        try {
            Json::Value state;
            std::istringstream text(m_service.Ctl({"state"}));
            text >> state;
            m_lastId = state["events"]["lastId"].asUInt64();
            m_count = state["events"]["count"].asUInt64();
        } catch (const std::exception&) {
            // The next read tells.
        }
    }

    const vorn::bench::StandinService& m_service;
    std::atomic<std::uint64_t> m_count{0};
    std::atomic<std::uint64_t> m_lastId{0};
    std::atomic<bool> m_stop{false};
    std::thread m_thread;
};

std::uint64_t NewestRowId(QAbstractItemModel& model) {
    if (model.rowCount() == 0) return 0;
    const QVariant row = model.data(model.index(0, 0), Qt::UserRole + 1);
    return row.canConvert<qel::gui::DetailedEventInfo>() ? row.value<qel::gui::DetailedEventInfo>().eventId : 0;
}

struct Flood {
    double seconds = 0;
    double stallMs = 0;
    long peakKb = 0;
    long laterKb = 0;
    bool newestOk = false;
};

}  // namespace

int main(int argc, char** argv) {
    const bool loadOnly = vorn::bench::TakeLoadOnly(argc, argv);
    const long events = argc > 1 ? std::max(1000L, std::atol(argv[1])) : 150000L;
    const std::string where = argc > 2 ? argv[2] : "window";
    const std::string which = argc > 3 ? argv[3] : "shown";
    const std::string start = argc > 4 ? argv[4] : "cold";
    if ((where != "window" && where != "page") || (which != "shown" && which != "unshown") ||
        (start != "cold" && start != "warm")) {
        std::fprintf(stderr, "usage: reports_flood_bench [EVENTS [window|page [shown|unshown [cold|warm]]]]\n");
        return 2;
    }
    const bool shown = which == "shown";
    vorn::bench::WholeWindow::Prepare();
    QApplication app(argc, argv);
    try {
        vorn::bench::StandinService service(VORN_STANDIN_SERVICE, "ok");
        // Pages of every source to start from (not needed to load them); no scan or update adds
        // events of its own.
        if (!loadOnly) service.Ctl({"seed", "5400"});
        service.Ctl({"clock", "stepped"});

        // The page alone: its own root and connection, ended before them.
        std::unique_ptr<vorn::bench::RootLocator> root;
        vorn::bench::ServiceConnection link;
        std::unique_ptr<vorn::bench::QmlPage> page;
        std::unique_ptr<vorn::bench::WholeWindow> window;
        QQuickItem* reports = nullptr;
        if (where == "page") {
            root = std::make_unique<vorn::bench::RootLocator>();
            link = vorn::bench::Connect(service);
            auto remote = link.remote;
            page = std::make_unique<vorn::bench::QmlPage>(
                root.get(), [remote] { return remote; }, 1280, 800);
            reports = page->Open("Reports.qml");
            if (loadOnly) {
                page.reset();
                link.connection->Close();
                return vorn::bench::Loaded("Reports.qml");
            }
        } else {
            window = std::make_unique<vorn::bench::WholeWindow>(service.socket());
            if (window->WaitForPage(QStringLiteral("MainWindow"), 60000) < 0)
                throw std::runtime_error("the main page never came");
            if (loadOnly) return vorn::bench::Loaded("main.qml, the main page shown");
            QQuickItem* reportsButton = window->Find("reportsButton");
            if (!reportsButton) throw std::runtime_error("no reports button");
            window->Click(reportsButton);
            if (window->WaitForPage(QStringLiteral("Reports"), 30000) < 0)
                throw std::runtime_error("the reports page never came");
            reports = window->CurrentPage();
        }
        QQuickItem* source = nullptr;
        vorn::bench::RunEventsUntil(
            [&] { return (source = qobject_cast<QQuickItem*>(vorn::bench::FindNamed(reports, "component11"))); },
            30000);
        if (!source) throw std::runtime_error("no File Anti-Malware entry");
        if (window) {
            window->Click(source);
        } else {
            const QPointF centre = source->mapToScene(QPointF(source->width() / 2, source->height() / 2));
            QTest::mouseClick(&page->view(), Qt::LeftButton, Qt::NoModifier, centre.toPoint());
        }
        auto* model = qobject_cast<QAbstractItemModel*>(vorn::bench::FindNamed(reports, "eventsListModel"));
        if (!model) throw std::runtime_error("no events list");
        if (vorn::bench::RunEventsUntil(
                [&] { return model->rowCount() > 0 && !model->property("isDataLoading").toBool(); }, 30000) < 0)
            throw std::runtime_error("the source's first page never came");
        auto* rows = qobject_cast<QQuickItem*>(vorn::bench::FindNamed(reports, "eventsListView"));
        // Settled: fonts, delegates and the first page's texts are made.
        vorn::bench::RunEventsUntil([] { return false; }, 3000);

        StoreWatch store(service);
        // Anti-Cryptor's task for a source not shown.
        const auto publish = [&](long count) {
            service.Ctl({"flood", "ThreatDetected", std::to_string(count), "1", "danger=0",
                         shown ? "TaskId=u64:1" : "TaskId=u64:13",
                         shown ? "TaskType=s16:OAS" : "TaskType=s16:AntiCryptor", "TaskName=s16:File_Threat_Protection",
                         "DetectName=s16:EICAR-Test-File", "FileName=s16:/home/user/Downloads/eicar.com",
                         "DetectType=u32:3", "DetectSource=u32:1"});
        };
        if (start == "warm") {
            const std::uint64_t before = store.Count();
            publish(kWarmEvents);
            if (vorn::bench::RunEventsUntil(
                    [&] { return store.Count() >= before + static_cast<std::uint64_t>(kWarmEvents); }, 60000) < 0)
                throw std::runtime_error("the warming events never came");
            vorn::bench::RunEventsUntil([] { return false; }, kAfterFloodMs);
        }
        const long startKb = vorn::bench::RssKb();
        std::printf("File Anti-Malware shown (%s) with %d rows%s; RSS %.1f MB; load %s\n",
                    window ? "the whole window" : "the Reports page alone", model->rowCount(),
                    start == "warm" ? ", after 1,000 live events" : "", Mb(startKb), LoadAverage().c_str());

        Flood floods[2];
        int code = 0;
        for (int run = 0; run < 2; ++run) {
            Flood& flood = floods[run];
            const std::uint64_t before = store.Count();
            vorn::bench::GuiStallProbe probe;
            probe.Start();
            publish(events);
            flood.peakKb = startKb;
            QElapsedTimer sampled;
            sampled.start();
            // Every 50 ms: reading the process's status is work on the GUI thread too.
            const auto sample = [&] {
                if (sampled.elapsed() < 50) return;
                sampled.restart();
                flood.peakKb = std::max(flood.peakKb, vorn::bench::RssKb());
            };
            const double floodMs = vorn::bench::RunEventsUntil(
                [&] {
                    sample();
                    return store.Count() >= before + static_cast<std::uint64_t>(events);
                },
                600000);
            if (floodMs < 0) throw std::runtime_error("the flood never ended");
            flood.seconds = floodMs / 1000;
            const double floodStall = probe.LongestStallMs();
            const long endKb = vorn::bench::RssKb();

            // After the flood: when the newest row is the store's last event, and what memory is left.
            const std::uint64_t lastId = store.LastId();
            QElapsedTimer after;
            after.start();
            double newestMs = -1;
            vorn::bench::RunEventsUntil(
                [&] {
                    sample();
                    if (newestMs < 0 && NewestRowId(*model) == lastId) newestMs = static_cast<double>(after.elapsed());
                    return false;
                },
                kAfterFloodMs);
            flood.stallMs = probe.LongestStallMs();
            flood.laterKb = vorn::bench::RssKb();
            const std::uint64_t newest = NewestRowId(*model);
            const int currentRow = rows ? rows->property("currentIndex").toInt() : -2;

            const double peakGrowth = Mb(flood.peakKb - startKb);
            const double leftGrowth = Mb(flood.laterKb - startKb);
            const bool stallOk = flood.stallMs <= kStallTargetMs;
            const bool growthOk = peakGrowth <= kGrowthTargetMb && leftGrowth <= kReturnedTargetMb;
            // Not shown, the newest row stays what it was.
            flood.newestOk = !shown || newest == lastId;
            if (!stallOk || !growthOk || !flood.newestOk) code = 1;
            std::printf("flood %d: %ld threat events on %s in %.1f s (%.0f/s)\n", run + 1, events,
                        shown ? "the shown source" : "a source not shown", flood.seconds,
                        static_cast<double>(events) / flood.seconds);
            std::printf(
                "  longest GUI-thread stall: %.1f ms during the flood, %.1f ms until 10 s after (target <= "
                "%.0f ms) %s\n",
                floodStall, flood.stallMs, kStallTargetMs, stallOk ? "ok" : "MISSED");
            std::printf(
                "  RSS growth over the start: peak %+.1f MB, at the flood's end %+.1f MB, 10 s after %+.1f MB "
                "(target peak <= %.0f MB, after <= %.0f MB) %s\n",
                peakGrowth, Mb(endKb - startKb), leftGrowth, kGrowthTargetMb, kReturnedTargetMb,
                growthOk ? "ok" : "MISSED");
            const std::string equal =
                newestMs < 0 ? std::string("never") : std::to_string(static_cast<long>(newestMs)) + " ms";
            std::printf(
                "  rows held %d, current row %d; newest row %llu, store's last id %llu, equal %s after the "
                "flood %s\n",
                model->rowCount(), currentRow, static_cast<unsigned long long>(newest),
                static_cast<unsigned long long>(lastId), equal.c_str(), flood.newestOk ? "ok" : "MISSED");
            std::printf("  load average: %s\n", LoadAverage().c_str());
        }
        const double second =
            100.0 * static_cast<double>(floods[1].peakKb - floods[0].peakKb) / static_cast<double>(floods[0].peakKb);
        const bool flat = second <= kSecondPeakTargetPercent;
        if (!flat) code = 1;
        std::printf("second flood's peak RSS against the first's: %+.1f %% (target within %.0f %%) %s\n", second,
                    kSecondPeakTargetPercent, flat ? "ok" : "MISSED");

        if (page) {
            // As the program ends: the page, then the connection closed, then the page's work.
            page.reset();
            link.connection->Close();
            qel::gui::WaitForDetachedWork(std::chrono::seconds(6));
        }
        return code;
    } catch (const std::exception& e) {
        std::fprintf(stderr, "reports_flood_bench: %s\n", e.what());
        return 2;
    }
}
