// The task manager and policy provider as the program calls them: the loader library's proxies
// against a real stand-in service, typed settings and statistics included.

#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <string>
#include <vector>

#include "loader/app_core/remoting.h"
#include "qel_common/records/task_settings.h"
#include "remote/interfaces/event_subscriber.h"
#include "remote/interfaces/policy.h"
#include "remote/interfaces/task_manager.h"
#include "remote_client.h"
#include "settings_codec.h"
#include "standin_client.h"
#include "standin_process.h"
#include "ura/rtl/object_factory.h"
#include "ura/util/rtl_impl/anyptr_helpers.h"

namespace {

namespace settings = qel::settings;
using ura::objptr_t;
using vorn::test::Connect;
using vorn::test::Lookup;
using vorn::test::RecordingReceiver;
using vorn::test::StandinProcess;

constexpr ura::result_t kDenied = ura::errors::eAccessDenied;
// The literal is too large for a signed 32-bit integer and so has an unsigned type. The cast turns
// it into the signed result type, in which refusals are negative.
constexpr ura::result_t kAlreadyInState = static_cast<ura::result_t>(0x80000067);

// One service and the two proxies over one connection.
struct Session {
    // The initialisers depend on each other in order: the service must exist to give its socket
    // path, the connection needs that path, and both proxies are looked up through the connection.
    explicit Session(const std::string& scenario = "empty")
        : service(scenario),
          connection(Connect(service.SocketPath())),
          tasks(Lookup<IQelTaskManager>(connection.get())),
          policy(Lookup<qel::IPolicyProvider>(connection.get())) {
        // A constructor cannot use the fatal test assertions, so it throws, which fails the test
        // before a null proxy is called. The destructor body does not run in that case.
        if (!tasks || !policy) throw std::runtime_error("no task proxies");
    }
    // Runs before the members are destroyed, so the connection is closed while the service still
    // exists. After that the proxies go first and the service last.
    ~Session() { connection->Close(); }

    // A refused call throws, so that it cannot be taken for an empty list. The result is copied
    // into a standard vector for the tests to search.
    std::vector<qel::core::TaskInfo> List() {
        ura::types::vector_t<qel::core::TaskInfo> list;
        if (tasks->GetTaskList(list, UserCred{}) < 0) throw std::runtime_error("task list failed");
        return std::vector<qel::core::TaskInfo>(list.begin(), list.end());
    }
    // Fetches the list anew each time, so the record shows the service's state at the moment of
    // the call. An unknown id throws instead of returning an empty record.
    qel::core::TaskInfo Task(std::uint64_t id) {
        for (qel::core::TaskInfo& task : List())
            if (task.taskId == id) return task;
        throw std::runtime_error("no task " + std::to_string(id));
    }

