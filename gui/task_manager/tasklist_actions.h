#pragma once

// The one place the program talks to the service's task manager: operations on one task, the
// task list with each task's rights and schedule, and the filtered lists the pages show. Every
// call is synchronous on the caller's thread and fetches the task manager anew from the remote
// locator it is given.
//
// Thread rule: GetTaskList, GetTaskInfo and the operations on one task touch no member and may
// run on several threads at once; the filtered lists keep their last answer in members, so
// one object's filtered queries must be serialised by whoever shares it.

#include <cstdint>
#include <functional>
#include <string>

#include "qel_common/records/task_info.h"
#include "ura/result.h"
#include "ura/rtl/object.h"
#include "ura/types/string.h"
#include "ura/types/vector.h"
#include "ura/util/rtl_impl/any_struct.h"

namespace qel::gui {

bool IsOdfimTaskType(const ura::types::string16_t& taskType);
bool IsUpdateTaskType(const ura::types::string16_t& taskType);
// "ODS" and "ContainerScan".
bool IsScanTaskType(const ura::types::string16_t& taskType);
bool IsOnDemandTaskType(const ura::types::string16_t& taskType);
bool IsMonitoringTaskType(const ura::types::string16_t& taskType);

using TaskList = ura::types::vector_t<TaskInfo>;

class OnDemandTaskListActions {
public:
    using MatchFunction = std::function<bool(const core::TaskInfo&)>;

    // Matches by id when the text is a whole 64-bit decimal number (optional sign) other than
    // 0, else by exact name.
    struct IsTaskByTaskIdOrName {
        explicit IsTaskByTaskIdOrName(const ura::types::string16_t& text);
        bool operator()(const core::TaskInfo& task) const;

        ura::types::string16_t taskName;
        core::TaskId taskId = 0;
    };

    // The locator is not used: every operation takes the remote one.
    explicit OnDemandTaskListActions(ura::IServiceLocator* sl);

    // Start, stop, pause, resume: 0 on any non-negative answer, the service's failure code, or
    // 1 when the task manager cannot be had.
    ura::result_t StartTask(ura::IServiceLocator* remoteSl, const std::string& taskIdOrName);
    ura::result_t StartRollback(ura::IServiceLocator* remoteSl);
    ura::result_t StopTask(ura::IServiceLocator* remoteSl, const std::string& taskIdOrName);
    ura::result_t PauseTask(ura::IServiceLocator* remoteSl, const std::string& taskIdOrName);
    ura::result_t ResumeTask(ura::IServiceLocator* remoteSl, const std::string& taskIdOrName);
    // Deletes the task and/or its statistics as the record's flags say.
    ura::result_t DeleteTask(ura::IServiceLocator* remoteSl, const TaskInfo& taskInfo);
    // Fills statistics only on success; 1 when the service hands back another record type.
    ura::result_t GetTaskStatistics(ura::IServiceLocator* remoteSl, const ura::types::string16_t& taskName,
                                    OxsStatistic& statistics);
    ura::result_t GetOnDemandTasksStatistic(ura::IServiceLocator* remoteSl, ScanStatistic& statistic);
    ura::result_t SetTaskSettings(ura::IServiceLocator* remoteSl, const std::string& taskIdOrName,
                                  const ura::any_struct_t& settings);

    // The matching tasks, and statistics no listed task claims, sorted by id. Catches nothing:
    // a statistics record of another type or a bad statistics time throws.
    ura::result_t GetTaskList(ura::IServiceLocator* remoteSl, const MatchFunction& match, TaskList& out);
    // On failure these answer 1 with the last good answer of this object.
    ura::result_t GetScanTaskList(ura::IServiceLocator* remoteSl, TaskList& out);
    ura::result_t GetUpdateTaskList(ura::IServiceLocator* remoteSl, TaskList& out);
    // Appends the ids; on failure replaces the vector by the last good answer.
    ura::result_t GetMonitoringTaskList(ura::IServiceLocator* remoteSl, ura::types::vector_t<unsigned long>& out);
    // 0 with the one match; 0x80000045 for none; 1 for several (taskInfo untouched); the list's
    // failure code, or the reported code when the query throws.
    ura::result_t GetTaskInfo(ura::IServiceLocator* remoteSl, const std::string& taskIdOrName, TaskInfo& taskInfo);

private:
    TaskList m_scanTaskList;
    TaskList m_updateTaskList;
    ura::types::vector_t<unsigned long> m_monitoringTaskIds;
};

}  // namespace qel::gui
