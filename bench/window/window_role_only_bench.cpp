// The whole window against a service that answers each connection's role query and nothing
// else (tests/support/role_only_service.h): the window shows the main page once the role comes,
// and the main page's first calls are never answered, until the client finds the service hung
// and ends the connection. Prints when the main page and then the no-connection page first
// show, how often the page changed, the GUI thread's longest stall throughout, and the quit.
//   window_role_only_bench [SECONDS]   (default 30)

#include <QApplication>
#include <QElapsedTimer>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <stdexcept>

#include "gui_stall_probe.h"
#include "load_only.h"
#include "role_only_service.h"
#include "whole_window.h"

int main(int argc, char** argv) {
    const bool loadOnly = vorn::bench::TakeLoadOnly(argc, argv);
    const int seconds = argc > 1 ? std::atoi(argv[1]) : 30;
    vorn::bench::WholeWindow::Prepare();
    QApplication app(argc, argv);
    try {
        vorn::test::RoleOnlyService service;
        auto window = std::make_unique<vorn::bench::WholeWindow>(service.SocketPath());
        if (loadOnly) {
            if (window->WaitForPage(QStringLiteral("MainWindow"), 60000) < 0)
                throw std::runtime_error("the main page never came");
            return vorn::bench::Loaded("main.qml, the main page shown");
        }
        vorn::bench::GuiStallProbe probe;
        probe.Start();
        QElapsedTimer clock;
        clock.start();
        double mainMs = -1;
        double lostMs = -1;
        int changes = 0;
        // The page the shell shows follows the connection's two properties: the main page while
        // connected with a role, the no-connection page otherwise. Followed through their
        // signals, so that a change is seen even when the GUI thread was held around it.
        qel::gui::ProductConnection& connection = window->connection();
        bool onMain = false;
        const auto follow = [&] {
            const bool main = connection.isConnectedToProduct() && connection.currentUserRole() != 0;
            if (main == onMain) return;
            onMain = main;
            ++changes;
            const double now = static_cast<double>(clock.nsecsElapsed()) / 1e6;
            if (main && mainMs < 0) mainMs = now;
            if (!main && mainMs >= 0 && lostMs < 0) lostMs = now;
        };
        QObject::connect(&connection, &qel::gui::ProductConnection::isConnectedToProductChanged, follow);
        QObject::connect(&connection, &qel::gui::ProductConnection::currentUserRoleChanged, follow);
        vorn::bench::RunEventsUntil([] { return false; }, seconds * 1000);
        // The quit is asked for now: a GUI thread held in a call handles it only when the call ends.
        const qint64 requested = clock.elapsed();
        // A tick the probe owes (a stall that has just ended) comes first.
        vorn::bench::RunEventsUntil([] { return false; }, 3 * vorn::bench::GuiStallProbe::kIntervalMs);
        const double stall = probe.LongestStallMs();
        probe.Stop();
        window.reset();
        const double quitMs = static_cast<double>(clock.nsecsElapsed()) / 1e6 - static_cast<double>(requested);

        const bool stallOk = stall <= 50;
        const bool lostOk = mainMs >= 0 && lostMs >= 0;
        const bool quitOk = quitMs <= 1000;
        std::printf(
            "main page at %.0f ms, no-connection page at %.0f ms, %d page changes in %d s, requests left "
            "unanswered %d over %d connections %s\n",
            mainMs, lostMs, changes, seconds, service.Unanswered(), service.Accepted(), lostOk ? "ok" : "MISSED");
        std::printf("longest GUI-thread stall %.1f ms (target <= 50 ms) %s\n", stall, stallOk ? "ok" : "MISSED");
        std::printf("quit took %.0f ms (target <= 1000 ms) %s\n", quitMs, quitOk ? "ok" : "MISSED");
        return stallOk && lostOk && quitOk ? 0 : 1;
    } catch (const std::exception& e) {
        std::fprintf(stderr, "window_role_only_bench: %s\n", e.what());
        return 2;
    }
}
