// What a large backup storage costs the GUI thread of the storage page: the first load of N
// objects and a removal of all of them, with the product calls and the building of the rows
// on the worker thread. The GUI thread's longest stall is measured by the shared probe.
//
//   backup_model_bench [N...]   (default 1000 5000 20000 objects; reference: a stall within
//                                one 16 ms frame)

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QTimer>
#include <cstdio>
#include <cstdlib>
#include <stdexcept>
#include <string>
#include <vector>

#include "gui/backup_manager/backup_model.h"
#include "gui_stall_probe.h"
#include "loader/app_core/remoting.h"
#include "remote_client.h"
#include "standin_service.h"

namespace {

constexpr qint64 kLimitMs = 120000;

struct Figures {
    double loadMs = 0;
    double loadStallMs = 0;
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

Figures Measure(int count) {
    vorn::bench::StandinService service(VORN_STANDIN_SERVICE, "empty");
    service.Ctl({"backup-add", std::to_string(count)});
    ura::objptr_t<IRemoteConnectionFactory> factory;
    if (app_core::standin::CreateRemoteConnectionFactory(ura::AsOut(factory.Ref())) < 0)
        throw std::runtime_error("no connection factory");
    ura::remoting::ConnectionSettings settings;
    settings.endpoint = service.socket().c_str();
    ura::objptr_t<IRemoteConnection> connection;
    ura::objptr_t<ura::IServiceLocator> remote;
    if (factory->CreateRemoteRpc(utils::MakeAnyptr(settings), connection.Ref()) < 0 ||
        connection->GetServiceLocator(remote.Ref()) < 0)
        throw std::runtime_error("cannot connect");

    Figures figures;
    vorn::bench::GuiStallProbe probe;
    QElapsedTimer clock;
    {
        // No root locator: the page follows no events here, only its own requests.
        qel::gui::BackupModel model({nullptr, [remote] { return remote; }}, nullptr);
        probe.Start();
        clock.start();
        if (!RunUntil([&] { return model.backupSize() == count; })) throw std::runtime_error("the load did not end");
        figures.loadMs = static_cast<double>(clock.nsecsElapsed()) / 1e6;
        figures.loadStallMs = probe.LongestStallMs();

        model.selectAll(true);
        probe.Start();
        clock.start();
        model.removeFromBackup();
        if (!RunUntil([&] { return !model.storageIsBusy(); })) throw std::runtime_error("the removal did not end");
        figures.removeMs = static_cast<double>(clock.nsecsElapsed()) / 1e6;
        figures.removeStallMs = probe.LongestStallMs();
        probe.Stop();
    }
    figures.removeCalls = service.Ctl({"backup-remove-calls"});
    connection->Close();
    return figures;
}

}  // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    std::vector<int> counts;
    for (int i = 1; i < argc; ++i) counts.push_back(std::max(1, std::atoi(argv[i])));
    if (counts.empty()) counts = {1000, 5000, 20000};
    try {
        for (const int count : counts) {
            const Figures f = Measure(count);
            std::size_t calls = 0;
            for (const char c : f.removeCalls) calls += c == ' ' || c == '\n';
            std::printf("%d objects\n", count);
            std::printf("  first load:  %.1f ms, longest GUI stall %.2f ms (reference <= 16 ms)\n", f.loadMs,
                        f.loadStallMs);
            std::printf("  remove all:  %.1f ms in %zu calls, longest GUI stall %.2f ms (reference <= 16 ms)\n",
                        f.removeMs, calls, f.removeStallMs);
        }
        return 0;
    } catch (const std::exception& e) {
        std::fprintf(stderr, "backup_model_bench: %s\n", e.what());
        return 1;
    }
}
