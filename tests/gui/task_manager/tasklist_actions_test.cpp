// Task operations and the task list over recording task-manager and policy fakes: the exact
// calls sent, the rights and statistics-only records built, and the answers kept for failures.

#include "gui/task_manager/tasklist_actions.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <ctime>
#include <map>
#include <string>
#include <vector>

#include "counting_allocator.h"
#include "gui/common/remote_interface.h"
#include "map_service_locator.h"
#include "remote/interfaces/policy.h"
#include "remote/interfaces/task_manager.h"
#include "sample_struct.h"
#include "trace_capture.h"
#include "ura/rtl/object_factory.h"

namespace {

using qel::gui::OnDemandTaskListActions;
using qel::gui::TaskList;
using ura::types::string16_t;

// Stands both for a refusal sent by the service and for the answer GetTaskInfo gives when no task
// matches, so this value alone does not tell the two apart.
constexpr ura::result_t kAccessDenied = ura::MakeResult(0x80000045);
// DeleteTask's own answer when statistics are to be deleted but the record carries no local copy;
// the service is not called in that case.
constexpr ura::result_t kUnspecified = ura::MakeResult(0x8000004B);
// File times count 100-nanosecond ticks from 1601, so this is 1970-01-01 in ticks. One second is
// 10000000 ticks: this constant plus 5 * 10000000 is POSIX second 5.
constexpr std::int64_t kFileTimeOfPosixEpoch = 116444736000000000;

// Keeps the low byte of each UTF-16 unit, which is exact for the ASCII names used here and lossy
// for anything else.
std::string Narrow(const string16_t& text) {
    std::string out;
    for (char16_t c : text.view()) out += static_cast<char>(c);
    return out;
}

// Widens byte by byte without decoding, so the input has to be ASCII; a UTF-8 sequence would
// become several unrelated units.
string16_t Wide(const std::string& text) {
    string16_t out;
    for (char c : text) out += static_cast<char16_t>(c);
    return out;
}

// Only these four fields are set. A test that needs a group id, an owner or the temporary flag
// sets it on the returned record.
qel::core::TaskInfo Task(qel::core::TaskId id, const std::string& name, const std::string& type) {
    qel::core::TaskInfo task;
    task.taskId = id;
    task.taskName = Wide(name);
    task.taskType = Wide(type);
    task.state = 2;
    return task;
}

// `time` is in file-time ticks, not seconds. The 42 in counters[1] is the mark by which the tests
// see that a record's contents arrived, against the 0 of a fresh record.
qel::OxsStatistic Statistic(qel::core::TaskId id, const std::string& name, std::int64_t time) {
    qel::OxsStatistic statistic;
    statistic.taskId = id;
    statistic.taskName = Wide(name);
    statistic.taskType = u"ODS";
    statistic.statisticsTime = time;
    statistic.isTemporary = true;
    statistic.counters.counters[1] = 42;
    return statistic;
}

// One call as the fake saw it. The credential is judged when the call comes in and only the two
// verdicts are kept; both are false for the calls that take no credential.
struct Call {
    int slot;
    std::string text;
    bool productCred;
    bool defaultCred;
};

// All five fields must match, so a credential that has the right user but differs elsewhere does
// not count as the product's.
bool IsProductCred(const UserCred& c) {
    return c.field0 == 0 && c.userName == u"root" && c.field2 == 2 && c.field3 == -1 && c.field4 == 1;
}

// Looks at the user name alone. Since the product credential needs the name "root", a call can
// never be marked as both.
bool IsDefaultCred(const UserCred& c) {
    return c.userName.size() == 0;
}

// Logs calls and plays back answers set through its public fields. The numbers passed to Record
// and those in the UnusedN names form one run from 3 to 26, so a slot in a test's expectation
// identifies exactly one method.
class FakeTaskManager : public IQelTaskManager {
public:
    using interfaces = ura::InterfaceList<IQelTaskManager>;
    virtual ~FakeTaskManager() = default;

