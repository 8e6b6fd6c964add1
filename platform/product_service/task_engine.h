#pragma once

// The stand-in's tasks: the catalogue, each task's record and state, the engine that runs them
// on a clock (real seconds in the demo, stepped by a control command in tests), their statistics
// and the role rules on every task operation.
//
//   TaskEngine engine(publish, hooks);
//   engine.Apply(scenario.tasks);
//   engine.Start("2", caller);   // Starting, Started; then progress and Stopped on Step()
//
// Thread rule: every member runs under m_mutex, events included, so subscribers see a task's
// events in the order its states changed.

#include <json/value.h>

#include <array>
#include <cstdint>
#include <functional>
#include <map>
#include <atomic>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "product_state_hooks.h"
#include "qel_common/records/event.h"
#include "task_codec.h"

namespace product_service {

enum TaskStateValue : std::int32_t {
    kStarting = 0,
    kStarted = 1,
    kPausing = 2,
    kSuspended = 3,
    kResuming = 4,
    kStopping = 5,
    kStopped = 6,
    kUnknownState = 7,
};

constexpr std::int32_t kRoleAdministrator = 1;
constexpr std::int32_t kRoleUser = 2;
constexpr std::int32_t kRoleAuditor = 4;

// Serialisation ids of the settings structures and of the statistics record.
constexpr std::uint32_t kOdsSettingsId = 0xE81B1607;
constexpr std::uint32_t kContainerScanSettingsId = 0xBF1EF25D;
constexpr std::uint32_t kOxsStatisticId = 0xD68120ED;

// A settings any-structure as it crosses: its serialisation id and its fields by name.
using TaskSettings = codec::WireStruct;

struct TaskOwnerRecord {
    std::uint32_t uid = 0;
    std::string name;
};

struct TaskRecord {
    std::uint64_t id = 0;
    std::string name;
    std::string type;
    std::int32_t state = kStopped;
    TaskSettings settings;
    bool temporary = false;
    std::int64_t lastStartTime = 0;  // POSIX seconds, 0: never
    std::optional<TaskOwnerRecord> owner;
    std::string groupTaskId;
    bool cannotBeDeleted = true;
    std::int32_t schedule = 6;
};

constexpr std::size_t kCounterCount = 12;
using Counters = std::array<std::int64_t, kCounterCount>;

// Counter positions the engine writes.
enum CounterIndex : std::size_t {
    kScanned = 0,
    kThreatsFound = 1,
    kInfected = 2,
    kMovedToBackup = 5,
};

struct TaskStatisticRecord {
    std::uint64_t taskId = 0;
    std::string name;
    std::string type;
    std::int64_t time = 0;  // 100-ns ticks since 1601; all bits set: "now", the task runs
    bool temporary = false;
    TaskSettings settings;
    Counters counters{};
    std::optional<std::uint32_t> ownerUid;  // who may delete it besides an administrator
};

struct TaskCaller {
    std::uint32_t uid = 0;
    std::int32_t role = 0;
};

// What a scenario sets of the tasks; checked by ParseTaskScenario.
struct TaskScenario {
    bool realClock = false;
    bool allowLocal = false;
    bool allowGroup = false;
    bool updateFails = false;
    bool rollbackFails = false;
    std::map<std::uint64_t, std::int32_t> states;
    std::map<std::uint64_t, std::int64_t> lastStartAgo;  // seconds before the service started
    std::map<std::uint64_t, Counters> statistics;
    std::map<std::uint64_t, std::int32_t> hidden;  // role bits the task is hidden from
    std::map<std::uint64_t, Json::Value> settings;
    std::vector<std::uint64_t> running;
};

// Reads the scenario's "tasks" member; throws std::runtime_error naming the file and member.
TaskScenario ParseTaskScenario(const std::string& path, const Json::Value& value);

// Whether a type is a scan ("ODS", "ContainerScan") or an on-demand ("ODFIM" too) or the
// update task: the tasks a user may run when the policy lets users manage tasks.
bool IsScanType(const std::string& type);
bool IsUserManagedType(const std::string& type);


class TaskEngine {
public:
    using PublishFn = std::function<void(qel::Event)>;

    TaskEngine(PublishFn publish, ProductStateHooks* hooks);

    void Apply(const TaskScenario& scenario);
    bool RealClock() const;

