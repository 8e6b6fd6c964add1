#pragma once

// Where the statistics model reads the product's scan counters. The shared task actions will
// answer it; until then the model can be given any source, and tests give it a fake.

#include "qel_common/records/task_info.h"
#include "ura/result.h"
#include "ura/types/string.h"

namespace qel::gui {

class IScanStatisticsSource {
public:
    virtual ~IScanStatisticsSource() = default;
    // One task's counters by its product name. May raise when there is no connection.
    virtual ura::result_t GetTaskStatistics(const ura::types::string16_t& taskName, OxsStatistic& statistic) = 0;
    // The on-demand scan tasks taken together. May raise when there is no connection.
    virtual ura::result_t GetOnDemandTasksStatistic(ScanStatistic& statistic) = 0;
    // 0 when the cloud sandbox is active. May raise when there is no connection.
    virtual ura::result_t IsCloudSandboxActive() = 0;
};

}  // namespace qel::gui
