// What a large backup storage costs the GUI thread of the storage page: the model alone, with
// the product calls and the building of the rows on the worker thread, following the service's
// events as the page does: the first load of N objects, N / 10 saved meanwhile, and the removal
// of all of them until the rows are gone. Then the real page itself (Qt Quick, offscreen, the
// page alone) with 20,000 objects: how soon its rows show, how many rows its list and its
// confirmation window make, what 2,000 objects saved while it is open cost, and the memory it
// takes above the idle window. The GUI thread's longest stall is measured by the shared probe.
// The whole window is storage_window_bench's.
//
//   backup_model_bench [N...]   (default 1000 5000 20000 objects, the page with the largest N
//                                and N / 10 arriving; targets: a model stall within one 16 ms
//                                frame; the page: rows shown <= 1 s, stall <= 50 ms, rows made
//                                <= rows visible + cache, <= 150 MB above idle)

#include <QAbstractItemModel>
#include <QCoreApplication>
#include <QElapsedTimer>
#include <QGuiApplication>
#include <QQuickItem>
#include <QTimer>
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <future>
#include <stdexcept>
#include <string>
#include <vector>

#include "gui/backup_manager/backup_info.h"
#include "gui/backup_manager/backup_model.h"
#include "gui_stall_probe.h"
#include "load_only.h"
#include "loader/app_core/remoting.h"
#include "qml_page.h"
#include "remote_client.h"
#include "root_locator.h"
#include "standin_service.h"

