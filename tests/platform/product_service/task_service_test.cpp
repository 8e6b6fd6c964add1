// The stand-in service's tasks over its socket: the catalogue, the task lifecycle and its
// events, statistics, and the role rules, each against a real service process on a stepped
// clock. Calls go as raw frames, the way the program's proxies send them.

#include <gtest/gtest.h>
#include <json/value.h>
#include <sys/socket.h>
#include <sys/time.h>
#include <unistd.h>

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <functional>
#include <set>
#include <string>
#include <vector>

#include "codec.h"
#include "framing.h"
#include "run_as_nobody.h"
#include "service.h"
#include "standin_process.h"
#include "task_codec.h"
#include "task_test_client.h"
#include "ura/result.h"

namespace {

namespace codec = product_service::codec;
using vorn::test::StandinProcess;
using namespace vorn::test;

// Returns the first additional field with this name, or null when the event has none. The pointer
// refers into the event, so the event must outlive it. Many callers dereference the result at once
// and so count on the field being there.
const qel::AdditionalField* FieldOf(const qel::Event& event, std::int32_t name) {
    for (const qel::AdditionalField& field : event.additionalFields)
        if (field.name == name) return &field;
    return nullptr;
}

// Goes through the codec's JSON form of a 16-bit string, so expectations can be written as plain
// literals.
std::string Text8(const ura::types::variant_t& value) {
    return codec::EncodeString16(value.as_string16()).asString();
}

// Fetches the task list through slot 3 and decodes it. It throws when the call fails, because a
// gtest ASSERT cannot be used in a function that returns a value.
std::vector<qel::core::TaskInfo> TaskList(RawClient& client, std::vector<codec::WireStruct>* settings = nullptr) {
    const Answer answer = client.Call(kTaskManager, 3, CredArgs());
    if (answer.result != ura::sOk) throw std::runtime_error("GetTaskList failed");
    std::vector<qel::core::TaskInfo> tasks;
    for (const Json::Value& wire : answer.out["tasks"]) {
        codec::WireStruct settingsOfTask;
        tasks.push_back(codec::DecodeTaskInfo(wire, &settingsOfTask));
        // Settings are appended in step with the tasks, so index i means the same task in both
        // vectors. That holds only if the caller passes an empty vector, since nothing here clears
        // it.
        if (settings) settings->push_back(settingsOfTask);
    }
    return tasks;
}

// Returns a pointer into the caller's vector, or null when no task has the id. Keep the vector in
// a named variable if the pointer is used later; on a temporary list only a null test within the
// same expression is valid.
const qel::core::TaskInfo* TaskById(const std::vector<qel::core::TaskInfo>& tasks, std::uint64_t id) {
    for (const qel::core::TaskInfo& task : tasks)
        if (task.taskId == id) return &task;
    return nullptr;
}

// One expected task. An empty fields list means that no particular settings member is required;
// the serialisation id is compared in each row, 0 included.
struct CatalogueRow {
    std::uint64_t id;
    const char* name;
    const char* type;
    std::uint32_t serid;
    std::vector<const char*> fields;  // settings fields the pages compare
};

// A settings structure of the wrong serialisation id breaks the program's list build.
TEST(StandinTasks, CatalogueCarriesEveryTaskWithItsSettingsKind) {
    StandinProcess service;
    RawClient client(service.SocketPath());
    std::vector<codec::WireStruct> settings;
    const auto tasks = TaskList(client, &settings);
    // The rows are looked up by id, so the order of the service's list does not matter and a task
    // that has no row here does not fail the test.
    const CatalogueRow rows[] = {
        {1, "File_Threat_Protection", "OAS", 0, {}},
        {2, "Scan_My_Computer", "ODS", 0xE81B1607, {"ActionOnThreat", "ScanScopes", "IsCustomScan", "IsSandbox"}},
        {3, "Scan_Template", "ODS", 0xE81B1607, {}},
        {6, "Update", "Update", 0, {}},
        {7, "Rollback", "Rollback", 0, {}},
        {13, "Anti_Cryptor", "AntiCryptor", 0xF91D663F, {"ActionOnDetect"}},
        {14, "Web_Threat_Protection", "WTP", 0x78BD784A, {"ActionOnDetect"}},
        {15, "Device_Control", "DeviceControl", 0x8EB69A29, {"OperationMode"}},
        {17, "Network_Threat_Protection", "NTP", 0xCD025D37, {"NetworkAttackAction"}},
        {18, "Container_Scan", "ContainerScan", 0xBF1EF25D, {"ActionOnThreat", "ContainerScanAction", "ImageAction"}},
        {19, "Container_Scan_Template", "ContainerScan", 0xBF1EF25D, {}},
        {20, "Behavior_Detection", "BehaviorDetection", 0x64C4501B, {"TaskMode", "useAEP"}},
        {21, "Application_Control", "AppControl", 0x471C26B1, {"AppControlMode", "ActionOnDetect"}},
        {22, "Integrity_Check", "ODFIM", 0, {}},
        {26, "Web_Control", "WebControl", 0xE5BBA820, {"WebControlAction"}},
        {29, "Sandbox", "Sandbox", 0, {}},
        {30, "MOVAEDRPrevention", "MOVAEDRPrevention", 0, {}},
        {32, "Prevention", "Prevention", 0, {}},
    };
    for (const CatalogueRow& row : rows) {
        SCOPED_TRACE(row.name);
        // An index is searched for instead of a pointer because the settings sit in a parallel
        // vector and are read at the same position.
        std::size_t index = 0;
        while (index < tasks.size() && tasks[index].taskId != row.id) ++index;
        // Must stop the test here: with the task absent, index equals the size and the reads below
        // would run past both vectors.
        ASSERT_LT(index, tasks.size());
        EXPECT_EQ(Text8(ura::types::variant_t(tasks[index].taskName)), row.name);
        EXPECT_EQ(Text8(ura::types::variant_t(tasks[index].taskType)), row.type);
        EXPECT_EQ(settings[index].serid, row.serid);
        for (const char* field : row.fields) EXPECT_TRUE(settings[index].fields.isMember(field)) << field;
        // The member is optional, so its presence is asserted before the next line dereferences
        // it.
        ASSERT_TRUE(tasks[index].cannotBeDeleted);
        EXPECT_TRUE(*tasks[index].cannotBeDeleted);
        EXPECT_FALSE(tasks[index].isTemporary);
    }
    // Group tasks have no row above; one is recognised by its non-empty group id, and a single one
    // is enough.
    const auto group = std::find_if(tasks.begin(), tasks.end(), [](const auto& t) { return !t.groupTaskId.empty(); });
    EXPECT_NE(group, tasks.end()) << "a group task is listed";
}

// One expected event. With state left at -1 only the event name is compared, so {6} accepts any
// event 6, while {1, 6, 5} asks for a change to state 6 from state 5.
struct Expected {
    std::int32_t name;
    std::int32_t state = -1;  // TaskStateChanged: the new and the previous state
    std::int32_t previous = -1;
};

// One scenario: the setup commands run first, then the client subscribes, then the action runs.
// Its result code and the exact sequence of events that follow are compared.
struct LifecycleRow {
    const char* name;
    std::vector<std::vector<std::string>> setup;  // control commands before events are watched
    std::function<std::int32_t(RawClient&, const StandinProcess&)> action;
    std::int32_t result;
    std::vector<Expected> events;
};

// Builds an action that calls one task manager slot for a task given by id or name. Slot 14
// starts, 15 stops, 20 pauses and 21 resumes. The arguments are captured by value because the
// action runs long after this function has returned.
std::function<std::int32_t(RawClient&, const StandinProcess&)> CallTask(int slot, const std::string& task) {
    return [slot, task](RawClient& client, const StandinProcess&) {
        return client.Call(kTaskManager, slot, TaskArgs(task)).result;
    };
}

// Builds an action from a control command. TryCtl hands back the result code, so a row can compare
// it with the one it expects.
std::function<std::int32_t(RawClient&, const StandinProcess&)> Control(std::vector<std::string> command) {
    return [command](RawClient&, const StandinProcess& service) { return service.TryCtl(command).result; };
}

// Every state change carries the five fields the task page reads; task events their id and type.
void CheckFields(const qel::Event& event) {
    // These are the task id (8), the new state (9), the previous state (10) and the task type
    // (12), together with field 5.
    const std::int32_t needed[] = {8, 5, 9, 10, 12};
    if (event.eventName == 1) {
        for (std::int32_t name : needed) EXPECT_TRUE(FieldOf(event, name)) << "field " << name;
        // Only an Update task that reaches state 6 has to carry a result. An update that is
        // starting, or another task that is stopping, skips this check.
        if (Text8(FieldOf(event, 12)->data) == "Update" && FieldOf(event, 9)->data.as_uint32() == 6) {
            // A failed ASSERT leaves only this function; the calling test goes on to its next
            // event.
            ASSERT_FALSE(event.runtimeFields.empty()) << "a stopped update carries TaskResult";
            // The result is expected as the first runtime field here, while TaskResultOf looks for
            // it at any position.
            EXPECT_EQ(event.runtimeFields[0].name, 3);
        }
    } else if (event.eventName == 2 || event.eventName == 4 || event.eventName == 5 || event.eventName == 6) {
        // A missing field is reported without being read, so the remaining checks still run.
        EXPECT_TRUE(FieldOf(event, 8)) << "TaskId";
        EXPECT_TRUE(FieldOf(event, 12)) << "TaskType";
    }
}

// Runs each row against its own service and compares the events one by one. State changes are
// compared as pairs of new and previous state, so a step left out of a transition is caught as
// well as a wrong final state.
TEST(StandinTasks, LifecycleSendsItsEventsInOrder) {
    // The constant does not fit a signed 32-bit integer, so the cast yields the negative code
    // -2147483545 that the calls return. Stopping a stopped task and resuming a running one expect
    // the same code, so it stands for more than a second start.
    const std::int32_t kAlreadyRunning = static_cast<std::int32_t>(0x80000067);
    // States chain from row to row: a start goes 6, 0, 1; a pause 1, 2, 3; a resume 3, 4, 1; a
    // requested stop 1, 5, 6. A task that ends by itself goes from 1 straight to 6. A full scan
    // takes 60 seconds on the stepped clock: 30 seconds give two detections and a progress event,
    // 60 give three detections and the stop.
    const LifecycleRow rows[] = {
        {"start goes Starting then Started", {}, CallTask(14, "Scan_My_Computer"), 0, {{1, 0, 6}, {1, 1, 0}}},
        {"start by id", {}, CallTask(14, "18"), 0, {{1, 0, 6}, {1, 1, 0}}},
        {"second start is refused", {{"start", "2"}}, CallTask(14, "2"), kAlreadyRunning, {}},
        {"unknown task", {}, CallTask(14, "No_Such_Task"), ura::errors::eNotFound, {}},
        {"template never runs", {}, CallTask(14, "3"), ura::errors::eNotSupported, {}},
        {"a caller's stop goes through Stopping", {{"start", "2"}}, CallTask(15, "2"), 0, {{1, 5, 1}, {1, 6, 5}}},
        {"stop of a stopped task", {}, CallTask(15, "2"), kAlreadyRunning, {}},
        {"pause", {{"start", "2"}}, CallTask(20, "2"), 0, {{1, 2, 1}, {1, 3, 2}}},
        {"resume", {{"start", "2"}, {"task-state", "2", "Suspended"}}, CallTask(21, "2"), 0, {{1, 4, 3}, {1, 1, 4}}},
        {"resume of a running task", {{"start", "2"}}, CallTask(21, "2"), kAlreadyRunning, {}},
        {"scan progress and detections, each saved to backup",
         {{"start", "2"}},
         Control({"step", "30"}),
         0,
         {{6}, {17}, {6}, {17}, {47}}},
        {"a suspended scan does not move",
         {{"start", "2"}, {"task-state", "2", "Suspended"}},
         Control({"step", "30"}),
         0,
         {}},
        {"a scan finishing by itself goes Started to Stopped",
         {{"start", "2"}},
         Control({"step", "60"}),
         0,
         {{6}, {17}, {6}, {17}, {6}, {17}, {1, 6, 1}}},
        {"update progress", {{"start", "Update"}}, Control({"step", "3"}), 0, {{42}}},
        {"update finishes, its bases applied first",
         {{"start", "Update"}},
         Control({"step", "6"}),
         0,
         {{28}, {1, 6, 1}}},
        {"rollback completes",
         {},
         [](RawClient& client, const StandinProcess& service) {
             // The start's result is kept before the clock moves, since that is what the row
             // compares. Both halves run after the subscription, so the start and the finish
             // appear in one event list.
             const std::int32_t rc = client.Call(kTaskManager, 14, TaskArgs("Rollback")).result;
             service.Ctl({"step", "4"});
             return rc;
         },
         0,
         {{1, 0, 6}, {1, 1, 0}, {31}, {1, 6, 1}}},
        {"rollback fails",
         {{"rollback-fails", "true"}, {"start", "Rollback"}},
         Control({"step", "4"}),
         0,
         {{32}, {1, 6, 1}}},
        {"settings change",
         {},
         [](RawClient& client, const StandinProcess&) {
             // The serialisation id matches the one the catalogue lists for task 20, so the change
             // is accepted and gives a single event 2.
             return client.Call(kTaskManager, 11, SettingsArgs("20", 0x64C4501B, Fields(R"({"useAEP":false})"))).result;
         },
         0,
         {{2}}},
        {"settings of another kind are refused",
         {},
         [](RawClient& client, const StandinProcess&) {
             // The same change under the id of the scan tasks' settings: the kind is checked as
             // well as the members, and a refusal sends no event.
             return client.Call(kTaskManager, 11, SettingsArgs("20", 0xE81B1607, Fields(R"({"useAEP":false})"))).result;
         },
         ura::errors::eInvalidArgument,
         {}},
        {"settings changed by control", {}, Control({"task-setting", "14", "ActionOnDetect", "0"}), 0, {{2}}},
        {"temporary scan is listed before it starts",
         {},
         Control({"temp-scan", "1000:user", "scope=/home"}),
         0,
         {{4}, {1, 0, 6}, {1, 1, 0}}},
        {"temporary scan stops by itself",
         {{"temp-scan", "1000:user"}},
         Control({"step", "20"}),
         0,
         {{6}, {17}, {1, 6, 1}}},
        {"temporary scan is deleted at the next step",
         {{"temp-scan", "1000:user"}, {"step", "20"}},
         Control({"step", "0"}),
         0,
         {{5}}},
        {"sandbox state knob", {}, Control({"task-state", "29", "Stopped"}), 0, {{1, 6, 1}}},
    };
    for (const LifecycleRow& row : rows) {
        SCOPED_TRACE(row.name);
        // A new service for each row keeps states, knobs and temporary tasks of one row out of the
        // next.
        StandinProcess service;
        RawClient client(service.SocketPath());
        for (const auto& command : row.setup) service.Ctl(command);
        // Subscribing after the setup keeps the events of the setup commands out of the
        // comparison; moving it up would add, for example, the start's two state changes.
        client.SubscribeAll();
        EXPECT_EQ(row.action(client, service), row.result);
        const std::vector<qel::Event> events = client.Collect(service);
        // The received event names are joined into one string so that a wrong count shows what
        // arrived.
        std::string kinds;
        for (const qel::Event& event : events) kinds += std::to_string(event.eventName) + " ";
        // Equal sizes must be asserted first, because the loop indexes the expected events by the
        // position of the received ones.
        ASSERT_EQ(events.size(), row.events.size()) << kinds;
        for (std::size_t i = 0; i < events.size(); ++i) {
            SCOPED_TRACE(i);
            EXPECT_EQ(events[i].eventName, row.events[i].name);
            CheckFields(events[i]);
            if (row.events[i].state >= 0) {
                // States travel unsigned, while the table uses signed numbers to allow -1, hence
                // the casts.
                EXPECT_EQ(static_cast<int>(FieldOf(events[i], 9)->data.as_uint32()), row.events[i].state);
                EXPECT_EQ(static_cast<int>(FieldOf(events[i], 10)->data.as_uint32()), row.events[i].previous);
            }
        }
    }
}

// Two tasks run at once, so an event can be matched to its task only by the fields it carries.
TEST(StandinTasks, ProgressAndDetectionsNameTheirTask) {
    StandinProcess service;
    RawClient client(service.SocketPath());
    service.Ctl({"start", "2"});
    service.Ctl({"start", "Update"});
    client.SubscribeAll();
    // Three seconds of the scan's 60 are 5 %, and three of the update's 6 are 50 %; the
    // expectations below follow from these lengths.
    service.Ctl({"step", "3"});
    const auto events = client.Collect(service);
    // The update is half done; the full scan is 5 % in and has found nothing yet.
    ASSERT_EQ(events.size(), 2u);
    EXPECT_EQ(events[0].eventName, 47);
    EXPECT_EQ(FieldOf(events[0], 34)->data.as_uint32(), 5u);
    EXPECT_EQ(FieldOf(events[0], 8)->data.as_uint64(), 2u);
    EXPECT_EQ(events[1].eventName, 42);
    EXPECT_EQ(FieldOf(events[1], 26)->data.as_uint32(), 50u);

    // The clock now stands at 15 seconds. The update's end at 6 seconds falls within this step
    // too, yet the scan's detection is expected as the first event.
    service.Ctl({"step", "12"});
    const auto later = client.Collect(service);
    ASSERT_FALSE(later.empty());
    const qel::Event& threat = later[0];
    ASSERT_EQ(threat.eventName, 6);
    EXPECT_EQ(Text8(FieldOf(threat, 11)->data), "EICAR-Test-File");
    // Enumeration fields are unsigned 32-bit, as the product's service sends them.
    EXPECT_EQ(FieldOf(threat, 19)->data.tag(), ura::types::kVariantUInt32);
    EXPECT_EQ(FieldOf(threat, 20)->data.tag(), ura::types::kVariantUInt32);
    for (const qel::Event& event : later) {
        // Only state changes carry the two state fields; without this skip the reads below would
        // dereference null on other events.
        if (event.eventName != 1) continue;
        EXPECT_EQ(FieldOf(event, 9)->data.tag(), ura::types::kVariantUInt32);
        EXPECT_EQ(FieldOf(event, 10)->data.tag(), ura::types::kVariantUInt32);
    }
    EXPECT_EQ(Text8(FieldOf(threat, 12)->data), "ODS");
}

// Throws when the result is missing instead of returning a default: 0 means success here, so a
// default of 0 would let an event without a result pass as a good update.
std::int32_t TaskResultOf(const qel::Event& event) {
    for (const qel::RuntimeField& field : event.runtimeFields)
        if (field.name == 3) return field.data.as_int32();
    throw std::runtime_error("no TaskResult");
}

// The knob fails only the next update.
TEST(StandinTasks, UpdateFailureKnobMarksTheNextUpdateOnly) {
    StandinProcess service;
    RawClient client(service.SocketPath());
    client.SubscribeAll();
    service.Ctl({"update-fails", "true"});
    // The knob is set once, before the loop. The first update must fail and the second succeed
    // with no command in between, which shows that the first one used the knob up.
    const bool expectedFailures[] = {true, false};
    for (bool fails : expectedFailures) {
        service.Ctl({"start", "6"});
        service.Ctl({"step", "6"});
        const auto events = client.Collect(service);
        ASSERT_FALSE(events.empty());
        // The stop must be the last event of the run, after the events about the update itself.
        // Collecting in each pass keeps the first run's events out of the second.
        const qel::Event& stopped = events.back();
        ASSERT_EQ(FieldOf(stopped, 9)->data.as_uint32(), 6u);
        EXPECT_EQ(TaskResultOf(stopped) != 0, fails);
    }
}

// A finished task's record and statistics are in place when its Stopped event is seen.
TEST(StandinTasks, FinishedScanHasItsStartTimeAndStatistics) {
    StandinProcess service;
    RawClient client(service.SocketPath());
    // Taken before the start so that, with a second reading after the run, it brackets the
    // recorded start time without relying on an exact second.
    const std::int64_t before = ::time(nullptr);
    service.Ctl({"start", "2"});
    const Answer running = client.Call(kTaskManager, 23, TaskArgs("Scan_My_Computer"));
    ASSERT_EQ(running.result, ura::sOk);
    EXPECT_EQ(codec::DecodeOxsStatistic(running.out["statistic"]).statisticsTime, -1) << "a running task is 'now'";

    client.SubscribeAll();
    service.Ctl({"step", "60"});
    // The events themselves are not needed. Collecting them makes sure the stop has been seen
    // before the record and statistics are read.
    client.Collect(service);
    const auto tasks = TaskList(client);
    const qel::core::TaskInfo* scan = TaskById(tasks, 2);
    ASSERT_TRUE(scan);
    EXPECT_EQ(scan->state, 6);
    EXPECT_GE(scan->lastStartTime, before);
    EXPECT_LE(scan->lastStartTime, ::time(nullptr));

    const Answer answer = client.Call(kTaskManager, 23, TaskArgs("Scan_My_Computer"));
    ASSERT_EQ(answer.result, ura::sOk);
    const qel::OxsStatistic statistic = codec::DecodeOxsStatistic(answer.out["statistic"]);
    EXPECT_EQ(statistic.taskId, 2u);
    // Three matches the three detections that a full 60 second scan sends in the lifecycle test.
    EXPECT_EQ(statistic.counters.counters[1], 3) << "threats found";
    EXPECT_GT(statistic.counters.counters[0], 0) << "objects scanned";
    // Statistics times count 100 nanosecond ticks from the year 1601. The sum moves a Unix time to
    // that epoch and the factor turns seconds into ticks, so Unix time 0 becomes
    // 116444736000000000.
    const std::int64_t ticksOfBefore = (before + 11644473600LL) * 10000000LL;
    EXPECT_GE(statistic.statisticsTime, ticksOfBefore);
}

// The steps build on one service: counters are set and summed first, then a temporary scan is run,
// deleted by the engine and finally has its statistics removed. The knob that spoils the
// statistics type comes last because it changes the answers that follow.
TEST(StandinTasks, StatisticsAnswerByNameSumTheScansAndOutliveTemporaryTasks) {
    StandinProcess service;
    RawClient client(service.SocketPath());
    // Values above 2^32 cross whole.
    service.Ctl({"counter", "2", "0", "5000000000"});
    // Added to the 5000000000 of task 2 this gives 5000000007. Cut to 32 bits, the larger value
    // would arrive as 705032704. The 1000 set for file threat protection must stay out of the sum.
    service.Ctl({"counter", "18", "0", "7"});
    service.Ctl({"counter", "File_Threat_Protection", "0", "1000"});

    const Answer oas = client.Call(kTaskManager, 23, TaskArgs("File_Threat_Protection"));
    ASSERT_EQ(oas.result, ura::sOk);
    EXPECT_EQ(codec::DecodeOxsStatistic(oas.out["statistic"]).counters.counters[0], 1000);
    EXPECT_EQ(client.Call(kTaskManager, 23, TaskArgs("No_Such_Task")).result, ura::errors::eNotFound);

    const Answer ods = client.Call(kTaskManager, 25, Json::Value(Json::objectValue));
    ASSERT_EQ(ods.result, ura::sOk);
    EXPECT_EQ(codec::DecodeScanStatistic(ods.out["statistic"]).counters[0], 5000000007)
        << "ODS and container scans only";

    // The command answers with the new task's id and one trailing character. The name needs that
    // character removed, while stoull stops at it by itself.
    const std::string id = service.Ctl({"temp-scan", "0:root"});
    const std::string name = "Custom_Scan_" + id.substr(0, id.size() - 1);
    // Two steps are needed: the first lets the scan finish, and the second, of zero seconds, is
    // when the engine deletes the stopped task.
    service.Ctl({"step", "20"});
    service.Ctl({"step", "0"});
    EXPECT_FALSE(TaskById(TaskList(client), std::stoull(id))) << "deleted";
    const Answer all = client.Call(kTaskManager, 24, CredArgs());
    ASSERT_EQ(all.result, ura::sOk);
    // Stays empty if no entry has the id, so absence can be told apart from an entry whose
    // counters are zero.
    std::optional<qel::OxsStatistic> temporary;
    for (const Json::Value& wire : all.out["statistics"]) {
        const qel::OxsStatistic statistic = codec::DecodeOxsStatistic(wire);
        if (statistic.taskId == std::stoull(id)) temporary = statistic;
    }
    ASSERT_TRUE(temporary) << "statistics outlive the temporary task";
    EXPECT_TRUE(temporary->isTemporary);

    // Slot 26 takes a whole task structure instead of an id or a name, so one is filled with the
    // id and name of the deleted scan.
    qel::core::TaskInfo task;
    task.taskId = std::stoull(id);
    task.taskName = codec::DecodeString16(Json::Value(name));
    Json::Value args(Json::objectValue);
    args["task"] = codec::EncodeTaskInfo(task, {});
    EXPECT_EQ(client.Call(kTaskManager, 26, args).result, ura::sOk);
    // The same request again finds nothing, which shows that the first call really removed the
    // statistics; the lookup by name then fails as well.
    EXPECT_EQ(client.Call(kTaskManager, 26, args).result, ura::errors::eNotFound);
    EXPECT_EQ(client.Call(kTaskManager, 23, TaskArgs(name)).result, ura::errors::eNotFound);

    // A statistics answer of another structure type is what the program must survive.
    service.Ctl({"statistic-type", "wrong"});
    // The call itself still succeeds; only decoding notices that the structure is of another type.
    const Answer wrong = client.Call(kTaskManager, 23, TaskArgs("Scan_My_Computer"));
    ASSERT_EQ(wrong.result, ura::sOk);
    EXPECT_THROW(codec::DecodeOxsStatistic(wrong.out["statistic"]), codec::CodecError);
}

// Guards the engine against counters ctl set to either end of their range: the objects a
// running scan scans, its detections and the scans' sum stay at that end. They overflowed,
// and the sanitized service ended.
TEST(StandinTasks, CountersAtTheEndsOfTheirRangeStayThereAsTheEngineAddsToThem) {
    StandinProcess service;
    RawClient client(service.SocketPath());
    service.Ctl({"start", "Scan_My_Computer"});
    const std::string top = std::to_string(INT64_MAX);
    const std::string bottom = std::to_string(INT64_MIN);
    // The upper end goes to counters that a scan's work could push up. Counter 3 gets the lower
    // end, to show that neither the run nor the sum moves it from there.
    for (const char* index : {"0", "1", "2", "5"}) service.Ctl({"counter", "Scan_My_Computer", index, top});
    service.Ctl({"counter", "Scan_My_Computer", "3", bottom});
    service.Ctl({"counter", "Container_Scan", "0", top});
    service.Ctl({"counter", "Container_Scan", "3", bottom});
    service.Ctl({"step", "1"});
    service.Ctl({"step", "60"});  // to the run's end, every detection made

    const Answer scan = client.Call(kTaskManager, 23, TaskArgs("Scan_My_Computer"));
    ASSERT_EQ(scan.result, ura::sOk);
    const qel::OxsStatistic statistic = codec::DecodeOxsStatistic(scan.out["statistic"]);
    for (const std::size_t index : {0u, 1u, 2u, 5u})
        EXPECT_EQ(statistic.counters.counters[index], INT64_MAX) << "counter " << index;
    EXPECT_EQ(statistic.counters.counters[3], INT64_MIN);
    // Both scans hold the same extreme in counters 0 and 3. Wrapping 64-bit addition would turn
    // the two maxima into -2 and the two minima into 0, so the sum has to be held at each end.
    const Answer sum = client.Call(kTaskManager, 25, Json::Value(Json::objectValue));
    ASSERT_EQ(sum.result, ura::sOk);
    const auto summed = codec::DecodeScanStatistic(sum.out["statistic"]);
    EXPECT_EQ(summed.counters[0], INT64_MAX);
    EXPECT_EQ(summed.counters[3], INT64_MIN);
}

// Reads the statistics of the tasks through slot 24. Like TaskList it throws on failure, since it
// has to return a value.
std::vector<qel::OxsStatistic> Statistics(RawClient& client) {
    const Answer answer = client.Call(kTaskManager, 24, CredArgs());
    if (answer.result != ura::sOk) throw std::runtime_error("GetStatistics failed");
    std::vector<qel::OxsStatistic> statistics;
    for (const Json::Value& wire : answer.out["statistics"]) statistics.push_back(codec::DecodeOxsStatistic(wire));
    return statistics;
}

// Returns -1 when the task has no entry, which keeps a hidden or missing task apart from one that
// has scanned nothing.
std::int64_t ScannedOf(const std::vector<qel::OxsStatistic>& statistics, std::uint64_t taskId) {
    for (const qel::OxsStatistic& statistic : statistics)
        if (statistic.taskId == taskId) return statistic.counters.counters[0];
    return -1;
}

// The service encodes the task list and the statistics once per change and answers from
// memory after that: a change the encoded text missed would show the program a stale task.
// Each row reads both lists before its change (so they are held encoded), changes one thing,
// and reads again.
TEST(StandinTasks, ListsAnsweredFromMemoryFollowEveryChange) {
    // The check receives the tasks, their settings at matching indexes, and the statistics, each
    // read after the change. Most rows look at only one of them.
    struct Row {
        const char* name;
        std::function<void(StandinProcess&, RawClient&)> prepare;
        std::function<void(StandinProcess&, RawClient&)> change;
        std::function<void(const std::vector<qel::core::TaskInfo>&, const std::vector<codec::WireStruct>&,
                           const std::vector<qel::OxsStatistic>&)>
            check;
    };
    const auto nothing = [](StandinProcess&, RawClient&) {};
    const Row rows[] = {
        {"a slot starts a task", nothing,
         [](StandinProcess&, RawClient& client) {
             // The assertion works here because the lambda returns nothing; a failure leaves the
             // lambda, and the check still runs.
             ASSERT_EQ(client.Call(kTaskManager, 14, TaskArgs("Scan_My_Computer")).result, ura::sOk);
         },
         [](const auto& tasks, const auto&, const auto&) {
             // Asserted first because the next line dereferences the result of the same lookup.
             ASSERT_TRUE(TaskById(tasks, 2));
             EXPECT_NE(TaskById(tasks, 2)->state, 6) << "still Stopped";
         }},
        {"a control command sets a state", nothing,
         [](StandinProcess& service, RawClient&) {
             service.Ctl({"task-state", "6", "Suspended"});
         },
         [](const auto& tasks, const auto&, const auto&) {
             ASSERT_TRUE(TaskById(tasks, 6));
             EXPECT_EQ(TaskById(tasks, 6)->state, 3);
         }},
        {"a setting changes", nothing,
         [](StandinProcess& service, RawClient&) {
             service.Ctl({"task-setting", "2", "IsSandbox", "true"});
         },
         [](const auto& tasks, const auto& settings, const auto&) {
             bool found = false;
             for (std::size_t i = 0; i < tasks.size(); ++i) {
                 if (tasks[i].taskId != 2) continue;
                 found = true;
                 EXPECT_TRUE(settings[i].fields["IsSandbox"].asBool());
             }
             EXPECT_TRUE(found);
         }},
        {"a task is hidden", nothing,
         [](StandinProcess& service, RawClient&) {
             service.Ctl({"hide-task", "3", "7"});
         },
         [](const auto& tasks, const auto&, const auto&) { EXPECT_FALSE(TaskById(tasks, 3)); }},
        {"a counter is set", nothing,
         [](StandinProcess& service, RawClient&) {
             service.Ctl({"counter", "2", "0", "12345"});
         },
         [](const auto&, const auto&, const auto& statistics) { EXPECT_EQ(ScannedOf(statistics, 2), 12345); }},
        {"the clock moves a running scan",
         [](StandinProcess& service, RawClient&) {
             // The start belongs to the preparation: done as part of the change, it could refresh
             // the held text itself and hide a clock step that fails to.
             service.Ctl({"start", "2"});
         },
         [](StandinProcess& service, RawClient&) {
             service.Ctl({"step", "5"});
         },
         [](const auto&, const auto&, const auto& statistics) { EXPECT_GT(ScannedOf(statistics, 2), 0); }},
        {"a temporary scan is created", nothing,
         [](StandinProcess& service, RawClient&) {
             // The check expects id 1001, the first temporary task of a new service; an earlier
             // temporary scan in this row would shift it.
             service.Ctl({"temp-scan", "0:root"});
         },
         [](const auto& tasks, const auto&, const auto&) { EXPECT_TRUE(TaskById(tasks, 1001)); }},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        StandinProcess service;
        RawClient client(service.SocketPath());
        row.prepare(service, client);
        // The first pass makes the service encode both lists and the second is answered from
        // memory, so the change is made while held copies exist.
        for (int i = 0; i < 2; ++i) {
            TaskList(client);
            Statistics(client);
        }
        row.change(service, client);
        std::vector<codec::WireStruct> settings;
        const auto tasks = TaskList(client, &settings);
        row.check(tasks, settings, Statistics(client));
    }
}

// The lists are held per role: what one role may see never reaches another from memory.
TEST(StandinTasks, ListsFromMemoryAreEachRolesOwn) {
    // The role is set by user id, and this process connects under its own, so changing that id's
    // role changes what the test may see.
    StandinProcess service;
    const std::string uid = std::to_string(::getuid());
    service.Ctl({"hide-task", "3", "2"});  // hidden from users
    service.Ctl({"counter", "3", "0", "77"});
    // Opens a new connection for each reading, so a role change is seen by a fresh client. The
    // lookup is reduced to a bool because the task list dies with the lambda.
    const auto read = [&] {
        RawClient client(service.SocketPath());
        const auto tasks = TaskList(client);
        return std::make_pair(TaskById(tasks, 3) != nullptr, ScannedOf(Statistics(client), 3));
    };
    EXPECT_EQ(read(), std::make_pair(true, std::int64_t{77})) << "administrator";
    service.Ctl({"role", uid, "2"});
    // Task 3 must be missing from both lists: false from the tasks, and -1 instead of 77 from the
    // statistics.
    EXPECT_EQ(read(), std::make_pair(false, std::int64_t{-1})) << "user";
    // Returning to the first role shows that the shorter lists held for users did not replace the
    // administrator's.
    service.Ctl({"role", uid, "1"});
    EXPECT_EQ(read(), std::make_pair(true, std::int64_t{77})) << "administrator again";
}

TEST(StandinTasks, ControlRefusesMalformedTaskCommandsAndChangesNothing) {
    StandinProcess service;
    // Each command breaks one rule: an unknown task, a template that cannot start, a word that is
    // no state name, a number for a boolean setting, a missing or unknown argument, or a value
    // that is not accepted.
    const std::vector<std::vector<std::string>> bad = {
        {"start", "No_Such_Task"},
        {"start", "3"},
        {"task-state", "2", "Running"},
        {"task-setting", "2", "nope", "1"},
        {"task-setting", "20", "useAEP", "1"},
        {"task-rights", "yes", "no"},
        {"counter", "2", "12", "1"},
        {"temp-scan"},
        {"temp-scan", "1000:user", "bogus=1"},
        {"clock", "fast"},
        {"hide-task", "2", "8"},
        {"statistic-type", "odd"},
    };
    // What the service counts of the ctl connection's own requests (their bytes, the peak) moves
    // with every command, refused or not; everything else must stay as it was.
    const auto state = [&service] {
        Json::Value state;
        EXPECT_TRUE(codec::ParseDocument(service.Ctl({"state"}), state));
        for (const char* own : {"held", "heldPeak", "peers"}) state.removeMember(own);
        return state.toStyledString();
    };
    const std::string before = state();
    for (const auto& command : bad) {
        const auto answer = service.TryCtl(command);
        EXPECT_LT(answer.result, 0) << command[0];
        EXPECT_FALSE(answer.text.empty()) << command[0];
    }
    // Compared once after the whole list, so a difference tells that some command changed the
    // state but not which one.
    EXPECT_EQ(state(), before);
}

// The message is the part of the error text that must appear, so the loader may say more around
// it.
struct BadScenario {
    const char* json;
    const char* message;
};

// A scenario that does not check out stops the service before it serves.
TEST(StandinTasks, ScenarioTaskMembersAreChecked) {
    // Tasks are keyed by id as text in objects, but listed as numbers in 'running': "2" there has
    // the wrong type, while 3 has the right type and is refused for being a template.
    const BadScenario rows[] = {
        {R"({"tasks": []})", "member 'tasks' must be an object"},
        {R"({"tasks": {"speed": 1}})", "unknown member 'tasks.speed'"},
        {R"({"tasks": {"clock": "fast"}})", "member 'tasks.clock'"},
        {R"({"tasks": {"states": {"2": "Started"}}})", "member 'tasks.states.2'"},
        {R"({"tasks": {"states": {"99": 1}}})", "member 'tasks.states.99' names no task"},
        {R"({"tasks": {"statistics": {"2": [1, 2]}}})", "member 'tasks.statistics.2'"},
        {R"({"tasks": {"settings": {"20": {"useAEP": 1}}}})", "member 'tasks.settings.20.useAEP' has the wrong type"},
        {R"({"tasks": {"settings": {"20": {"colour": 1}}}})", "member 'tasks.settings.20.colour'"},
        {R"({"tasks": {"allowUserManageLocalTasks": 1}})", "member 'tasks.allowUserManageLocalTasks'"},
        {R"({"tasks": {"running": ["2"]}})", "member 'tasks.running'"},
        {R"({"tasks": {"running": [3]}})", "member 'tasks.running' names a template"},
        {R"({"ownRole": 9})", "member 'ownRole'"},
    };
    const std::string folder = testing::TempDir() + "/scenario-check";
    std::filesystem::create_directories(folder);
    for (const BadScenario& row : rows) {
        SCOPED_TRACE(row.json);
        const std::string path = folder + "/bad.json";
        // The unnamed stream is destroyed at the end of this statement, which writes out and
        // closes the file before it is loaded. Each row overwrites the previous one.
        std::ofstream(path) << row.json;
        try {
            product_service::LoadScenario(path);
            // Reached only when loading did not throw, so a scenario wrongly accepted fails its
            // row.
            ADD_FAILURE() << "accepted";
        } catch (const std::runtime_error& e) {
            const std::string message = e.what();
            // The text must name the file as well as the member, so that a user can tell which
            // scenario was refused.
            EXPECT_NE(message.find(path), std::string::npos) << message;
            EXPECT_NE(message.find(row.message), std::string::npos) << message;
        }
    }
    std::filesystem::remove_all(folder);
}

// Every named preset loads, and the preset a page is shown against is what it says.
TEST(StandinTasks, NamedScenariosLoadAndSetTheirTasks) {
    for (const char* name : {"demo", "ok", "warning", "critical", "policy", "no-role", "auditor", "user", "empty"}) {
        SCOPED_TRACE(name);
        EXPECT_NO_THROW(product_service::LoadScenario(std::string(VORN_STANDIN_SCENARIO_DIR) + "/" + name + ".json"));
    }
    StandinProcess critical("critical");
    RawClient client(critical.SocketPath());
    const qel::core::TaskInfo* oas = nullptr;
    // Kept in a variable because oas points into it.
    const auto tasks = TaskList(client);
    oas = TaskById(tasks, 1);
    ASSERT_TRUE(oas);
    EXPECT_EQ(oas->state, 6) << "file threat protection is off";
}

}  // namespace

