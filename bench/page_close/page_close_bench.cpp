// Closing each page while its model waits on a slow service: the call the page made is held
// by the stand-in (a latency on the slot it reads), a view reads the page's rows for a while,
// the page's model is destroyed, and the GUI thread's longest stall over the reads and from the
// destruction on is measured. Also how long a Settings switch takes to reach the service while
// a refresh of the rows is held.
//   page_close_bench [LATENCY_MS]   (default 1500 ms per held answer)

#include <QAbstractItemModel>
#include <QCoreApplication>
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "gui/backup_manager/backup_model.h"
#include "gui/common/detached_work.h"
#include "gui/common/remote_interface.h"
#include "gui/popups/popups_model.h"
#include "gui/reports_manager/events_list_model.h"
#include "gui/settings_manager/settings_model.h"
#include "gui/support/support_model.h"
#include "gui/task_manager/tasklist_model.h"
#include "gui_stall_probe.h"
#include "root_locator.h"
#include "standin_service.h"

namespace {

constexpr double kStallTargetMs = 50;
constexpr qint64 kLimitMs = 60000;

struct Page {
    const char* name;
    std::vector<std::string> latency;  // interface, slot
    // Makes the model; a call of it is held once nudge has run.
    std::function<std::unique_ptr<QObject>()> make;
    std::vector<std::string> nudge;          // a control command that makes the model call, or none
    std::function<void(QObject&)> ask = {};  // or what the page asks of its model
    std::vector<std::string> undo = {};      // puts the service back after the page
};

int Held(const vorn::bench::StandinService& service) {
    return std::stoi(service.Ctl({"held"}));
}

int TaskState(const vorn::bench::StandinService& service, int id) {
    Json::Value state;
    if (!Json::Reader().parse(service.Ctl({"state"}), state)) return -1;
    for (const Json::Value& task : state["tasks"]["list"])
        if (task["id"].asInt() == id) return task["state"].asInt();
    return -1;
}

}  // namespace