namespace {

constexpr qint64 kLimitMs = 120000;
// How long events keep being handled after a step's condition holds, before its stall is read:
// the probe learns of a stall at its next tick, and the event that completes a step (the load,
// the pass that shows the last rows) is the one most likely to be the longest. Read at once,
// those stalls went unseen.
constexpr qint64 kSettleMs = 100;

struct Figures {
    double loadMs = 0;
    double loadStallMs = 0;
    double arrivalMs = 0;
    double arrivalStallMs = 0;
    double removeMs = 0;
    double removeStallMs = 0;
    std::string removeCalls;
};

// Runs the event loop until done() holds or the limit passes; false on the limit.
template <class Done>
bool RunUntil(Done done) {
    QElapsedTimer elapsed;
    elapsed.start();
    QTimer poll;
    QObject::connect(&poll, &QTimer::timeout, [&] {
        if (done() || elapsed.elapsed() > kLimitMs) QCoreApplication::quit();
    });
    poll.start(1);
    QCoreApplication::exec();
    return done();
}

void Settle() {
    QElapsedTimer elapsed;
    elapsed.start();
    RunUntil([&] { return elapsed.elapsed() >= kSettleMs; });
}

// The model alone, following the service's events as the page does: its first load, N / 10
// objects saved meanwhile, and every object removed until the rows are gone.
Figures Measure(int count) {
    vorn::bench::StandinService service(VORN_STANDIN_SERVICE, "empty");
    service.Ctl({"backup-add", std::to_string(count)});
    vorn::bench::ServiceConnection link = vorn::bench::Connect(service);
    auto& remote = link.remote;
    vorn::bench::RootLocator root;

    Figures figures;
    vorn::bench::GuiStallProbe probe;
    QElapsedTimer clock;
    {
        qel::gui::BackupModel model({&root, [remote] { return remote; }}, nullptr);
        probe.Start();
        clock.start();
        if (!RunUntil([&] { return model.backupSize() == count; })) throw std::runtime_error("the load did not end");
        figures.loadMs = static_cast<double>(clock.nsecsElapsed()) / 1e6;
        Settle();
        figures.loadStallMs = probe.LongestStallMs();

        const int arriving = std::max(1, count / 10);
        probe.Start();
        clock.start();
        auto adding = std::async(std::launch::async, [&service, arriving] {
            service.Ctl({"backup-add", std::to_string(arriving)});
        });
        if (!RunUntil([&] { return model.backupSize() == count + arriving; }))
            throw std::runtime_error("the saved objects did not arrive");
        figures.arrivalMs = static_cast<double>(clock.nsecsElapsed()) / 1e6;
        Settle();
        figures.arrivalStallMs = probe.LongestStallMs();
        adding.get();

        model.selectAll(true);
        probe.Start();
        clock.start();
        model.removeFromBackup();
        if (!RunUntil([&] { return model.backupSize() == 0 && !model.storageIsBusy(); }))
            throw std::runtime_error("the removal did not end");
        figures.removeMs = static_cast<double>(clock.nsecsElapsed()) / 1e6;
        Settle();
        figures.removeStallMs = probe.LongestStallMs();
        probe.Stop();
    }
    figures.removeCalls = service.Ctl({"backup-remove-calls"});
    link.connection->Close();
    return figures;
}

// The GUI thread's own work for a list of N rows, timed directly on a model that follows no
// events and reads nothing: taking the worker's loaded rows (still shared with its message, as
// they are), and one timer pass placing N / 10 saved rows after them. The medians and the
// largest of a few tries, so that a loaded machine shows in the spread, not in the figure.
struct DirectFigures {
    double fillMedianMs = 0;
    double fillMaxMs = 0;
    double passMedianMs = 0;
    double passMaxMs = 0;
};

QVariant RowsOf(std::uint64_t firstId, int count) {
    auto rows = std::make_shared<QList<qel::gui::OneItemInfo>>();
    rows->reserve(count);
    for (int i = 0; i < count; ++i) {
        qel::BackupItemInfo info;
        info.objectId = firstId + static_cast<std::uint64_t>(i);
        const std::string path = "/home/user/Downloads/sample-" + std::to_string(info.objectId) + ".bin";
        info.path = ura::types::string16_t(std::u16string(path.begin(), path.end()).c_str());
        info.detectName = ura::types::string8_t("EICAR-Test-File");
        info.dangerLevel = 4;
        info.addedTime = 133485408000000000;
        info.fileSize = 68;
        rows->append(qel::gui::OneItemInfo(info, 30));
    }
    return QVariant::fromValue(qel::gui::QBackupInfo(std::move(rows)));
}

DirectFigures MeasureDirect(int count) {
    constexpr int kTries = 5;
    const int arriving = std::max(1, count / 10);
    std::vector<double> fills;
    std::vector<double> passes;
    qel::gui::BackupModel model({nullptr, [] { return ura::objptr_t<ura::IServiceLocator>(); }}, nullptr);
    for (int t = 0; t < kTries; ++t) {
        {
            // The message holds the rows while the model takes them, and lets go after.
            const QVariant message = RowsOf(1, count);
            QElapsedTimer clock;
            clock.start();
            model.FillBackupInfo(message);
            fills.push_back(static_cast<double>(clock.nsecsElapsed()) / 1e6);
        }
        model.AddBackupItems(RowsOf(static_cast<std::uint64_t>(count) + 1, arriving));
        QElapsedTimer clock;
        clock.start();
        QMetaObject::invokeMethod(&model, "UpdateBackupListInfo", Qt::DirectConnection);
        passes.push_back(static_cast<double>(clock.nsecsElapsed()) / 1e6);
        if (model.rowCount() != count + arriving) throw std::runtime_error("the pass did not place the saved rows");
    }
    DirectFigures figures;
    figures.fillMedianMs = vorn::bench::Percentile(fills, 0.5);
    figures.fillMaxMs = *std::max_element(fills.begin(), fills.end());
    figures.passMedianMs = vorn::bench::Percentile(passes, 0.5);
    figures.passMaxMs = *std::max_element(passes.begin(), passes.end());
    return figures;
}

struct PageFigures {
    double openMs = 0;
    double openStallMs = 0;
    double shownMs = 0;
    double loadStallMs = 0;
    int pageRows = 0;
    int windowRowsNoneSelected = 0;
    double arrivalMs = 0;
    double savedMs = 0;  // when the service had saved them all
    double arrivalStallMs = 0;
    int windowRowsAllSelected = 0;
    int rowsVisible = 0;
    long idleKb = 0;
    long peakKb = 0;
};

// Rows a list has made: its delegates, whatever their height.
int RowsMade(QObject* list) {
    int rows = 0;
    vorn::bench::VisitTree(list, [&rows](QObject* object) {
        if (object->property("selectable").isValid()) ++rows;
    });
    return rows;
}

PageFigures MeasurePage(int count, int arriving) {
    vorn::bench::StandinService service(VORN_STANDIN_SERVICE, "empty");
    service.Ctl({"backup-add", std::to_string(count)});
    vorn::bench::ServiceConnection link = vorn::bench::Connect(service);
    auto remote = link.remote;
    // Declines every line: the bench measures the page, not tracing.
    vorn::bench::RootLocator root;
    PageFigures figures;
    vorn::bench::QmlPage page(
        &root, [remote] { return remote; }, 900, 600);
    int frames = 0;
    QObject::connect(&page.view(), &QQuickWindow::frameSwapped, [&frames] { ++frames; });
    vorn::bench::RunEventsUntil([&] { return frames > 2; }, 10000);
    figures.idleKb = vorn::bench::RssKb();
    QTimer sampler;
    QObject::connect(&sampler, &QTimer::timeout,
                     [&] { figures.peakKb = std::max(figures.peakKb, vorn::bench::RssKb()); });
    sampler.start(20);

    vorn::bench::GuiStallProbe probe;
    probe.Start();
    QElapsedTimer clock;
    clock.start();
    QQuickItem* storage = page.Open("Storage.qml");
    // Making the page (compiling its QML the first time, making its model) is apart from
    // loading its rows.
    figures.openMs = static_cast<double>(clock.nsecsElapsed()) / 1e6;
    vorn::bench::RunEventsUntil([] { return false; }, kSettleMs);
    figures.openStallMs = probe.LongestStallMs();
    probe.Start();
    QObject* list = vorn::bench::FindNamed(storage, "backupList");
    QObject* window = vorn::bench::FindNamed(storage, "confirmationDialog");
    QObject* windowList = window ? vorn::bench::FindNamed(window, "list") : nullptr;
    if (!list || !windowList) throw std::runtime_error("the page has no list or no window list");
    int framesAtRows = -1;
    auto shown = [&] {
        if (framesAtRows < 0 && list->property("count").toInt() == count && RowsMade(list) > 0) framesAtRows = frames;
        return framesAtRows >= 0 && frames > framesAtRows;
    };
    if (vorn::bench::RunEventsUntil(shown, kLimitMs) < 0) throw std::runtime_error("the rows did not show");
    figures.shownMs = static_cast<double>(clock.nsecsElapsed()) / 1e6;
    vorn::bench::RunEventsUntil([] { return false; }, kSettleMs);
    figures.loadStallMs = probe.LongestStallMs();
    vorn::bench::RunEventsUntil([] { return false; }, 500);
    figures.pageRows = RowsMade(list);
    figures.windowRowsNoneSelected = RowsMade(windowList);

    auto* model = qvariant_cast<QAbstractItemModel*>(list->property("model"));
    probe.Start();
    clock.start();
    // The control call waits for the service to store them all: not on the GUI thread.
    auto adding = std::async(std::launch::async, [&service, arriving, &clock] {
        service.Ctl({"backup-add", std::to_string(arriving)});
        return static_cast<double>(clock.nsecsElapsed()) / 1e6;
    });
    if (vorn::bench::RunEventsUntil([&] { return model->property("backupSize").toInt() == count + arriving; },
                                    kLimitMs) < 0)
        throw std::runtime_error("the new objects did not arrive");
    figures.arrivalMs = static_cast<double>(clock.nsecsElapsed()) / 1e6;
    vorn::bench::RunEventsUntil([] { return false; }, kSettleMs);
    figures.arrivalStallMs = probe.LongestStallMs();
    figures.savedMs = adding.get();
    probe.Stop();

    QMetaObject::invokeMethod(model, "selectAll", Q_ARG(bool, true));
    window->setProperty("visible", true);
    vorn::bench::RunEventsUntil([&] { return windowList->property("count").toInt() == count + arriving; }, kLimitMs);
    vorn::bench::RunEventsUntil([] { return false; }, 500);
    figures.windowRowsAllSelected = RowsMade(windowList);
    window->setProperty("visible", false);
    QObject* firstRow = nullptr;
    vorn::bench::VisitTree(list, [&firstRow](QObject* object) {
        if (!firstRow && object->property("selectable").toBool()) firstRow = object;
    });
    const double rowHeight = firstRow ? firstRow->property("height").toDouble() : 1;
    const double listHeight = list->property("height").toDouble() + 2 * list->property("cacheBuffer").toDouble();
    figures.rowsVisible = static_cast<int>(listHeight / std::max(1.0, rowHeight)) + 2;
    sampler.stop();
    figures.peakKb = std::max(figures.peakKb, vorn::bench::RssKb());
    page.Close();
    link.connection->Close();
    return figures;
}

// The storage page made as MeasurePage makes it, over an empty store.
void LoadPage() {
    vorn::bench::StandinService service(VORN_STANDIN_SERVICE, "empty");
    vorn::bench::ServiceConnection link = vorn::bench::Connect(service);
    auto remote = link.remote;
    vorn::bench::RootLocator root;
    vorn::bench::QmlPage page(
        &root, [remote] { return remote; }, 900, 600);
    page.Open("Storage.qml");
    link.connection->Close();
}

}  // namespace

