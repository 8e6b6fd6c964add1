// Every page of the whole window opened by its button on the main page, against a stand-in
// that may be made slow: how long each click takes to show its page, and the GUI thread's
// longest stall while it opens and while the page stays shown. With a slot made slow the
// main page's models go on ticking under every page, so this is what a user meets.
//   window_pages_bench [SCENARIO [INTERFACE SLOT MILLISECONDS]...]   (default: ok, no latency)

#include <QApplication>
#include <QElapsedTimer>
#include <cstdio>
#include <cstdlib>
#include <stdexcept>
#include <string>
#include <vector>

#include "gui_stall_probe.h"
#include "load_only.h"
#include "standin_service.h"
#include "whole_window.h"

namespace {

struct Button {
    const char* name;
    const char* page;
};
constexpr Button kButtons[] = {
    {"scanTab", "ScanTasks"},     {"updateTab", "UpdateTasks"},   {"reportsButton", "Reports"},
    {"storageButton", "Storage"}, {"settingsButton", "Settings"}, {"supportButton", "Support"},
};
constexpr int kShownSeconds = 5;

// The probe's longest stall, once a tick it owes (a stall that has just ended) has come.
double LongestStall(vorn::bench::GuiStallProbe& probe) {
    vorn::bench::RunEventsUntil([] { return false; }, 3 * vorn::bench::GuiStallProbe::kIntervalMs);
    return probe.LongestStallMs();
}

}  // namespace

int main(int argc, char** argv) {
    const bool loadOnly = vorn::bench::TakeLoadOnly(argc, argv);
    const char* scenario = argc > 1 ? argv[1] : "ok";
    vorn::bench::WholeWindow::Prepare();
    QApplication app(argc, argv);
    try {
        vorn::bench::StandinService service(VORN_STANDIN_SERVICE, scenario);
        std::string latency;
        for (int i = 2; i + 2 < argc; i += 3) {
            service.Ctl({"latency", argv[i], argv[i + 1], argv[i + 2]});
            latency +=
                std::string(latency.empty() ? "" : ", ") + argv[i] + " slot " + argv[i + 1] + " " + argv[i + 2] + " ms";
        }
        std::printf("scenario %s, latency: %s\n", scenario, latency.empty() ? "none" : latency.c_str());

        vorn::bench::WholeWindow window(service.socket());
        vorn::bench::GuiStallProbe probe;
        probe.Start();
        const double mainMs = window.WaitForPage(QStringLiteral("MainWindow"), 60000);
        if (mainMs < 0) throw std::runtime_error("the main page never came");
        if (loadOnly) return vorn::bench::Loaded("main.qml, the main page shown");
        std::printf("main page after %.0f ms, longest GUI-thread stall %.1f ms\n", mainMs, LongestStall(probe));

        int code = 0;
        for (const Button& button : kButtons) {
            QQuickItem* item = window.Find(button.name);
            if (!item) throw std::runtime_error(std::string("no button ") + button.name);
            probe.Start();
            // From before the click: a GUI thread held inside it delays the page as surely.
            QElapsedTimer clicked;
            clicked.start();
            window.Click(item);
            // The page is made and on the stack: what the click owes; its slide in then takes
            // the stack's fixed 500 ms transition.
            const QString page = QString::fromUtf8(button.page);
            const double pushed = vorn::bench::RunEventsUntil(
                [&] {
                    const QStringList pages = window.Pages();
                    return !pages.isEmpty() && pages.last() == page;
                },
                30000);
            const double madeMs = pushed < 0 ? -1 : static_cast<double>(clicked.nsecsElapsed()) / 1e6;
            const double shownMs = window.WaitForPage(page, 30000);
            const double openMs = shownMs < 0 ? -1 : static_cast<double>(clicked.nsecsElapsed()) / 1e6;
            const double openStall = LongestStall(probe);
            probe.Start();
            vorn::bench::RunEventsUntil([] { return false; }, kShownSeconds * 1000);
            const double shownStall = LongestStall(probe);
            const bool ok = madeMs >= 0 && madeMs <= 200 && openMs >= 0 && openStall <= 50 && shownStall <= 50;
            if (!ok) code = 1;
            std::printf(
                "%-12s on the stack %.0f ms after the click (target <= 200 ms), settled after its slide %.0f ms, "
                "stall while opening %.1f ms, while shown %d s %.1f ms (target <= 50 ms) %s\n",
                button.page, madeMs, openMs, openStall, kShownSeconds, shownStall, ok ? "ok" : "MISSED");
            window.Pop();
            if (window.WaitForPage(QStringLiteral("MainWindow"), 30000) < 0)
                throw std::runtime_error("the main page did not come back");
        }
        return code;
    } catch (const std::exception& e) {
        std::fprintf(stderr, "window_pages_bench: %s\n", e.what());
        return 2;
    }
}
