// Role × operation over a real stand-in service: a client running as uid 65534 with each role,
// combined roles included, against what the task manager and the policy provider answer.

#include <gtest/gtest.h>
#include <unistd.h>

#include <functional>
#include <string>
#include <vector>

#include "run_as_nobody.h"
#include "task_test_client.h"

namespace {

using namespace vorn::test;

constexpr std::int32_t kDenied = ura::errors::eAccessDenied;

// A fresh temporary scan per operation, finished, so deleting it is allowed by state.
struct Fixture {
    std::string ownTemporary;    // created by uid 65534
    std::string otherTemporary;  // created by uid 1000
    std::string otherRunning;    // created by uid 1000, running
};

// Creates a scan for an owner given as uid:name and sets it to Stopped by command, with no need to
// step the engine. The reply's last character has to go, because the id becomes part of both the
// next command and the returned name.
std::string FinishedScanOf(const StandinProcess& service, const std::string& owner) {
    std::string id = service.Ctl({"temp-scan", owner});
    id.pop_back();
    service.Ctl({"task-state", id, "Stopped"});
    return "Custom_Scan_" + id;
}

// Deleting statistics takes a task record where the other calls take a name. Only the name is
// filled in, so the service has to find the task by that.
Json::Value StatisticArgs(const std::string& name) {
    qel::core::TaskInfo task;
    task.taskName = codec::DecodeString16(Json::Value(name));
    Json::Value args(Json::objectValue);
    args["task"] = codec::EncodeTaskInfo(task, {});
    return args;
}

struct Operation {
    const char* name;
    // Runs in the uid 65534 child: a result code, or for rights 0/1 as the flag answered.
    std::function<std::int64_t(RawClient&, const Fixture&)> call;
};

// A refusal keeps its negative code, so it stays distinct from an answered no. A role without
// rights gives kDenied here, while an auditor gives 0.
std::int64_t Flag(const Answer& answer, const char* member) {
    return answer.result < 0 ? answer.result : answer.out[member].asBool() ? 1 : 0;
}

// The position in this table is the column in every role's expected array, so an operation added
// or moved here needs the same change in each row. The first number of a call selects the task
// manager or the policy provider, and the second its slot: 14 starts a task and 15 stops one.
const Operation kOperations[] = {
    {"read the task list", [](RawClient& c, const Fixture&) { return c.Call(0x887632C7, 3, CredArgs()).result; }},
    {"read statistics", [](RawClient& c, const Fixture&) { return c.Call(0x887632C7, 24, CredArgs()).result; }},
    {"start the full scan",
     [](RawClient& c, const Fixture&) { return c.Call(0x887632C7, 14, TaskArgs("Scan_My_Computer")).result; }},
    {"start the group scan",
     [](RawClient& c, const Fixture&) { return c.Call(0x887632C7, 14, TaskArgs("Group_Scan_My_Computer")).result; }},
    {"start the update",
     [](RawClient& c, const Fixture&) { return c.Call(0x887632C7, 14, TaskArgs("Update")).result; }},
    {"stop a protection component",
     [](RawClient& c, const Fixture&) { return c.Call(0x887632C7, 15, TaskArgs("File_Threat_Protection")).result; }},
    {"start the rollback",
     [](RawClient& c, const Fixture&) { return c.Call(0x887632C7, 14, TaskArgs("Rollback")).result; }},
    {"change component settings",
     [](RawClient& c, const Fixture&) {
         // Sends only the member to be changed, together with the type id of the settings.
         return c.Call(0x887632C7, 11, SettingsArgs("20", 0x64C4501B, Fields(R"({"useAEP":false})"))).result;
     }},
    {"delete own temporary task",
     [](RawClient& c, const Fixture& f) { return c.Call(0x887632C7, 17, TaskArgs(f.ownTemporary)).result; }},
    {"delete another's temporary task",
     [](RawClient& c, const Fixture& f) { return c.Call(0x887632C7, 17, TaskArgs(f.otherTemporary)).result; }},
    {"delete own temporary statistics",
     [](RawClient& c, const Fixture& f) { return c.Call(0x887632C7, 26, StatisticArgs(f.ownTemporary)).result; }},
    {"delete another's temporary statistics",
     [](RawClient& c, const Fixture& f) { return c.Call(0x887632C7, 26, StatisticArgs(f.otherTemporary)).result; }},
    {"start another's temporary scan again",
     [](RawClient& c, const Fixture& f) { return c.Call(0x887632C7, 14, TaskArgs(f.otherTemporary)).result; }},
    {"stop another's temporary scan",
     [](RawClient& c, const Fixture& f) { return c.Call(0x887632C7, 15, TaskArgs(f.otherRunning)).result; }},
    {"CanBeStarted of a protection component",
     [](RawClient& c, const Fixture&) {
         return Flag(c.Call(0x64E90A4E, 3, TaskArgs("File_Threat_Protection")), "allowed");
     }},
    {"CanBeStopped of the rollback",
     [](RawClient& c, const Fixture&) { return Flag(c.Call(0x64E90A4E, 4, TaskArgs("Rollback")), "allowed"); }},
    {"users may manage local tasks",
     [](RawClient& c, const Fixture&) {
         // One answer holds both permissions, but an operation can return only one number. This
         // operation and the next make the same call and read different members.
         return Flag(c.Call(0x64E90A4E, 9, Json::Value(Json::objectValue)), "allowUserManageLocalTasks");
     }},
    {"users may manage group tasks",
     [](RawClient& c, const Fixture&) {
         return Flag(c.Call(0x64E90A4E, 9, Json::Value(Json::objectValue)), "allowUserManageGroupTasks");
     }},
};
// Sizes the expected arrays. A row with too many values does not compile, but one with too few is
// filled up with zeros, which read as success for a result and as no for a flag.
constexpr std::size_t kOperationCount = std::size(kOperations);

struct RoleRow {
    const char* name;
    // A set of bits: 1 is the administrator, 2 the user and 4 the auditor. The combined rows add
    // them up, so 6 is auditor and user, and 5 is administrator and auditor.
    std::int32_t role;
    bool localRights;  // the policy lets users manage local tasks
    std::int64_t expected[kOperationCount];
};

TEST(StandinTaskRoles, EachRoleGetsExactlyItsRights) {
    // Only root can start a process under another uid, so without it the test is skipped and does
    // not fail.
    if (::geteuid() != 0) GTEST_SKIP() << "needs root to run a client as uid 65534";
    // In kOperations order.
    const RoleRow rows[] = {
        {"none",
         0,
         true,
         {kDenied, kDenied, kDenied, kDenied, kDenied, kDenied, kDenied, kDenied, kDenied, kDenied, kDenied, kDenied,
          kDenied, kDenied, kDenied, kDenied, kDenied, kDenied}},
        {"auditor",
         4,
         true,
         {0, 0, kDenied, kDenied, kDenied, kDenied, kDenied, kDenied, 0, kDenied, 0, kDenied, kDenied, kDenied, 0, 0, 0,
          0}},
        {"user, local tasks allowed",
         2,
         true,
         {0, 0, 0, kDenied, 0, kDenied, kDenied, kDenied, 0, kDenied, 0, kDenied, 0, kDenied, 0, 0, 1, 0}},
        {"user, not allowed",
         2,
         false,
         {0, 0, kDenied, kDenied, kDenied, kDenied, kDenied, kDenied, 0, kDenied, 0, kDenied, kDenied, kDenied, 0, 0, 0,
          0}},
        {"auditor and user",
         6,
         true,
         {0, 0, 0, kDenied, 0, kDenied, kDenied, kDenied, 0, kDenied, 0, kDenied, 0, kDenied, 0, 0, 1, 0}},
        {"administrator", 1, false, {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1, 1, 1, 1}},
        {"administrator and auditor", 5, false, {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1, 1, 1, 1}},
    };
    for (const RoleRow& row : rows) {
        // One service lasts for all of a role's operations, which is why the inner loop has to put
        // the task states back before each one.
        StandinProcess service;
        service.Ctl({"role", "65534", std::to_string(row.role)});
        // The second right, to group tasks, is off in every row. The last column is therefore 1
        // only for roles that include the administrator.
        service.Ctl({"task-rights", row.localRights ? "true" : "false", "false"});
        for (std::size_t i = 0; i < kOperationCount; ++i) {
            SCOPED_TRACE(std::string(row.name) + ": " + kOperations[i].name);
            // Each operation sees the same state: nothing running, fresh temporary tasks.
            for (const char* id : {"2", "100", "6", "7"}) service.Ctl({"task-state", id, "Stopped"});
            // Task 1 is the protection component that one of the operations stops, so it has to be
            // running again each time.
            service.Ctl({"task-state", "1", "Started"});
            std::string running = service.Ctl({"temp-scan", "1000:user"});
            running.pop_back();
            // The values follow the order of Fixture's members. All three scans are made anew for
            // each operation, since an earlier one may have deleted, started or stopped its scan.
            const Fixture fixture{FinishedScanOf(service, "65534:nobody"), FinishedScanOf(service, "1000:user"),
                                  "Custom_Scan_" + running};
            const std::string socket = service.SocketPath();
            // The client is created inside the function so that it connects as uid 65534. Created
            // outside, it would connect with the test's own uid, which is root.
            const auto result = RunAsNobody([&]() -> std::int64_t {
                RawClient client(socket);
                return kOperations[i].call(client, fixture);
            });
            // An empty result means the child gave no answer at all, which is kept apart from a
            // refusal. It must be ruled out before the value is read.
            ASSERT_TRUE(result);
            EXPECT_EQ(*result, row.expected[i]);
        }
    }
}

// A task hidden from a role is neither listed nor reachable by name for it.
TEST(StandinTaskRoles, HiddenTaskIsLeftOutForThatRoleOnly) {
    if (::geteuid() != 0) GTEST_SKIP() << "needs root to run a client as uid 65534";
    StandinProcess service;
    // Hides task 22 from role 4, the auditor. The loop below asks the same service first in that
    // role and then as administrator.
    service.Ctl({"hide-task", "22", "4"});
    const std::string socket = service.SocketPath();
    for (const std::int32_t role : {4, 1}) {
        SCOPED_TRACE(role);
        service.Ctl({"role", "65534", std::to_string(role)});
        const auto result = RunAsNobody([&]() -> std::int64_t {
            RawClient client(socket);
            const Answer list = client.Call(0x887632C7, 3, CredArgs());
            // Finding the task in the list returns 1, which cannot be mistaken for a refusal
            // because those codes are negative. Only when it is not listed is it tried by name,
            // and that call must be denied.
            for (const Json::Value& task : list.out["tasks"])
                if (task["taskId"].asUInt64() == 22) return 1;
            return client.Call(0x887632C7, 12, TaskArgs("Integrity_Check")).result;
        });
        ASSERT_TRUE(result);
        EXPECT_EQ(*result, role == 4 ? kDenied : 1);
    }
}

}  // namespace