    // The tasks are handed out even when listResult is a failure, so a caller has to go by the
    // result and not by whether the list is empty.
    ura::result_t GetTaskList(ura::types::vector_t<qel::core::TaskInfo>& out, const UserCred& cred) override {
        Record(3, "", cred);
        for (const auto& task : tasks) out.push_back(task);
        return listResult;
    }
    ura::result_t SetSettings3(const string16_t& name, const ura::any_struct_t&, qel::ValidationMessages& messages,
                               const UserCred& cred) override {
        Record(11, Narrow(name), cred);
        messages.emplace_back().message = 3;
        return controlResult;
    }
    ura::result_t GetTaskSchedule(const string16_t& name, qel::TaskSchedule& schedule, const UserCred& cred) override {
        Record(12, Narrow(name), cred);
        // Fails for this one name before touching `schedule`, so the caller's record keeps
        // whatever it held; other names get 7 in field3.
        if (name == u"No schedule") return ura::errors::eNotFound;
        schedule.field3 = 7;
        return ura::sOk;
    }
    ura::result_t StartTask(const string16_t& name, const UserCred& cred) override { return Control(14, name, cred); }
    ura::result_t StopTask(const string16_t& name, const UserCred& cred) override { return Control(15, name, cred); }
    // Has an answer of its own, apart from the one for deleting statistics, so that either half of
    // a combined deletion can be made to fail alone.
    ura::result_t DeleteTask(const string16_t& name, const UserCred& cred) override {
        Record(17, Narrow(name), cred);
        return deleteResult;
    }
    ura::result_t PauseTask(const string16_t& name, const UserCred& cred) override { return Control(20, name, cred); }
    ura::result_t ResumeTask(const string16_t& name, const UserCred& cred) override { return Control(21, name, cred); }
    // Hands out the first statistic whatever name is asked for, and always succeeds: a caller can
    // notice a wrong or absent record only by looking at what `out` holds.
    ura::result_t GetStatistic(const string16_t& name, ura::any_struct_t& out, const UserCred& cred) override {
        Record(23, Narrow(name), cred);
        if (wrongStatisticType) {
            const vorn::test::SampleStruct sample(1);
            out.assign(&sample, &vorn::test::kSampleMeta, ura::objptr_t<ura::IAllocator>(&allocator));
        } else if (!statistics.empty()) {
            out.assign(&statistics.front(), &qel::kOxsStatisticMetaInfo, ura::objptr_t<ura::IAllocator>(&allocator));
        }
        return ura::sOk;
    }
    // Good records come first and the one of a foreign type last. As with the task list, the
    // output is filled even when statisticsResult is a failure.
    ura::result_t GetStatistics(ura::types::vector_t<ura::any_struct_t>& out, const UserCred& cred) override {
        Record(24, "", cred);
        for (const auto& statistic : statistics)
            out.emplace_back().assign(&statistic, &qel::kOxsStatisticMetaInfo,
                                      ura::objptr_t<ura::IAllocator>(&allocator));
        if (wrongStatisticType) {
            const vorn::test::SampleStruct sample(1);
            out.emplace_back().assign(&sample, &vorn::test::kSampleMeta, ura::objptr_t<ura::IAllocator>(&allocator));
        }
        return statisticsResult;
    }
    ura::result_t GetOdsStatistics(qel::ScanStatistic& statistic) override {
        // There is no credential to judge in this call, so it is logged directly instead of
        // through Record.
        calls.push_back({25, "", false, false});
        statistic.counters[0] = 9;
        return ura::sOk;
    }
    // Receives the whole task record, not just a name, but only the name goes into the log.
    ura::result_t DeleteTaskStatistic(const qel::core::TaskInfo& task) override {
        calls.push_back({26, Narrow(task.taskName), false, false});
        return deleteStatisticResult;
    }
    // The slots not played here answer a failure and are not logged, so a stray call to one shows
    // in the caller's result but not in `calls`.
    ura::result_t Unused4() override { return ura::errors::eNotImplemented; }
    ura::result_t Unused5() override { return ura::errors::eNotImplemented; }
    ura::result_t Unused6() override { return ura::errors::eNotImplemented; }
    ura::result_t Unused7() override { return ura::errors::eNotImplemented; }
    ura::result_t Unused8() override { return ura::errors::eNotImplemented; }
    ura::result_t Unused9() override { return ura::errors::eNotImplemented; }
    ura::result_t Unused10() override { return ura::errors::eNotImplemented; }
    ura::result_t Unused13() override { return ura::errors::eNotImplemented; }
    ura::result_t Unused16() override { return ura::errors::eNotImplemented; }
    ura::result_t Unused18() override { return ura::errors::eNotImplemented; }
    ura::result_t Unused19() override { return ura::errors::eNotImplemented; }
    ura::result_t Unused22() override { return ura::errors::eNotImplemented; }

    // Keeps the order of the calls, so comparing with {17, 26} also checks that the task was
    // deleted before its statistics. The default of 0 lets every slot through.
    std::vector<int> Slots(int from = 0) const {
        std::vector<int> slots;
        for (const Call& call : calls)
            if (call.slot >= from) slots.push_back(call.slot);
        return slots;
    }