int main(int argc, char** argv) {
    const bool loadOnly = vorn::bench::TakeLoadOnly(argc, argv);
    vorn::bench::QmlPage::Prepare();
    QGuiApplication app(argc, argv);
    std::vector<int> counts;
    for (int i = 1; i < argc; ++i) counts.push_back(std::max(1, std::atoi(argv[i])));
    if (counts.empty()) counts = {1000, 5000, 20000};
    try {
        if (loadOnly) {
            LoadPage();
            return vorn::bench::Loaded("Storage.qml");
        }
        // The page first, while the process has held nothing larger.
        const int largest = *std::max_element(counts.begin(), counts.end());
        const int arriving = std::max(1, largest / 10);
        const PageFigures p = MeasurePage(largest, arriving);
        std::printf("storage page with %d objects\n", largest);
        std::printf(
            "  rows shown %.0f ms after opening (target <= 1000 ms), longest GUI stall while loading %.1f ms "
            "(target <= 50 ms)\n",
            p.shownMs, p.loadStallMs);
        std::printf("  page made (its QML compiled, its model made) in %.0f ms, longest GUI stall %.1f ms\n", p.openMs,
                    p.openStallMs);
        std::printf(
            "  rows made: page %d, confirmation window %d with none selected, %d with all selected "
            "(target <= %d, the rows visible + cache)\n",
            p.pageRows, p.windowRowsNoneSelected, p.windowRowsAllSelected, p.rowsVisible);
        std::printf(
            "  %d objects saved while open: all shown after %.0f ms (the service's saving ended after %.0f ms), "
            "longest GUI stall %.1f ms (target <= 50 ms)\n",
            arriving, p.arrivalMs, p.savedMs, p.arrivalStallMs);
        std::printf("  memory: idle window %.0f MB, peak %.0f MB, +%.0f MB (target <= +150 MB)\n", p.idleKb / 1024.0,
                    p.peakKb / 1024.0, (p.peakKb - p.idleKb) / 1024.0);
        for (const int count : counts) {
            const DirectFigures d = MeasureDirect(count);
            std::printf("%d rows, the model's own work on the GUI thread\n", count);
            std::printf("  taking the loaded rows: median %.2f ms, largest %.2f ms (target <= 16 ms)\n", d.fillMedianMs,
                        d.fillMaxMs);
            std::printf("  a pass placing %d saved rows: median %.2f ms, largest %.2f ms (target <= 16 ms)\n",
                        std::max(1, count / 10), d.passMedianMs, d.passMaxMs);
        }
        for (const int count : counts) {
            const Figures f = Measure(count);
            std::size_t calls = 0;
            for (const char c : f.removeCalls) calls += c == ' ' || c == '\n';
            std::printf("%d objects, the model alone\n", count);
            std::printf("  first load:  %.1f ms, longest GUI stall %.2f ms (target <= 16 ms)\n", f.loadMs,
                        f.loadStallMs);
            std::printf("  %d saved:  all shown after %.1f ms, longest GUI stall %.2f ms (target <= 16 ms)\n",
                        std::max(1, count / 10), f.arrivalMs, f.arrivalStallMs);
            std::printf(
                "  remove all:  rows gone after %.1f ms, %zu calls, longest GUI stall %.2f ms (target <= 16 ms)\n",
                f.removeMs, calls, f.removeStallMs);
        }
        return 0;
    } catch (const std::exception& e) {
        std::fprintf(stderr, "backup_model_bench: %s\n", e.what());
        return 1;
    }
}
