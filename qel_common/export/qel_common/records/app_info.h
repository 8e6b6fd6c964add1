#pragma once

// The service's snapshot of the application's state (databases, last update and scan,
// restart, component availability, policy in force). Readers default-construct one right
// before asking the service to fill it. Times are 100-ns ticks since 1601-01-01 UTC, 0 for
// none. Members are in declaration order; Tie() gives them in that order.

#include <cstdint>
#include <tuple>

#include "qel_common/records/app_settings.h"
#include "ura/types/string.h"
#include "ura/types/vector.h"

namespace qel {

struct AppInfo {
    struct BasesInfo {
        std::int32_t state = 0;  // 0 not loaded, 1 up to date, 2 out of date, 3 totally out of date
        std::int64_t releaseDate = 0;
    };

    struct MessageEntry {
        TranslatedMessage first;
        TranslatedMessage second;
        std::int32_t value = 0;
    };

    struct TaskState {
        // Mirrored by the settings page's availability values.
        enum Availability : std::int32_t { UnknownIssue = 0, Available = 1, SetSettingsError = 11 };

        bool enabled = false;  // slot 0: isOASEnabled
        std::int32_t availability = UnknownIssue;
    };

    AppInfo();

    TranslatedMessage message;
    ura::types::string8_t productVersion;
    std::int64_t lastUpdateTime = 0;  // 0: the bases release date is shown instead
    std::int64_t lastMyCompScanTime = 0;
    std::int32_t field5 = 0, field6 = 0, field7 = 0;
    ura::types::string8_t field8;
    std::int64_t field9 = 0, field10 = 0;
    bool rollbackAvailable = false;
    std::int32_t field12 = 0;
    BasesInfo basesInfo;
    std::int64_t field14 = 0;
    std::int32_t field15 = 0;
    // 2 patch ready, 3 and 4 restart required, 5 application restart required.
    std::int32_t restartState = 0;
    ura::types::string8_t field17;
    bool field18 = false;
    std::int64_t field19 = 0;
    ura::types::string8_t field20;
    bool field21 = false;
    MessageEntry field22[4];
    std::int32_t field23 = 0;
    std::int64_t field24 = 0;
    std::int32_t field25 = 1;
    std::int32_t field26 = 0;
    std::int32_t field27 = 1;
    std::int64_t field28 = 0;
    bool field29 = true;
    std::int32_t field30 = 0;
    ura::types::string8_t policyName;
    std::int64_t policyApplyDate = 0;  // shown only when non-zero
    ura::types::string8_t policyDeviceGroup;
    ura::types::vector_t<ura::types::string8_t> policyProfileNames;
    // Slot i belongs to a fixed task id (see TaskIdOfStateSlot).
    TaskState taskStates[16];
    bool field36 = false, field37 = false;
    std::int32_t field38 = 2;

    // Every scalar and text member except the arrays, in order.
    auto Tie() const {
        return std::tie(productVersion, lastUpdateTime, lastMyCompScanTime, field5, field6, field7, field8, field9,
                        field10, rollbackAvailable, field12, basesInfo.state, basesInfo.releaseDate, field14, field15,
                        restartState, field17, field18, field19, field20, field21, field23, field24, field25, field26,
                        field27, field28, field29, field30, policyName, policyApplyDate, policyDeviceGroup,
                        policyProfileNames, field36, field37, field38);
    }
};

// The state of the anti-virus databases.
std::int32_t GetBasesState(const AppInfo& info);

// The task id whose availability slot i of AppInfo::taskStates holds; 0 for the slots that
// belong to no task of the settings page (1 and 11 to 14).
std::uint64_t TaskIdOfStateSlot(std::size_t slot);

}  // namespace qel
