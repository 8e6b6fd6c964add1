// The reports list over a large event store, attached to a view: the first page and each
// further page after a source is chosen, the longest GUI-thread stall while loading, and a
// flood of live events of a source the list does not show (stall and peak RSS of two runs).
//
//   events_list_bench [EVENTS [PAGES]]   (default 1000000 stored events, 20 further pages;
//                                         targets: each page <= 50 ms, loading stall <= 16 ms,
//                                         flood of 10000/s for 10 s: stall <= 50 ms, RSS within 5 %)

#include <QGuiApplication>
#include <QQmlComponent>
#include <QQmlContext>
#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickView>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <stdexcept>
#include <string>
#include <vector>

#include "gui/common/remote_interface.h"
#include "gui/reports_manager/events_list_model.h"
#include "gui_stall_probe.h"
#include "loader/app_core/remoting.h"
#include "remote_client.h"
#include "root_locator.h"
#include "standin_service.h"

namespace {

using Clock = std::chrono::steady_clock;
using qel::gui::EventsListModel;
using vorn::bench::Percentile;

double Ms(Clock::time_point from, Clock::time_point to) {
    return std::chrono::duration<double, std::milli>(to - from).count();
}

// Runs the event loop until done holds or the bound passes; false on the bound.
template <class Done>
bool Spin(Done done, int boundMs = 30000) {
    return vorn::bench::RunEventsUntil(done, boundMs) >= 0;
}

}  // namespace

int main(int argc, char** argv) {
    const long events = argc > 1 ? std::max(1000L, std::atol(argv[1])) : 1000000L;
    const int pages = argc > 2 ? std::max(1, std::atoi(argv[2])) : 20;
    qputenv("QT_QPA_PLATFORM", "offscreen");
    qputenv("QT_QUICK_BACKEND", "software");
    QGuiApplication app(argc, argv);
    try {
        vorn::bench::StandinService service(VORN_STANDIN_SERVICE, "empty");
        const auto seedStart = Clock::now();
        service.Ctl({"seed", std::to_string(events)});
        std::printf("seeded %ld events in %.1f s\n", events, Ms(seedStart, Clock::now()) / 1000);

        vorn::bench::ServiceConnection link = vorn::bench::Connect(service);
        auto& remote = link.remote;
        qel::gui::SetRemoteLocatorSource([remote] { return remote; });

        // Declines every line: the bench measures the page, not tracing.
        vorn::bench::RootLocator root;

        auto model = std::make_unique<EventsListModel>(
            EventsListModel::Locators{&root, [] { return qel::gui::GetRemoteServiceLocator(); }}, nullptr, nullptr,
            nullptr);
        QQuickView view;
        view.rootContext()->setContextProperty(QStringLiteral("eventsModel"), model.get());
        view.setResizeMode(QQuickView::SizeRootObjectToView);
        view.resize(1000, 600);
        QQmlComponent component(view.engine());
        component.setData(
            "import QtQuick 2.8\n"
            "ListView { width: 1000; height: 600; model: eventsModel;"
            " delegate: Text { width: 1000; height: 18; text: model.event.date + ' ' + model.event.name + ' ' +"
            " model.event.description } }",
            QUrl());
        std::unique_ptr<QObject> list(component.create(view.rootContext()));
        if (!list) throw std::runtime_error("the view did not load");
        if (auto* item = qobject_cast<QQuickItem*>(list.get())) item->setParentItem(view.contentItem());
        view.show();
        model->changePeriod(0, EventsListModel::All);
        // One load of another source first, so the view's first frame (fonts, delegates) is
        // not counted as the list's.
        model->setEventSource(11);
        Spin([&] { return !model->isDataLoading() && model->rowCount() > 0; });
        Spin([] { return false; }, 300);

        vorn::bench::GuiStallProbe probe;
        probe.Start();
        const auto chosen = Clock::now();
        model->setEventSource(13);
        if (!Spin([&] { return model->rowCount() >= 100; })) throw std::runtime_error("no first page");
        const double firstMs = Ms(chosen, Clock::now());
        std::vector<double> pageMs;
        for (int page = 0; page < pages && model->hasMoreData(); ++page) {
            const int before = model->rowCount();
            const auto asked = Clock::now();
            model->needMoreData();
            if (!Spin([&] { return !model->isDataLoading() && model->rowCount() > before; }))
                throw std::runtime_error("a page did not come");
            pageMs.push_back(Ms(asked, Clock::now()));
        }
        Spin([] { return false; }, 200);
        probe.Stop();
        std::printf("scan tasks over %ld stored events, period All, model attached to a view\n", events);
        std::printf("  setEventSource to the first 100 rows: %.1f ms (target <= 50 ms)\n", firstMs);
        std::printf("  %zu further pages: median %.1f ms, max %.1f ms (target <= 50 ms)\n", pageMs.size(),
                    Percentile(pageMs, 0.5), Percentile(pageMs, 1.0));
        std::printf("  longest GUI-thread stall while loading: %.1f ms (target <= 16 ms)\n", probe.LongestStallMs());

        long peaks[2] = {0, 0};
        for (int run = 0; run < 2; ++run) {
            const int rows = model->rowCount();
            probe.Start();
            service.Ctl({"flood", "TaskStateChanged", "10000", "10", "TaskType=s16:Update", "TaskId=u64:6"});
            const auto end = Clock::now() + std::chrono::seconds(11);
            while (Clock::now() < end) {
                QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
                peaks[run] = std::max(peaks[run], vorn::bench::RssKb());
            }
            probe.Stop();
            std::printf(
                "flood %d: 10000 events/s for 10 s of a source not shown: rows %d -> %d, longest stall "
                "%.1f ms (target <= 50 ms), peak RSS %ld kB\n",
                run + 1, rows, model->rowCount(), probe.LongestStallMs(), peaks[run]);
        }
        std::printf("second flood's peak RSS against the first: %+.1f %% (target within 5 %%)\n",
                    100.0 * static_cast<double>(peaks[1] - peaks[0]) / static_cast<double>(peaks[0]));
        list.reset();
        model.reset();
        qel::gui::SetRemoteLocatorSource({});
        link.connection->Close();
        return 0;
    } catch (const std::exception& e) {
        std::fprintf(stderr, "events_list_bench: %s\n", e.what());
        return 1;
    }
}
