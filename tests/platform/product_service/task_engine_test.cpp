// The task engine on its own, with a recording publisher and state hooks: the hooks are called
// where the state side needs them, in order with the events, and the real clock keeps a
// finished temporary task listed for ten seconds.

#include "task_engine.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "codec.h"

namespace {

using product_service::TaskCaller;
using product_service::TaskEngine;

// One line per event ("event 1 state 6") or hook call ("rollback running"), in order.
class Recorder : public product_service::ProductStateHooks {
public:
    // The line carries the task's type and not the name it was started by: a run started as
    // "Container_Scan" ends in "finished 18 ContainerScan ok".
    void OnTaskFinished(std::uint64_t taskId, const std::string& type, bool success) override {
        lines.push_back("finished " + std::to_string(taskId) + " " + type + (success ? " ok" : " failed"));
    }
    void OnUpdateApplied(bool ok) override { lines.push_back(ok ? "update applied" : "update failed"); }
    void OnRollbackState(bool running) override { lines.push_back(running ? "rollback running" : "rollback over"); }
    void OnOasEnabled(bool enabled) override { lines.push_back(enabled ? "oas on" : "oas off"); }
    // Keeps just the detection's name and task id, which is enough to tell which event the backup
    // belongs to.
    void SaveDetectionToBackup(const product_service::SavedDetection& detection) override {
        lines.push_back("backup " + detection.detectName + " from " + std::to_string(detection.taskId));
    }
    // Field 9 is appended only when the event has it, so a state change reads "event 1 state 6"
    // while the rollback's result stays a bare "event 31".
    void Publish(const qel::Event& event) {
        std::string line = "event " + std::to_string(event.eventName);
        for (const qel::AdditionalField& field : event.additionalFields)
            if (field.name == 9) line += " state " + std::to_string(field.data.as_uint32());
        lines.push_back(line);
    }
    // Events and hook calls share one list because their order relative to each other is what the
    // rows compare. Two lists would lose it.
    std::vector<std::string> lines;
};

// act drives a new engine, and lines is the complete expected record, with nothing before, between
// or after.
struct HookRow {
    const char* name;
    std::function<void(TaskEngine&)> act;
    std::vector<std::string> lines;
};

const TaskCaller kAdministrator{0, 1};

TEST(TaskEngine, HooksFollowTheTaskInOrderWithItsEvents) {
    const HookRow rows[] = {
        {"rollback flag is back before the result event",
         [](TaskEngine& engine) {
             engine.Start("Rollback", kAdministrator);
             engine.Step(4);
         },
         {"event 1 state 0", "rollback running", "event 1 state 1", "rollback over", "event 31", "event 1 state 6",
          "finished 7 Rollback ok"}},
        {"update applies its bases before it stops",
         [](TaskEngine& engine) {
             engine.Start("Update", kAdministrator);
             engine.Step(6);
         },
         {"event 1 state 0", "event 1 state 1", "update applied", "event 1 state 6", "finished 6 Update ok"}},
        {"a failing update",
         [](TaskEngine& engine) {
             // Set before the start so that the whole run is a failing one. The state events are
             // the same as for a good update; only the two hook lines differ.
             engine.SetUpdateFails(true);
             engine.Start("Update", kAdministrator);
             engine.Step(6);
         },
         {"event 1 state 0", "event 1 state 1", "update failed", "event 1 state 6", "finished 6 Update failed"}},
        {"an update stopped by its caller applies nothing",
         [](TaskEngine& engine) {
             engine.Start("Update", kAdministrator);
             // No Step comes between the two calls: Start publishes states 0 and 1 by itself, and
             // Stop publishes 5 and 6. The task still ends as failed, but neither update line
             // appears.
             engine.Stop("Update", kAdministrator);
         },
         {"event 1 state 0", "event 1 state 1", "event 1 state 5", "event 1 state 6", "finished 6 Update failed"}},
        {"each detection is saved to backup after its event",
         [](TaskEngine& engine) {
             engine.Start("Container_Scan", kAdministrator);
             engine.Step(20);
         },
         {"event 1 state 0", "event 1 state 1", "event 6", "backup EICAR-Test-File from 18", "event 1 state 6",
          "finished 18 ContainerScan ok"}},
        {"file threat protection switches the OAS flag",
         [](TaskEngine& engine) {
             // Stop comes first because this task already runs in a new engine, as the leading
             // state 5 shows. The flag goes off after state 6 and on again after state 1.
             engine.Stop("File_Threat_Protection", kAdministrator);
             engine.Start("File_Threat_Protection", kAdministrator);
         },
         {"event 1 state 5", "event 1 state 6", "oas off", "finished 1 OAS failed", "event 1 state 0",
          "event 1 state 1", "oas on"}},
    };
    for (const HookRow& row : rows) {
        SCOPED_TRACE(row.name);
        // Declared before the engine, so it is destroyed after it. The engine holds a pointer to
        // the recorder, and its publisher refers to it too.
        Recorder recorder;
        TaskEngine engine([&](qel::Event event) { recorder.Publish(event); }, &recorder);
        row.act(engine);
        // Comparing whole vectors makes an extra, missing or reordered line fail the row.
        EXPECT_EQ(recorder.lines, row.lines);
    }
}

// Without hooks the engine runs the same, telling nobody.
TEST(TaskEngine, NullHooksDoNothing) {
    std::vector<std::int32_t> events;
    TaskEngine engine([&](qel::Event event) { events.push_back(event.eventName); }, nullptr);
    // Fatal, because the steps and the look at the last event below mean nothing if the scan did
    // not start.
    ASSERT_EQ(engine.Start("Scan_My_Computer", kAdministrator), 0);
    engine.Step(60);
    EXPECT_EQ(events.back(), 1);
    EXPECT_EQ(engine.Start("Rollback", kAdministrator), 0);
    engine.Step(4);
    // The result event comes just before the final state event, as in the rollback row above, so
    // it is the last but one.
    EXPECT_EQ(events[events.size() - 2], 31);
}

// Asks the engine for a new list on each call, so the answer reflects the steps made so far.
bool Listed(const TaskEngine& engine, std::uint64_t id) {
    for (const auto& task : engine.List(kAdministrator))
        if (task.id == id) return true;
    return false;
}

TEST(TaskEngine, FinishedTemporaryTaskStaysTenSecondsOnTheRealClock) {
    TaskEngine engine([](qel::Event) {}, nullptr);
    engine.SetRealClock(true);
    const std::uint64_t id = engine.CreateTemporaryScan({1000, "user"}, {"/home"}, true, false);
    engine.Step(20);  // finishes
    // Checks seconds 1 to 9, and the single step after the loop makes the tenth. Together they pin
    // the limit from both sides: removal after nine seconds fails here, and removal after eleven
    // fails below.
    for (int second = 1; second < 10; ++second) {
        engine.Step(1);
        ASSERT_TRUE(Listed(engine, id)) << "after " << second << " s";
    }
    engine.Step(1);
    EXPECT_FALSE(Listed(engine, id));
    product_service::TaskStatisticRecord statistic;
    // Statistics are looked up by the task's name, built from its id as in Custom_Scan_1001, and
    // must still be found once the list has dropped the task.
    EXPECT_EQ(engine.GetStatistic("Custom_Scan_" + std::to_string(id), kAdministrator, statistic), 0)
        << "its statistics stay";
    EXPECT_EQ(statistic.counters[1], 1);
}

}  // namespace
