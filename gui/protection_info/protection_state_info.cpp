/*
 * Queries the connected product for application info and for the state of a task, and hands both
 * to the GUI as result codes plus filled structures. The two single queries turn exceptions into
 * result codes, so the combined query can run them one after the other and keep whatever
 * succeeded. The free function at the end fetches its own remote locator and returns one number
 * from the application info.
 */
#include "gui/protection_info/protection_state_info.h"

#include <string>

#include "gui/common/remote_interface.h"
#include "gui/task_manager/tasklist_actions.h"
#include "remote/interfaces/app_state.h"
#include "ura/exceptions/exceptions.h"
#include "ura/exceptions/report.h"
#include "ura/rtl/objclient.h"
#include "ura/trace/trace.h"

namespace qel::gui {

namespace {
// Reaches the task list as the text "6", since GetTaskState converts the number with
// std::to_string.
constexpr core::TaskId kUpdateTaskId = 6;
}

ura::result_t ProtectionStateInfoProvider::GetAppInfo(ura::IServiceLocator* remoteSl, AppInfo& appInfo) {
    URA_TRACE(ura::kTraceDebug,
              "result_t qel::gui::ProtectionStateInfoProvider::GetAppInfo(ura::IServiceLocator*, "
              "qel::AppInfo&)");
    try {
        ura::objptr_t<IAppInfoProvider> appInfoProvider;
        ura::result_t result = ura::GetInterface(remoteSl, appInfoProvider.Ref());
        if (URA_FAILED(result)) {
            URA_TRACE_FAILED_RESULT(::GetTracer(), "ura::GetInterface(remoteSl, appInfoProvider.Ref())", result,
                                    "Cannot get AppInfoProvider");
            return result;
        }
        // Fills the caller's object directly, so after a failure its content should not be relied
        // on; GetProtectionStateInfo passes a copy for this reason.
        result = appInfoProvider->GetAppInfo(appInfo);
        if (URA_FAILED(result)) {
            URA_TRACE_FAILED_RESULT(::GetTracer(), "appInfoProvider->GetAppInfo(appInfo)", result,
                                    "Cannot get application info");
            return result;
        }
        return ura::sOk;
    } catch (...) {
        URA_TRACE(ura::kTraceError, "cannot get app info");
        return ura::ReportCurrentException(::GetTracer());
    }
}

ura::result_t ProtectionStateInfoProvider::GetTaskState(ura::IServiceLocator* remoteSl, const core::TaskId& taskId,
                                                        TaskInfo& info) {
    URA_TRACE(ura::kTraceDebug,
              "result_t qel::gui::ProtectionStateInfoProvider::GetTaskState(ura::IServiceLocator*, "
              "const TaskId&, qel::gui::TaskInfo&)");
    try {
        OnDemandTaskListActions actions(m_sl);
        URA_CHECK_RESULT(actions.GetTaskInfo(remoteSl, std::to_string(taskId), info), "Error while taking task info");
        URA_TRACE(ura::kTraceDebug, "Task #" << taskId << " state = " << static_cast<std::uint32_t>(info.state));
        return ura::sOk;
    } catch (...) {
        URA_TRACE(ura::kTraceError, "Cannot get #" << taskId << " task state");
        return ura::ReportCurrentException(::GetTracer());
    }
}

// Returns sOk even if both queries fail: a failed part keeps the value the caller passed in, so
// the result code does not tell fresh data from old.
ura::result_t ProtectionStateInfoProvider::GetProtectionStateInfo(ura::IServiceLocator* remoteSl,
                                                                  ProtectionStateInfo& info) {
    URA_TRACE(ura::kTraceDebug,
              "result_t qel::gui::ProtectionStateInfoProvider::GetProtectionStateInfo("
              "ura::IServiceLocator*, qel::gui::ProtectionStateInfo&)");
    // A query that fails half-way must not leave its half-written part behind.
    ProtectionStateInfo copy = info;
    if (URA_SUCCEEDED(GetAppInfo(remoteSl, copy.appInfo))) info.appInfo = std::move(copy.appInfo);
    // Runs whatever the outcome of the application query, so either part can be refreshed without
    // the other.
    if (URA_SUCCEEDED(GetTaskState(remoteSl, kUpdateTaskId, copy.updateTaskInfo)))
        info.updateTaskInfo = copy.updateTaskInfo;
    return ura::sOk;
}

// Has no catch of its own, unlike the provider's methods, so an exception raised while getting the
// locator leaves this function and callers must be ready for it.
int GetAvBasesState(ura::IServiceLocator* sl) {
    const ura::objptr_t<ura::IServiceLocator> remoteSl = GetRemoteServiceLocator();
    AppInfo appInfo;
    ProtectionStateInfoProvider provider(sl);
    URA_CHECK_RESULT(provider.GetAppInfo(remoteSl.get(), appInfo));
    return appInfo.basesInfo.state;
}

}  // namespace qel::gui