    std::vector<qel::core::TaskInfo> tasks;
    std::vector<qel::OxsStatistic> statistics;
    // Acts on both statistics reads: the single one returns the foreign record instead of a good
    // one, the list read adds it after the good ones.
    bool wrongStatisticType = false;
    // Each answer is returned as it stands, 0 by default. controlResult is shared by start, stop,
    // pause, resume and SetSettings3.
    ura::result_t listResult = 0, statisticsResult = 0, controlResult = 0, deleteResult = 0, deleteStatisticResult = 0;
    std::vector<Call> calls;
    // Passed by pointer with each record the fake fills; being a member, it goes when the fake
    // goes.
    vorn::test::CountingAllocator allocator;

private:
    // Must run before the method returns its answer, failures included: the tests count refused
    // calls too.
    void Record(int slot, const std::string& text, const UserCred& cred) {
        calls.push_back({slot, text, IsProductCred(cred), IsDefaultCred(cred)});
    }
    // Start, stop, pause and resume differ only in their slot, so a control that went to the wrong
    // method shows up as a wrong number in the log.
    ura::result_t Control(int slot, const string16_t& name, const UserCred& cred) {
        Record(slot, Narrow(name), cred);
        return controlResult;
    }
};

// Answers per task from two maps. A name missing from a map is a failed query and not a "no",
// which lets a test tell a refusal from an error.
class FakePolicyProvider : public qel::IPolicyProvider {
public:
    using interfaces = ura::InterfaceList<qel::IPolicyProvider>;
    virtual ~FakePolicyProvider() = default;

    ura::result_t CanBeStarted(const string16_t& name, bool& allowed) override {
        const auto found = canBeStarted.find(Narrow(name));
        // `allowed` is left unwritten here, so the caller must not read it after a failure.
        if (found == canBeStarted.end()) return ura::errors::eNotFound;
        allowed = found->second;
        return ura::sOk;
    }
    ura::result_t CanBeStopped(const string16_t& name, bool& allowed) override {
        const auto found = canBeStopped.find(Narrow(name));
        if (found == canBeStopped.end()) return ura::errors::eNotFound;
        allowed = found->second;
        return ura::sOk;
    }
    ura::result_t Unused5() override { return ura::errors::eNotImplemented; }
    ura::result_t Unused6() override { return ura::errors::eNotImplemented; }
    ura::result_t Unused7() override { return ura::errors::eNotImplemented; }
    ura::result_t Unused8() override { return ura::errors::eNotImplemented; }
    // Both permissions are written even when permissionsResult is a failure.
    ura::result_t GetUserTaskPermissions(bool& local, bool& group) override {
        local = allowLocal;
        group = allowGroup;
        return permissionsResult;
    }

    // Separate maps, so that one task can have an answer for starting and a failing query for
    // stopping, as "OAS" has in the rights test.
    std::map<std::string, bool> canBeStarted, canBeStopped;
    // The two defaults differ, so code that mixed up the local and the group permission would give
    // a visibly different right.
    bool allowLocal = false, allowGroup = true;
    ura::result_t permissionsResult = 0;
};

// Puts both fakes behind one locator, which the tests pass to the actions and which is also
// installed as the process-wide remote source. GoogleTest builds a new fixture for each test, so
// logs and answers do not carry over.
class TaskListActionsTest : public ::testing::Test {
protected:
    void SetUp() override {
        m_locator.Add(IQelTaskManager::iid, m_taskManager.get());
        m_locator.Add(qel::IPolicyProvider::iid, m_policy.get());
        qel::gui::SetRemoteLocatorSource([this] { return ura::objptr_t<ura::IServiceLocator>(&m_locator); });
    }
    // The source set in SetUp captures this fixture. Left in place, it would hand out a locator
    // that no longer exists once the fixture is destroyed.
    void TearDown() override { qel::gui::SetRemoteLocatorSource({}); }

    FakeTaskManager& Manager() { return *m_taskManager; }
    FakePolicyProvider& Policy() { return *m_policy; }