namespace {

// A null task marks a call that takes no task name, such as slot 3, the task list. The slots are
// the task manager's, as in kOperations.
struct ScenarioRow {
    const char* scenario;
    int slot;
    const char* task;
    std::int32_t expected;
};

// The role presets give the service's own uid their role, so a page can be shown against each.
TEST(StandinTaskRoles, RolePresetsApplyToTheServicesOwnUid) {
    const ScenarioRow rows[] = {
        {"no-role", 3, nullptr, kDenied},
        {"no-role", 14, "Scan_My_Computer", kDenied},
        {"auditor", 3, nullptr, ura::sOk},
        {"auditor", 14, "Scan_My_Computer", kDenied},
        {"user", 14, "Scan_My_Computer", ura::sOk},
        {"user", 14, "Update", ura::sOk},
        {"user", 15, "File_Threat_Protection", kDenied},
        {"policy", 14, "Scan_My_Computer", ura::sOk},  // its own uid stays an administrator
    };
    for (const ScenarioRow& row : rows) {
        SCOPED_TRACE(std::string(row.scenario) + " slot " + std::to_string(row.slot));
        StandinProcess service(row.scenario);
        // The client runs in the test process, under the same uid as the service it started, so
        // the preset alone decides its role. No child process is used, and root is not needed.
        RawClient client(service.SocketPath());
        const Answer answer = client.Call(0x887632C7, row.slot, row.task ? TaskArgs(row.task) : CredArgs());
        EXPECT_EQ(answer.result, row.expected);
    }
}

}  // namespace
