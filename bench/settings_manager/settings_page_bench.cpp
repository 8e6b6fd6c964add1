// The Settings page's model against a slow service: every task read answers late, so one
// refresh of all rows takes seconds. Prints the longest GUI-thread stall while the model fills
// and refreshes, the time until the rows are shown, and how long a component's state change
// takes to reach its row.
//   settings_page_bench [LATENCY_MS]   (default 200 ms per task-list read)

#include <QCoreApplication>
#include <QElapsedTimer>
#include <cstdio>
#include <cstdlib>
#include <stdexcept>
#include <string>

#include "gui/common/remote_interface.h"
#include "gui/settings_manager/settings_model.h"
#include "gui_stall_probe.h"
#include "loader/app_core/remoting.h"
#include "remote_client.h"
#include "root_locator.h"
#include "standin_service.h"
#include "ura/rtl/objclient.h"

namespace {

constexpr double kStallTargetMs = 50;

int RowStatus(const qel::gui::SettingsModel& model, qulonglong id) {
    for (int r = 0; r < model.rowCount(); ++r) {
        const QModelIndex index = model.index(r);
        if (model.data(index, qel::gui::SettingsModel::settingId).toULongLong() == id &&
            !model.data(index, qel::gui::SettingsModel::isAepFakeTask).toBool())
            return model.data(index, qel::gui::SettingsModel::settingStatus).toInt();
    }
    return -1;
}

}  // namespace

int main(int argc, char** argv) {
    QCoreApplication application(argc, argv);
    const int latency = argc > 1 ? std::atoi(argv[1]) : 200;
    try {
        vorn::bench::StandinService service(VORN_STANDIN_SERVICE, "demo");
        vorn::bench::ServiceConnection link = vorn::bench::Connect(service);
        auto& remote = link.remote;
        qel::gui::SetRemoteLocatorSource([remote] { return remote; });
        service.Ctl({"latency", "IQelTaskManager", "3", std::to_string(latency)});

        // Declines every line: the bench measures the page, not tracing.
        vorn::bench::RootLocator root;
        vorn::bench::GuiStallProbe probe;
        probe.Start();
        double shownMs = 0;
        double changeMs = 0;
        double openStallMs = 0;
        {
            qel::gui::SettingsModel::Locators locators;
            locators.root = &root;
            locators.remote = [remote] { return remote; };
            locators.language = QStringLiteral("en");
            qel::gui::SettingsModel model(std::move(locators), nullptr);
            shownMs = vorn::bench::RunEventsUntil(
                [&] { return RowStatus(model, 12) == qel::gui::SettingsModel::ComponentStateEnabled; }, 120000);
            service.Ctl({"task-state", "12", "6"});
            changeMs = vorn::bench::RunEventsUntil(
                [&] { return RowStatus(model, 12) == qel::gui::SettingsModel::ComponentStateDisabled; }, 120000);
            // A few more refreshes under the slow service.
            vorn::bench::RunEventsUntil([] { return false; }, 5000);
            openStallMs = probe.LongestStallMs();
            probe.Start();
        }
        // Closing the page is measured on its own: the worker may still be in a call.
        vorn::bench::RunEventsUntil([] { return false; }, 100);
        probe.Stop();
        const double closeStallMs = probe.LongestStallMs();
        std::printf("task-list latency           %d ms\n", latency);
        std::printf("rows shown after            %.0f ms\n", shownMs);
        std::printf("state change shown after    %.0f ms\n", changeMs);
        std::printf("longest GUI-thread stall    %.1f ms while open (target < %.0f ms): %s\n", openStallMs,
                    kStallTargetMs, openStallMs < kStallTargetMs ? "met" : "MISSED");
        std::printf("GUI-thread stall at close   %.1f ms (one call's latency at most)\n", closeStallMs);
        qel::gui::SetRemoteLocatorSource({});
        link.connection->Close();
    } catch (const std::exception& e) {
        std::fprintf(stderr, "settings_page_bench: %s\n", e.what());
        return 1;
    }
    return 0;
}