int main(int argc, char** argv) {
    QCoreApplication application(argc, argv);
    const std::string latency = argc > 1 ? argv[1] : "1500";
    try {
        vorn::bench::StandinService service(VORN_STANDIN_SERVICE, "demo");
        vorn::bench::ServiceConnection link = vorn::bench::Connect(service);
        auto& remote = link.remote;
        qel::gui::SetRemoteLocatorSource([remote] { return remote; });
        const qel::gui::RemoteLocatorSource source = [remote] { return remote; };
        // Declines every line: the bench measures the pages, not tracing.
        vorn::bench::RootLocator root;

        const std::vector<Page> pages = {
            {"settings",
             {"IQelTaskManager", "3"},
             [&] {
                 qel::gui::SettingsModel::Locators locators{&root, source, QStringLiteral("en"), QString()};
                 return std::make_unique<qel::gui::SettingsModel>(std::move(locators), nullptr);
             },
             {}},
            {"reports list",
             {"IEventStorer", "4"},
             [&] {
                 auto model = std::make_unique<qel::gui::EventsListModel>(
                     qel::gui::EventsListModel::Locators{&root, source}, nullptr, nullptr, nullptr);
                 model->changePeriod(0, qel::gui::EventsListModel::All);
                 return model;
             },
             {},
             [](QObject& model) { static_cast<qel::gui::EventsListModel&>(model).setEventSource(13); }},
            {"update tasks",
             {"IQelTaskManager", "3"},
             [&] {
                 auto model = std::make_unique<qel::gui::TaskListModel>(&root, nullptr);
                 model->setScanTasksMode(false);
                 for (QTimer* timer : model->findChildren<QTimer*>()) timer->stop();
                 return model;
             },
             {"task-state", "12", "6"}},
            // A rollback that starts makes the update page read the databases' state.
            {"update, rollback",
             {"IAppInfoProvider", "3"},
             [&] {
                 auto model = std::make_unique<qel::gui::TaskListModel>(&root, nullptr);
                 model->setScanTasksMode(false);
                 for (QTimer* timer : model->findChildren<QTimer*>()) timer->stop();
                 return model;
             },
             {"task-state", "7", "1"},
             {},
             {"task-state", "7", "6"}},
            {"scan tasks",
             {"IQelTaskManager", "3"},
             [&] {
                 auto model = std::make_unique<qel::gui::TaskListModel>(&root, nullptr);
                 model->setScanTasksMode(true);
                 for (QTimer* timer : model->findChildren<QTimer*>()) timer->stop();
                 return model;
             },
             {"task-state", "12", "1"}},
            {"support",
             {"IAppSettingsHandler", "3"},
             [&] {
                 return std::make_unique<qel::gui::SupportInfoModel>(qel::gui::ModelLocators{&root, source}, nullptr);
             },
             {"inject", "ApplicationSettingsChanged"}},
            {"storage",
             {"IQeltBackupManager", "3"},
             [&] {
                 return std::make_unique<qel::gui::BackupModel>(qel::gui::ModelLocators{&root, source}, nullptr);
             },
             {}},
            {"pop-ups",
             {"IQelTaskManager", "3"},
             [&] {
                 return std::make_unique<qel::gui::PopupEventsModel>(qel::gui::ModelLocators{&root, source}, nullptr);
             },
             {"task-state", "12", "6"}},
        };

        vorn::bench::GuiStallProbe probe;
        double worstMs = 0;
        std::printf("held answer latency          %s ms\n", latency.c_str());
        for (const Page& page : pages) {
            // The model is made with a quick service; only the call it makes next is held.
            std::unique_ptr<QObject> model = page.make();
            vorn::bench::RunEventsUntil([] { return false; }, 300);
            service.Ctl({"latency", page.latency[0], page.latency[1], latency});
            if (!page.nudge.empty()) service.Ctl(page.nudge);
            if (page.ask) page.ask(*model);
            if (vorn::bench::RunEventsUntil([&] { return Held(service) > 0; }, kLimitMs) < 0)
                throw std::runtime_error(std::string(page.name) + ": no call was ever held");
            probe.Start();
            // A view keeps reading the page's rows while its call is held.
            if (const auto* rows = qobject_cast<const QAbstractItemModel*>(model.get()))
                vorn::bench::RunEventsUntil(
                    [rows] {
                        for (int row = 0; row < rows->rowCount(); ++row)
                            rows->data(rows->index(row, 0), Qt::UserRole + 1);
                        return false;
                    },
                    200);
            model.reset();
            const bool stillHeld = Held(service) > 0;
            vorn::bench::RunEventsUntil([] { return false; }, 200);
            probe.Stop();
            const double stallMs = probe.LongestStallMs();
            worstMs = std::max(worstMs, stallMs);
            std::printf("  %-16s read and closed during a held call: longest GUI-thread stall %.1f ms%s\n", page.name,
                        stallMs, stillHeld ? "" : " (the call had ended)");
            service.Ctl({"latency", page.latency[0], page.latency[1], "0"});
            if (!page.undo.empty()) service.Ctl(page.undo);
            vorn::bench::RunEventsUntil([&] { return Held(service) == 0; }, kLimitMs);
            if (!qel::gui::WaitForDetachedWork(std::chrono::milliseconds(kLimitMs)))
                throw std::runtime_error(std::string(page.name) + ": the closed page's work never ended");
        }
        std::printf("closing any page during a slow call: longest GUI-thread stall %.1f ms (target <= %.0f ms): %s\n",
                    worstMs, kStallTargetMs, worstMs <= kStallTargetMs ? "met" : "MISSED");

        // A switch while the rows' refresh is held: the action goes at once.
        {
            service.Ctl({"task-state", "12", "1"});
            qel::gui::SettingsModel::Locators locators{&root, source, QStringLiteral("en"), QString()};
            qel::gui::SettingsModel model(std::move(locators), nullptr);
            vorn::bench::RunEventsUntil([&] { return model.rowCount() > 0; }, kLimitMs);
            service.Ctl({"latency", "IQelTaskManager", "3", "2000"});
            vorn::bench::RunEventsUntil([&] { return Held(service) > 0; }, kLimitMs);
            model.stopTask(12);
            const double reachedMs = vorn::bench::RunEventsUntil([&] { return TaskState(service, 12) == 6; }, kLimitMs);
            std::printf("a switch reached the service after %.0f ms while a refresh was held (2000 ms per read)\n",
                        reachedMs);
            service.Ctl({"latency", "IQelTaskManager", "3", "0"});
        }
        qel::gui::WaitForDetachedWork(std::chrono::milliseconds(kLimitMs));
        qel::gui::SetRemoteLocatorSource({});
        return worstMs <= kStallTargetMs ? 0 : 1;
    } catch (const std::exception& e) {
        std::fprintf(stderr, "page_close_bench: %s\n", e.what());
        return 2;
    }
}
