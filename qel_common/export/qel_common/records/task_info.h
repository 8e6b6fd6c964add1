#pragma once

// The service's task records as the task pages copy them: the task itself, its schedule
// and its statistics. Plain values: copies share the source's allocators, members are
// released in reverse order, and a settings structure goes through its descriptor.

#include <cstdint>
#include <optional>
#include <tuple>

#include "ura/types/string.h"
#include "ura/util/rtl_impl/any_struct.h"
#include "ura/util/rtl_impl/meta_info.h"

namespace qel::core {

using TaskId = std::uint64_t;

struct TaskOwner {
    std::int32_t userId = 0;
    ura::types::string16_t userName;
    auto Tie() const { return std::tie(userId, userName); }
};

struct TaskExtraEntry {
    std::int32_t value = 0;
    ura::types::string16_t text;
    std::int32_t value2 = 0;
    bool flag1 = false;
    bool flag2 = false;
    std::int32_t value3 = 0;
    auto Tie() const { return std::tie(value, text, value2, flag1, flag2, value3); }
};

struct TaskInfo {
    TaskId taskId = 0;
    std::int64_t field2 = 0;
    ura::types::string16_t taskName;
    ura::types::string16_t taskType;  // "ODS", "ContainerScan", "ODFIM", "Update", "Rollback", ...
    std::int32_t state = 7;           // qel::types::TaskState::Type, Unknown
    ura::any_struct_t settings;
    bool isTemporary = false;
    bool field8 = false;
    std::optional<std::uint8_t> field9;
    std::int32_t field10 = 0;
    std::int64_t lastStartTime = 0;  // seconds since 1970, 0: never started
    std::int64_t field12 = 0;        // seconds since 1970
    std::int64_t field13 = 0;
    std::int32_t field14 = 3, field15 = 2, field16 = 2;
    std::optional<TaskOwner> owner;
    std::optional<TaskExtraEntry> field18;
    std::optional<std::int64_t> field19;
    std::optional<std::int32_t> field20;
    ura::types::string16_t groupTaskId;  // not empty for a group task
    std::optional<bool> cannotBeDeleted;
    std::optional<std::int32_t> field23;
    ura::types::string8_t field24;
    std::optional<std::int32_t> field25;

    // Every member but settings, in order.
    auto Tie() const {
        return std::tie(taskId, field2, taskName, taskType, state, isTemporary, field8, field9, field10, lastStartTime,
                        field12, field13, field14, field15, field16, owner, field18, field19, field20, groupTaskId,
                        cannotBeDeleted, field23, field24, field25);
    }
};

}  // namespace qel::core

namespace qel {

// Preset before the service fills it.
struct TaskSchedule {
    std::int32_t field1 = 6;
    ura::types::string16_t field2;
    std::int32_t field3 = 99;
    bool field4 = true;
    bool field5 = false;
    std::int32_t field6 = 120;
    auto Tie() const { return std::tie(field1, field2, field3, field4, field5, field6); }
};

// On-demand scan counters: 0 objects scanned, 1 threats found.
struct ScanStatistic {
    std::int64_t counters[12] = {};
};

// One task's statistics, kept by the service also for tasks no longer listed.
struct OxsStatistic {
    static constexpr ura::types::serid_t serid = 0xD68120ED;

    core::TaskId taskId = 0;
    ura::types::string16_t taskName;
    ura::types::string16_t taskType;
    std::optional<ura::types::string16_t> field4;
    std::int64_t statisticsTime = 0;  // 100-ns ticks since 1601-01-01 UTC
    bool isTemporary = false;
    ura::any_struct_t settings;
    ScanStatistic counters;
};

// So that a statistics record can travel in an ura::any_struct_t.
extern const ura::detail::struct_meta_info kOxsStatisticMetaInfo;

}  // namespace qel

namespace qel::gui {

struct TaskInfo : core::TaskInfo {
    TaskSchedule schedule;
    bool canBeStarted = false;
    bool canBeStopped = false;
    bool hasRemoteTask = false;
    bool hasRemoteStatistics = false;
    std::optional<OxsStatistic> localStatistics;
};

}  // namespace qel::gui