    // Both fakes are declared before the locator and so are destroyed after it, which keeps the
    // pointers registered in it valid for its whole life.
    ura::objptr_t<FakeTaskManager> m_taskManager = ura::Object<FakeTaskManager, ura::SimpleObjectFactory>::Create();
    ura::objptr_t<FakePolicyProvider> m_policy = ura::Object<FakePolicyProvider, ura::SimpleObjectFactory>::Create();
    vorn::test::MapServiceLocator m_locator;
    // Remembers its last good lists, so it has to be new for each test; a remembered list would
    // hide a failure in a later one.
    OnDemandTaskListActions m_actions{nullptr};
};

// The filter of GetTaskInfo: a whole decimal number (sign allowed, 64 bits) is an id, anything
// else, 0 included, a name.
TEST(IsTaskByTaskIdOrName, IdOrName) {
    // An id of 0 means that the text is taken as a name.
    struct Row {
        const char* text;
        std::uint64_t id;
    };
    // The largest 64-bit value, 18446744073709551615, is still an id, while one more overflows and
    // becomes a name. "-1" wraps to all bits set. A space on either side, a digit separator or a
    // lone sign also makes the text a name.
    const std::vector<Row> rows = {
        {"6", 6},
        {"+6", 6},
        {"-1", ~std::uint64_t{0}},
        {"18446744073709551615", ~std::uint64_t{0}},
        {"18446744073709551616", 0},
        {"0", 0},
        {"6 ", 0},
        {" 6", 0},
        {"1,000", 0},
        {"", 0},
        {"+", 0},
        {"Update", 0},
    };
    for (const Row& row : rows) {
        const OnDemandTaskListActions::IsTaskByTaskIdOrName match(Wide(row.text));
        EXPECT_EQ(match.taskId, row.id) << '"' << row.text << '"';
    }
    // With "0" the comparison is by name: task 7 named "0" matches, and task 0 named "zero" does
    // not, although its id is 0.
    const OnDemandTaskListActions::IsTaskByTaskIdOrName byName(u"0");
    EXPECT_TRUE(byName(Task(7, "0", "ODS")));
    EXPECT_FALSE(byName(Task(0, "zero", "ODS")));
}

// Exact, case-sensitive type names; "Rollback" is neither a scan nor an update.
TEST(TaskTypes, Membership) {
    struct Row {
        const char16_t* type;
        bool scan, onDemand, update, monitoring;
    };
    // "ODFIM" shows that on-demand is wider than scan: every scan type here is also on-demand, but
    // not the other way round. "OAS " with its trailing space belongs to no group.
    const std::vector<Row> rows = {
        {u"ODS", true, true, false, false},         {u"ContainerScan", true, true, false, false},
        {u"ODFIM", false, true, false, false},      {u"Update", false, false, true, false},
        {u"Rollback", false, false, false, false},  {u"OAS", false, false, false, true},
        {u"WebControl", false, false, false, true}, {u"ods", false, false, false, false},
        {u"update", false, false, false, false},    {u"OAS ", false, false, false, false},
    };
    for (const Row& row : rows) {
        const string16_t type(row.type);
        EXPECT_EQ(qel::gui::IsScanTaskType(type), row.scan) << Narrow(type);
        EXPECT_EQ(qel::gui::IsOnDemandTaskType(type), row.onDemand) << Narrow(type);
        EXPECT_EQ(qel::gui::IsUpdateTaskType(type), row.update) << Narrow(type);
        EXPECT_EQ(qel::gui::IsMonitoringTaskType(type), row.monitoring) << Narrow(type);
    }
}

// Each control goes to its own slot with the text and the product credential; any
// non-negative answer is 0, a failure is passed through with its trace.
TEST_F(TaskListActionsTest, ControlCallsAndAnswers) {
    using Operation = ura::result_t (OnDemandTaskListActions::*)(ura::IServiceLocator*, const std::string&);
    // `answer` is what the fake returns and `result` what the action must make of it; a null
    // `trace` means that no error may be traced.
    struct Row {
        const char* name;
        Operation operation;
        int slot;
        ura::result_t answer;
        ura::result_t result;
        const char* trace;
    };
    // The first row answers 1 and still expects 0: a positive answer from the service is not
    // passed on to the caller.
    const std::vector<Row> rows = {
        {"start", &OnDemandTaskListActions::StartTask, 14, 1, 0, nullptr},
        {"start refused", &OnDemandTaskListActions::StartTask, 14, kAccessDenied, kAccessDenied, "Cannot start task"},
        {"stop", &OnDemandTaskListActions::StopTask, 15, 0, 0, nullptr},
        {"stop refused", &OnDemandTaskListActions::StopTask, 15, kAccessDenied, kAccessDenied, "Cannot stop task"},
        {"pause refused", &OnDemandTaskListActions::PauseTask, 20, kAccessDenied, kAccessDenied, "Cannot pause task"},
        {"resume refused", &OnDemandTaskListActions::ResumeTask, 21, kAccessDenied, kAccessDenied,
         "Cannot resume task"},
    };
    for (const Row& row : rows) {
        // A new capture per row, so that an error traced by an earlier row is not counted in this
        // one.
        vorn::test::TraceCapture trace;
        // The fake lives through all rows; without clearing its log the count of exactly one call
        // would fail from the second row on.
        Manager().calls.clear();
        Manager().controlResult = row.answer;
        EXPECT_EQ((m_actions.*row.operation)(&m_locator, "Scan_My_Computer"), row.result) << row.name;
        // Has to stop the test on failure, because the lines below index the first call.
        ASSERT_EQ(Manager().calls.size(), 1u) << row.name;
        EXPECT_EQ(Manager().calls[0].slot, row.slot) << row.name;
        EXPECT_EQ(Manager().calls[0].text, "Scan_My_Computer") << row.name;
        EXPECT_TRUE(Manager().calls[0].productCred) << row.name;
        const auto errors = trace.At(300);
        if (row.trace) {
            ASSERT_EQ(errors.size(), 1u) << row.name;
            EXPECT_NE(errors[0].find(row.trace), std::string::npos) << row.name << ": " << errors[0];
        } else {
            EXPECT_TRUE(errors.empty()) << row.name;
        }
    }
}

// The rollback is a start of the task named "Rollback" with the product credential.
TEST_F(TaskListActionsTest, RollbackStartsTheRollbackTask) {
    EXPECT_EQ(m_actions.StartRollback(&m_locator), 0);
    ASSERT_EQ(Manager().calls.size(), 1u);
    EXPECT_EQ(Manager().calls[0].slot, 14);
    EXPECT_EQ(Manager().calls[0].text, "Rollback");
    EXPECT_TRUE(Manager().calls[0].productCred);
}

// Without a task manager the controls answer 1 and trace only their name.
TEST_F(TaskListActionsTest, NoTaskManager) {
    vorn::test::TraceCapture trace;
    // The task manager stays registered from SetUp, but looking it up now answers with this error.
    m_locator.Fail(IQelTaskManager::iid, ura::errors::eNoInterface);
    // The 1 is not negative, so a caller that tests only for failure does not see that nothing was
    // started.
    EXPECT_EQ(m_actions.StartTask(&m_locator, "1"), 1);
    EXPECT_EQ(trace.At(300), std::vector<std::string>{"StartTask"});
    qel::ScanStatistic statistic;
    // Unlike the controls, the statistics query passes on the error of the failed lookup.
    EXPECT_EQ(m_actions.GetOnDemandTasksStatistic(&m_locator, statistic), ura::errors::eNoInterface);
}

// Delete follows the record's flags: a failed task deletion leaves the statistics alone, and
// statistics without a local copy cannot be deleted.
TEST_F(TaskListActionsTest, DeleteFollowsTheFlags) {
    // The three flags describe the record to delete, the two answers are the fake's, and `slots`
    // lists the calls expected, in order.
    struct Row {
        const char* name;
        bool task, statistics, localCopy;
        ura::result_t deleteAnswer, statisticAnswer;
        ura::result_t result;
        std::vector<int> slots;
    };
    // A positive answer counts as success for both deletions: 1 from slot 17 in the first row and
    // 1 from slot 26 in the fourth both give 0. With neither flag set nothing is called and the
    // result is still 0.
    const std::vector<Row> rows = {
        {"task only", true, false, false, 1, 0, 0, {17}},
        {"failed task keeps statistics", true, true, true, kAccessDenied, 0, kAccessDenied, {17}},
        {"statistics without a copy", false, true, false, 0, 0, kUnspecified, {}},
        {"statistics with a copy", false, true, true, 0, 1, 0, {26}},
        {"both, statistics refused", true, true, true, 0, kAccessDenied, kAccessDenied, {17, 26}},
        {"neither", false, false, false, 0, 0, 0, {}},
    };
    for (const Row& row : rows) {
        Manager().calls.clear();
        Manager().deleteResult = row.deleteAnswer;
        Manager().deleteStatisticResult = row.statisticAnswer;
        qel::gui::TaskInfo info;
        // Assigns only the service's part of the record; the flags that steer the deletion belong
        // to the derived type and are set after it.
        static_cast<qel::core::TaskInfo&>(info) = Task(12, "Old scan", "ODS");
        info.hasRemoteTask = row.task;
        info.hasRemoteStatistics = row.statistics;
        // Without this the optional stays empty, which is the "without a copy" case.
        if (row.localCopy) info.localStatistics = Statistic(12, "Old scan", kFileTimeOfPosixEpoch);
        EXPECT_EQ(m_actions.DeleteTask(&m_locator, info), row.result) << row.name;
        EXPECT_EQ(Manager().Slots(), row.slots) << row.name;
        for (const Call& call : Manager().calls) {
            // Deleting statistics takes no credential, so only the task deletion can be checked
            // for one.
            if (call.slot == 17) {
                EXPECT_TRUE(call.productCred) << row.name;
            }
        }
    }
}

// Statistics of another record type are refused and the caller's record stays as it was.
TEST_F(TaskListActionsTest, TaskStatisticsOfAnotherTypeAreRefused) {
    Manager().statistics = {Statistic(3, "Scan_My_Computer", kFileTimeOfPosixEpoch)};
    qel::OxsStatistic statistics;
    EXPECT_EQ(m_actions.GetTaskStatistics(&m_locator, u"Scan_My_Computer", statistics), 0);
    EXPECT_EQ(statistics.counters.counters[1], 42);
    // A second, fresh record: the first already holds 42 and could not show that the refused read
    // wrote nothing.
    qel::OxsStatistic untouched;
    // The flag wins over the stored statistics in the fake, so the good record can stay where it
    // is.
    Manager().wrongStatisticType = true;
    EXPECT_EQ(m_actions.GetTaskStatistics(&m_locator, u"Scan_My_Computer", untouched), 1);
    EXPECT_EQ(untouched.counters.counters[1], 0);
    EXPECT_EQ(untouched.taskName.size(), 0u);
}

// Rights: scan and update tasks take the group or local permission, a temporary task of
// another user cannot be stopped, every other type asks the policy per task (a failed answer
// is false). Statistics no listed task claims become stopped statistics-only records that
// started three days before their statistics time. The list comes sorted by id.
TEST_F(TaskListActionsTest, ListRightsAndStatisticsOnlyRecords) {
    // The owner is compared with the user running the test, so the ids are built from the real
    // one: `me` is the own task and `me + 1` surely someone else's.
    const auto me = static_cast<std::int32_t>(::getuid());
    auto group = Task(3, "Scan_My_Computer", "ODS");
    // This group id is what sets task 3 apart from task 4: both have type "ODS", yet 3 follows the
    // group permission and 4 the local one.
    group.groupTaskId = u"group-1";
    auto foreign = Task(5, "Temp scan", "ODS");
    foreign.isTemporary = true;
    foreign.owner = qel::core::TaskOwner{me + 1, u"other"};
    auto own = Task(8, "Own scan", "ContainerScan");
    own.isTemporary = true;
    own.owner = qel::core::TaskOwner{me, u"me"};
    // Given out of order (3, 4, 5, 8, 2, 1), so that the ascending ids checked below come from the
    // sort and not from the input.
    Manager().tasks = {group, Task(4, "No schedule", "ODS"),   foreign,
                       own,   Task(2, "Rollback", "Rollback"), Task(1, "OAS", "OAS")};
    // Set opposite to each other and to the fake's defaults: the group scan must lose both rights
    // while the local ones keep theirs.
    Policy().allowLocal = true;
    Policy().allowGroup = false;
    Policy().canBeStarted = {{"Rollback", true}, {"OAS", true}};
    Policy().canBeStopped = {{"Rollback", false}};  // OAS: the query fails
    // Id 3 belongs to a listed task and gives no record of its own; 20 and 10 are claimed by none.
    // Id 10 comes twice, with times 1000000 and 0, and must yield one row. The LL is needed
    // because the product, 10^13, does not fit an int.
    Manager().statistics = {Statistic(3, "Scan_My_Computer", kFileTimeOfPosixEpoch + 5 * 10000000),
                            Statistic(20, "Gone", kFileTimeOfPosixEpoch),
                            Statistic(10, "Later", kFileTimeOfPosixEpoch + 1000000LL * 10000000),
                            Statistic(10, "Later", kFileTimeOfPosixEpoch)};

    TaskList list;
    ASSERT_EQ(m_actions.GetTaskList(
                  &m_locator, [](const qel::core::TaskInfo&) { return true; }, list),
              0);
    struct Expected {
        std::uint64_t id;
        bool start, stop, remoteTask, remoteStatistics;
    };
    // Row 5 may be started through the local permission but not stopped, its owner being another
    // user; row 8 differs only in its owner and may be both.
    const std::vector<Expected> expected = {
        {1, true, false, true, false},   // OAS: policy, stop query failed
        {2, true, false, true, false},   // Rollback: policy
        {3, false, false, true, false},  // group scan: group permission
        {4, true, true, true, false},    // local scan: local permission
        {5, true, false, true, false},   // another user's temporary scan
        {8, true, true, true, false},    // own temporary scan
        {10, false, false, false, true}, {20, false, false, false, true},
    };
    // Six listed tasks and two statistics-only records make eight; the loop and the fixed indexes
    // below rely on that size.
    ASSERT_EQ(list.size(), expected.size());
    for (std::size_t i = 0; i < expected.size(); ++i) {
        const qel::gui::TaskInfo& row = list[i];
        EXPECT_EQ(row.taskId, expected[i].id) << i;
        EXPECT_EQ(row.canBeStarted, expected[i].start) << row.taskId;
        EXPECT_EQ(row.canBeStopped, expected[i].stop) << row.taskId;
        EXPECT_EQ(row.hasRemoteTask, expected[i].remoteTask) << row.taskId;
        EXPECT_EQ(row.hasRemoteStatistics, expected[i].remoteStatistics) << row.taskId;
        // The value is optional and must have been decided for every row, statistics-only ones
        // included; the next check dereferences it.
        ASSERT_TRUE(row.cannotBeDeleted.has_value()) << row.taskId;
        // Only a permanent task known to the service is protected: the temporary scans 5 and 8 and
        // the records 10 and 20 can be deleted.
        EXPECT_EQ(*row.cannotBeDeleted, row.hasRemoteTask && !row.isTemporary) << row.taskId;
    }
    // Indexes follow the sorted order, so list[3] is task 4, named "No schedule", and list[2] is
    // task 3.
    EXPECT_EQ(list[3].schedule.field3, 99) << "a failed schedule read keeps the defaults";
    EXPECT_EQ(list[2].schedule.field3, 7);
    // The first of equal names wins; its time is kept in the record.
    const qel::gui::TaskInfo& later = list[6];
    // Three days are 3 * 86400 = 259200 seconds, so the start is 740800. The second entry for id
    // 10, with time 0, would have given -259200.
    EXPECT_EQ(later.lastStartTime, 1000000 - 259200);
    EXPECT_EQ(later.field12, 1000000);
    EXPECT_EQ(later.state, 6);
    EXPECT_TRUE(later.field8);
    ASSERT_TRUE(later.localStatistics.has_value());
    EXPECT_EQ(later.localStatistics->counters.counters[1], 42);
    // A statistics time at the epoch gives a start before 1970; the value must stay negative and
    // not be clamped to 0.
    EXPECT_EQ(list[7].lastStartTime, -259200);
    EXPECT_EQ(list[7].field12, 0);
    // The schedule is read with an empty credential, the list with the product's.
    for (const Call& call : Manager().calls) {
        // The log holds other calls as well, so each check picks its slots: 12 is the schedule, 3
        // the task list and 24 the statistics list.
        if (call.slot == 12) {
            EXPECT_TRUE(call.defaultCred);
        } else if (call.slot == 3 || call.slot == 24) {
            EXPECT_TRUE(call.productCred);
        }
    }
}

// Statistics of a listed task never become a record of their own, even when the filter
// rejects that task; all bits set stands for now, other top-bit values are refused.
TEST_F(TaskListActionsTest, StatisticsTimesAndClaims) {
    Manager().tasks = {Task(3, "Scan_My_Computer", "ODS")};
    // -1 is the value with all bits set; the time in the record then comes from the clock during
    // the call.
    Manager().statistics = {Statistic(3, "Scan_My_Computer", kFileTimeOfPosixEpoch), Statistic(30, "Now", -1)};
    TaskList list;
    // The same clock as the code: time() reads a coarser clock that can lag a second behind.
    const auto now = [] {
        timespec ts{};
        ::clock_gettime(CLOCK_REALTIME, &ts);
        // Drops the fraction of the second, so the bounds taken around the call are whole seconds
        // and the checks allow equality.
        return ts.tv_sec;
    };
    const std::time_t before = now();
    // The filter rejects task 3, the only one listed. Its statistics are still claimed by it, so
    // just record 30 is left.
    ASSERT_EQ(m_actions.GetTaskList(
                  &m_locator, [](const qel::core::TaskInfo& t) { return t.taskId != 3; }, list),
              0);
    const std::time_t after = now();
    ASSERT_EQ(list.size(), 1u);
    EXPECT_EQ(list[0].taskId, 30u);
    EXPECT_GE(list[0].field12, before);
    EXPECT_LE(list[0].field12, after);
    // Both times must come from one reading of the clock; two readings could fall in different
    // seconds and break the exact difference.
    EXPECT_EQ(list[0].lastStartTime, list[0].field12 - 259200);

    // Only the top bit is set, so this is not the "now" value, and the conversion throws.
    // GetTaskList lets the exception out to its caller.
    Manager().statistics = {Statistic(31, "Bad time", static_cast<std::int64_t>(0x8000000000000000ull))};
    EXPECT_THROW(m_actions.GetTaskList(
                     &m_locator, [](const qel::core::TaskInfo&) { return true; }, list),
                 ura::datetime::TimeSystemError);
}

// One task by id or by name; "6 " is a name. Several matches answer 1 and keep the output;
// none is "access denied"; a failure that throws is a failure code, never 1.
TEST_F(TaskListActionsTest, TaskInfoByIdOrName) {
    // Ids and names are crossed: "0" is the name of task 7, "6 " with a space that of task 9, and
    // "dup" is shared by 11 and 12.
    Manager().tasks = {Task(6, "Update", "Update"), Task(7, "0", "ODS"), Task(9, "6 ", "ODS"), Task(11, "dup", "ODS"),
                       Task(12, "dup", "ODS")};
    struct Row {
        const char* text;
        ura::result_t result;
        std::uint64_t id;  // of the record returned; 99 = untouched
    };
    const std::vector<Row> rows = {
        {"6", 0, 6}, {"Update", 0, 6}, {"0", 0, 7}, {"6 ", 0, 9}, {"dup", 1, 99}, {"missing", kAccessDenied, 99},
    };
    for (const Row& row : rows) {
        qel::gui::TaskInfo info;
        // A mark that no listed task uses, so an output left alone can be told from one that was
        // filled.
        info.taskId = 99;
        EXPECT_EQ(m_actions.GetTaskInfo(&m_locator, row.text, info), row.result) << row.text;
        EXPECT_EQ(info.taskId, row.id) << row.text;
    }
    qel::gui::TaskInfo info;
    Manager().listResult = ura::errors::eUnexpected;
    EXPECT_EQ(m_actions.GetTaskInfo(&m_locator, "6", info), ura::errors::eUnexpected);
    // Restored first, so that the failure below comes from the foreign statistics record alone.
    Manager().listResult = 0;
    Manager().wrongStatisticType = true;
    const ura::result_t thrown = m_actions.GetTaskInfo(&m_locator, "6", info);
    // Only the sign is checked: a non-negative value here would read as 0, one match, or 1,
    // several.
    EXPECT_LT(thrown, 0) << "a failed lookup passed for several matches";
}

// The filtered lists answer 1 with this object's last good answer when the service fails; a
// new object has only an empty one. The monitoring ids are appended to what the caller has.
TEST_F(TaskListActionsTest, FilteredListsFallBackToTheLastGoodAnswer) {
    Manager().tasks = {Task(6, "Update", "Update"), Task(3, "Scan", "ODS"), Task(1, "OAS", "OAS"),
                       Task(13, "ODFIM", "ODFIM")};
    TaskList scan, update;
    ASSERT_EQ(m_actions.GetScanTaskList(&m_locator, scan), 0);
    // "Scan" and "ODFIM" are both in it, so this list goes by the on-demand types and not by the
    // narrower scan types.
    ASSERT_EQ(scan.size(), 2u);
    ASSERT_EQ(m_actions.GetUpdateTaskList(&m_locator, update), 0);
    ASSERT_EQ(update.size(), 1u);
    ura::types::vector_t<unsigned long> ids;
    // Already in the caller's vector, to show that a good answer is added behind it: 77 first,
    // then the id of "OAS".
    ids.push_back(77);
    ASSERT_EQ(m_actions.GetMonitoringTaskList(&m_locator, ids), 0);
    ASSERT_EQ(ids.size(), 2u);
    EXPECT_EQ(ids[0], 77u);
    EXPECT_EQ(ids[1], 1u);

    // Only the statistics read fails while the task list still answers; that is enough to make the
    // whole query fall back.
    Manager().statisticsResult = ura::errors::eUnexpected;
    TaskList scanAgain, updateAgain;
    EXPECT_EQ(m_actions.GetScanTaskList(&m_locator, scanAgain), 1);
    EXPECT_EQ(scanAgain.size(), 2u);
    EXPECT_EQ(m_actions.GetUpdateTaskList(&m_locator, updateAgain), 1);
    ASSERT_EQ(updateAgain.size(), 1u);
    EXPECT_EQ(updateAgain[0].taskId, 6u);
    ura::types::vector_t<unsigned long> idsAgain;
    idsAgain.push_back(5);
    EXPECT_EQ(m_actions.GetMonitoringTaskList(&m_locator, idsAgain), 1);
    // On the fallback the caller's 5 is gone: the vector is replaced by the remembered one, {77,
    // 1}, which includes what the earlier caller had put in.
    EXPECT_EQ(idsAgain.size(), 2u);
    EXPECT_EQ(idsAgain[0], 77u);

    // A throwing query falls back the same way.
    Manager().statisticsResult = 0;
    Manager().wrongStatisticType = true;
    // A second object with no good answer behind it; m_actions would return its two remembered
    // scans instead.
    OnDemandTaskListActions fresh(nullptr);
    TaskList none;
    // Puts one row in the output, so that the size of 0 below proves it was overwritten with the
    // empty remembered list and not merely left alone.
    none.push_back(qel::gui::TaskInfo{});
    EXPECT_EQ(fresh.GetScanTaskList(&m_locator, none), 1);
    EXPECT_EQ(none.size(), 0u);
}

}  // namespace