namespace {

// The demo's history: each thing a report page reads appears at least once.
TEST(StandinTasks, DemoHistoryCoversWhatThePagesRead) {
    // The generator is called directly, so no service process is needed.
    const std::vector<qel::Event> events = product_service::GenerateEvents(40, 1800000000);
    std::set<std::int32_t> dangers, auditKinds, fields;
    bool userRecord = false;
    std::set<std::uint64_t> sourceTasks;
    for (const qel::Event& event : events) {
        dangers.insert(event.dangerLevel);
        userRecord |= event.initiatorUser.has_value();
        for (const qel::AdditionalField& field : event.additionalFields) fields.insert(field.name);
        const qel::AdditionalField* task = FieldOf(event, 8);
        if (task) sourceTasks.insert(task->data.as_uint64());
        // An event without a task id counts as an audit record; one with a task id contributes to
        // the source tasks instead.
        if (!task) auditKinds.insert(event.eventName);
    }
    // An exact comparison: a level outside 0 to 5 fails just as a missing one does. The lists
    // below only require their entries to be present.
    EXPECT_EQ(dangers, (std::set<std::int32_t>{0, 1, 2, 3, 4, 5}));
    EXPECT_TRUE(userRecord);
    for (std::int32_t field : {11, 19, 20, 54, 184, 37, 38}) EXPECT_TRUE(fields.count(field)) << "field " << field;
    for (std::int32_t kind : {21, 22, 23, 43, 59, 60, 108, 109}) EXPECT_TRUE(auditKinds.count(kind)) << "kind " << kind;
    for (std::uint64_t id : {1, 2, 6, 11, 12, 13, 14, 15, 16, 17, 20, 21, 22, 26, 30, 32})
        EXPECT_TRUE(sourceTasks.count(id)) << "task " << id;
}

}  // namespace

