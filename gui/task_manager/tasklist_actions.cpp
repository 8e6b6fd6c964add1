/*
 * Turns the GUI's requests about the product's tasks into calls of the remote task manager, looked
 * up afresh from the locator handed to each call. GetTaskList is the centre: it joins tasks,
 * statistics and policy into rows, and the scan, update and monitoring queries and GetTaskInfo run
 * it with filters of their own. Statistics left without a task become rows too, marked so that
 * DeleteTask knows which remote part to remove. The filtered queries keep their last good answer
 * in the object and hand it out when a read fails. GetTaskList lets exceptions through; the
 * methods that call it turn them into result codes.
 */
#include "gui/task_manager/tasklist_actions.h"

#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <ctime>
#include <map>
#include <string_view>
#include <unordered_set>

#include "gui/common/policy.h"
#include "remote/interfaces/policy.h"
#include "remote/interfaces/task_manager.h"
#include "ura/exceptions/exceptions.h"
#include "ura/exceptions/report.h"
#include "ura/rtl/objclient.h"
#include "ura/text/conversions.h"
#include "ura/trace/trace.h"

namespace qel::gui {

namespace {

using ura::types::string16_t;

// The state given to rows built from statistics alone, which have no live task to ask.
constexpr std::int32_t kTaskStateStopped = 6;
// Statistics-only records claim to have started three days before their statistics time.
constexpr std::int64_t kOrphanStartOffsetSeconds = 259200;
// 11644473600 seconds lie between 1601 and 1970; this is that span in 100-ns ticks.
constexpr std::int64_t kFileTimeOfPosixEpoch = 116444736000000000;
constexpr std::int64_t kTicksPerSecond = 10000000;

const char16_t kOdfimType[] = u"ODFIM";
const char16_t kUpdateType[] = u"Update";
const char16_t kRollbackName[] = u"Rollback";

// Copies by explicit length into a standard string, which the type sets and the statistics map
// need as a key with standard hashing and ordering.
std::u16string Std(const string16_t& text) {
    return std::u16string(text.data(), text.size());
}

using TypeSet = std::unordered_set<std::u16string>;

// Built on first use and kept for the process; lookups compare the whole name, case included.
// ODFIM is left out because IsOnDemandTaskType adds it to these.
const TypeSet& ScanTypes() {
    static const TypeSet types{u"ODS", u"ContainerScan"};
    return types;
}

// Shares no name with the scan types, ODFIM or Update, so a task falls into at most one of the
// three filtered lists. A type in none of them is still found by GetTaskInfo, whose filter ignores
// the type.
const TypeSet& MonitoringTypes() {
    static const TypeSet types{u"OAS",           u"Firewall",   u"AntiCryptor",       u"OAFIM",
                               u"WTP",           u"AppControl", u"MOVAEDRPrevention", u"Prevention",
                               u"DeviceControl", u"RDS",        u"BehaviorDetection", u"NTP",
                               u"WebControl"};
    return types;
}

// The task manager, or a thrown check failure with the lookup's code.
ura::objptr_t<IQelTaskManager> TaskManager(ura::IServiceLocator* remoteSl) {
    // Call it inside a try block: ControlTask and DeleteTask do, so a failed lookup reaches their
    // callers as sFalse. The methods that call GetInterface themselves return the lookup's own
    // code instead.
    ura::objptr_t<IQelTaskManager> taskManager;
    URA_CHECK_RESULT(ura::GetInterface(remoteSl, taskManager.Ref()));
    return taskManager;
}

// POSIX seconds of a statistics time in 100-ns ticks since 1601; all bits set is now.
std::int64_t PosixSecondsOf(std::int64_t fileTime) {
    // Has to come before the test for negative values, which would otherwise reject -1 as invalid.
    if (fileTime == -1) {
        timespec now{};
        if (::clock_gettime(CLOCK_REALTIME, &now) != 0)
            throw ura::datetime::TimeSystemError(URA_SOURCE_LOCATION,
                                                 ura::ResultFromErrno(static_cast<std::uint32_t>(errno)),
                                                 string16_t(u"Cannot get system time"));
        return now.tv_sec;
    }
    // The remaining negative values are no time at all; the exception leaves GetTaskList too, and
    // ends the whole listing.
    if (fileTime < 0) {
        const std::string text = "Invalid utc timestamp for posix platform " + std::to_string(fileTime);
        throw ura::datetime::TimeSystemError(URA_SOURCE_LOCATION, ura::errors::eInvalidArgument,
                                             ura::text::Cast<string16_t>(text));
    }
    // Whole seconds only, the fraction is dropped: 116444736015000000 is 15000000 ticks past the
    // epoch and gives 1. Times between 1601 and 1970 come out as zero or negative.
    return (fileTime - kFileTimeOfPosixEpoch) / kTicksPerSecond;
}

// The type id is checked before the cast because the container itself is untyped; emptiness and a
// null meta are tested first so that the id is read only when there is one. The reference points
// into the element, so it is good only while the element lives unchanged.
const OxsStatistic& StatisticOf(const ura::any_struct_t& element) {
    if (element.empty() || element.meta() == nullptr || element.meta()->id != OxsStatistic::serid)
        throw ura::ResultCodeException(URA_SOURCE_LOCATION, ura::errors::eInvalidType,
                                       string16_t(u"Containted serializable doesn`t match the requested one"));
    return *static_cast<const OxsStatistic*>(element.value());
}

// Unsigned 64-bit decimal with an optional sign ("-" negates modulo 2^64); nothing else.
core::TaskId ParseTaskId(const string16_t& text) {
    // A view, so dropping the sign moves only the start and copies nothing.
    std::u16string_view digits(text.data(), text.size());
    bool negate = false;
    if (!digits.empty() && (digits.front() == u'+' || digits.front() == u'-')) {
        negate = digits.front() == u'-';
        digits.remove_prefix(1);
    }
    // Zero stands for "not an id" throughout: empty text, a sign alone, a foreign character and an
    // overflow all give it, as does a literal 0. The matcher then compares names.
    if (digits.empty()) return 0;
    std::uint64_t value = 0;
    for (char16_t c : digits) {
        if (c < u'0' || c > u'9') return 0;
        const std::uint64_t digit = static_cast<std::uint64_t>(c - u'0');
        // Tested before multiplying, since the product would wrap unnoticed. With value
        // 1844674407370955161 the digit 5 still fits and gives 2^64-1, while for the digit 6 the
        // limit falls to 1844674407370955160 and the text is refused.
        if (value > (UINT64_MAX - digit) / 10) return 0;
        value = value * 10 + digit;
    }
    // Unsigned subtraction wraps by definition, so "-1" gives 2^64-1.
    return negate ? std::uint64_t{0} - value : value;
}

}  // namespace

bool IsOdfimTaskType(const string16_t& taskType) {
    return taskType == kOdfimType;
}

bool IsUpdateTaskType(const string16_t& taskType) {
    return taskType == kUpdateType;
}

bool IsScanTaskType(const string16_t& taskType) {
    return ScanTypes().count(Std(taskType)) != 0;
}

// The filter of the scan page's list, wider than IsScanTaskType by ODFIM. GetTaskList also uses it
// to choose which permissions apply to a task.
bool IsOnDemandTaskType(const string16_t& taskType) {
    return IsScanTaskType(taskType) || IsOdfimTaskType(taskType);
}

bool IsMonitoringTaskType(const string16_t& taskType) {
    return MonitoringTypes().count(Std(taskType)) != 0;
}

// Parses once here, so that the filter does not repeat it for each task of the list.
OnDemandTaskListActions::IsTaskByTaskIdOrName::IsTaskByTaskIdOrName(const string16_t& text)
    : taskName(text), taskId(ParseTaskId(text)) {}

bool OnDemandTaskListActions::IsTaskByTaskIdOrName::operator()(const core::TaskInfo& task) const {
    // An id wins over a name: "12" looks for task 12 even if a task is named "12", while "12a"
    // parses to 0 and is compared as a name. The two are never tried one after the other.
    return taskId != 0 ? task.taskId == taskId : task.taskName.compare(taskName) == 0;
}

// The locator is ignored and none is kept; each method works on the remote locator it is given.
OnDemandTaskListActions::OnDemandTaskListActions(ura::IServiceLocator* /*sl*/) {
    URA_TRACE(ura::kTraceDebug, "qel::gui::OnDemandTaskListActions::OnDemandTaskListActions(ura::IServiceLocator*)");
}

namespace {

using TaskCall = ura::result_t (IQelTaskManager::*)(const string16_t&, const UserCred&);

// The one shape of start, stop, pause and resume.
ura::result_t ControlTask(ura::IServiceLocator* remoteSl, const std::string& taskIdOrName, const char* signature,
                          const char* name, const char* verb, TaskCall call, const char* callText,
                          const char* message) {
    // The texts passed in serve the trace alone; the member pointer decides what is called. When a
    // call's arguments change, callText has to be changed by hand to match.
    URA_TRACE(ura::kTraceDebug, signature);
    try {
        const ura::objptr_t<IQelTaskManager> taskManager = TaskManager(remoteSl);
        URA_TRACE(ura::kTraceDebug, verb << taskIdOrName.c_str());
        // The text goes to the service as it came, id or name; nothing is resolved on this side.
        const ura::result_t result =
            ((*taskManager).*call)(ura::text::Cast<string16_t>(taskIdOrName), UserCred::GetProductUserCred());
        // Success of whatever kind is reported as plain sOk, so callers can compare with that one
        // value. A refusal by the service keeps its own code.
        if (URA_SUCCEEDED(result)) return ura::sOk;
        URA_TRACE_FAILED_RESULT(::GetTracer(), callText, result, message);
        return result;
    } catch (...) {
        // No exception passes this point; its details are not kept, and the caller sees sFalse.
        URA_TRACE(ura::kTraceError, name);
        return ura::sFalse;
    }
}

}  // namespace

ura::result_t OnDemandTaskListActions::StartTask(ura::IServiceLocator* remoteSl, const std::string& taskIdOrName) {
    return ControlTask(remoteSl, taskIdOrName,
                       "result_t qel::gui::OnDemandTaskListActions::StartTask(ura::IServiceLocator*, const string&)",
                       "StartTask", "Try to start task ", &IQelTaskManager::StartTask,
                       "taskManager->StartTask(ura::text::Cast<ura::string16_t>(taskIdOrName), "
                       "UserCred::GetProductUserCred())",
                       "Cannot start task");
}

// Rollback is an ordinary task with a fixed name, started through StartTask. The name is converted
// to UTF-8 because StartTask takes UTF-8, and ControlTask converts it back for the service.
ura::result_t OnDemandTaskListActions::StartRollback(ura::IServiceLocator* remoteSl) {
    URA_TRACE(ura::kTraceDebug, "result_t qel::gui::OnDemandTaskListActions::StartRollback(ura::IServiceLocator*)");
    return StartTask(remoteSl,
                     ura::text::ConvertUtf16ToUtf8(kRollbackName, std::char_traits<char16_t>::length(kRollbackName)));
}

ura::result_t OnDemandTaskListActions::StopTask(ura::IServiceLocator* remoteSl, const std::string& taskIdOrName) {
    return ControlTask(remoteSl, taskIdOrName,
                       "result_t qel::gui::OnDemandTaskListActions::StopTask(ura::IServiceLocator*, const string&)",
                       "StopTask", "Try to stop task ", &IQelTaskManager::StopTask,
                       "taskManager->StopTask(ura::text::Cast<ura::string16_t>(taskIdOrName), "
                       "UserCred::GetProductUserCred())",
                       "Cannot stop task");
}

ura::result_t OnDemandTaskListActions::PauseTask(ura::IServiceLocator* remoteSl, const std::string& taskIdOrName) {
    return ControlTask(remoteSl, taskIdOrName,
                       "result_t qel::gui::OnDemandTaskListActions::PauseTask(ura::IServiceLocator*, const string&)",
                       "PauseTask", "Try to pause task ", &IQelTaskManager::PauseTask,
                       "taskManager->PauseTask(ura::text::Cast<ura::string16_t>(taskIdOrName), "
                       "UserCred::GetProductUserCred())",
                       "Cannot pause task");
}

ura::result_t OnDemandTaskListActions::ResumeTask(ura::IServiceLocator* remoteSl, const std::string& taskIdOrName) {
    return ControlTask(remoteSl, taskIdOrName,
                       "result_t qel::gui::OnDemandTaskListActions::ResumeTask(ura::IServiceLocator*, const string&)",
                       "ResumeTask", "Try to resume task ", &IQelTaskManager::ResumeTask,
                       "taskManager->ResumeTask(ura::text::Cast<ura::string16_t>(taskIdOrName), "
                       "UserCred::GetProductUserCred())",
                       "Cannot resume task");
}

// Works from the marks GetTaskList put on the row: a listed task has hasRemoteTask set, a row made
// from statistics has hasRemoteStatistics and a local copy. With neither mark set nothing is
// deleted and the result is sOk.
ura::result_t OnDemandTaskListActions::DeleteTask(ura::IServiceLocator* remoteSl, const TaskInfo& taskInfo) {
    URA_TRACE(ura::kTraceDebug,
              "result_t qel::gui::OnDemandTaskListActions::DeleteTask(ura::IServiceLocator*, "
              "const qel::gui::TaskInfo&)");
    try {
        const ura::objptr_t<IQelTaskManager> taskManager = TaskManager(remoteSl);
        URA_TRACE(ura::kTraceDebug, "Try to delete task " << taskInfo.taskId
                                                          << ", hasRemoteTask=" << taskInfo.hasRemoteTask
                                                          << ", hasRemoteStatistics=" << taskInfo.hasRemoteStatistics);
        // The task goes first, and a failure returns at once, so the statistics of a task that
        // still exists are left alone.
        if (taskInfo.hasRemoteTask) {
            URA_TRACE(ura::kTraceDebug, "Deleting task");
            const ura::result_t result = taskManager->DeleteTask(taskInfo.taskName, UserCred::GetProductUserCred());
            if (URA_FAILED(result)) {
                URA_TRACE_FAILED_RESULT(::GetTracer(),
                                        "taskManager->DeleteTask(taskInfo.taskName, UserCred::GetProductUserCred())",
                                        result, "Cannot delete task");
                return result;
            }
        }
        ura::result_t result = ura::sOk;
        if (taskInfo.hasRemoteStatistics) {
            URA_TRACE(ura::kTraceDebug, "Deleting statistics");
            // The copy is demanded as proof that the row came from a statistics record. Without it
            // no deletion is sent and the caller gets eUnspecified. The call itself takes only the
            // core part of the row.
            if (taskInfo.localStatistics) {
                result = taskManager->DeleteTaskStatistic(static_cast<const core::TaskInfo&>(taskInfo));
                if (URA_FAILED(result))
                    URA_TRACE_FAILED_RESULT(::GetTracer(),
                                            "taskManager->DeleteTaskStatistic(static_cast<core::TaskInfo>(taskInfo))",
                                            result, "Cannot delete statistics");
                else
                    result = ura::sOk;
            } else {
                URA_TRACE(ura::kTraceError, "No local statistics copy, cannot remove remote!");
                result = ura::errors::eUnspecified;
            }
        }
        return result;
    } catch (...) {
        URA_TRACE(ura::kTraceError, "DeleteTask");
        return ura::sFalse;
    }
}

ura::result_t OnDemandTaskListActions::GetTaskStatistics(ura::IServiceLocator* remoteSl, const string16_t& taskName,
                                                         OxsStatistic& statistics) {
    URA_TRACE(ura::kTraceDebug,
              "result_t qel::gui::OnDemandTaskListActions::GetTaskStatistics(ura::IServiceLocator*, "
              "const string16_t&, qel::OxsStatistic&)");
    try {
        ura::objptr_t<IQelTaskManager> taskManager;
        const ura::result_t found = ura::GetInterface(remoteSl, taskManager.Ref());
        if (URA_FAILED(found)) {
            URA_TRACE_FAILED_RESULT(::GetTracer(), "ura::GetInterface(remoteSl, taskManager.Ref())", found,
                                    "Cannot get interface IQelTaskManager");
            return found;
        }
        // Received into a local container because the service returns statistics untyped; the
        // caller's object is not touched until the type has been checked.
        ura::any_struct_t received;
        const ura::result_t result = taskManager->GetStatistic(taskName, received, UserCred::GetProductUserCred());
        if (URA_FAILED(result)) {
            URA_TRACE_FAILED_RESULT(::GetTracer(),
                                    "taskManager->GetStatistic(taskName, statistics, UserCred::GetProductUserCred())",
                                    result, "Cannot get statistics for task " << taskName);
            return result;
        }
        // A wrong or empty type throws here and ends as sFalse. The assignment copies, which it
        // must, as the reference points into the local container.
        statistics = StatisticOf(received);
        return ura::sOk;
    } catch (...) {
        URA_TRACE(ura::kTraceError, "GetTaskStatistics");
        return ura::sFalse;
    }
}

ura::result_t OnDemandTaskListActions::GetOnDemandTasksStatistic(ura::IServiceLocator* remoteSl,
                                                                 ScanStatistic& statistic) {
    URA_TRACE(ura::kTraceDebug,
              "result_t qel::gui::OnDemandTaskListActions::GetOnDemandTasksStatistic("
              "ura::IServiceLocator*, qel::ScanStatistic&)");
    try {
        ura::objptr_t<IQelTaskManager> taskManager;
        const ura::result_t found = ura::GetInterface(remoteSl, taskManager.Ref());
        if (URA_FAILED(found)) {
            URA_TRACE_FAILED_RESULT(::GetTracer(), "ura::GetInterface(remoteSl, taskManager.Ref())", found,
                                    "Cannot get interface IQelTaskManager");
            return found;
        }
        // The caller's object goes straight to the service, without a local copy in between, so do
        // not rely on its contents after a failure.
        const ura::result_t result = taskManager->GetOdsStatistics(statistic);
        if (URA_FAILED(result)) {
            URA_TRACE_FAILED_RESULT(::GetTracer(), "taskManager->GetOdsStatistics(statistic)", result,
                                    "Cannot get OnDemand statistics");
            return result;
        }
        return ura::sOk;
    } catch (...) {
        URA_TRACE(ura::kTraceError, "GetOnDemandTasksStatistic");
        return ura::sFalse;
    }
}

ura::result_t OnDemandTaskListActions::SetTaskSettings(ura::IServiceLocator* remoteSl, const std::string& taskIdOrName,
                                                       const ura::any_struct_t& settings) {
    URA_TRACE(ura::kTraceDebug,
              "result_t qel::gui::OnDemandTaskListActions::SetTaskSettings(ura::IServiceLocator*, "
              "const string&, const ura::any_struct_t&)");
    try {
        ura::objptr_t<IQelTaskManager> taskManager;
        const ura::result_t found = ura::GetInterface(remoteSl, taskManager.Ref());
        if (URA_FAILED(found)) {
            URA_TRACE_FAILED_RESULT(::GetTracer(), "ura::GetInterface(remoteSl, taskManager.Ref())", found,
                                    "Cannot get interface IQelTaskManager");
            return found;
        }
        // Needed by the call but not handed on: the caller learns only the result code, not the
        // messages.
        ValidationMessages validationResult;
        const ura::result_t result = taskManager->SetSettings3(ura::text::Cast<string16_t>(taskIdOrName), settings,
                                                               validationResult, UserCred::GetProductUserCred());
        if (URA_FAILED(result)) {
            URA_TRACE_FAILED_RESULT(::GetTracer(),
                                    "taskManager->SetSettings3( ura::text::Cast<ura::string16_t>(taskIdOrName), "
                                    "settings, validationResult, UserCred::GetProductUserCred())",
                                    result, "Cannot set task settings");
            return result;
        }
        return ura::sOk;
    } catch (...) {
        // Besides the trace line, the exception itself is reported here, which the other methods
        // returning sFalse do not do.
        ura::ReportCurrentException(::GetTracer());
        URA_TRACE(ura::kTraceError, "SetTaskSettings"
                                        << "() cannot set task settings");
        return ura::sFalse;
    }
}

ura::result_t OnDemandTaskListActions::GetTaskList(ura::IServiceLocator* remoteSl, const MatchFunction& match,
                                                   TaskList& out) {
    URA_TRACE(ura::kTraceDebug,
              "result_t qel::gui::OnDemandTaskListActions::GetTaskList(ura::IServiceLocator*, "
              "qel::gui::OnDemandTaskListActions::MatchFunction, "
              "ura::types::vector_t<qel::gui::TaskInfo>&)");
    // Cleared before anything can fail, so an early return leaves an empty list and never rows of
    // an earlier call. An exception further down may leave it partly filled; the cached queries
    // then overwrite it, and GetTaskInfo drops its local list.
    out.clear();
    ura::objptr_t<IQelTaskManager> taskManager;
    ura::result_t result = ura::GetInterface(remoteSl, taskManager.Ref());
    if (URA_FAILED(result)) {
        URA_TRACE_FAILED_RESULT(::GetTracer(), "ura::GetInterface(remoteSl, taskManager.Ref())", result,
                                "Cannot get interface IQelTaskManager");
        return result;
    }
    ura::types::vector_t<core::TaskInfo> fullTaskList;
    result = taskManager->GetTaskList(fullTaskList, UserCred::GetProductUserCred());
    if (URA_FAILED(result)) {
        URA_TRACE_FAILED_RESULT(::GetTracer(), "taskManager->GetTaskList(fullTaskList, UserCred::GetProductUserCred())",
                                result, "Error while taking task list.");
        return result;
    }
    ura::types::vector_t<ura::any_struct_t> statistics;
    result = taskManager->GetStatistics(statistics, UserCred::GetProductUserCred());
    if (URA_FAILED(result)) {
        URA_TRACE_FAILED_RESULT(::GetTracer(), "taskManager->GetStatistics(statistics, UserCred::GetProductUserCred())",
                                result, "Error while taking statistics list.");
        return result;
    }
    // By name; the first of equal names is kept.
    std::map<std::u16string, const OxsStatistic*> unclaimed;
    // The map holds pointers into the statistics vector, which must therefore not be changed until
    // the last loop is done. One element of a foreign type throws and ends the listing.
    for (const ura::any_struct_t& element : statistics) {
        const OxsStatistic& statistic = StatisticOf(element);
        unclaimed.emplace(Std(statistic.taskName), &statistic);
    }

    // Read once for the whole listing, so all rows are judged by the same answer. Both start as
    // false, so managing is refused unless the call says otherwise.
    bool allowUserManageLocalTasks = false;
    bool allowUserManageGroupTasks = false;
    policy::IsUserManageTasksAllowed(allowUserManageLocalTasks, allowUserManageGroupTasks);
    URA_TRACE(ura::kTraceDebug, "Read from product: "
                                    << "allowUserManageLocalTasks = " << allowUserManageLocalTasks
                                    << ", allowUserManageGroupTasks = " << allowUserManageGroupTasks);

    // Fetched before the loop even if no monitoring task will match; without it the listing fails
    // as a whole rather than showing rows with unknown permissions.
    ura::objptr_t<IPolicyProvider> policyProvider;
    result = ura::GetInterface(remoteSl, policyProvider.Ref());
    if (URA_FAILED(result)) {
        URA_TRACE_FAILED_RESULT(::GetTracer(), "ura::GetInterface(remoteSl, policyProvider.Ref())", result,
                                "Cannot get interface IPolicyProvider");
        return result;
    }

    out.reserve(fullTaskList.size());
    // Cast to the signed type so that it compares with the owner's user id without mixing signs.
    const auto realUid = static_cast<std::int32_t>(::getuid());
    for (core::TaskInfo& task : fullTaskList) {
        // Statistics of a listed task never become a record of their own, matched or not.
        unclaimed.erase(Std(task.taskName));
        if (!match(task)) continue;
        // Only temporary tasks may be deleted; rows made from statistics alone are always
        // deletable.
        task.cannotBeDeleted = !task.isTemporary;

        TaskSchedule schedule;
        // A missing schedule costs only a warning, and the row is still listed.
        if (URA_FAILED(taskManager->GetTaskSchedule(task.taskName, schedule, UserCred{})))
            URA_TRACE(ura::kTraceWarning, "Cannot get schedule for " << task.taskName);

        bool canBeStarted = false;
        bool canBeStopped = false;
        // On-demand and update tasks follow the two general permissions, and a non-empty group
        // task id selects which. Any other type, not just the monitoring ones, is asked about by
        // name below.
        if (IsOnDemandTaskType(task.taskType) || IsUpdateTaskType(task.taskType)) {
            const bool isGroupTask = task.groupTaskId.size() != 0;
            URA_TRACE(ura::kTraceDebug,
                      "Task " << task.taskName << " is update or scan task, group task = " << isGroupTask);
            // One permission covers both directions at first; the owner test can then only take
            // the right to stop away. A temporary task owned by user 1001 and seen by user 1000
            // may keep canBeStarted but loses canBeStopped. With no owner recorded nothing is
            // taken away.
            canBeStarted = canBeStopped = isGroupTask ? allowUserManageGroupTasks : allowUserManageLocalTasks;
            // A temporary task started by someone else is theirs to stop.
            if (task.isTemporary && task.owner && task.owner->userId != realUid) canBeStopped = false;
        } else {
            URA_TRACE(ura::kTraceDebug, "Task " << task.taskName << " is monitoring task");
            if (URA_FAILED(policyProvider->CanBeStarted(task.taskName, canBeStarted))) {
                // Set again because the failed call may have written to it; an unknown permission
                // counts as refused. The stop permission below is handled apart, so one failure
                // does not affect the other.
                canBeStarted = false;
                URA_TRACE(ura::kTraceWarning, "Cannot get policy (CanBeStarted) settings for " << task.taskName);
            }
            if (URA_FAILED(policyProvider->CanBeStopped(task.taskName, canBeStopped))) {
                canBeStopped = false;
                URA_TRACE(ura::kTraceWarning, "Cannot get policy (CanBeStopped) settings for " << task.taskName);
            }
        }
        URA_TRACE(ura::kTraceDebug, "canBeStarted = " << canBeStarted << ", canBeStopped = " << canBeStopped);

        TaskInfo& row = out.emplace_back();
        // The move empties the source, so everything that needs the task's name or type has to be
        // done above this line.
        static_cast<core::TaskInfo&>(row) = std::move(task);
        row.schedule = std::move(schedule);
        row.canBeStarted = canBeStarted;
        row.canBeStopped = canBeStopped;
        row.hasRemoteTask = true;
    }

    // What is left has statistics but no task in the service's list. Such records are dressed up
    // as stopped tasks so that the same filter and the same row type serve for both.
    for (const auto& [name, statistic] : unclaimed) {
        const std::int64_t seconds = PosixSecondsOf(statistic->statisticsTime);
        core::TaskInfo task;
        task.taskId = statistic->taskId;
        task.taskName = statistic->taskName;
        task.taskType = statistic->taskType;
        task.state = kTaskStateStopped;
        task.isTemporary = statistic->isTemporary;
        task.field8 = true;
        // A made-up start, three days of 86400 seconds back: a statistics time of 1700000000 gives
        // 1699740800.
        task.lastStartTime = seconds - kOrphanStartOffsetSeconds;
        task.field12 = seconds;
        task.settings = statistic->settings;
        task.cannotBeDeleted = false;
        // The filter runs only now because it reads the type, id or name filled in above.
        if (!match(task)) continue;
        TaskInfo& row = out.emplace_back();
        static_cast<core::TaskInfo&>(row) = std::move(task);
        row.hasRemoteStatistics = true;
        // A full copy, since the vector it points into ends with this call and DeleteTask needs
        // the copy later. Schedule and the start and stop permissions are not set for such a row.
        row.localStatistics = *statistic;
    }

    // Puts both kinds of rows into one order by id. The sort is not stable, so rows with equal ids
    // may come in either order.
    std::sort(out.begin(), out.end(), [](const TaskInfo& a, const TaskInfo& b) { return a.taskId < b.taskId; });
    URA_TRACE(ura::kTraceDetail, "Size of tasklist: " << out.size());
    return ura::sOk;
}

namespace {

// Runs a filtered query; on failure traces and falls back to the cached answer.
template <class Query>
ura::result_t CachedQuery(const char* name, Query query) {
    // A failed result and an exception are treated alike and end as sFalse. The query stores its
    // own good answer, and the caller puts the stored one into its output, so this function never
    // touches the cache.
    try {
        if (URA_SUCCEEDED(query())) return ura::sOk;
    } catch (...) {
    }
    URA_TRACE(ura::kTraceError, name << " cannot get task list, use previous value");
    return ura::sFalse;
}

}  // namespace

// The cache is a plain member written without a lock, so calls on the same object must not
// overlap. A caller that gets sFalse still has a usable list, only an older one.
ura::result_t OnDemandTaskListActions::GetScanTaskList(ura::IServiceLocator* remoteSl, TaskList& out) {
    URA_TRACE(ura::kTraceDebug,
              "result_t qel::gui::OnDemandTaskListActions::GetScanTaskList(ura::IServiceLocator*, "
              "ura::types::vector_t<qel::gui::TaskInfo>&)"
                  << "()");
    const ura::result_t result = CachedQuery("GetScanTaskList", [&] {
        const ura::result_t r = GetTaskList(
            remoteSl, [](const core::TaskInfo& t) { return IsOnDemandTaskType(t.taskType); }, out);
        // Stored only on success, so a failed read never replaces the last good list.
        if (URA_SUCCEEDED(r)) m_scanTaskList = out;
        return r;
    });
    // Tested against sOk, the only value CachedQuery returns for a fresh answer. The assignment
    // also replaces whatever a broken-off GetTaskList left behind.
    if (result != ura::sOk) out = m_scanTaskList;
    return result;
}

// Works as GetScanTaskList does, with a cache of its own, so a failed read here cannot return scan
// tasks.
ura::result_t OnDemandTaskListActions::GetUpdateTaskList(ura::IServiceLocator* remoteSl, TaskList& out) {
    URA_TRACE(ura::kTraceDebug,
              "result_t qel::gui::OnDemandTaskListActions::GetUpdateTaskList(ura::IServiceLocator*, "
              "ura::types::vector_t<qel::gui::TaskInfo>&)"
                  << "()");
    const ura::result_t result = CachedQuery("GetUpdateTaskList", [&] {
        const ura::result_t r = GetTaskList(
            remoteSl, [](const core::TaskInfo& t) { return IsUpdateTaskType(t.taskType); }, out);
        if (URA_SUCCEEDED(r)) m_updateTaskList = out;
        return r;
    });
    if (result != ura::sOk) out = m_updateTaskList;
    return result;
}

ura::result_t OnDemandTaskListActions::GetMonitoringTaskList(ura::IServiceLocator* remoteSl,
                                                             ura::types::vector_t<unsigned long>& out) {
    URA_TRACE(ura::kTraceDebug,
              "result_t qel::gui::OnDemandTaskListActions::GetMonitoringTaskList("
              "ura::IServiceLocator*, ura::types::vector_t<long unsigned int>&)");
    const ura::result_t result = CachedQuery("GetMonitoringTaskList", [&] {
        // The rows are built in full and only their ids are kept, so permissions and schedules are
        // still fetched for each monitoring task.
        TaskList tasks;
        const ura::result_t r = GetTaskList(
            remoteSl, [](const core::TaskInfo& t) { return IsMonitoringTaskType(t.taskType); }, tasks);
        // Leaves before the ids and the cache are touched; the stored ids are then handed out
        // below.
        if (URA_FAILED(r)) return r;
        for (const TaskInfo& task : tasks) out.push_back(static_cast<unsigned long>(task.taskId));
        m_monitoringTaskIds = out;
        return r;
    });
    if (result != ura::sOk) out = m_monitoringTaskIds;
    return result;
}

// Reads the whole list and filters it here, rather than asking the service for one task. It needs
// exactly one match and writes taskInfo only then; it uses no cache, so a failed read is reported
// as such.
ura::result_t OnDemandTaskListActions::GetTaskInfo(ura::IServiceLocator* remoteSl, const std::string& taskIdOrName,
                                                   TaskInfo& taskInfo) {
    constexpr const char* kSignature =
        "result_t qel::gui::OnDemandTaskListActions::GetTaskInfo(ura::IServiceLocator*, "
        "const string&, qel::gui::TaskInfo&)";
    URA_TRACE(ura::kTraceDebug, kSignature << "(..., " << taskIdOrName.c_str() << ", ...)");
    try {
        TaskList taskList;
        const ura::result_t result =
            GetTaskList(remoteSl, IsTaskByTaskIdOrName(ura::text::Cast<string16_t>(taskIdOrName)), taskList);
        if (URA_FAILED(result)) {
            URA_TRACE_FAILED_RESULT(::GetTracer(),
                                    "GetTaskList(remoteSl, IsTaskByTaskIdOrName(ura::text::Cast<ura::string16_t>("
                                    "taskIdOrName)), taskList)",
                                    result);
            return result;
        }
        URA_TRACE(ura::kTraceDebug,
                  kSignature << "(..., " << taskIdOrName.c_str() << ", ...) found " << taskList.size() << " tasks");
        // An empty answer is reported as denied access, not as an unknown task: the list holds
        // only what the service gave for these credentials, so the two cannot be told apart here.
        if (taskList.size() == 0) {
            URA_TRACE(ura::kTraceInfo, __FILE__ << ":" << __LINE__ << ", current user doesn't have an access to "
                                                << taskIdOrName.c_str());
            return ura::errors::eAccessDenied;
        }
        // Several matches are possible because ids and names are not checked for uniqueness: "5"
        // finds both a listed task 5 and a leftover statistics record with id 5 under another
        // name. None is picked.
        if (taskList.size() > 1) return ura::sFalse;
        taskInfo = taskList[0];
        return ura::sOk;
    } catch (...) {
        // A failed lookup must not pass for "several matches".
        const ura::result_t code = ura::ReportCurrentException(::GetTracer());
        URA_TRACE(ura::kTraceError, "GetTaskInfo"
                                        << "() cannot get task settings");
        return code;
    }
}

}  // namespace qel::gui
