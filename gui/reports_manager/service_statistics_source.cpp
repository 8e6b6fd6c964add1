/*
 * Answers the statistics model's three questions by forwarding each to the task actions or the
 * application settings, keeping no state between calls.
 */
#include "gui/reports_manager/service_statistics_source.h"

#include "gui/common/app_settings.h"
#include "gui/common/remote_interface.h"
#include "gui/task_manager/tasklist_actions.h"

namespace qel::gui {

ura::result_t ServiceStatisticsSource::GetTaskStatistics(const ura::types::string16_t& taskName,
                                                         OxsStatistic& statistic) {
    // Fetched anew on each call and held in a local, so the locator outlives the request that
    // borrows its raw pointer.
    const ura::objptr_t<ura::IServiceLocator> remote = GetRemoteServiceLocator();
    OnDemandTaskListActions actions(nullptr);
    return actions.GetTaskStatistics(remote.get(), taskName, statistic);
}

ura::result_t ServiceStatisticsSource::GetOnDemandTasksStatistic(ScanStatistic& statistic) {
    const ura::objptr_t<ura::IServiceLocator> remote = GetRemoteServiceLocator();
    OnDemandTaskListActions actions(nullptr);
    return actions.GetOnDemandTasksStatistic(remote.get(), statistic);
}

ura::result_t ServiceStatisticsSource::IsCloudSandboxActive() {
    // The code is passed on unchanged because callers compare it with 0.
    return app_settings::IsCloundSandboxActive();
}

}  // namespace qel::gui