    // Goes up with every change of a task or a statistic, so a list encoded earlier can tell
    // that it is stale.
    [[nodiscard]] std::uint64_t Generation() const { return m_generation.load(); }
    std::vector<TaskRecord> List(const TaskCaller& caller) const;
    std::int32_t Find(const std::string& idOrName, const TaskCaller& caller, TaskRecord& task) const;
    std::int32_t Start(const std::string& idOrName, const TaskCaller& caller);
    std::int32_t Stop(const std::string& idOrName, const TaskCaller& caller);
    std::int32_t Pause(const std::string& idOrName, const TaskCaller& caller);
    std::int32_t Resume(const std::string& idOrName, const TaskCaller& caller);
    std::int32_t Delete(const std::string& idOrName, const TaskCaller& caller);
    std::int32_t SetSettings(const std::string& idOrName, const TaskSettings& settings, const TaskCaller& caller);

    // The caller's rights as the policy provider answers them: the same rules the operations
    // above enforce.
    std::int32_t CanBeStarted(const std::string& name, const TaskCaller& caller, bool& allowed) const;
    std::int32_t CanBeStopped(const std::string& name, const TaskCaller& caller, bool& allowed) const;
    void Permissions(const TaskCaller& caller, bool& local, bool& group) const;

    std::int32_t GetStatistic(const std::string& name, const TaskCaller& caller, TaskStatisticRecord& out) const;
    std::vector<TaskStatisticRecord> GetStatistics(const TaskCaller& caller) const;
    Counters GetOdsStatistics() const;
    std::int32_t DeleteStatistic(std::uint64_t taskId, const std::string& name, const TaskCaller& caller);

    // Advances the running tasks by seconds of engine time. Temporary tasks stopped before this
    // call are deleted first (on a real clock, once they have been stopped for 10 s).
    void Step(std::int64_t seconds);

    // Control knobs; each throws std::runtime_error with a message when its arguments are wrong.
    void SetRealClock(bool real);
    void ControlStart(const std::string& idOrName);
    // Runs or stops the task as a caller's Start or Stop would, its state events included; a
    // task already there says its state again, so what follows the state follows it now.
    void ControlRun(const std::string& idOrName, bool run);
    void SetState(const std::string& idOrName, std::int32_t state);
    void SetSetting(const std::string& idOrName, const std::string& field, const Json::Value& value);
    // True when the rights changed.
    bool SetRights(bool local, bool group);
    void Hide(const std::string& idOrName, std::int32_t roles);
    void SetUpdateFails(bool fails);
    void SetRollbackFails(bool fails);
    void SetCounter(const std::string& idOrName, std::size_t index, std::int64_t value);
    void SetWrongStatisticType(bool wrong);
    bool WrongStatisticType() const;
    // Creates a temporary custom scan owned by its creator and starts it; its id.
    std::uint64_t CreateTemporaryScan(const TaskOwnerRecord& owner, const std::vector<std::string>& scopes, bool custom,
                                      bool sandbox);

    Json::Value StateJson() const;

private:
    struct Run {
        std::int64_t elapsed = 0;
        std::int64_t duration = 0;  // 0: runs until stopped
        std::int64_t startedAt = 0;
        std::size_t detections = 0;
        bool fromCaller = false;
    };
    struct Entry {
        TaskRecord record;
        Run run;
        std::int32_t hiddenFrom = 0;
        bool pendingDelete = false;
        std::int64_t stoppedFor = 0;
    };

    Entry* Lookup(const std::string& idOrName);
    const Entry* Lookup(const std::string& idOrName) const;
    Entry& Need(const std::string& idOrName);
    std::int32_t Visible(const Entry* entry, const TaskCaller& caller) const;
    // Start, or stop, pause and resume.
    bool MayControl(const Entry& entry, const TaskCaller& caller, bool start) const;

    void ChangeState(Entry& entry, std::int32_t state, std::optional<std::int32_t> taskResult = std::nullopt);
    void TaskEvent(std::int32_t name, const TaskRecord& task, std::vector<qel::AdditionalField> extra = {});
    void BeginRun(Entry& entry);
    void Finish(Entry& entry, bool byItself);
    void Detect(Entry& entry);
    void WriteStatistic(const Entry& entry, bool running);
    void DeleteEntry(std::map<std::uint64_t, Entry>::iterator found);

    PublishFn m_publish;
    ProductStateHooks* m_hooks;
    mutable std::recursive_mutex m_mutex;
    std::atomic<std::uint64_t> m_generation{1};  // raised under m_mutex
    std::map<std::uint64_t, Entry> m_tasks;
    std::map<std::uint64_t, TaskStatisticRecord> m_statistics;
    std::uint64_t m_nextTemporaryId = 1001;
    bool m_realClock = false;
    bool m_allowLocal = false;
    bool m_allowGroup = false;
    bool m_updateFails = false;
    bool m_rollbackFails = false;
    bool m_wrongStatisticType = false;
    bool m_rollbackRunning = false;
};

}  // namespace product_service
