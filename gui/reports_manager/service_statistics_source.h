#pragma once

// The scan counters and the cloud sandbox state as the product service answers them, through
// the shared task actions and application settings, on the live connection of the moment.

#include "gui/reports_manager/scan_statistics_source.h"

namespace qel::gui {

class ServiceStatisticsSource final : public IScanStatisticsSource {
public:
    ura::result_t GetTaskStatistics(const ura::types::string16_t& taskName, OxsStatistic& statistic) override;
    ura::result_t GetOnDemandTasksStatistic(ScanStatistic& statistic) override;
    ura::result_t IsCloudSandboxActive() override;
};

}  // namespace qel::gui
