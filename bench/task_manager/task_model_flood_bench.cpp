// Progress events flooding the scan page's task list model while a view reads it: the model
// must publish at most once per 1000 ms tick and never hold the GUI thread up. Prints the
// longest GUI-thread stall, the resets per tick, the rows changed in place and the cells the view
// read.
//   task_model_flood_bench [RATE [SECONDS]]   (default 1000 events/s for 30 s)

#include <QCoreApplication>
#include <QList>
#include <QTimer>
#include <QVector>
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <stdexcept>
#include <string>

#include "gui/common/remote_interface.h"
#include "gui/task_manager/tasklist_model.h"
#include "gui_stall_probe.h"
#include "loader/app_core/remoting.h"
#include "remote_client.h"
#include "root_locator.h"
#include "standin_service.h"

namespace {

struct Figures {
    int ticks = 0;
    int resets = 0;
    int mostResetsInOneTick = 0;
    int rowsChanged = 0;
    long long cellsRead = 0;
    int lastProgress = -1;
    double stallMs = 0;
};

}  // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    const unsigned long long rate = argc > 1 ? std::strtoull(argv[1], nullptr, 10) : 1000;
    const unsigned long long seconds = argc > 2 ? std::strtoull(argv[2], nullptr, 10) : 30;
    try {
        vorn::bench::StandinService service(VORN_STANDIN_SERVICE, "empty");
        service.Ctl({"clock", "stepped"});
        vorn::bench::ServiceConnection link = vorn::bench::Connect(service);
        auto& remote = link.remote;
        qel::gui::SetRemoteLocatorSource([remote] { return remote; });

        // Declines every line: the model traces each event, the bench measures the model.
        vorn::bench::RootLocator root;
        Figures figures;
        {
            qel::gui::TaskListModel model(&root, nullptr);
            model.setScanTasksMode(true);
            // The list is read on the model's worker; its timer comes with the answer.
            if (vorn::bench::RunEventsUntil([&model] { return model.Settled(); }, 30000) < 0)
                throw std::runtime_error("the model's first read never came back");
            const QList<QTimer*> timers = model.findChildren<QTimer*>();
            if (timers.size() != 1) throw std::runtime_error("the model has no publishing timer");

            // The view: every reset reads every cell, as a list view rebuilding its delegates; a
            // row changed in place has the roles it names read again, as a delegate's bindings.
            const auto readRow = [&](int r, const QList<int>& roles) {
                const QModelIndex index = model.index(r);
                for (int role : roles) {
                    model.data(index, role);
                    ++figures.cellsRead;
                }
                if (model.data(index, qel::gui::TaskListModel::taskId).toULongLong() == 2)
                    figures.lastProgress = model.data(index, qel::gui::TaskListModel::progressValue).toInt();
            };
            int resetsThisTick = 0;
            QObject::connect(&model, &QAbstractItemModel::modelReset, [&] {
                ++figures.resets;
                ++resetsThisTick;
                for (int r = 0; r < model.rowCount(); ++r) readRow(r, model.roleNames().keys());
            });
            QObject::connect(&model, &QAbstractItemModel::dataChanged,
                             [&](const QModelIndex& first, const QModelIndex& last, const QVector<int>& roles) {
                                 for (int r = first.row(); r <= last.row(); ++r) {
                                     ++figures.rowsChanged;
                                     readRow(r, roles.toList());
                                 }
                             });
            // Connected after the model's own slot, so it closes the tick the reset belongs to.
            QObject::connect(timers.first(), &QTimer::timeout, [&] {
                ++figures.ticks;
                figures.mostResetsInOneTick = std::max(figures.mostResetsInOneTick, resetsThisTick);
                resetsThisTick = 0;
            });

            vorn::bench::GuiStallProbe probe;
            probe.Start();
            service.Ctl({"flood", "OdsProgressChanged", std::to_string(rate), std::to_string(seconds), "TaskId=u64:2",
                         "ODSProgress=u32:42"});
            QTimer::singleShot(static_cast<int>(seconds * 1000 + 2500), &app, &QCoreApplication::quit);
            QCoreApplication::exec();
            probe.Stop();
            figures.stallMs = probe.LongestStallMs();
        }
        qel::gui::SetRemoteLocatorSource({});
        link.connection->Close();

        std::printf("%llu progress events/s for %llu s into the scan page's model while a view reads it\n", rate,
                    seconds);
        std::printf("longest GUI-thread stall: %.1f ms (target at most 50 ms)\n", figures.stallMs);
        std::printf("resets: %d in %d ticks, at most %d in one tick (target at most 1)\n", figures.resets,
                    figures.ticks, figures.mostResetsInOneTick);
        std::printf("rows changed in place: %d\n", figures.rowsChanged);
        std::printf("cells read by the view: %lld; progress of the flooded task last seen: %d (sent 42)\n",
                    figures.cellsRead, figures.lastProgress);
    } catch (const std::exception& e) {
        std::fprintf(stderr, "task_model_flood_bench: %s\n", e.what());
        return 1;
    }
    return 0;
}