namespace {

// A flood sends its count at its rate, numbered in order, with the fields asked for; a malformed
// one is refused and sends nothing.
TEST(StandinTasks, FloodSendsNumberedEventsWithItsFields) {
    StandinProcess service;
    RawClient client(service.SocketPath());
    client.SubscribeAll();
    // The bad commands go first, on the same subscription. An event sent by one of them would take
    // a place among the 400 and upset the numbering checked below.
    for (const std::vector<std::string>& bad : std::vector<std::vector<std::string>>{
             {"flood", "ThreatDetected", "0", "1"},
             {"flood", "ThreatDetected", "100"},
             {"flood", "ThreatDetected", "100", "1", "Bogus=s16:x"},
             {"flood", "NoSuchEvent", "100", "1"},
         })
        EXPECT_LT(service.TryCtl(bad).result, 0) << bad[1] << " " << bad[2];
    // Fields are given as name, type and value: TaskId=u64:2 arrives as additional field 8 holding
    // an unsigned 64-bit 2.
    service.Ctl({"flood", "ThreatDetected", "400", "1", "TaskId=u64:2", "DetectName=s16:EICAR"});
    const std::vector<qel::Event> events = client.Take(400);
    for (std::size_t i = 0; i < events.size(); ++i) {
        ASSERT_EQ(events[i].eventName, 6) << i;
        ASSERT_EQ(FieldOf(events[i], 8)->data.as_uint64(), 2u);
        // The number travels among the runtime fields, apart from the additional fields that the
        // command asked for.
        const auto sequence =
            std::find_if(events[i].runtimeFields.begin(), events[i].runtimeFields.end(),
                         [](const auto& f) { return f.name == product_service::kFloodSequenceField; });
        ASSERT_NE(sequence, events[i].runtimeFields.end());
        // Numbers start at 0, so the last event carries 399. A lost, repeated or reordered event
        // breaks the match from that position on.
        EXPECT_EQ(sequence->data.as_uint64(), i);
    }
    EXPECT_TRUE(client.Collect(service).empty()) << "nothing past the flood's count";
}

}  // namespace
