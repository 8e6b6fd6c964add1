// The task manager's and the policy provider's slots, the task engine's control commands and
// the clock that drives the engine.

#include <json/reader.h>

#include <chrono>
#include <memory>
#include <stdexcept>

#include "codec.h"
#include "framing.h"
#include "qel_common/types/enumerations.h"
#include "service.h"
#include "service_internal.h"
#include "task_codec.h"

namespace product_service {

namespace {

// Narrow text goes through a JSON string because the codec's 16-bit decoder takes a JSON value.
ura::types::string16_t Text16(const std::string& text) {
    return codec::DecodeString16(Json::Value(text));
}

// The settings and the schedule have no place in this structure: EncodeTaskInfo is given the
// settings as a separate argument, and GetTaskSchedule answers the schedule from the record.
qel::core::TaskInfo ToTaskInfo(const TaskRecord& record) {
    qel::core::TaskInfo task;
    task.taskId = record.id;
    task.taskName = Text16(record.name);
    task.taskType = Text16(record.type);
    task.state = record.state;
    task.isTemporary = record.temporary;
    task.lastStartTime = record.lastStartTime;
    // The owner stays unset for a task without one. The uid crosses as a signed 32-bit number, so
    // 4294967295 goes out as -1 with the same bits.
    if (record.owner)
        task.owner = qel::core::TaskOwner{static_cast<std::int32_t>(record.owner->uid), Text16(record.owner->name)};
    task.groupTaskId = Text16(record.groupTaskId);
    task.cannotBeDeleted = record.cannotBeDeleted;
    return task;
}

// Copies the record field by field, with the counters in index order, so a counter keeps its
// CounterIndex position on the wire. The settings go beside the structure, and ownerUid is left
// out of the answer.
Json::Value EncodeStatistic(const TaskStatisticRecord& record) {
    qel::OxsStatistic statistic;
    statistic.taskId = record.taskId;
    statistic.taskName = Text16(record.name);
    statistic.taskType = Text16(record.type);
    statistic.statisticsTime = record.time;
    statistic.isTemporary = record.temporary;
    for (std::size_t i = 0; i < kCounterCount; ++i) statistic.counters.counters[i] = record.counters[i];
    return codec::EncodeOxsStatistic(statistic, record.settings);
}

std::string TaskArgument(const Json::Value& args) {
    return codec::TextOf(args, "task");
}

// Only the exact lower-case words pass. "True" or "1" throws, so a mistyped flag is not taken for
// false.
bool ParseFlag(const std::string& text) {
    if (text == "true") return true;
    if (text == "false") return false;
    throw std::runtime_error("bad flag '" + text + "' (true or false)");
}

// The position of a name is its TaskStateValue, so the order here must follow that enumeration.
const char* const kStateNames[] = {"Starting", "Started",  "Pausing", "Suspended",
                                   "Resuming", "Stopping", "Stopped", "Unknown"};

// Takes a state by its exact name or by its number: "Suspended" is found at index 3, and "3" goes
// on to ParseSigned with the same result. A name in other letter case matches nothing here and is
// handed to ParseSigned too.
std::int32_t ParseState(const std::string& text) {
    for (std::int32_t i = 0; i < 8; ++i)
        if (text == kStateNames[i]) return i;
    return static_cast<std::int32_t>(internal::ParseSigned(text, 0, 7, "task state"));
}

}  // namespace

// Keeps the latest credential seen for each slot, replacing the one before. Decoding and encoding
// come before the lock, so m_mutex covers just the map write, and a decode that throws leaves the
// earlier entry in place.
void Service::NoteCredential(const char* slot, const CallContext& call) {
    Json::Value cred = codec::EncodeUserCred(codec::DecodeUserCred(codec::Member(call.args, "cred")));
    std::lock_guard<std::mutex> lock(m_mutex);
    m_credentials[slot] = std::move(cred);
}

// Returns one list as ready JSON member text, kept per list and role and reused while the engine's
// generation stands still. The two scoped locks leave m_encodedMutex free during the encoding, so
// two callers may encode the same list at once; that costs work but not correctness.
std::string Service::Encoded(EncodedList list, std::int32_t role) {
    const auto key = std::make_pair(list, role);
    // Read before the records: a change after this makes the text encoded below look stale
    // and encoded again, never the other way round.
    const std::uint64_t generation = m_tasks->Generation();
    {
        std::lock_guard<std::mutex> lock(m_encodedMutex);
        const auto found = m_encoded.find(key);
        if (found != m_encoded.end() && found->second.first == generation) return found->second.second;
    }
    // Only the role decides what a caller sees of either list.
    const TaskCaller caller{0, role};
    Json::Value items(Json::arrayValue);
    if (list == EncodedList::kTasks) {
        for (const TaskRecord& record : m_tasks->List(caller))
            items.append(codec::EncodeTaskInfo(ToTaskInfo(record), record.settings));
    } else {
        for (const TaskStatisticRecord& record : m_tasks->GetStatistics(caller)) items.append(EncodeStatistic(record));
    }
    Json::Value member(Json::objectValue);
    member[list == EncodedList::kTasks ? "tasks" : "statistics"] = std::move(items);
    // The cut below relies on a 4-byte length followed by the JSON and nothing after it. For an
    // empty task list the JSON {"tasks":[]} has 12 characters and the frame 16, so substr(5, 10)
    // leaves "tasks":[] without its braces.
    std::string text = codec::EncodeFrame(member);
    // The frame of {"name":[...]} less its length and braces is the member itself.
    text = text.substr(5, text.size() - 6);
    std::lock_guard<std::mutex> lock(m_encodedMutex);
    auto& entry = m_encoded[key];
    // Another thread may have stored a newer text meanwhile, and the generation test keeps this
    // one from replacing it. A fresh entry is recognised by its empty text, as an encoded member
    // holds at least its name. The caller gets its own text either way.
    if (entry.second.empty() || entry.first < generation) entry = {generation, text};
    return text;
}

std::int32_t Service::GetTaskList(const CallContext& call) {
    NoteCredential("GetTaskList", call);
    call.rawMember = Encoded(EncodedList::kTasks, call.role);
    return ura::sOk;
}

// Both arguments are decoded before the credential is noted, so a call that fails to decode leaves
// no trace in m_credentials. The validation messages are filled in before the engine decides, and
// they are the same empty set whether it accepts or refuses the settings.
std::int32_t Service::SetTaskSettings(const CallContext& call) {
    const std::string task = TaskArgument(call.args);
    const TaskSettings settings = codec::DecodeWireStruct(codec::Member(call.args, "settings"));
    NoteCredential("SetTaskSettings", call);
    call.out["messages"] = codec::EncodeValidationMessages(qel::ValidationMessages{});
    return m_tasks->SetSettings(task, settings, CallerOf(call));
}

std::int32_t Service::GetTaskSchedule(const CallContext& call) {
    const std::string name = TaskArgument(call.args);
    NoteCredential("GetTaskSchedule", call);
    TaskRecord record;
    // Negative codes are failures. The engine's code is passed on and no schedule is written, so
    // the record is read only after a successful Find.
    if (const std::int32_t rc = m_tasks->Find(name, CallerOf(call), record); rc < 0) return rc;
    qel::TaskSchedule schedule;
    schedule.field1 = record.schedule;
    call.out["schedule"] = codec::EncodeTaskSchedule(schedule);
    return ura::sOk;
}

// The credential is noted first, so it is recorded even when the engine refuses the start. Stop,
// pause, resume and delete keep the same order.
std::int32_t Service::StartTask(const CallContext& call) {
    NoteCredential("StartTask", call);
    return m_tasks->Start(TaskArgument(call.args), CallerOf(call));
}

std::int32_t Service::StopTask(const CallContext& call) {
    NoteCredential("StopTask", call);
    return m_tasks->Stop(TaskArgument(call.args), CallerOf(call));
}

std::int32_t Service::PauseTask(const CallContext& call) {
    NoteCredential("PauseTask", call);
    return m_tasks->Pause(TaskArgument(call.args), CallerOf(call));
}

std::int32_t Service::ResumeTask(const CallContext& call) {
    NoteCredential("ResumeTask", call);
    return m_tasks->Resume(TaskArgument(call.args), CallerOf(call));
}

std::int32_t Service::DeleteTask(const CallContext& call) {
    NoteCredential("DeleteTask", call);
    return m_tasks->Delete(TaskArgument(call.args), CallerOf(call));
}

std::int32_t Service::GetStatistic(const CallContext& call) {
    const std::string name = TaskArgument(call.args);
    NoteCredential("GetStatistic", call);
    TaskStatisticRecord record;
    // The lookup comes before the wrong-type knob is consulted, so a failed lookup still answers
    // its error code rather than the substitute structure.
    if (const std::int32_t rc = m_tasks->GetStatistic(name, CallerOf(call), record); rc < 0) return rc;
    // The knob answers a structure of another type, as a confused service would.
    call.out["statistic"] = m_tasks->WrongStatisticType() ? codec::EncodeWireStruct(TaskSettings{kOdsSettingsId, {}})
                                                          : EncodeStatistic(record);
    return ura::sOk;
}

std::int32_t Service::GetStatistics(const CallContext& call) {
    NoteCredential("GetStatistics", call);
    call.rawMember = Encoded(EncodedList::kStatistics, call.role);
    return ura::sOk;
}

// The engine is asked without a caller, so the counters do not depend on who calls.
std::int32_t Service::GetOdsStatistics(const CallContext& call) {
    const Counters counters = m_tasks->GetOdsStatistics();
    qel::ScanStatistic statistic;
    for (std::size_t i = 0; i < kCounterCount; ++i) statistic.counters[i] = counters[i];
    call.out["statistic"] = codec::EncodeScanStatistic(statistic);
    return ura::sOk;
}

// The caller sends a whole task description, but only its id and name pick the statistic. The name
// is turned back from 16-bit text through the codec's JSON string.
std::int32_t Service::DeleteTaskStatistic(const CallContext& call) {
    const qel::core::TaskInfo task = codec::DecodeTaskInfo(codec::Member(call.args, "task"));
    return m_tasks->DeleteStatistic(task.taskId, codec::EncodeString16(task.taskName).asString(), CallerOf(call));
}

// The answer is written even when the engine returns an error; it is then false unless the engine
// set it. CanBeStopped works the same way.
std::int32_t Service::CanBeStarted(const CallContext& call) {
    bool allowed = false;
    const std::int32_t rc = m_tasks->CanBeStarted(TaskArgument(call.args), CallerOf(call), allowed);
    call.out["allowed"] = allowed;
    return rc;
}

std::int32_t Service::CanBeStopped(const CallContext& call) {
    bool allowed = false;
    const std::int32_t rc = m_tasks->CanBeStopped(TaskArgument(call.args), CallerOf(call), allowed);
    call.out["allowed"] = allowed;
    return rc;
}

std::int32_t Service::GetUserTaskPermissions(const CallContext& call) {
    bool local = false;
    bool group = false;
    m_tasks->Permissions(CallerOf(call), local, group);
    call.out["allowUserManageLocalTasks"] = local;
    call.out["allowUserManageGroupTasks"] = group;
    return ura::sOk;
}

// Handles one control command. A known command sets result and returns the reply text, wrong
// arguments throw, and a word not known here returns nullopt with result untouched, so the caller
// can tell the cases apart. The words must not be empty, as the first is read at once.
std::optional<std::string> Service::TaskControl(const std::vector<std::string>& words, std::int32_t& result) {
    const std::string& command = words[0];
    // The count leaves out the command word itself: need(3) wants four words in all.
    const auto need = [&](std::size_t count) {
        if (words.size() != count + 1)
            throw std::runtime_error(command + " takes " + std::to_string(count) + " argument" +
                                     (count == 1 ? "" : "s"));
    };
    const auto done = [&](const std::string& text) {
        result = ura::sOk;
        return std::optional<std::string>(text);
    };
    if (command == "clock") {
        need(1);
        if (words[1] != "real" && words[1] != "stepped") throw std::runtime_error("clock is real or stepped");
        m_tasks->SetRealClock(words[1] == "real");
        return done("clock " + words[1] + "\n");
    }
    if (command == "start") {
        need(1);
        m_tasks->ControlStart(words[1]);
        return done("started\n");
    }
    if (command == "oas") {
        // File threat protection switched as the product switches it, by running or stopping its
        // task: the task's state events announce it, and the protection switch follows the task.
        need(1);
        if (words[1] != "on" && words[1] != "off") throw std::runtime_error("oas is on or off");
        m_tasks->ControlRun("File_Threat_Protection", words[1] == "on");
        return done("set\n");
    }
    if (command == "task-state") {
        need(2);
        m_tasks->SetState(words[1], ParseState(words[2]));
        return done("set\n");
    }
    if (command == "task-setting") {
        need(3);
        // Any JSON value, not only a document: 0, true, "text", [..].
        Json::CharReaderBuilder builder;
        // newCharReader hands over ownership of the reader, so it is held in a unique_ptr.
        const std::unique_ptr<Json::CharReader> reader(builder.newCharReader());
        Json::Value value;
        const std::string& text = words[3];
        if (!reader->parse(text.data(), text.data() + text.size(), &value, nullptr))
            throw std::runtime_error("value '" + text + "' is not JSON");
        m_tasks->SetSetting(words[1], words[2], value);
        return done("set\n");
    }
    if (command == "task-rights") {
        need(2);
        // Both flags are parsed before the engine is touched, so a bad second flag leaves the
        // rights as they were. SetRights returns true only for a real change, so repeating the
        // current rights publishes no event.
        const bool local = ParseFlag(words[1]);
        const bool group = ParseFlag(words[2]);
        // The rights are the policy's: a change of them is announced as a policy's is.
        if (m_tasks->SetRights(local, group)) {
            qel::Event changed;
            changed.eventName = qel::types::EventName::ApplicationSettingsChanged;
            Publish(std::move(changed));
        }
        return done("set\n");
    }
    if (command == "hide-task") {
        need(2);
        // The number is a mask of the role constants: 6 hides the task from users (2) and auditors
        // (4), 7 from administrators as well, and 0 from no role.
        m_tasks->Hide(words[1], static_cast<std::int32_t>(internal::ParseSigned(words[2], 0, 7, "role bits")));
        return done("set\n");
    }
    if (command == "update-fails") {
        need(1);
        m_tasks->SetUpdateFails(ParseFlag(words[1]));
        return done("set\n");
    }
    if (command == "rollback-fails") {
        need(1);
        m_tasks->SetRollbackFails(ParseFlag(words[1]));
        return done("set\n");
    }
    if (command == "counter") {
        need(3);
        // The highest index is kCounterCount - 1, that is 11. The lower bound of 0 also matters,
        // since a negative number would become a huge one in the cast to size_t.
        const auto index =
            static_cast<std::size_t>(internal::ParseSigned(words[2], 0, kCounterCount - 1, "counter index"));
        m_tasks->SetCounter(words[1], index, internal::ParseSigned(words[3], INT64_MIN, INT64_MAX, "counter value"));
        return done("set\n");
    }
    if (command == "statistic-type") {
        need(1);
        if (words[1] != "wrong" && words[1] != "right") throw std::runtime_error("statistic-type is wrong or right");
        m_tasks->SetWrongStatisticType(words[1] == "wrong");
        return done("set\n");
    }
    if (command == "temp-scan") {
        // temp-scan UID:NAME [scope=PATH]... [custom=true|false] [sandbox=true|false]
        if (words.size() < 2)
            throw std::runtime_error("temp-scan takes UID:NAME [scope=PATH]... [custom=F] [sandbox=F]");
        // The first colon splits the word, so the name may contain more of them: "1000:a:b" gives
        // uid 1000 and name "a:b". A word with nothing after the colon is refused.
        const std::size_t colon = words[1].find(':');
        if (colon == std::string::npos || colon + 1 == words[1].size())
            throw std::runtime_error("temp-scan needs its creator as UID:NAME");
        TaskOwnerRecord owner{
            static_cast<std::uint32_t>(internal::ParseSigned(words[1].substr(0, colon), 0, UINT32_MAX, "uid")),
            words[1].substr(colon + 1)};
        std::vector<std::string> scopes;
        bool custom = true;
        bool sandbox = false;
        // Scopes add up in the order given, while a repeated custom or sandbox overrides the
        // earlier one.
        for (std::size_t i = 2; i < words.size(); ++i) {
            // Only the first equals sign splits, so scope=/a=b names the path /a=b. An empty
            // "scope=" matches no branch and ends in the unknown-argument error.
            const std::size_t equals = words[i].find('=');
            const std::string key = words[i].substr(0, equals);
            if (equals == std::string::npos) throw std::runtime_error("'" + words[i] + "' is not KEY=VALUE");
            const std::string value = words[i].substr(equals + 1);
            if (key == "scope" && !value.empty())
                scopes.push_back(value);
            else if (key == "custom")
                custom = ParseFlag(value);
            else if (key == "sandbox")
                sandbox = ParseFlag(value);
            else
                throw std::runtime_error("unknown temp-scan argument '" + words[i] + "'");
        }
        // The task is created only after every argument has parsed, so a bad one leaves no
        // half-made scan. The reply is the new id, which later commands can use to address the
        // task.
        const std::uint64_t id = m_tasks->CreateTemporaryScan(owner, scopes, custom, sandbox);
        return done(std::to_string(id) + "\n");
    }
    return std::nullopt;
}

// The order matters: the clock thread uses m_tasks without checking it, so the engine must exist
// and hold its scenario before the thread starts. The publish callback captures this, so the
// service must outlive the engine's use of it.
void Service::StartTaskEngine() {
    m_tasks = std::make_unique<TaskEngine>([this](qel::Event event) { Publish(std::move(event)); }, m_stateHooks);
    m_tasks->Apply(m_scenario.tasks);
    m_clockThread = std::thread(&Service::ClockLoop, this);
}

// The flag is set under m_clockMutex so the clock thread cannot miss it between its check and its
// wait. The lock is released before the join, because the thread must take it again to leave its
// wait. With no thread running, the join is skipped.
void Service::StopTaskEngine() {
    {
        std::lock_guard<std::mutex> lock(m_clockMutex);
        m_clockStopping = true;
    }
    m_clockWake.notify_all();
    if (m_clockThread.joinable()) m_clockThread.join();
}

void Service::ClockLoop() {
    // On a real clock the engine moves one second per second; a stepped clock moves only by
    // `ctl step`.
    std::unique_lock<std::mutex> lock(m_clockMutex);
    // Each deadline is counted from the one before and not from the current time, so the time
    // spent in Step does not add up to drift. After a Step longer than a second the overdue ticks
    // follow at once until the clock has caught up.
    auto next = std::chrono::steady_clock::now();
    for (;;) {
        next += std::chrono::seconds(1);
        // True comes back only when the service is stopping; a timeout returns false and a
        // spurious wake-up goes on waiting.
        if (m_clockWake.wait_until(lock, next, [this] { return m_clockStopping; })) return;
        // The engine runs without m_clockMutex, so StopTaskEngine can set its flag during a long
        // Step; the join then waits for that Step to end.
        lock.unlock();
        // The mode is read on each tick, so a clock command takes effect without restarting the
        // thread. Deadlines advance on a stepped clock too, so switching to the real one brings no
        // burst of missed seconds.
        if (m_tasks->RealClock()) m_tasks->Step(1);
        lock.lock();
    }
}

}  // namespace product_service
