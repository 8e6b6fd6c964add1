// Task operations and the task list over a real stand-in service: what reaches the service,
// what comes back, and what a caller whose role the service refuses gets.

#include <gtest/gtest.h>
#include <json/value.h>

#include <functional>
#include <string>
#include <vector>

#include "framing.h"
#include "gui/task_manager/tasklist_actions.h"
#include "standin_connection.h"
#include "trace_capture.h"

namespace {

using qel::gui::OnDemandTaskListActions;
using qel::gui::TaskList;
using vorn::test::StandinConnection;

constexpr ura::result_t kAccessDenied = ura::MakeResult(0x80000045);
constexpr std::int64_t kFileTimeOfPosixEpoch = 116444736000000000;
constexpr std::int32_t kStarted = 1;

Json::Value StateOf(StandinConnection& connection) {
    Json::Value state;
    if (!product_service::codec::ParseDocument(connection.Ctl({"state"}), state))
        throw std::runtime_error("the stand-in's state is not JSON");
    return state;
}

// The service's record of one task, or null when it has none.
Json::Value TaskOf(StandinConnection& connection, std::uint64_t id) {
    const Json::Value state = StateOf(connection);
    for (const Json::Value& task : state["tasks"]["list"])
        if (task["id"].asUInt64() == id) return task;
    return Json::Value();
}

std::string Narrow(const ura::types::string16_t& text) {
    std::string out;
    for (char16_t c : text.view()) out += static_cast<char>(c);
    return out;
}

// A credential as the service logged it: "f0 'user' f2 f3 f4".
std::string CredentialText(const Json::Value& cred) {
    if (!cred.isObject()) return "none";
    return std::to_string(cred["f0"].asInt()) + " '" + cred["user"].asString() + "' " +
           std::to_string(cred["f2"].asInt()) + " " + std::to_string(cred["f3"].asInt()) + " " +
           std::to_string(cred["f4"].asInt());
}

// The schedule query goes with a default credential, the list query with the product's. The
// default once held five zeros instead of 0, "", 1, -1, 0.
TEST(TaskListStandin, CredentialsTheServiceReceives) {
    StandinConnection connection;
    OnDemandTaskListActions actions(nullptr);
    TaskList list;
    ASSERT_EQ(actions.GetTaskList(
                  connection.Remote(), [](const auto&) { return true; }, list),
              ura::sOk);
    ASSERT_FALSE(list.empty());
    const Json::Value credentials = StateOf(connection)["credentials"];
    EXPECT_EQ(CredentialText(credentials["GetTaskSchedule"]), "0 '' 1 -1 0");
    EXPECT_EQ(CredentialText(credentials["GetTaskList"]), "0 'root' 2 -1 1");
}

// The rollback is a task start the service carries out for the product's credential, not a
// request the service turns away or a task of another name.
TEST(TaskListStandin, RollbackStartsTheServicesRollbackTask) {
    StandinConnection connection;
    connection.Ctl({"clock", "stepped"});
    OnDemandTaskListActions actions(nullptr);
    ASSERT_EQ(actions.StartRollback(connection.Remote()), ura::sOk);
    const Json::Value state = StateOf(connection);
    EXPECT_TRUE(state["tasks"]["rollbackRunning"].asBool());
    EXPECT_EQ(TaskOf(connection, 7)["state"].asInt(), kStarted);
}

// Found by id or by exact name; a name that merely looks like a number ("6 ") is a name, and
// nothing found is the access refusal rather than an empty record.
TEST(TaskListStandin, TaskInfoByIdOrName) {
    struct Row {
        const char* text;
        ura::result_t result;
        const char* name;
    };
    const Row rows[] = {
        {"6", ura::sOk, "Update"}, {"+2", ura::sOk, "Scan_My_Computer"}, {"Update", ura::sOk, "Update"},
        {"6 ", kAccessDenied, ""}, {"update", kAccessDenied, ""},        {"999", kAccessDenied, ""},
    };
    StandinConnection connection;
    OnDemandTaskListActions actions(nullptr);
    for (const Row& row : rows) {
        SCOPED_TRACE(row.text);
        qel::gui::TaskInfo info;
        EXPECT_EQ(actions.GetTaskInfo(connection.Remote(), row.text, info), row.result);
        EXPECT_EQ(Narrow(info.taskName), row.name);
    }
}

// Statistics left by a temporary scan the service has since deleted become a stopped record
// of their own whose last start is three days before the statistics time.
TEST(TaskListStandin, OrphanStatisticsGetTheirLastStartTime) {
    StandinConnection connection;
    connection.Ctl({"clock", "stepped"});
    const std::string created = connection.Ctl({"temp-scan", std::to_string(::getuid()) + ":me", "scope=/tmp"});
    const std::uint64_t id = std::stoull(created);
    connection.Ctl({"step", "30"});  // runs to its end
    connection.Ctl({"step", "1"});   // and is deleted, its statistics kept
    ASSERT_TRUE(TaskOf(connection, id).isNull()) << "the temporary task is still listed";
    std::int64_t statisticsTime = 0;
    const Json::Value state = StateOf(connection);
    for (const Json::Value& statistic : state["tasks"]["statistics"])
        if (statistic["id"].asUInt64() == id) statisticsTime = statistic["time"].asInt64();
    ASSERT_GT(statisticsTime, kFileTimeOfPosixEpoch) << "no statistics kept";

    OnDemandTaskListActions actions(nullptr);
    TaskList list;
    ASSERT_EQ(actions.GetTaskList(
                  connection.Remote(), [](const auto&) { return true; }, list),
              ura::sOk);
    const qel::gui::TaskInfo* orphan = nullptr;
    for (const qel::gui::TaskInfo& task : list)
        if (task.taskId == id) orphan = &task;
    ASSERT_NE(orphan, nullptr);
    const std::int64_t seconds = (statisticsTime - kFileTimeOfPosixEpoch) / 10000000;
    EXPECT_EQ(orphan->lastStartTime, seconds - 259200);
    EXPECT_EQ(orphan->state, 6);
    EXPECT_TRUE(orphan->hasRemoteStatistics);
    EXPECT_FALSE(orphan->hasRemoteTask);
    EXPECT_FALSE(orphan->cannotBeDeleted.value_or(true));
}

struct ScopesRow {
    const char* name;
    std::size_t scopes;
    std::size_t pathBytes;
};

// The task list sends a task's whole information, its settings included, to delete its
// statistics, and nothing bounds a custom scan's scopes: 4,000 scopes of 50-byte paths make a
// request past the service's old 256 KiB cap, which closed the program's connection and failed
// the delete and every call pending on it. Deleted through the task list, the statistics a
// finished scan left go, and the connection goes on.
TEST(TaskListStandin, ACustomScansStatisticsOfThousandsOfScopesAreDeletedAndTheConnectionGoesOn) {
    const ScopesRow rows[] = {
        // A request of about 300 KB, past the old cap; the command that makes the scan is not.
        {"4,000 scopes of 50-byte paths", 4000, 50},
        {"5,000 scopes of 200-byte paths", 5000, 200},
    };
    for (const ScopesRow& row : rows) {
        SCOPED_TRACE(row.name);
        StandinConnection connection;
        connection.Ctl({"clock", "stepped"});
        std::vector<std::string> command = {"temp-scan", std::to_string(::getuid()) + ":me"};
        for (std::size_t i = 0; i < row.scopes; ++i) {
            std::string path = "/srv/share-" + std::to_string(i) + "/";
            path.resize(row.pathBytes, 'd');
            command.push_back("scope=" + path);
        }
        const std::uint64_t id = std::stoull(connection.Ctl(command));
        connection.Ctl({"step", "30"});  // runs to its end
        connection.Ctl({"step", "1"});   // and is deleted, its statistics kept with its settings

        OnDemandTaskListActions actions(nullptr);
        TaskList list;
        ASSERT_EQ(actions.GetTaskList(
                      connection.Remote(), [](const auto&) { return true; }, list),
                  ura::sOk);
        const qel::gui::TaskInfo* scan = nullptr;
        for (const qel::gui::TaskInfo& task : list)
            if (task.taskId == id) scan = &task;
        ASSERT_NE(scan, nullptr);
        ASSERT_TRUE(scan->hasRemoteStatistics && scan->localStatistics);
        EXPECT_EQ(actions.DeleteTask(connection.Remote(), *scan), ura::sOk);

        for (const Json::Value& statistic : StateOf(connection)["tasks"]["statistics"])
            EXPECT_NE(statistic["id"].asUInt64(), id) << "its statistics were kept";
        TaskList after;
        EXPECT_EQ(actions.GetTaskList(
                      connection.Remote(), [](const auto&) { return true; }, after),
                  ura::sOk)
            << "the program's connection did not go on";
    }
}

// The filtered lists answer 1 with their last good answer when the service cannot be asked,
// never an empty list that would blank the page.
TEST(TaskListStandin, FilteredListsFallBackToTheLastAnswer) {
    StandinConnection connection;
    OnDemandTaskListActions actions(nullptr);
    TaskList scans, updates;
    ura::types::vector_t<unsigned long> monitoring;
    ASSERT_EQ(actions.GetScanTaskList(connection.Remote(), scans), ura::sOk);
    ASSERT_EQ(actions.GetUpdateTaskList(connection.Remote(), updates), ura::sOk);
    ASSERT_EQ(actions.GetMonitoringTaskList(connection.Remote(), monitoring), ura::sOk);
    ASSERT_FALSE(scans.empty());
    ASSERT_EQ(updates.size(), 1u);
    ASSERT_FALSE(monitoring.empty());

    connection.Ctl({"fail", "0x887632C7", "3", "0x80000046"});
    TaskList scansAgain, updatesAgain;
    ura::types::vector_t<unsigned long> monitoringAgain{12345};
    EXPECT_EQ(actions.GetScanTaskList(connection.Remote(), scansAgain), ura::sFalse);
    EXPECT_EQ(actions.GetUpdateTaskList(connection.Remote(), updatesAgain), ura::sFalse);
    EXPECT_EQ(actions.GetMonitoringTaskList(connection.Remote(), monitoringAgain), ura::sFalse);
    EXPECT_EQ(scansAgain.size(), scans.size());
    EXPECT_EQ(updatesAgain.size(), updates.size());
    EXPECT_EQ(monitoringAgain, monitoring) << "the caller's own ids were kept or appended to";
}

// A caller the service refuses gets that refusal from every action, not a generic failure or
// a success.
TEST(TaskListStandin, EachActionPassesTheRefusalThrough) {
    StandinConnection connection;
    connection.Ctl({"clock", "stepped"});
    qel::gui::TaskInfo scan;
    OnDemandTaskListActions actions(nullptr);
    ASSERT_EQ(actions.GetTaskInfo(connection.Remote(), "Scan_My_Computer", scan), ura::sOk);
    connection.SetOwnRole(0);
    ura::IServiceLocator* remote = connection.Remote();
    const std::vector<std::pair<const char*, std::function<ura::result_t()>>> calls = {
        {"StartTask", [&] { return actions.StartTask(remote, "Scan_My_Computer"); }},
        {"StartRollback", [&] { return actions.StartRollback(remote); }},
        {"StopTask", [&] { return actions.StopTask(remote, "File_Threat_Protection"); }},
        {"PauseTask", [&] { return actions.PauseTask(remote, "File_Threat_Protection"); }},
        {"ResumeTask", [&] { return actions.ResumeTask(remote, "File_Threat_Protection"); }},
        {"DeleteTask", [&] { return actions.DeleteTask(remote, scan); }},
        {"GetTaskStatistics",
         [&] {
             qel::OxsStatistic statistics;
             return actions.GetTaskStatistics(remote, u"Scan_My_Computer", statistics);
         }},
        {"GetOnDemandTasksStatistic",
         [&] {
             qel::ScanStatistic statistic;
             return actions.GetOnDemandTasksStatistic(remote, statistic);
         }},
        {"SetTaskSettings", [&] { return actions.SetTaskSettings(remote, "Scan_My_Computer", scan.settings); }},
        {"GetTaskInfo",
         [&] {
             qel::gui::TaskInfo info;
             return actions.GetTaskInfo(remote, "Scan_My_Computer", info);
         }},
    };
    for (const auto& [name, call] : calls) EXPECT_EQ(call(), kAccessDenied) << name;
    {
        vorn::test::TraceCapture trace;
        EXPECT_EQ(actions.StartTask(remote, "Scan_My_Computer"), kAccessDenied);
        const auto errors = trace.At(300);
        ASSERT_EQ(errors.size(), 1u);
        EXPECT_NE(errors[0].find("Cannot start task"), std::string::npos) << errors[0];
    }
    EXPECT_FALSE(TaskOf(connection, 2).isNull()) << "a refused delete removed the task";
    EXPECT_EQ(TaskOf(connection, 7)["state"].asInt(), 6) << "a refused rollback ran";
}

}  // namespace