    // Members are initialised in the order they are declared here, whatever the constructor's list
    // says. Keep service first and connection ahead of the two proxies.
    StandinProcess service;
    objptr_t<IRemoteConnection> connection;
    objptr_t<IQelTaskManager> tasks;
    objptr_t<qel::IPolicyProvider> policy;
};

// Returns the first field with that name, or -1 when there is none. The tests expect values of 0
// and above, so a missing field cannot pass for a right one.
std::int32_t Int32Field(const qel::Event& event, std::int32_t name) {
    for (const qel::AdditionalField& field : event.additionalFields)
        if (field.name == name) return field.data.as_int32();
    return -1;
}

struct KindRow {
    std::uint64_t id;
    std::uint32_t serid;  // 0: no settings
    // Reads the typed record the pages read; fails the test on a wrong value.
    std::function<void(const ura::any_struct_t&)> check;
};

// Wraps a check on a concrete record in one that takes the type-erased holder, so that rows for
// different kinds fit one table. T must be named at the call, because it cannot be deduced from a
// lambda.
template <class T>
std::function<void(const ura::any_struct_t&)> Expect(std::function<void(const T&)> check) {
    return [check](const ura::any_struct_t& held) { check(*ura::anyptr_cast_checked<T>(held)); };
}

// A task whose settings arrive as another kind, or as the wire form only, breaks its page.
TEST(TaskProxies, EveryCatalogueTaskCarriesItsTypedSettings) {
    Session session;
    // Rows with an empty check compare the type id only. Tasks 3 and 100 carry the same kind as
    // task 2, and task 19 the same as task 18.
    const KindRow rows[] = {
        {1, 0, {}},
        {2, settings::OdsSettings::serid, Expect<settings::OdsSettings>([](const settings::OdsSettings& ods) {
             EXPECT_EQ(ods.ActionOnThreat, 1);
             // Fatal because the next line indexes the list. Inside a lambda it ends only this
             // check, and the loop goes on with the next row.
             ASSERT_EQ(ods.ScanScopes.size(), 1u);
             EXPECT_EQ(ods.ScanScopes[0].Path, ura::types::string8_t("/"));
             EXPECT_FALSE(ods.IsCustomScan);
             EXPECT_FALSE(ods.IsSandbox);
         })},
        {3, settings::OdsSettings::serid, {}},
        {6, 0, {}},
        {7, 0, {}},
        {13, settings::AntiCryptorSettings::serid,
         Expect<settings::AntiCryptorSettings>([](const auto& s) { EXPECT_EQ(s.ActionOnDetect, 1); })},
        {14, settings::WebThreatProtectionSettings::serid,
         Expect<settings::WebThreatProtectionSettings>([](const auto& s) { EXPECT_EQ(s.ActionOnDetect, 1); })},
        {15, settings::DeviceControlSettings::serid,
         Expect<settings::DeviceControlSettings>([](const auto& s) { EXPECT_EQ(s.OperationMode, 1); })},
        {17, settings::NetworkThreatProtectionSettings::serid,
         Expect<settings::NetworkThreatProtectionSettings>([](const auto& s) { EXPECT_EQ(s.NetworkAttackAction, 1); })},
        {18, settings::ContainerScanSettings::serid, Expect<settings::ContainerScanSettings>([](const auto& s) {
             EXPECT_EQ(s.ActionOnThreat, 1);
             EXPECT_EQ(s.ContainerScanAction, 0);
             EXPECT_EQ(s.ImageAction, 0);
         })},
        {19, settings::ContainerScanSettings::serid, {}},
        {20, settings::BehaviorDetectionSettings::serid, Expect<settings::BehaviorDetectionSettings>([](const auto& s) {
             EXPECT_EQ(s.TaskMode, 0);
             EXPECT_TRUE(s.useAEP);
         })},
        {21, settings::AppControlSettings::serid, Expect<settings::AppControlSettings>([](const auto& s) {
             EXPECT_EQ(s.AppControlMode, 1);
             EXPECT_EQ(s.ActionOnDetect, 1);
         })},
        {26, settings::WebControlSettings::serid,
         Expect<settings::WebControlSettings>([](const auto& s) { EXPECT_EQ(s.WebControlAction, 0); })},
        {100, settings::OdsSettings::serid, {}},
    };
    // One list serves all the rows, so the tasks are compared as the service gave them in a single
    // answer.
    const std::vector<qel::core::TaskInfo> tasks = session.List();
    for (const KindRow& row : rows) {
        SCOPED_TRACE(row.id);
        const auto task = std::find_if(tasks.begin(), tasks.end(), [&](const auto& t) { return t.taskId == row.id; });
        // Guards the uses of the iterator below. A catalogue without the task ends the test here.
        ASSERT_NE(task, tasks.end());
        if (row.serid == 0) {
            EXPECT_TRUE(task->settings.empty());
            continue;
        }
        ASSERT_FALSE(task->settings.empty());
        EXPECT_EQ(task->settings.meta()->id, row.serid);
        // An empty std::function tests false, and calling it would throw, so rows without a check
        // stop at the type id.
        if (row.check) row.check(task->settings);
    }
}

TEST(TaskProxies, TemporaryScanSettingsKeepTheirScopesAndSandboxFlag) {
    Session session;
    // The byte E9 followed by a plain letter is not valid UTF-8, so this path survives only if it
    // is carried as bytes from the command to the typed record. The letter t also ends the first
    // hex escape.
    std::string id = session.service.Ctl({"temp-scan", "1000:user", "scope=/home/\xE9t\xE9", "sandbox=true"});
    // The reply holds one character after the id, which is dropped before the number is read.
    id.pop_back();
    const qel::core::TaskInfo task = session.Task(std::stoull(id));
    const auto* ods = ura::anyptr_cast_checked<settings::OdsSettings>(task.settings);
    ASSERT_EQ(ods->ScanScopes.size(), 1u);
    EXPECT_EQ(ods->ScanScopes[0].Path, ura::types::string8_t("/home/\xE9t\xE9"));
    EXPECT_TRUE(ods->IsSandbox);
    EXPECT_TRUE(ods->IsCustomScan);
}

// The typed record goes back whole and the next list shows the change.
TEST(TaskProxies, SettingsWrittenAsTheirRecordAreReadBack) {
    Session session;
    qel::core::TaskInfo task = session.Task(20);
    ura::any_struct_t changed = task.settings;
    // The catalogue test finds this flag true for task 20, so a false read back later comes from
    // this write. The other members go back as they were received.
    ura::anyptr_cast_checked<settings::BehaviorDetectionSettings>(changed)->useAEP = false;
    qel::ValidationMessages messages;
    ASSERT_EQ(session.tasks->SetSettings3(u"20", changed, messages, UserCred{}), ura::sOk);
    // Reads from a newly fetched list and not from the local copy, so the change must have reached
    // the service.
    EXPECT_FALSE(ura::anyptr_cast_checked<settings::BehaviorDetectionSettings>(session.Task(20).settings)->useAEP);

    // Another task's kind is refused and changes nothing.
    settings::WebControlSettings other{1};
    ura::any_struct_t wrong;
    // The meta info passed here gives the holder its type id. That id belongs to another kind than
    // the one task 20 carries, which is what the call is refused for.
    wrong.assign(&other, &settings::kWebControlSettingsMetaInfo, product_service::codec::MakeHeapAllocator());
    EXPECT_EQ(session.tasks->SetSettings3(u"20", wrong, messages, UserCred{}), ura::errors::eInvalidArgument);
    EXPECT_EQ(session.Task(20).settings.meta()->id, settings::BehaviorDetectionSettings::serid);
}

TEST(TaskProxies, StartAndStopAreFollowedByTheirStateEvents) {
    Session session;
    auto subscriber = Lookup<qel::IEventSubscriber>(session.connection.get());
    ASSERT_TRUE(subscriber);
    auto receiver = ura::Object<RecordingReceiver, ura::SimpleObjectFactory>::Create();
    // Subscribing comes before the start, or the first state events could be missed. The filter
    // names event 1 alone, so the counts awaited below are state changes only.
    ASSERT_EQ(subscriber->Subscribe(receiver.get(), qel::MakeEventFilter({1}), UserCred{}), ura::sOk);

    ASSERT_EQ(session.tasks->StartTask(u"Scan_My_Computer", UserCred{}), ura::sOk);
    // Events arrive apart from the call's own answer, so the test waits for the start's two before
    // it looks at the state or stops the task.
    ASSERT_TRUE(receiver->WaitFor(2));
    EXPECT_EQ(session.Task(2).state, 1);
    // The same task was started by name and is stopped here by its id written as text, so both
    // ways of addressing it are used.
    ASSERT_EQ(session.tasks->StopTask(u"2", UserCred{}), ura::sOk);
    // The count is the total since subscribing: two events from the start and two from the stop.
    ASSERT_TRUE(receiver->WaitFor(4));
    subscriber->Unsubscribe(receiver.get());

    // Each pair is the new state and the one before it, so every second number repeats the first
    // number of the preceding pair: 6 to 0, 0 to 1, 1 to 5, 5 to 6.
    const std::pair<std::int32_t, std::int32_t> expected[] = {{0, 6}, {1, 0}, {5, 1}, {6, 5}};
    const std::vector<qel::Event> events = receiver->Events();
    // Fatal because the loop indexes four events. It also catches an extra one.
    ASSERT_EQ(events.size(), 4u);
    for (std::size_t i = 0; i < 4; ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(Int32Field(events[i], 8), 2);
        EXPECT_EQ(Int32Field(events[i], 9), expected[i].first);
        EXPECT_EQ(Int32Field(events[i], 10), expected[i].second);
    }
}

// setup lists control commands, each a vector of words, that bring the service into the state the
// call needs.
struct ControlRow {
    const char* name;
    std::vector<std::vector<std::string>> setup;
    std::function<ura::result_t(IQelTaskManager&)> call;
    ura::result_t expected;
};

// Each control slot reaches its own operation, and a refusal arrives as the service's code.
TEST(TaskProxies, ControlCallsPassTheServicesAnswerThrough) {
    // To resume a task its row first starts it and then sets its state to Suspended. Without the
    // second command the same call answers kAlreadyInState, which is the next row.
    const ControlRow rows[] = {
        {"pause", {{"start", "2"}}, [](IQelTaskManager& m) { return m.PauseTask(u"2", UserCred{}); }, ura::sOk},
        {"resume",
         {{"start", "2"}, {"task-state", "2", "Suspended"}},
         [](IQelTaskManager& m) { return m.ResumeTask(u"2", UserCred{}); },
         ura::sOk},
        {"resume of a running task",
         {{"start", "2"}},
         [](IQelTaskManager& m) { return m.ResumeTask(u"2", UserCred{}); },
         kAlreadyInState},
        {"start of an unknown task",
         {},
         [](IQelTaskManager& m) { return m.StartTask(u"No_Such_Task", UserCred{}); },
         ura::errors::eNotFound},
        {"start of a template",
         {},
         [](IQelTaskManager& m) { return m.StartTask(u"3", UserCred{}); },
         ura::errors::eNotSupported},
        {"delete of a finished temporary scan",
         {{"temp-scan", "0:root"}, {"step", "20"}},
         [](IQelTaskManager& m) { return m.DeleteTask(u"1001", UserCred{}); },
         ura::sOk},
        {"delete of a catalogue task",
         {},
         [](IQelTaskManager& m) { return m.DeleteTask(u"Scan_My_Computer", UserCred{}); },
         ura::errors::eProhibited},
    };
    for (const ControlRow& row : rows) {
        SCOPED_TRACE(row.name);
        // A new service for each row keeps a started task from leaking into the next. It also
        // makes the temporary scan's id predictable: the delete row relies on the first one being
        // 1001.
        Session session;
        for (const auto& command : row.setup) session.service.Ctl(command);
        EXPECT_EQ(row.call(*session.tasks), row.expected);
    }
}

TEST(TaskProxies, StatisticsArriveAsTheirRecordWithTheTasksSettings) {
    Session session;
    // 5000000000 is above 2^32, so a counter cut to 32 bits would arrive as 705032704.
    session.service.Ctl({"counter", "2", "0", "5000000000"});
    session.service.Ctl({"counter", "2", "1", "3"});

    ura::any_struct_t held;
    ASSERT_EQ(session.tasks->GetStatistic(u"Scan_My_Computer", held, UserCred{}), ura::sOk);
    const auto* statistic = ura::anyptr_cast_checked<qel::OxsStatistic>(held);
    EXPECT_EQ(statistic->taskId, 2u);
    EXPECT_EQ(statistic->taskName.view(), u"Scan_My_Computer");
    EXPECT_EQ(statistic->counters.counters[0], 5000000000);
    EXPECT_EQ(statistic->counters.counters[1], 3);
    // The settings are a typed record held inside another one, so the inner holder must be decoded
    // to its own kind as well.
    EXPECT_EQ(ura::anyptr_cast_checked<settings::OdsSettings>(statistic->settings)->ActionOnThreat, 1);

    EXPECT_EQ(session.tasks->GetStatistic(u"No_Such_Task", held, UserCred{}), ura::errors::eNotFound);

    ura::types::vector_t<ura::any_struct_t> all;
    ASSERT_EQ(session.tasks->GetStatistics(all, UserCred{}), ura::sOk);
    std::vector<std::uint64_t> ids;
    for (const ura::any_struct_t& item : all) ids.push_back(ura::anyptr_cast_checked<qel::OxsStatistic>(item)->taskId);
    // Looks only for tasks 1 and 2 and sets no total, so statistics of other tasks may be in the
    // answer.
    EXPECT_NE(std::find(ids.begin(), ids.end(), 1u), ids.end());
    EXPECT_NE(std::find(ids.begin(), ids.end(), 2u), ids.end());

    qel::ScanStatistic ods;
    ASSERT_EQ(session.tasks->GetOdsStatistics(ods), ura::sOk);
    // This call names no task, yet it returns the counter that was set for task 2 above.
    EXPECT_EQ(ods.counters[0], 5000000000);

    // The deletion takes a task record and not a name. Only the id and name are filled in, and the
    // rest stays at its defaults.
    qel::core::TaskInfo task;
    task.taskId = 2;
    task.taskName = u"Scan_My_Computer";
    ASSERT_EQ(session.tasks->DeleteTaskStatistic(task), ura::sOk);
    EXPECT_EQ(session.tasks->GetStatistic(u"Scan_My_Computer", held, UserCred{}), ura::errors::eNotFound);
}

TEST(TaskProxies, ScheduleComesFromTheTask) {
    Session session;
    qel::TaskSchedule schedule;
    // Starts from -1 so that a call which answers success without filling in the record is caught.
    schedule.field1 = -1;
    ASSERT_EQ(session.tasks->GetTaskSchedule(u"Scan_My_Computer", schedule, UserCred{}), ura::sOk);
    EXPECT_NE(schedule.field1, -1);
    qel::TaskSchedule untouched;
    untouched.field1 = -1;
    EXPECT_EQ(session.tasks->GetTaskSchedule(u"No_Such_Task", untouched, UserCred{}), ura::errors::eNotFound);
    EXPECT_EQ(untouched.field1, -1) << "a refused call leaves the caller's record alone";
}

struct RoleRow {
    const char* scenario;
    ura::result_t result;
    bool canStart;  // Scan_My_Computer, when answered
};

// The pages lock a task's switch on these answers, so each role must get its own, and a
// refusal must not pass for "not allowed".
TEST(TaskProxies, StartRightsFollowTheCallersRole) {
    // The auditor and no-role rows both end without the right to start, but the first is an answer
    // and the second a refusal. The result code is what tells them apart.
    const RoleRow rows[] = {
        {"empty", ura::sOk, true},
        {"user", ura::sOk, true},
        {"auditor", ura::sOk, false},
        {"no-role", kDenied, false},
    };
    for (const RoleRow& row : rows) {
        SCOPED_TRACE(row.scenario);
        Session session(row.scenario);
        // Starts from the opposite of the expected answer, so a flag that was never written cannot
        // pass. For the auditor it starts true and must become false; for no-role it starts true
        // and must stay so.
        bool allowed = !row.canStart;
        EXPECT_EQ(session.policy->CanBeStarted(u"Scan_My_Computer", allowed), row.result);
        if (row.result >= 0)
            EXPECT_EQ(allowed, row.canStart);
        else
            EXPECT_EQ(allowed, !row.canStart) << "a refused call leaves the flag alone";
    }
}

TEST(TaskProxies, StopRightsAndUserPermissionsArrive) {
    Session session("user");
    // The two words set the rights to local and group tasks, in that order.
    session.service.Ctl({"task-rights", "true", "false"});
    bool allowed = true;
    ASSERT_EQ(session.policy->CanBeStopped(u"File_Threat_Protection", allowed), ura::sOk);
    EXPECT_FALSE(allowed) << "a user may not stop protection";
    // Both flags start as the reverse of what was set, so each has to be written, and swapping the
    // two would fail.
    bool local = false;
    bool group = true;
    ASSERT_EQ(session.policy->GetUserTaskPermissions(local, group), ura::sOk);
    EXPECT_TRUE(local);
    EXPECT_FALSE(group);
}

// A confused answer fails that call only: the connection and the next call go on.
TEST(TaskProxies, AMalformedAnswerFailsOnlyItsCall) {
    Session session;
    // Makes the service answer statistics calls with a wrong type until it is told otherwise, so
    // the call itself is well formed and only its answer is not.
    session.service.Ctl({"statistic-type", "wrong"});
    ura::any_struct_t held;
    EXPECT_EQ(session.tasks->GetStatistic(u"File_Threat_Protection", held, UserCred{}), ura::errors::eInvalidArgument);
    EXPECT_TRUE(held.empty()) << "nothing half-decoded reaches the caller";
    // Goes through the same connection and throws if the list is refused, so it shows that the bad
    // answer did not end the session.
    EXPECT_EQ(session.Task(2).taskName.view(), u"Scan_My_Computer");
    session.service.Ctl({"statistic-type", "right"});
    // Repeats the failed call with the same holder, which must now be filled.
    EXPECT_EQ(session.tasks->GetStatistic(u"File_Threat_Protection", held, UserCred{}), ura::sOk);
}

}  // namespace
