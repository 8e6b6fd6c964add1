#pragma once

// What the main page's protection issues are computed from, read in one call: the service's
// summary of the application and the record of the update task.

#include "qel_common/records/app_info.h"
#include "qel_common/records/task_info.h"
#include "ura/result.h"
#include "ura/rtl/object.h"

namespace qel::gui {

struct ProtectionStateInfo {
    AppInfo appInfo;
    TaskInfo updateTaskInfo;
};

class ProtectionStateInfoProvider {
public:
    // The application's local locator; kept, used by no operation.
    explicit ProtectionStateInfoProvider(ura::IServiceLocator* sl) : m_sl(sl) {}

    ura::result_t GetAppInfo(ura::IServiceLocator* remoteSl, AppInfo& appInfo);
    // 0 also when several tasks match (info then untouched); the failing code otherwise.
    ura::result_t GetTaskState(ura::IServiceLocator* remoteSl, const core::TaskId& taskId, TaskInfo& info);
    // Always 0: each part is replaced only when it was read, else kept as it came.
    ura::result_t GetProtectionStateInfo(ura::IServiceLocator* remoteSl, ProtectionStateInfo& info);

private:
    ura::IServiceLocator* m_sl;
};

// The databases' state (0 not loaded, 1 up to date, 2 out of date, 3 totally out of date).
// Throws without a connection or when the application info cannot be read.
int GetAvBasesState(ura::IServiceLocator* sl);

}  // namespace qel::gui
