#pragma once

// Everything one RunApplication call received and keeps, shared by the objects it hands out.

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>

#include "app_core_standin/loader_inspection.h"
#include "loader/app_core/records.h"
#include "run_hooks.h"

namespace app_core::standin {

struct RunState {
    qel::loader::ServiceConfig config;
    std::optional<qel::loader::RunOptions> options;
    std::optional<qel::loader::DumpSettings> dumps;
    std::optional<qel::loader::AppParameters> parameters;

    std::mutex mutex;
    std::optional<app_core::loader::ServiceManagerConfig> serviceManager;  // guarded by mutex
    std::atomic<std::int32_t> lastState{app_core::loader::application_state::Starting};
    std::atomic<std::uint32_t> stateReports{0};
    std::atomic<bool> transportStopped{false};
    std::shared_ptr<RunHooks> hooks;  // null unless a test asked for them
};

}  // namespace app_core::standin
