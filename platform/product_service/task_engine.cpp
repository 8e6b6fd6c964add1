/*
 * Runs a simulated set of tasks whose time passes in engine seconds through Step. The constructor
 * fills the task map from a fixed catalogue, and Apply lays a scenario checked by
 * ParseTaskScenario over it. Client calls look a task up, test Visible and the caller's rights,
 * and answer with codes; control calls such as ControlStart take no caller and throw instead. Both
 * kinds end in BeginRun, ChangeState and Finish, which keep the statistics map, publish events and
 * call the hooks. One recursive mutex guards all of this and stays held while events go out.
 */
#include "task_engine.h"

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <stdexcept>

#include "codec.h"
#include "framing.h"
#include "ura/result.h"

namespace product_service {

using codec::FileTimeOf;

namespace {

// Values for Event::eventName.
constexpr std::int32_t kTaskStateChanged = 1;
constexpr std::int32_t kTaskSettingsChanged = 2;
constexpr std::int32_t kTaskCreated = 4;
constexpr std::int32_t kTaskDeleted = 5;
constexpr std::int32_t kThreatDetected = 6;
constexpr std::int32_t kBasesRollbackCompleted = 31;
constexpr std::int32_t kBasesRollbackError = 32;
constexpr std::int32_t kUpdateProgressChanged = 42;
constexpr std::int32_t kOdsProgressChanged = 47;

// Values for AdditionalField::name. The last one, kRuntimeTaskResult, belongs to
// RuntimeField::name, which is numbered apart.
constexpr std::int32_t kFieldObjectName = 0;
constexpr std::int32_t kFieldTaskName = 5;
constexpr std::int32_t kFieldTaskId = 8;
constexpr std::int32_t kFieldTaskState = 9;
constexpr std::int32_t kFieldPrevTaskState = 10;
constexpr std::int32_t kFieldDetectName = 11;
constexpr std::int32_t kFieldTaskType = 12;
constexpr std::int32_t kFieldDetectType = 19;
constexpr std::int32_t kFieldDetectSource = 20;
constexpr std::int32_t kFieldUpdateProgress = 26;
constexpr std::int32_t kFieldOdsProgress = 34;
constexpr std::int32_t kRuntimeTaskResult = 3;

// With the real clock a finished temporary task stays listed for this long. With the stepped clock
// the next Step removes it, whatever its length.
constexpr std::int64_t kTemporaryKeptSeconds = 10;
// Stands as the time of a statistic whose task is running. WriteStatistic also reads it to tell a
// run in progress from one that has ended.
constexpr std::int64_t kAllBits = -1;

// The constructor copies each row into a TaskRecord. The settings text is a schema as well as a
// default: ParseTaskScenario accepts just the field names found here, with values of the same
// kind, and the setters test against the record made from it.
struct CatalogueRow {
    std::uint64_t id;
    const char* name;
    const char* type;
    // SetSettings refuses a client's settings unless they carry this same number. Rows without
    // settings fields have 0.
    std::uint32_t serid;
    const char* settings;     // JSON object of the settings fields
    std::int32_t state;       // at start
    std::int64_t duration;    // engine seconds a run takes; 0: runs until stopped
    const char* groupTaskId;  // non-empty for a group task
};

// Templates (3, 19) are listed but never run; monitoring components run until stopped.
const CatalogueRow kCatalogue[] = {
    {1, "File_Threat_Protection", "OAS", 0, "{}", kStarted, 0, ""},
    {2, "Scan_My_Computer", "ODS", kOdsSettingsId,
     R"({"ActionOnThreat":1,"ScanScopes":[{"Path":"/","Enabled":true}],"IsCustomScan":false,"IsSandbox":false})",
     kStopped, 60, ""},
    {3, "Scan_Template", "ODS", kOdsSettingsId,
     R"({"ActionOnThreat":1,"ScanScopes":[],"IsCustomScan":false,"IsSandbox":false})", kStopped, 0, ""},
    {6, "Update", "Update", 0, "{}", kStopped, 6, ""},
    {7, "Rollback", "Rollback", 0, "{}", kStopped, 4, ""},
    {11, "File_Integrity_Monitoring", "OAFIM", 0, "{}", kStarted, 0, ""},
    {12, "Firewall_Management", "Firewall", 0, "{}", kStarted, 0, ""},
    {13, "Anti_Cryptor", "AntiCryptor", 0xF91D663F, R"({"ActionOnDetect":1})", kStarted, 0, ""},
    {14, "Web_Threat_Protection", "WTP", 0x78BD784A, R"({"ActionOnDetect":1})", kStarted, 0, ""},
    {15, "Device_Control", "DeviceControl", 0x8EB69A29, R"({"OperationMode":1})", kStarted, 0, ""},
    {16, "Removable_Drives_Scan", "RDS", 0, "{}", kStarted, 0, ""},
    {17, "Network_Threat_Protection", "NTP", 0xCD025D37, R"({"NetworkAttackAction":1})", kStarted, 0, ""},
    {18, "Container_Scan", "ContainerScan", kContainerScanSettingsId,
     R"({"ActionOnThreat":1,"ContainerScanAction":0,"ImageAction":0})", kStopped, 20, ""},
    {19, "Container_Scan_Template", "ContainerScan", kContainerScanSettingsId,
     R"({"ActionOnThreat":1,"ContainerScanAction":0,"ImageAction":0})", kStopped, 0, ""},
    {20, "Behavior_Detection", "BehaviorDetection", 0x64C4501B, R"({"TaskMode":0,"useAEP":true})", kStarted, 0, ""},
    {21, "Application_Control", "AppControl", 0x471C26B1, R"({"AppControlMode":1,"ActionOnDetect":1})", kStarted, 0,
     ""},
    {22, "Integrity_Check", "ODFIM", 0, "{}", kStopped, 10, ""},
    {26, "Web_Control", "WebControl", 0xE5BBA820, R"({"WebControlAction":0})", kStarted, 0, ""},
    {29, "Sandbox", "Sandbox", 0, "{}", kStarted, 0, ""},
    {30, "MOVAEDRPrevention", "MOVAEDRPrevention", 0, "{}", kStarted, 0, ""},
    {32, "Prevention", "Prevention", 0, "{}", kStarted, 0, ""},
    {100, "Group_Scan_My_Computer", "ODS", kOdsSettingsId,
     R"({"ActionOnThreat":1,"ScanScopes":[{"Path":"/home","Enabled":true}],"IsCustomScan":false,"IsSandbox":false})",
     kStopped, 30, "GroupScan"},
};

// Must agree with the template rows of kCatalogue. Start, ControlStart and ControlRun refuse these
// ids and Step passes over them, so a new template needs its id added here.
bool IsTemplate(std::uint64_t id) {
    return id == 3 || id == 19;
}

// Such a scan has one finding, due at half time: detected at 10 seconds, finished at 20.
constexpr std::int64_t kTemporaryScanSeconds = 20;

// What scans find: a full scan finds all three, other scans the first.
struct Finding {
    const char* path;
    const char* name;
    std::int32_t detectType;
    std::int32_t danger;
    std::uint64_t size;
};
// The order of rows is the order of detection. A further row also raises the number of findings
// planned for task 2, because Step takes that from the size of this table.
const Finding kFindings[] = {
    {"/home/user/Downloads/eicar.com", "EICAR-Test-File", 1, 0, 68},
    {"/home/user/Downloads/invoice.pdf.js", "HEUR:Trojan.Script.Generic", 2, 0, 4096},
    {"/tmp/.cache/miner", "not-a-virus:HEUR:RiskTool.Linux.BitCoinMiner.a", 4, 2, 1048576},
};

std::int64_t NowSeconds() {
    return std::chrono::duration_cast<std::chrono::seconds>(std::chrono::system_clock::now().time_since_epoch())
        .count();
}

// Both callers pass the constant settings texts of the catalogue.
Json::Value ParseJson(const char* text) {
    Json::Value value;
    codec::ParseDocument(text, value);
    return value;
}

// Turns a JSON key into a task id of the catalogue, or throws with the full member path in the
// message. Temporary scans are not in the catalogue, so a scenario cannot name them.
std::uint64_t IdOf(const std::string& path, const std::string& member, const std::string& key) {
    try {
        std::size_t used = 0;
        // Throws for text without a number and for one out of range. Both are caught below, so
        // they end in the same message as an unknown id.
        const unsigned long long id = std::stoull(key, &used, 10);
        // The whole key must be a number: "2x" stops after one of its two characters and fails.
        // The sign is tested because stoull accepts "-2" and wraps it round to a huge value.
        if (used == key.size() && !key.empty() && key[0] != '-') {
            for (const CatalogueRow& row : kCatalogue)
                if (row.id == id) return id;
        }
    } catch (const std::exception&) {
    }
    throw std::runtime_error(path + ": member '" + member + "." + key + "' names no task");
}

// Goes through a JSON string so that the codec does the conversion to 16-bit text.
ura::types::variant_t Text16(const std::string& text) {
    return ura::types::variant_t(codec::DecodeString16(Json::Value(text)));
}

// Enumeration fields travel as unsigned 32-bit numbers, as the product's service sends them.
ura::types::variant_t Enumerated(std::int32_t value) {
    return ura::types::variant_t(static_cast<std::uint32_t>(value));
}

qel::AdditionalField Field(std::int32_t name, ura::types::variant_t value) {
    qel::AdditionalField field;
    field.name = name;
    field.data = std::move(value);
    return field;
}

// Tells whether b may replace a as a setting. Signed and unsigned numbers count as one kind
// although JsonCpp gives them separate types, while true does not fit where 1 stood. Arrays and
// objects are compared by type alone, not by their contents.
bool SameKind(const Json::Value& a, const Json::Value& b) {
    if (a.isBool() || b.isBool()) return a.isBool() && b.isBool();
    if (a.isIntegral() || b.isIntegral()) return a.isIntegral() && b.isIntegral();
    return a.type() == b.type();
}

// A counter `ctl counter` may set to either end of its range: what the engine adds to it (or
// sums of it) stay at that end rather than overflow.
std::int64_t AddToCounter(std::int64_t counter, std::int64_t added) {
    std::int64_t sum = 0;
    if (!__builtin_add_overflow(counter, added, &sum)) return sum;
    // Addition overflows only when both operands have the same sign, so the sign of the added
    // value tells which end was passed: INT64_MAX plus 1 stays INT64_MAX.
    return added > 0 ? INT64_MAX : INT64_MIN;
}

}  // namespace

// These types produce findings in Step and are summed by GetOdsStatistics. ODFIM is not among
// them, though it shares their progress event.
bool IsScanType(const std::string& type) {
    return type == "ODS" || type == "ContainerScan";
}

// The types a caller with the user role may control in MayControl, as far as the local and group
// rights allow. Rollback and the protection components are left to administrators.
bool IsUserManagedType(const std::string& type) {
    return IsScanType(type) || type == "ODFIM" || type == "Update";
}

// Reads the 'tasks' object without touching an engine. The first bad member throws with its path,
// so Apply is not handed a half-checked scenario. Members left out keep the defaults of
// TaskScenario.
TaskScenario ParseTaskScenario(const std::string& path, const Json::Value& value) {
    const auto fail = [&](const std::string& member, const std::string& why) {
        return std::runtime_error(path + ": member 'tasks." + member + "' " + why);
    };
    if (!value.isObject()) throw std::runtime_error(path + ": member 'tasks' must be an object");
    TaskScenario scenario;
    for (const std::string& member : value.getMemberNames()) {
        const Json::Value& item = value[member];
        const auto flag = [&](bool& target) {
            if (!item.isBool()) throw fail(member, "must be true or false");
            target = item.asBool();
        };
        // Runs a callback for each key of an object after IdOf has resolved the key. The ids
        // stored in the scenario are therefore catalogue ids, which is what lets Apply use at().
        const auto perTask = [&](const auto& each) {
            if (!item.isObject()) throw fail(member, "must be an object by task id");
            for (const std::string& key : item.getMemberNames())
                each(IdOf(path, "tasks." + member, key), key, item[key]);
        };
        if (member == "clock") {
            if (!item.isString() || (item.asString() != "real" && item.asString() != "stepped"))
                throw fail(member, "must be \"real\" or \"stepped\"");
            scenario.realClock = item.asString() == "real";
        } else if (member == "allowUserManageLocalTasks") {
            flag(scenario.allowLocal);
        } else if (member == "allowUserManageGroupTasks") {
            flag(scenario.allowGroup);
        } else if (member == "updateFails") {
            flag(scenario.updateFails);
        } else if (member == "rollbackFails") {
            flag(scenario.rollbackFails);
        } else if (member == "states") {
            perTask([&](std::uint64_t id, const std::string& key, const Json::Value& state) {
                if (!state.isInt() || state.asInt() < kStarting || state.asInt() > kUnknownState)
                    throw fail(member + "." + key, "must be a task state 0 to 7");
                scenario.states[id] = state.asInt();
            });
        } else if (member == "lastStartAgo") {
            perTask([&](std::uint64_t id, const std::string& key, const Json::Value& ago) {
                if (!ago.isUInt()) throw fail(member + "." + key, "must be a count of seconds");
                scenario.lastStartAgo[id] = ago.asUInt();
            });
        } else if (member == "statistics") {
            perTask([&](std::uint64_t id, const std::string& key, const Json::Value& counters) {
                // The list must be complete, since position gives meaning: entry i becomes counter
                // i of the CounterIndex order.
                if (!counters.isArray() || counters.size() != kCounterCount)
                    throw fail(member + "." + key, "must be 12 counters");
                Counters values{};
                for (Json::ArrayIndex i = 0; i < kCounterCount; ++i) {
                    if (!counters[i].isInt64()) throw fail(member + "." + key, "must be 12 counters");
                    values[i] = counters[i].asInt64();
                }
                scenario.statistics[id] = values;
            });
        } else if (member == "hidden") {
            perTask([&](std::uint64_t id, const std::string& key, const Json::Value& roles) {
                // The bits are those of the caller's role, so 7 hides the task from any mix of the
                // three roles and 0 from none.
                if (!roles.isInt() || roles.asInt() < 0 || roles.asInt() > 7)
                    throw fail(member + "." + key, "must be role bits 0 to 7");
                scenario.hidden[id] = roles.asInt();
            });
        } else if (member == "settings") {
            perTask([&](std::uint64_t id, const std::string& key, const Json::Value& fields) {
                if (!fields.isObject()) throw fail(member + "." + key, "must be an object of settings fields");
                const CatalogueRow* row = nullptr;
                for (const CatalogueRow& candidate : kCatalogue)
                    if (candidate.id == id) row = &candidate;
                // The row was found, because IdOf has already accepted the id from the same table.
                const Json::Value defaults = ParseJson(row->settings);
                for (const std::string& name : fields.getMemberNames()) {
                    // For task 13, whose default is {"ActionOnDetect":1}, the value 2 passes, true
                    // has the wrong type, and any other field name is refused.
                    if (!defaults.isMember(name))
                        throw fail(member + "." + key + "." + name, "is no setting of the task");
                    if (!SameKind(defaults[name], fields[name]))
                        throw fail(member + "." + key + "." + name, "has the wrong type");
                }
                // Just the given fields are kept; Apply merges them into the defaults.
                scenario.settings[id] = fields;
            });
        } else if (member == "running") {
            if (!item.isArray()) throw fail(member, "must be a list of task ids");
            for (const Json::Value& id : item) {
                if (!id.isUInt64()) throw fail(member, "must be a list of task ids");
                // Tested before IdOf, which would accept a template because templates are in the
                // catalogue as well.
                if (IsTemplate(id.asUInt64())) throw fail(member, "names a template, which never runs");
                scenario.running.push_back(IdOf(path, "tasks.running", std::to_string(id.asUInt64())));
            }
        } else {
            // A misspelt member is an error, so that a scenario cannot quietly lose a part of its
            // set-up.
            throw std::runtime_error(path + ": unknown member 'tasks." + member + "'");
        }
    }
    return scenario;
}

// The hooks may be null and are tested before each use. The publish function is called without a
// test, so it must be callable. Components that start in kStarted get that state silently, with no
// event and no hook call.
TaskEngine::TaskEngine(PublishFn publish, ProductStateHooks* hooks) : m_publish(std::move(publish)), m_hooks(hooks) {
    for (const CatalogueRow& row : kCatalogue) {
        Entry entry;
        TaskRecord& task = entry.record;
        task.id = row.id;
        task.name = row.name;
        task.type = row.type;
        task.state = row.state;
        task.settings.serid = row.serid;
        task.settings.fields = ParseJson(row.settings);
        task.groupTaskId = row.groupTaskId;
        entry.run.duration = row.duration;
        m_tasks.emplace(row.id, std::move(entry));
    }
    // The file threat protection keeps running statistics from the start.
    TaskStatisticRecord oas;
    // Task 1 begins in kStarted without passing through BeginRun, which would otherwise have made
    // this record.
    oas.taskId = 1;
    oas.name = "File_Threat_Protection";
    oas.type = "OAS";
    oas.time = kAllBits;
    m_statistics[1] = oas;
}

// Writes states, settings and counters straight into the records, without events. Tasks in the
// running list do go through BeginRun and so publish theirs. An id unknown to the task map makes
// at() throw.
void TaskEngine::Apply(const TaskScenario& scenario) {
    std::lock_guard<std::recursive_mutex> lock(m_mutex);
    ++m_generation;
    m_realClock = scenario.realClock;
    m_allowLocal = scenario.allowLocal;
    m_allowGroup = scenario.allowGroup;
    m_updateFails = scenario.updateFails;
    m_rollbackFails = scenario.rollbackFails;
    const std::int64_t now = NowSeconds();
    // Order matters from here on: statistics copy the settings and work out their time from state
    // and start time, so those must be in place first, and runs begin last.
    for (const auto& [id, state] : scenario.states) m_tasks.at(id).record.state = state;
    for (const auto& [id, ago] : scenario.lastStartAgo) m_tasks.at(id).record.lastStartTime = now - ago;
    for (const auto& [id, roles] : scenario.hidden) m_tasks.at(id).hiddenFrom = roles;
    for (const auto& [id, fields] : scenario.settings)
        for (const std::string& name : fields.getMemberNames())
            m_tasks.at(id).record.settings.fields[name] = fields[name];
    for (const auto& [id, counters] : scenario.statistics) {
        const TaskRecord& task = m_tasks.at(id).record;
        TaskStatisticRecord& statistic = m_statistics[id];
        statistic.taskId = id;
        statistic.name = task.name;
        statistic.type = task.type;
        statistic.settings = task.settings;
        statistic.counters = counters;
        // A started task gets the running mark. One that began 600 seconds ago and is not started
        // counts as ended after 60 seconds, so 540 seconds ago. Without a start time the end is
        // now.
        statistic.time =
            task.state == kStarted ? kAllBits : FileTimeOf(task.lastStartTime ? task.lastStartTime + 60 : now);
    }
    for (std::uint64_t id : scenario.running) {
        Entry& entry = m_tasks.at(id);
        // A task that is started already keeps its run; a second BeginRun would reset its
        // progress.
        if (entry.record.state != kStarted) BeginRun(entry);
    }
}

bool TaskEngine::RealClock() const {
    std::lock_guard<std::recursive_mutex> lock(m_mutex);
    return m_realClock;
}

TaskEngine::Entry* TaskEngine::Lookup(const std::string& idOrName) {
    // The const overload does the search. Casting the const away is valid because this overload is
    // called on an engine that is not const itself.
    return const_cast<Entry*>(static_cast<const TaskEngine*>(this)->Lookup(idOrName));
}

const TaskEngine::Entry* TaskEngine::Lookup(const std::string& idOrName) const {
    // A decimal id, else the exact name.
    if (!idOrName.empty() &&
        std::all_of(idOrName.begin(), idOrName.end(), [](char c) { return c >= '0' && c <= '9'; }) &&
        idOrName.size() < 20) {
        // At most 19 digits get here, and 9999999999999999999 is below 2^64, so stoull cannot
        // overflow. A number that matches no id falls through to the search by name.
        const auto found = m_tasks.find(std::stoull(idOrName));
        if (found != m_tasks.end()) return &found->second;
    }
    // The map is ordered by id, so among equal names the lowest id wins.
    for (const auto& [id, entry] : m_tasks)
        if (entry.record.name == idOrName) return &entry;
    return nullptr;
}

// Lookup for the control calls, which report an unknown task by exception and then work on a plain
// reference.
TaskEngine::Entry& TaskEngine::Need(const std::string& idOrName) {
    Entry* entry = Lookup(idOrName);
    if (!entry) throw std::runtime_error("no task '" + idOrName + "'");
    return *entry;
}

// Takes the result of Lookup, null included, so callers may dereference the entry once this has
// not failed.
std::int32_t TaskEngine::Visible(const Entry* entry, const TaskCaller& caller) const {
    if (!entry) return ura::errors::eNotFound;
    // Hidden means that all bits of the caller's role are in hiddenFrom. With hiddenFrom 2, a
    // caller of role 2 is refused, but one of role 3 still sees the task, because bit 1 is not
    // hidden.
    if (caller.role == 0 || (entry->hiddenFrom & caller.role) == caller.role) return ura::errors::eAccessDenied;
    return ura::sOk;
}

// Decides by role, then by ownership, then by the two user rights. Pause and Resume pass start as
// false, so they follow the rule for stopping.
bool TaskEngine::MayControl(const Entry& entry, const TaskCaller& caller, bool start) const {
    if (caller.role & kRoleAdministrator) return true;
    const TaskRecord& task = entry.record;
    // The owner of a temporary scan is known by uid and needs neither the user role nor the local
    // right.
    if (task.temporary && task.owner && task.owner->uid == caller.uid) return true;
    if (!(caller.role & kRoleUser) || !IsUserManagedType(task.type)) return false;
    // Another user's temporary scan may be started again but not stopped, as the task list
    // offers it.
    if (task.temporary && !start) return false;
    // The row's groupTaskId picks the right that counts: task 100 belongs to "GroupScan" and needs
    // the group right, task 2 has none and needs the local right.
    return task.groupTaskId.empty() ? m_allowLocal : m_allowGroup;
}

// Returns copies in id order, so the result stays usable after the lock is released. Tasks the
// caller may not see are left out without an error.
std::vector<TaskRecord> TaskEngine::List(const TaskCaller& caller) const {
    std::lock_guard<std::recursive_mutex> lock(m_mutex);
    std::vector<TaskRecord> tasks;
    for (const auto& [id, entry] : m_tasks)
        if (Visible(&entry, caller) == ura::sOk) tasks.push_back(entry.record);
    return tasks;
}

// On failure the output record is left as it was.
std::int32_t TaskEngine::Find(const std::string& idOrName, const TaskCaller& caller, TaskRecord& task) const {
    std::lock_guard<std::recursive_mutex> lock(m_mutex);
    const Entry* entry = Lookup(idOrName);
    if (const std::int32_t rc = Visible(entry, caller); rc < 0) return rc;
    task = entry->record;
    return ura::sOk;
}

// Puts the three fields that identify the task first and the extra ones after them, in the order
// given. Callers hold m_mutex; as it is recursive, a publish function that calls the engine on the
// same thread does not block.
void TaskEngine::TaskEvent(std::int32_t name, const TaskRecord& task, std::vector<qel::AdditionalField> extra) {
    qel::Event event;
    event.eventName = name;
    event.dangerLevel = 4;
    event.additionalFields.push_back(Field(kFieldTaskId, ura::types::variant_t(task.id)));
    event.additionalFields.push_back(Field(kFieldTaskName, Text16(task.name)));
    event.additionalFields.push_back(Field(kFieldTaskType, Text16(task.type)));
    for (qel::AdditionalField& field : extra) event.additionalFields.push_back(std::move(field));
    m_publish(std::move(event));
}

// Sets the state and announces it, without judging whether the step from the old state makes
// sense; that is left to the callers. Setting the state a task already has publishes an event too,
// with both state fields equal.
void TaskEngine::ChangeState(Entry& entry, std::int32_t state, std::optional<std::int32_t> taskResult) {
    TaskRecord& task = entry.record;
    const std::int32_t previous = task.state;
    // Set before publishing, so that a listener that asks the engine back finds the new state.
    task.state = state;
    qel::Event event;
    event.eventName = kTaskStateChanged;
    event.dangerLevel = 4;
    event.additionalFields.push_back(Field(kFieldTaskId, ura::types::variant_t(task.id)));
    event.additionalFields.push_back(Field(kFieldTaskName, Text16(task.name)));
    event.additionalFields.push_back(Field(kFieldTaskState, Enumerated(state)));
    event.additionalFields.push_back(Field(kFieldPrevTaskState, Enumerated(previous)));
    event.additionalFields.push_back(Field(kFieldTaskType, Text16(task.type)));
    // A result is attached just when the caller passes one, as Finish does for an update.
    if (taskResult) {
        qel::RuntimeField& result = event.runtimeFields.emplace_back();
        result.name = kRuntimeTaskResult;
        result.data = ura::types::variant_t(*taskResult);
    }
    m_publish(std::move(event));
    // Task 1 is the file threat protection. The hook hears of the two settled states and not of
    // those in between, such as kStarting or kSuspended.
    if (task.id == 1 && m_hooks && (state == kStarted || state == kStopped)) m_hooks->OnOasEnabled(state == kStarted);
}

// Resets the run and takes the task through kStarting to kStarted in one go. Callers check
// beforehand that a new run is wanted, since progress and finding count go back to zero here.
void TaskEngine::BeginRun(Entry& entry) {
    entry.run.elapsed = 0;
    entry.run.detections = 0;
    entry.run.startedAt = NowSeconds();
    // A running task's last start is this run's: its row reads "Running, started ...".
    entry.record.lastStartTime = entry.run.startedAt;
    // A temporary scan may be started again while it waits for removal. Without this, Step would
    // count it as waiting again as soon as it stopped.
    entry.pendingDelete = false;
    ChangeState(entry, kStarting);
    if (entry.record.type == "Rollback") {
        // Raised before kStarted is announced, so a listener to that event already finds the
        // rollback flagged. Finish lowers it.
        m_rollbackRunning = true;
        if (m_hooks) m_hooks->OnRollbackState(true);
    }
    ChangeState(entry, kStarted);
    // Runs of fixed length get a statistic marked as running. Components that run until stopped
    // get none here, apart from task 1.
    if (entry.run.duration > 0 || entry.record.id == 1) WriteStatistic(entry, true);
}

// Creates or updates the task's statistic. With running set it opens a run; without it, it stamps
// the end time and leaves the counters alone.
void TaskEngine::WriteStatistic(const Entry& entry, bool running) {
    const TaskRecord& task = entry.record;
    TaskStatisticRecord& statistic = m_statistics[task.id];
    // A time other than the running mark means that the previous run has ended, so the new one
    // counts from zero. Task 1 is exempt and adds up over its restarts.
    if (running && statistic.time != kAllBits && task.id != 1) statistic.counters = Counters{};
    statistic.taskId = task.id;
    statistic.name = task.name;
    statistic.type = task.type;
    statistic.temporary = task.temporary;
    statistic.settings = task.settings;
    // Kept in the statistic because that outlives a temporary task; DeleteStatistic recognises the
    // creator by it after the entry is gone.
    if (task.owner) statistic.ownerUid = task.owner->uid;
    statistic.time = running ? kAllBits : FileTimeOf(NowSeconds());
}

void TaskEngine::Detect(Entry& entry) {
    // The run's count picks the row, so a run reports the findings in table order; the modulo
    // keeps the index inside the table.
    const Finding& finding = kFindings[entry.run.detections % std::size(kFindings)];
    // This count also ends the loop in Step that calls this method.
    ++entry.run.detections;
    const TaskRecord& task = entry.record;
    qel::Event event;
    event.eventName = kThreatDetected;
    event.dangerLevel = finding.danger;
    event.additionalFields.push_back(Field(kFieldObjectName, Text16(finding.path)));
    event.additionalFields.push_back(Field(kFieldDetectName, Text16(finding.name)));
    event.additionalFields.push_back(Field(kFieldDetectType, Enumerated(finding.detectType)));
    event.additionalFields.push_back(Field(kFieldDetectSource, Enumerated(0)));
    event.additionalFields.push_back(Field(kFieldTaskId, ura::types::variant_t(task.id)));
    event.additionalFields.push_back(Field(kFieldTaskName, Text16(task.name)));
    event.additionalFields.push_back(Field(kFieldTaskType, Text16(task.type)));
    m_publish(std::move(event));
    Counters& counters = m_statistics[task.id].counters;
    // One finding counts as found, infected and moved to backup at once, in line with the hook
    // call below that stores it.
    for (const CounterIndex index : {kThreatsFound, kInfected, kMovedToBackup})
        counters[index] = AddToCounter(counters[index], 1);
    if (m_hooks) {
        SavedDetection saved;
        saved.taskId = task.id;
        saved.taskType = task.type;
        saved.path = finding.path;
        saved.detectName = finding.name;
        saved.detectType = finding.detectType;
        saved.dangerLevel = finding.danger;
        saved.size = finding.size;
        m_hooks->SaveDetectionToBackup(saved);
    }
}

// Ends a run. byItself is true when Step has used up the duration and false when Stop or
// ControlRun cuts the run short; the results, the hooks and the kStopping event depend on it.
void TaskEngine::Finish(Entry& entry, bool byItself) {
    TaskRecord& task = entry.record;
    // Statistics and the start time are in place before the row sees Stopped.
    WriteStatistic(entry, false);
    task.lastStartTime = entry.run.startedAt;
    bool success = byItself;
    std::optional<std::int32_t> taskResult;
    if (task.type == "Update") {
        success = byItself && !m_updateFails;
        if (byItself) {
            // A failure ordered for updates is used up by one complete run, so the next one
            // succeeds unless it is ordered again. A run that is stopped leaves the order
            // standing.
            m_updateFails = false;
            if (m_hooks) m_hooks->OnUpdateApplied(success);
        }
        // Three outcomes: a full run gives sOk, a full run with the failure ordered gives
        // eUnexpected, and a stopped run gives eCancelled.
        taskResult = success ? ura::sOk : byItself ? ura::errors::eUnexpected : ura::errors::eCancelled;
    } else if (task.type == "Rollback") {
        // Lowered for a stopped rollback as well, or the product would seem to be rolling back for
        // good.
        m_rollbackRunning = false;
        if (m_hooks) m_hooks->OnRollbackState(false);
        if (byItself) {
            // Unlike the update failure, this one is not used up and holds until it is switched
            // off. A stopped rollback publishes neither of the two result events.
            success = !m_rollbackFails;
            qel::Event result;
            result.eventName = success ? kBasesRollbackCompleted : kBasesRollbackError;
            result.dangerLevel = success ? 4 : 5;
            result.additionalFields.push_back(Field(kFieldTaskId, ura::types::variant_t(task.id)));
            result.additionalFields.push_back(Field(kFieldTaskType, Text16(task.type)));
            m_publish(std::move(result));
        }
    }
    // A run that ends by itself goes straight from kStarted to kStopped; kStopping is announced
    // for an interrupted one.
    if (!byItself) ChangeState(entry, kStopping);
    ChangeState(entry, kStopped, taskResult);
    if (m_hooks) m_hooks->OnTaskFinished(task.id, task.type, success);
    if (task.temporary) {
        // Marked here and removed by a later Step. Erasing the entry now would pull it from under
        // the loop in Step that calls this method.
        entry.pendingDelete = true;
        entry.stoppedFor = 0;
    }
}

std::int32_t TaskEngine::Start(const std::string& idOrName, const TaskCaller& caller) {
    std::lock_guard<std::recursive_mutex> lock(m_mutex);
    // Moved on before the checks, so a refused call counts as well.
    ++m_generation;
    Entry* entry = Lookup(idOrName);
    if (const std::int32_t rc = Visible(entry, caller); rc < 0) return rc;
    // The order of checks fixes the answer: visibility, then the right, then template, then state.
    // A caller without the right thus does not learn whether the task is running.
    if (!MayControl(*entry, caller, true)) return ura::errors::eAccessDenied;
    if (IsTemplate(entry->record.id)) return ura::errors::eNotSupported;
    // A task in kUnknownState may be started like a stopped one. In the other states, kSuspended
    // included, the answer is eAlreadyDone.
    if (entry->record.state != kStopped && entry->record.state != kUnknownState) return ura::errors::eAlreadyDone;
    BeginRun(*entry);
    return ura::sOk;
}

std::int32_t TaskEngine::Stop(const std::string& idOrName, const TaskCaller& caller) {
    std::lock_guard<std::recursive_mutex> lock(m_mutex);
    ++m_generation;
    Entry* entry = Lookup(idOrName);
    if (const std::int32_t rc = Visible(entry, caller); rc < 0) return rc;
    if (!MayControl(*entry, caller, false)) return ura::errors::eAccessDenied;
    if (entry->record.state != kStarted && entry->record.state != kSuspended) return ura::errors::eAlreadyDone;
    // Passes through kStopping to kStopped before the call returns, so the client's answer finds
    // the task stopped.
    Finish(*entry, false);
    return ura::sOk;
}

std::int32_t TaskEngine::Pause(const std::string& idOrName, const TaskCaller& caller) {
    std::lock_guard<std::recursive_mutex> lock(m_mutex);
    ++m_generation;
    Entry* entry = Lookup(idOrName);
    if (const std::int32_t rc = Visible(entry, caller); rc < 0) return rc;
    if (!MayControl(*entry, caller, false)) return ura::errors::eAccessDenied;
    // A suspended task answers eAlreadyDone. The remaining states besides kStarted, such as
    // kStopped, answer eInvalidState.
    if (entry->record.state == kSuspended) return ura::errors::eAlreadyDone;
    if (entry->record.state != kStarted) return ura::errors::eInvalidState;
    ChangeState(*entry, kPausing);
    // Step advances just the tasks in kStarted, so the elapsed time stands still from here on.
    ChangeState(*entry, kSuspended);
    return ura::sOk;
}

std::int32_t TaskEngine::Resume(const std::string& idOrName, const TaskCaller& caller) {
    std::lock_guard<std::recursive_mutex> lock(m_mutex);
    ++m_generation;
    Entry* entry = Lookup(idOrName);
    if (const std::int32_t rc = Visible(entry, caller); rc < 0) return rc;
    if (!MayControl(*entry, caller, false)) return ura::errors::eAccessDenied;
    if (entry->record.state == kStarted) return ura::errors::eAlreadyDone;
    if (entry->record.state != kSuspended) return ura::errors::eInvalidState;
    // Does not use BeginRun, which would reset the run: a scan paused at 12 of 20 seconds goes on
    // at 12 and keeps its start time and findings.
    ChangeState(*entry, kResuming);
    ChangeState(*entry, kStarted);
    return ura::sOk;
}

void TaskEngine::DeleteEntry(std::map<std::uint64_t, Entry>::iterator found) {
    // The record is copied because the event needs name and type after the entry is gone. Erasing
    // first means that a listener no longer finds the task. Its statistic stays.
    const TaskRecord task = found->second.record;
    m_tasks.erase(found);
    TaskEvent(kTaskDeleted, task);
}

std::int32_t TaskEngine::Delete(const std::string& idOrName, const TaskCaller& caller) {
    std::lock_guard<std::recursive_mutex> lock(m_mutex);
    ++m_generation;
    Entry* entry = Lookup(idOrName);
    if (const std::int32_t rc = Visible(entry, caller); rc < 0) return rc;
    const TaskRecord& task = entry->record;
    const bool owner = task.owner && task.owner->uid == caller.uid;
    // Administrators and the owner of a temporary task get past this. For a catalogue task the
    // next line then tells an administrator eProhibited, while others have already got
    // eAccessDenied.
    if (!(caller.role & kRoleAdministrator) && !(task.temporary && owner)) return ura::errors::eAccessDenied;
    if (!task.temporary) return ura::errors::eProhibited;
    if (task.state != kStopped && task.state != kUnknownState) return ura::errors::eInvalidState;
    // The task reference points into the erased entry and must not be used after this call.
    DeleteEntry(m_tasks.find(task.id));
    return ura::sOk;
}

std::int32_t TaskEngine::SetSettings(const std::string& idOrName, const TaskSettings& settings,
                                     const TaskCaller& caller) {
    std::lock_guard<std::recursive_mutex> lock(m_mutex);
    ++m_generation;
    Entry* entry = Lookup(idOrName);
    if (const std::int32_t rc = Visible(entry, caller); rc < 0) return rc;
    if (!(caller.role & kRoleAdministrator)) return ura::errors::eAccessDenied;
    TaskRecord& task = entry->record;
    if (settings.serid != task.settings.serid) return ura::errors::eInvalidArgument;
    // All fields are checked before the first is written, so a bad one leaves the settings as they
    // were. Fields that are not sent keep their values.
    for (const std::string& name : settings.fields.getMemberNames())
        if (!task.settings.fields.isMember(name) || !SameKind(task.settings.fields[name], settings.fields[name]))
            return ura::errors::eInvalidArgument;
    for (const std::string& name : settings.fields.getMemberNames()) task.settings.fields[name] = settings.fields[name];
    // Published for a successful call even if the new values equal the old ones.
    TaskEvent(kTaskSettingsChanged, task);
    return ura::sOk;
}

std::int32_t TaskEngine::CanBeStarted(const std::string& name, const TaskCaller& caller, bool& allowed) const {
    std::lock_guard<std::recursive_mutex> lock(m_mutex);
    const Entry* entry = Lookup(name);
    if (const std::int32_t rc = Visible(entry, caller); rc < 0) return rc;
    // The code tells whether the caller can see the task, and allowed tells whether it may start
    // it. The state plays no part: a running task can still give true, although Start would answer
    // eAlreadyDone.
    allowed = MayControl(*entry, caller, true) && !IsTemplate(entry->record.id);
    return ura::sOk;
}

std::int32_t TaskEngine::CanBeStopped(const std::string& name, const TaskCaller& caller, bool& allowed) const {
    std::lock_guard<std::recursive_mutex> lock(m_mutex);
    const Entry* entry = Lookup(name);
    if (const std::int32_t rc = Visible(entry, caller); rc < 0) return rc;
    // Differs from CanBeStarted for another user's temporary scan, which a plain user may start
    // but not stop.
    allowed = MayControl(*entry, caller, false) && !IsTemplate(entry->record.id);
    return ura::sOk;
}

void TaskEngine::Permissions(const TaskCaller& caller, bool& local, bool& group) const {
    std::lock_guard<std::recursive_mutex> lock(m_mutex);
    const bool admin = (caller.role & kRoleAdministrator) != 0;
    const bool user = (caller.role & kRoleUser) != 0;
    // Applies the same two rights as MayControl, but for the caller in general, without looking at
    // a task's type or owner.
    local = admin || (user && m_allowLocal);
    group = admin || (user && m_allowGroup);
}

std::int32_t TaskEngine::GetStatistic(const std::string& name, const TaskCaller& caller,
                                      TaskStatisticRecord& out) const {
    std::lock_guard<std::recursive_mutex> lock(m_mutex);
    if (caller.role == 0) return ura::errors::eAccessDenied;
    for (const auto& [id, statistic] : m_statistics) {
        // The argument may be a task name or the id in decimal digits. The first match in id order
        // settles the call, even if it leads to a refusal.
        if (statistic.name != name && std::to_string(id) != name) continue;
        const auto task = m_tasks.find(id);
        // A deleted temporary task has no entry any more, so its hiding no longer applies and its
        // statistic is handed out.
        if (task != m_tasks.end() && Visible(&task->second, caller) < 0) return ura::errors::eAccessDenied;
        out = statistic;
        return ura::sOk;
    }
    return ura::errors::eNotFound;
}

std::vector<TaskStatisticRecord> TaskEngine::GetStatistics(const TaskCaller& caller) const {
    std::lock_guard<std::recursive_mutex> lock(m_mutex);
    std::vector<TaskStatisticRecord> all;
    for (const auto& [id, statistic] : m_statistics) {
        const auto task = m_tasks.find(id);
        // Same rule as in GetStatistic, but here a hidden task is passed over without an error.
        if (task != m_tasks.end() && Visible(&task->second, caller) < 0) continue;
        all.push_back(statistic);
    }
    return all;
}

// Adds up counter by counter over the statistics of the scan types, those of deleted temporary
// scans included. Sums stop at the ends of the range.
Counters TaskEngine::GetOdsStatistics() const {
    std::lock_guard<std::recursive_mutex> lock(m_mutex);
    Counters sum{};
    for (const auto& [id, statistic] : m_statistics)
        if (IsScanType(statistic.type))
            for (std::size_t i = 0; i < kCounterCount; ++i) sum[i] = AddToCounter(sum[i], statistic.counters[i]);
    return sum;
}

std::int32_t TaskEngine::DeleteStatistic(std::uint64_t taskId, const std::string& name, const TaskCaller& caller) {
    std::lock_guard<std::recursive_mutex> lock(m_mutex);
    ++m_generation;
    auto found = m_statistics.find(taskId);
    // The id counts first. If it has no statistic, or is 0 with another name, the name decides: id
    // 0 with "Update" finds the record of task 6.
    if (found == m_statistics.end() || (taskId == 0 && found->second.name != name)) {
        found = std::find_if(m_statistics.begin(), m_statistics.end(),
                             [&](const auto& item) { return item.second.name == name; });
    }
    if (found == m_statistics.end()) return ura::errors::eNotFound;
    const TaskStatisticRecord& statistic = found->second;
    // The call carries no owner: the service remembers who created each temporary task.
    const bool creator = statistic.temporary && statistic.ownerUid && *statistic.ownerUid == caller.uid;
    // The creator of a temporary task may remove its statistic, given any role at all; other
    // records take an administrator.
    if (!(caller.role & kRoleAdministrator) && !(creator && caller.role != 0)) return ura::errors::eAccessDenied;
    const auto task = m_tasks.find(found->first);
    // Erasing the record of an active task would lose the counters of its run. If the task itself
    // is gone, there is no state to check.
    if (task != m_tasks.end() && task->second.record.state != kStopped && task->second.record.state != kUnknownState)
        return ura::errors::eInvalidState;
    m_statistics.erase(found);
    return ura::sOk;
}

// Moves the engine on by the given seconds, in two passes. Removal comes first, so a temporary
// scan that finishes in the second pass stays listed as stopped until a later Step.
void TaskEngine::Step(std::int64_t seconds) {
    std::lock_guard<std::recursive_mutex> lock(m_mutex);
    for (auto it = m_tasks.begin(); it != m_tasks.end();) {
        Entry& entry = it->second;
        if (entry.pendingDelete && entry.record.state == kStopped) {
            entry.stoppedFor += seconds;
            if (!m_realClock || entry.stoppedFor >= kTemporaryKeptSeconds) {
                ++m_generation;
                // The iterator moves on before the entry is erased. A std::map erase leaves the
                // iterators to other entries valid.
                DeleteEntry(it++);
                continue;
            }
        }
        ++it;
    }
    for (auto& [id, entry] : m_tasks) {
        // Duration 0 marks a task that runs until stopped, so there is nothing to count. Suspended
        // tasks are passed over as well.
        if (entry.record.state != kStarted || entry.run.duration <= 0 || IsTemplate(id)) continue;
        ++m_generation;  // a running task's counters and perhaps its state change below
        Run& run = entry.run;
        // Capped, so that a large step ends the run exactly at its duration and the progress does
        // not pass 100.
        run.elapsed = std::min(run.elapsed + seconds, run.duration);
        Counters& counters = m_statistics[id].counters;
        // Grows with the step and not with the capped time: 2 seconds add 274.
        counters[kScanned] = AddToCounter(counters[kScanned], seconds * 137);
        if (IsScanType(entry.record.type)) {
            // A full scan finds all its findings, the others one; spread over the run.
            const std::size_t planned = (id == 2) ? std::size(kFindings) : 1;
            // Findings fall at even distances inside the run. Task 2 lasts 60 seconds with 3
            // planned, so they are due when elapsed * 4 reaches 60, 120 and 180, that is at 15, 30
            // and 45 seconds. Multiplying both sides avoids rounding, and the loop catches up when
            // one step passes several points.
            while (run.detections < planned && run.elapsed * static_cast<std::int64_t>(planned + 1) >=
                                                   run.duration * static_cast<std::int64_t>(run.detections + 1))
                Detect(entry);
        }
        if (run.elapsed < run.duration) {
            const bool update = entry.record.type == "Update";
            if (update || IsScanType(entry.record.type) || entry.record.type == "ODFIM") {
                // Rounded down and below 100, because elapsed is less than the duration here: 45
                // of 60 seconds give 75.
                const auto percent = static_cast<std::int32_t>(run.elapsed * 100 / run.duration);
                // Container scans and ODFIM tasks share the ODS event and field. A rollback
                // reports no progress.
                TaskEvent(update ? kUpdateProgressChanged : kOdsProgressChanged, entry.record,
                          {Field(update ? kFieldUpdateProgress : kFieldOdsProgress,
                                 ura::types::variant_t(static_cast<std::uint32_t>(percent))),
                           Field(kFieldTaskState, Enumerated(entry.record.state))});
            }
            continue;
        }
        // The last step sends no 100 percent event; the state change made by Finish tells of the
        // end.
        Finish(entry, true);
    }
}

// Inside the engine this changes how long Step keeps finished temporary scans. The steps
// themselves still come from the caller.
void TaskEngine::SetRealClock(bool real) {
    std::lock_guard<std::recursive_mutex> lock(m_mutex);
    m_realClock = real;
}

// Follows the same template and state rules as Start, but without a caller, so hiding and rights
// do not apply.
void TaskEngine::ControlStart(const std::string& idOrName) {
    std::lock_guard<std::recursive_mutex> lock(m_mutex);
    ++m_generation;
    Entry& entry = Need(idOrName);
    if (IsTemplate(entry.record.id)) throw std::runtime_error("task '" + idOrName + "' is a template");
    if (entry.record.state != kStopped && entry.record.state != kUnknownState)
        throw std::runtime_error("task '" + idOrName + "' runs already");
    BeginRun(entry);
}

void TaskEngine::ControlRun(const std::string& idOrName, bool run) {
    std::lock_guard<std::recursive_mutex> lock(m_mutex);
    ++m_generation;
    Entry& entry = Need(idOrName);
    if (IsTemplate(entry.record.id)) throw std::runtime_error("task '" + idOrName + "' is a template");
    const std::int32_t state = entry.record.state;
    // Four cases: an idle task begins a run, and one in any state but kStopped is finished as
    // interrupted. If the task is already as wanted, or is active in another way such as
    // suspended, the state is just set and announced again, with the run's progress kept.
    if (run && (state == kStopped || state == kUnknownState))
        BeginRun(entry);
    else if (!run && state != kStopped)
        Finish(entry, false);
    else
        ChangeState(entry, run ? kStarted : kStopped);
}

void TaskEngine::SetState(const std::string& idOrName, std::int32_t state) {
    std::lock_guard<std::recursive_mutex> lock(m_mutex);
    ++m_generation;
    Entry& entry = Need(idOrName);
    if (state < kStarting || state > kUnknownState) throw std::runtime_error("a task state is 0 to 7");
    // Changes the state and nothing else: no run is reset and no statistic is written. A finished
    // task set to kStarted still has its full elapsed time, so the next Step finishes it at once.
    ChangeState(entry, state);
}

void TaskEngine::SetSetting(const std::string& idOrName, const std::string& field, const Json::Value& value) {
    std::lock_guard<std::recursive_mutex> lock(m_mutex);
    ++m_generation;
    Entry& entry = Need(idOrName);
    Json::Value& fields = entry.record.settings.fields;
    // Fields cannot be added, and a value must keep its kind, as in SetSettings. Here a breach
    // throws, and neither serid nor role is asked for.
    if (!fields.isMember(field)) throw std::runtime_error("task '" + idOrName + "' has no setting '" + field + "'");
    if (!SameKind(fields[field], value)) throw std::runtime_error("setting '" + field + "' takes another type");
    fields[field] = value;
    TaskEvent(kTaskSettingsChanged, entry.record);
}

bool TaskEngine::SetRights(bool local, bool group) {
    std::lock_guard<std::recursive_mutex> lock(m_mutex);
    ++m_generation;
    // Compared before the assignment, so the caller learns whether either right really moved.
    const bool changed = local != m_allowLocal || group != m_allowGroup;
    m_allowLocal = local;
    m_allowGroup = group;
    return changed;
}

void TaskEngine::Hide(const std::string& idOrName, std::int32_t roles) {
    std::lock_guard<std::recursive_mutex> lock(m_mutex);
    ++m_generation;
    // Replaces the earlier bits rather than adding to them, so 0 shows the task again.
    Need(idOrName).hiddenFrom = roles;
}

void TaskEngine::SetUpdateFails(bool fails) {
    std::lock_guard<std::recursive_mutex> lock(m_mutex);
    // Holds until an update runs to its end; Finish then clears it.
    m_updateFails = fails;
}

void TaskEngine::SetRollbackFails(bool fails) {
    std::lock_guard<std::recursive_mutex> lock(m_mutex);
    m_rollbackFails = fails;
}

void TaskEngine::SetCounter(const std::string& idOrName, std::size_t index, std::int64_t value) {
    std::lock_guard<std::recursive_mutex> lock(m_mutex);
    ++m_generation;
    if (index >= kCounterCount) throw std::runtime_error("a counter index is 0 to 11");
    const TaskRecord* task = nullptr;
    if (const Entry* entry = Lookup(idOrName)) task = &entry->record;
    // A known task is looked up by id. Otherwise the statistics are searched by name, which still
    // reaches the record of a temporary scan that has been deleted.
    auto found = task ? m_statistics.find(task->id)
                      : std::find_if(m_statistics.begin(), m_statistics.end(),
                                     [&](const auto& item) { return item.second.name == idOrName; });
    if (found == m_statistics.end()) {
        if (!task) throw std::runtime_error("no task or statistics '" + idOrName + "'");
        // A task that has not run yet gets a record made up as ended now. As it lacks the running
        // mark, the next BeginRun sets its counters back to zero.
        TaskStatisticRecord& statistic = m_statistics[task->id];
        statistic.taskId = task->id;
        statistic.name = task->name;
        statistic.type = task->type;
        statistic.temporary = task->temporary;
        statistic.settings = task->settings;
        statistic.time = FileTimeOf(NowSeconds());
        found = m_statistics.find(task->id);
    }
    // Stored as given, including the ends of the range; AddToCounter keeps later additions from
    // overflowing.
    found->second.counters[index] = value;
}

void TaskEngine::SetWrongStatisticType(bool wrong) {
    std::lock_guard<std::recursive_mutex> lock(m_mutex);
    ++m_generation;
    // The stored statistics stay as they are; the flag is there to be read through
    // WrongStatisticType.
    m_wrongStatisticType = wrong;
}

bool TaskEngine::WrongStatisticType() const {
    std::lock_guard<std::recursive_mutex> lock(m_mutex);
    return m_wrongStatisticType;
}

// Adds a scan owned by the caller and starts it at once through BeginRun, so neither the rights of
// MayControl nor the user flags are asked. Returns the new task's id.
std::uint64_t TaskEngine::CreateTemporaryScan(const TaskOwnerRecord& owner, const std::vector<std::string>& scopes,
                                              bool custom, bool sandbox) {
    std::lock_guard<std::recursive_mutex> lock(m_mutex);
    ++m_generation;
    Entry entry;
    TaskRecord& task = entry.record;
    task.id = m_nextTemporaryId++;
    // The id is part of the name, which keeps the names of temporary scans apart and lets Lookup
    // find them by either.
    task.name = "Custom_Scan_" + std::to_string(task.id);
    task.type = "ODS";
    task.temporary = true;
    task.cannotBeDeleted = false;
    task.owner = owner;
    task.settings.serid = kOdsSettingsId;
    task.settings.fields["ActionOnThreat"] = 1;
    // An empty list of scopes leaves an empty array here, not a missing field, so the settings
    // keep the same shape.
    Json::Value& list = task.settings.fields["ScanScopes"] = Json::Value(Json::arrayValue);
    for (const std::string& scope : scopes) {
        Json::Value item(Json::objectValue);
        item["Path"] = codec::EncodeString8(ura::types::string8_t(scope));
        item["Enabled"] = true;
        list.append(item);
    }
    task.settings.fields["IsCustomScan"] = custom;
    task.settings.fields["IsSandbox"] = sandbox;
    entry.run.duration = kTemporaryScanSeconds;
    // The entry is moved into the map, which leaves the task reference pointing at the emptied
    // local. From here on the stored entry is used.
    Entry& stored = m_tasks.emplace(task.id, std::move(entry)).first->second;
    // Listed before anyone hears of its start.
    TaskEvent(kTaskCreated, stored.record);
    BeginRun(stored);
    return stored.record.id;
}

// Gives the whole state to the control side. No caller is tested, so hidden tasks are listed too,
// together with the role bits they are hidden from.
Json::Value TaskEngine::StateJson() const {
    std::lock_guard<std::recursive_mutex> lock(m_mutex);
    Json::Value state(Json::objectValue);
    state["clock"] = m_realClock ? "real" : "stepped";
    state["allowUserManageLocalTasks"] = m_allowLocal;
    state["allowUserManageGroupTasks"] = m_allowGroup;
    state["updateFails"] = m_updateFails;
    state["rollbackFails"] = m_rollbackFails;
    state["rollbackRunning"] = m_rollbackRunning;
    state["wrongStatisticType"] = m_wrongStatisticType;
    Json::Value& tasks = state["list"] = Json::Value(Json::arrayValue);
    for (const auto& [id, entry] : m_tasks) {
        Json::Value item;
        item["id"] = Json::UInt64(id);
        item["name"] = entry.record.name;
        item["type"] = entry.record.type;
        item["state"] = entry.record.state;
        item["temporary"] = entry.record.temporary;
        item["lastStartTime"] = Json::Int64(entry.record.lastStartTime);
        item["settings"]["serid"] = Json::UInt(entry.record.settings.serid);
        item["settings"]["fields"] = entry.record.settings.fields;
        // Present for tasks with an owner, so a missing member is not mistaken for uid 0.
        if (entry.record.owner) item["owner"] = entry.record.owner->uid;
        if (entry.hiddenFrom) item["hiddenFrom"] = entry.hiddenFrom;
        // The test also guards the division. Half of a 60 second run gives 50, and a finished run
        // stays at 100 until the next one begins.
        if (entry.run.duration > 0) item["progress"] = Json::Int64(entry.run.elapsed * 100 / entry.run.duration);
        tasks.append(item);
    }
    Json::Value& statistics = state["statistics"] = Json::Value(Json::arrayValue);
    for (const auto& [id, statistic] : m_statistics) {
        Json::Value item;
        item["id"] = Json::UInt64(id);
        item["name"] = statistic.name;
        // A running task shows -1 here, the signed value of the running mark.
        item["time"] = Json::Int64(statistic.time);
        for (std::int64_t counter : statistic.counters) item["counters"].append(Json::Int64(counter));
        statistics.append(item);
    }
    return state;
}

}  // namespace product_service
