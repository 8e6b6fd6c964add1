// What the settings page costs the service each second: the whole task list, then one
// GetTaskInfo per task, over the demo catalogue of a real stand-in service.
//
//   task_list_bench [ROUNDS [SERVICE]]   (default 50 rounds of the built stand-in service;
//                                          target: the whole round within 20 ms)

#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <stdexcept>
#include <string>
#include <vector>

#include "gui/common/remote_interface.h"
#include "gui/task_manager/tasklist_actions.h"
#include "loader/app_core/remoting.h"
#include "remote_client.h"
#include "standin_service.h"

namespace {

using Clock = std::chrono::steady_clock;

using vorn::bench::Percentile;

}  // namespace

// Each round is timed in two nested spans sharing one start: up to the list's return, and up to
// the last GetTaskInfo. The calls run one after another, so the whole span grows with the number
// of tasks.
int main(int argc, char** argv) {
    // atoi gives 0 for text that is no number, so "abc", "0" and "-3" all run one round.
    const int rounds = argc > 1 ? std::max(1, std::atoi(argv[1])) : 50;
    try {
        // Declared before the connection, so it is destroyed after it: the service is stopped only
        // once link has let go of its references.
        vorn::bench::StandinService service(argc > 2 ? argv[2] : VORN_STANDIN_SERVICE, "demo");
        vorn::bench::ServiceConnection link = vorn::bench::Connect(service);
        auto& remote = link.remote;
        qel::gui::SetRemoteLocatorSource([remote] { return remote; });

        qel::gui::OnDemandTaskListActions actions(nullptr);
        std::vector<double> wholeMs, listMs;
        std::size_t tasks = 0;
        for (int round = 0; round < rounds; ++round) {
            const auto start = Clock::now();
            qel::gui::TaskList list;
            // The filter accepts every task, so the list is the full catalogue.
            const ura::result_t listed = actions.GetTaskList(
                remote.get(), [](const qel::core::TaskInfo&) { return true; }, list);
            if (listed < 0) {
                // "0x", eight digits and the terminator take 11 of the 16 bytes.
                char code[16];
                std::snprintf(code, sizeof code, "0x%08x", static_cast<unsigned>(listed));
                throw std::runtime_error(std::string("GetTaskList failed with ") + code);
            }
            const auto listedAt = Clock::now();
            for (const qel::gui::TaskInfo& task : list) {
                qel::gui::TaskInfo info;
                actions.GetTaskInfo(remote.get(), std::to_string(task.taskId), info);
            }
            const auto end = Clock::now();
            // Read after the clock has stopped; the last round's count is the one printed.
            tasks = list.size();
            listMs.push_back(std::chrono::duration<double, std::milli>(listedAt - start).count());
            wholeMs.push_back(std::chrono::duration<double, std::milli>(end - start).count());
        }
        // The source holds its own copy of the locator, so it is dropped before the connection
        // closes.
        qel::gui::SetRemoteLocatorSource({});
        link.connection->Close();
        std::printf("task list of %zu tasks, %d rounds\n", tasks, rounds);
        // With 50 rounds the median is sorted index 25 (0.5 * 49 + 0.5) and p95 is index 47.
        std::printf("  GetTaskList alone:           median %.2f ms, p95 %.2f ms\n", Percentile(listMs, 0.5),
                    Percentile(listMs, 0.95));
        std::printf("  list + GetTaskInfo per task: median %.2f ms, p95 %.2f ms, max %.2f ms (target <= 20 ms)\n",
                    Percentile(wholeMs, 0.5), Percentile(wholeMs, 0.95), Percentile(wholeMs, 1.0));
        // A missed target still exits 0; only an exception gives 1.
        return 0;
    } catch (const std::exception& e) {
        std::fprintf(stderr, "task_list_bench: %s\n", e.what());
        return 1;
    }
}
