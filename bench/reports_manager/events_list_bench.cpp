// The reports list over a large event store, attached to a view: the first page and each
// further page after a source is chosen, the longest GUI-thread stall while loading, every
// source by every period, and a flood of live events of a source the list does not show
// (stall and peak RSS of two runs).
//
//   events_list_bench [EVENTS [PAGES]]   (default 1000000 stored events over 13 months, 20
//                                         further pages; targets: each page <= 50 ms, loading
//                                         stall <= 16 ms; every source x period: first page,
//                                         median of pages 2-20 and the page at row 100,000
//                                         <= 20 ms each; flood of 10000/s for 10 s: stall
//                                         <= 50 ms, RSS within 5 %)

#include <QGuiApplication>
#include <QQmlComponent>
#include <QQmlContext>
#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickView>
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <stdexcept>
#include <string>
#include <vector>

#include "gui/common/remote_interface.h"
#include "gui/reports_manager/background_event_loader.h"
#include "gui/reports_manager/events_list_model.h"
#include "gui_stall_probe.h"
#include "loader/app_core/remoting.h"
#include "remote/interfaces/event_storer.h"
#include "remote_client.h"
#include "root_locator.h"
#include "standin_service.h"

namespace {

using Clock = std::chrono::steady_clock;
using qel::gui::EventsListModel;
using qel::gui::QReportsActions;
using ura::objptr_t;
using vorn::bench::Percentile;

double Ms(Clock::time_point from, Clock::time_point to) {
    return std::chrono::duration<double, std::milli>(to - from).count();
}

// Runs the event loop until done holds or the bound passes; false on the bound.
template <class Done>
bool Spin(Done done, int boundMs = 30000) {
    return vorn::bench::RunEventsUntil(done, boundMs) >= 0;
}

constexpr double kSourcePageTargetMs = 20;
constexpr int kDeepRow = 100000;

// The events of a query through the remote client; throws when the store refuses it.
std::size_t Run(IEventStorer* storer, const qel::EventStoreQuery& query, double* ms = nullptr,
                qel::Event::IdType* lastId = nullptr) {
    ura::types::vector_t<qel::Event> events;
    const auto start = Clock::now();
    if (storer->Query(query, events, UserCred{}) < 0) throw std::runtime_error("a store query failed");
    if (ms) *ms = Ms(start, Clock::now());
    if (lastId && !events.empty()) *lastId = events.back().id;
    return events.size();
}

// The page that starts at row `row` of the list the query pages through, as the list asks for
// it: the query with its last-id bound set below the event at row - 1. Returns the row it
// measured (the last page's first row when the list is shorter) and that page's time through
// the remote client, the median of five.
std::pair<long, double> DeepPage(IEventStorer* storer, const qel::EventStoreQuery& first, long row) {
    const auto idAt = [&](long at, qel::Event::IdType* id) {
        qel::EventStoreQuery probe = first;
        probe.limit = 1;
        probe.offset = static_cast<std::uint32_t>(at);
        return Run(storer, probe, nullptr, id) == 1;
    };
    qel::Event::IdType above = 0;
    if (!idAt(row - 1, &above)) {
        // Shorter: find its length, then its last page.
        long lo = 0, hi = row - 1;  // a row at lo exists (or the list is empty); none at hi
        if (!idAt(0, &above)) return {0, 0};
        while (hi - lo > 1) {
            const long mid = lo + (hi - lo) / 2;
            (idAt(mid, &above) ? lo : hi) = mid;
        }
        row = std::max(0L, lo + 1 - qel::gui::EventsListModel::kPageSize);
        if (row > 0) idAt(row - 1, &above);
    }
    qel::EventStoreQuery page;
    if (row > 0) qel::AppendEventIdCondition(page.conditions, u"<", above);
    for (const qel::QueryCondition& condition : first.conditions) page.conditions.push_back(condition);
    page.limit = first.limit;
    std::vector<double> times;
    for (int i = 0; i < 5; ++i) {
        double ms = 0;
        Run(storer, page, &ms);
        times.push_back(ms);
    }
    return {row, Percentile(times, 0.5)};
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
        // Thirteen months: a year of pages for the Year period, and the newest hours dense
        // enough for several pages of every source on the current day.
        service.Ctl({"seed", std::to_string(events), "395"});
        std::printf("seeded %ld events over 13 months in %.1f s\n", events, Ms(seedStart, Clock::now()) / 1000);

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

        // Every source by every period: the list's own pages, and the deep page through the
        // remote client with the query the list sent for the first one.
        objptr_t<IEventStorer> storer;
        if (remote->GetInterface(IEventStorer::iid, 0, ura::AsOut(storer.Ref())) < 0)
            throw std::runtime_error("no event store");
        QReportsActions lastSent;
        QObject::connect(model.get(), &EventsListModel::loadBatch, model.get(),
                         [&lastSent](const QVariant& request) { lastSent = request.value<QReportsActions>(); });
        static const char* const kSources[] = {"system audit",
                                               "anti-cryptor",
                                               "integrity monitor",
                                               "firewall",
                                               "web threats",
                                               "app control",
                                               "device control",
                                               "removable drives",
                                               "network threats",
                                               "behavior",
                                               "AEP",
                                               "file anti-malware",
                                               "web control",
                                               "scan tasks",
                                               "update",
                                               "integrity check",
                                               "EDR prevention",
                                               "MOVA prevention"};
        const struct {
            const char* name;
            EventsListModel::EventPeriod period;
        } periods[] = {{"Day", EventsListModel::Day},
                       {"Week", EventsListModel::Week},
                       {"Month", EventsListModel::Month},
                       {"Year", EventsListModel::Year},
                       {"All", EventsListModel::All}};
        std::printf(
            "every source by every period over %ld events: first page (median of 3 loads) / median of pages 2-20 / "
            "page at row %d (or the last page, its row in brackets), ms; further pages the period holds\n",
            events, kDeepRow);
        std::printf("  %-18s", "source");
        for (const auto& period : periods) std::printf(" %-23s", period.name);
        std::printf("\n");
        double worst[3] = {0, 0, 0};
        std::string worstWhere[3];
        int cells = 0, met = 0;
        for (std::size_t source = 0; source < std::size(kSources); ++source) {
            model->setEventSource(source);
            if (!Spin([&] { return !model->isDataLoading(); })) throw std::runtime_error("a source did not load");
            std::string line;
            int rowMet = 0;
            for (const auto& period : periods) {
                // The median of three loads: one figure alone says more about the machine.
                std::vector<double> firsts;
                for (int i = 0; i < 3; ++i) {
                    const auto asked = Clock::now();
                    model->changePeriod(0, period.period);
                    if (!Spin([&] { return !model->isDataLoading(); }))
                        throw std::runtime_error("a first page did not come");
                    firsts.push_back(Ms(asked, Clock::now()));
                }
                const double first = Percentile(firsts, 0.5);
                const qel::EventStoreQuery firstQuery = lastSent.actions->Record();
                std::vector<double> further;
                while (further.size() < 19 && model->hasMoreData()) {
                    const auto more = Clock::now();
                    model->needMoreData();
                    if (!Spin([&] { return !model->isDataLoading(); })) throw std::runtime_error("a page did not come");
                    further.push_back(Ms(more, Clock::now()));
                }
                const auto [deepRow, deep] = DeepPage(storer.get(), firstQuery, kDeepRow);
                const double median = Percentile(further, 0.5);
                const double figures[3] = {first, median, deep};
                bool ok = true;
                for (int i = 0; i < 3; ++i) {
                    ok = ok && figures[i] <= kSourcePageTargetMs;
                    if (figures[i] > worst[i]) {
                        worst[i] = figures[i];
                        worstWhere[i] = std::string(kSources[source]) + ", " + period.name;
                    }
                }
                ++cells;
                met += ok;
                rowMet += ok;
                const std::string deepText = deepRow == kDeepRow ? "" : "[" + std::to_string(deepRow) + "]";
                const std::string pages = further.size() < 19 ? std::to_string(further.size()) : "19+";
                char cell[80];
                std::snprintf(cell, sizeof cell, "%.1f/%.1f/%.1f%s %s", first, median, deep, deepText.c_str(),
                              pages.c_str());
                char padded[96];
                std::snprintf(padded, sizeof padded, " %-23s", cell);
                line += padded;
            }
            std::printf("  %-18s%s %d of 5 within target\n", kSources[source], line.c_str(), rowMet);
        }
        const char* figureNames[3] = {"first page", "median of pages 2-20", "page at row 100,000"};
        for (int i = 0; i < 3; ++i)
            std::printf("  worst %s: %.1f ms (%s) (target <= %.0f ms)\n", figureNames[i], worst[i],
                        worstWhere[i].c_str(), kSourcePageTargetMs);
        std::printf("  source x period cells with all three figures within target: %d of %d (target all)\n", met,
                    cells);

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
