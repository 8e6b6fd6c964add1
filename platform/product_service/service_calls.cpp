// The workers: a request taken from its connection to its answer (a control command, a lookup,
// or a slot's call through the table of slots), and slowed answers sent when they are due.

#include <json/writer.h>

#include <algorithm>
#include <sstream>

#include "service_internal.h"

namespace product_service {

using namespace internal;

namespace {

using namespace std::chrono_literals;

// The 4-byte length a frame of size bytes starts with.
std::string LengthPrefix(std::size_t size) {
    // The length goes out with its high byte first: a size of 300 is 0x0000012C and gives the
    // bytes 00 00 01 2C. The cast keeps 32 bits only, so the caller has to bound the size first,
    // as Answer does against codec::kMaxFrameSize.
    const auto n = static_cast<std::uint32_t>(size);
    return {static_cast<char>(n >> 24), static_cast<char>(n >> 16), static_cast<char>(n >> 8), static_cast<char>(n)};
}

}  // namespace

namespace internal {

// Each thread builds its writer on its first call and reuses it after that, so workers share no
// writer and need no lock. The empty indentation puts the whole value on one line with no spaces
// between tokens; Answer relies on that when it searches the text for the end of "out".
std::string WriteCompact(const Json::Value& value) {
    static thread_local const std::unique_ptr<Json::StreamWriter> writer = [] {
        Json::StreamWriterBuilder builder;
        builder["indentation"] = "";
        builder["emitUTF8"] = true;
        return std::unique_ptr<Json::StreamWriter>(builder.newStreamWriter());
    }();
    std::ostringstream text;
    writer->write(value, &text);
    return text.str();
}

}  // namespace internal

void Service::WorkerLoop() {
    for (;;) {
        Job job;
        {
            std::unique_lock<std::mutex> lock(m_jobMutex);
            // Once m_stopping is set the wait no longer blocks, but the loop ends only on an empty
            // queue, so jobs already queued are still taken before the worker returns.
            m_jobReady.wait(lock, [this] { return m_stopping || !m_jobs.empty(); });
            if (m_jobs.empty()) return;
            job = std::move(m_jobs.front());
            m_jobs.pop_front();
        }
        std::size_t parseCost = 0;
        bool query = false;
        std::optional<DecodedChanges> changes;
        // No request means there is nothing to answer, and the worker goes on to the next job.
        // Otherwise parseCost, query and changes are filled here for the steps below.
        std::optional<Json::Value> request = TakeRequest(job.connection, job.body, parseCost, query, changes);
        if (!request) continue;
        int latencyMs = 0;
        std::string frame = Answer(job.connection, *request, latencyMs, changes ? &*changes : nullptr);
        // The parsed request and its changes are destroyed before parseCost is handed to Release,
        // so the cost is not given back while the memory is still in use.
        request.reset();
        changes.reset();
        Release(*job.connection, parseCost, Holding::kParsed);
        if (latencyMs <= 0) {
            Send(job.connection, std::move(frame), Outgoing::kAnswer, query);
            FlushAfterAnswer();
            // Control sets this flag for "stop". The test comes after Send, so the answer
            // "stopping" is handed over before the stop begins, and exchange clears the flag as it
            // reads it, so a single worker acts on it.
            if (m_stopAfterAnswer.exchange(false)) RequestStop();
            continue;
        }
        // A slowed answer waits here, not in a worker, so other calls are not held up.
        {
            std::lock_guard<std::mutex> lock(m_delayMutex);
            m_delayed.push_back(Delayed{std::chrono::steady_clock::now() + std::chrono::milliseconds(latencyMs),
                                        job.connection, std::move(frame), query});
            // With std::greater the heap keeps the earliest due time at the front, where DelayLoop
            // looks. Every push and pop on m_delayed must use the same comparison.
            std::push_heap(m_delayed.begin(), m_delayed.end(), std::greater<>());
        }
        m_delayReady.notify_one();
        FlushAfterAnswer();
        std::size_t handed = 0;
        {
            std::lock_guard<std::mutex> lock(job.connection->mutex);
            // The slowed call stops counting as in flight and counts as late, which lets Dispatch
            // hand out more of this connection's requests while the answer waits. Wake gets the
            // number handed out once the connection's mutex is free.
            --job.connection->inFlight;
            ++job.connection->late;
            handed = Dispatch(job.connection);
            Watch(*job.connection);
        }
        Wake(handed);
    }
}

// Sends each slowed answer when its time comes. m_delayMutex is held except during the waits and
// Send; at a stop the loop returns and leaves what is still in the heap.
void Service::DelayLoop() {
    std::unique_lock<std::mutex> lock(m_delayMutex);
    for (;;) {
        {
            // m_jobMutex is taken here while m_delayMutex is held. Code that holds m_jobMutex must
            // therefore not go on to lock m_delayMutex, or the two could deadlock.
            std::lock_guard<std::mutex> jobs(m_jobMutex);
            if (m_stopping) return;
        }
        if (m_delayed.empty()) {
            // With no due time to wait for, the wait is cut at 200 ms, so a stop is noticed even
            // if nobody signals m_delayReady.
            m_delayReady.wait_for(lock, 200ms);
            continue;
        }
        // A copy, because the wait releases the mutex and a worker may then push to m_delayed and
        // move its elements.
        const auto due = m_delayed.front().due;
        // An early wake starts over, since the front may have changed: while the loop waits for an
        // answer due in 500 ms, one due in 50 ms may arrive. After a timeout the front is due no
        // later than the copied time, so it can be sent.
        if (m_delayReady.wait_until(lock, due) == std::cv_status::no_timeout && std::chrono::steady_clock::now() < due)
            continue;
        std::pop_heap(m_delayed.begin(), m_delayed.end(), std::greater<>());
        Delayed item = std::move(m_delayed.back());
        m_delayed.pop_back();
        // Send runs without the mutex, so workers can queue further slowed answers meanwhile.
        lock.unlock();
        Send(item.connection, std::move(item.frame), Outgoing::kLateAnswer, item.query);
        lock.lock();
    }
}

// A uid without an entry has role 0, which Call refuses for slots not marked anyRole. find is used
// so that asking does not add an entry.
std::int32_t Service::RoleOf(std::uint32_t uid) {
    std::lock_guard<std::mutex> lock(m_mutex);
    const auto found = m_roles.find(uid);
    return found == m_roles.end() ? 0 : found->second;
}

// Tells the three kinds of request apart by their members, "ctl" before "lookup" before a slot
// call, and turns the outcome or an exception into one frame. latencyMs is written only for slot
// calls, so control commands and lookups are not slowed.
std::string Service::Answer(const std::shared_ptr<Connection>& connection, const Json::Value& request, int& latencyMs,
                            DecodedChanges* changes) {
    std::string rawMember;
    Json::Value returned;
    Json::Value answer(Json::objectValue);
    answer["id"] = request["id"];
    Json::Value out(Json::objectValue);
    std::int32_t result = ura::sOk;
    try {
        if (request.isMember("ctl")) {
            const Json::Value& words = request["ctl"];
            std::vector<std::string> command;
            if (!words.isArray()) throw codec::CodecError("member 'ctl' is not an array");
            for (const Json::Value& word : words) {
                if (!word.isString()) throw codec::CodecError("control words must be texts");
                command.push_back(word.asString());
            }
            if (connection->uid != m_ownUid) {
                result = ura::errors::eAccessDenied;
                out["text"] = "control commands are accepted only from uid " + std::to_string(m_ownUid) + "\n";
            } else {
                out["text"] = Control(connection, command, result);
            }
        } else if (request.isMember("lookup")) {
            const std::uint32_t iid = codec::UInt32Of(request, "lookup");
            std::lock_guard<std::mutex> lock(m_mutex);
            const auto failed = m_failedLookups.find(iid);
            // An armed lookup failure wins over the table of slots, so a served interface can be
            // made to look absent.
            result = failed != m_failedLookups.end() ? failed->second
                     : Served(iid)                   ? ura::sOk
                                                     : ura::errors::eNoInterface;
        } else {
            const std::uint32_t iface = codec::UInt32Of(request, "iface");
            const int slot = codec::Int32Of(request, "slot");
            std::optional<std::int32_t> injected;
            {
                // The lock ends before Call, which locks m_mutex again through RoleOf. An armed
                // failure replaces the call, so the handler does not run, but an armed latency
                // still slows its answer.
                std::lock_guard<std::mutex> lock(m_mutex);
                const auto failure = m_failures.find({iface, slot});
                if (failure != m_failures.end()) injected = failure->second;
                const auto latency = m_latencies.find({iface, slot});
                if (latency != m_latencies.end()) latencyMs = latency->second;
            }
            result = injected ? *injected
                              : Call(connection, iface, slot, codec::Member(request, "args"), out, rawMember, returned,
                                     changes);
        }
    } catch (const codec::CodecError& e) {
        // A malformed request fails its call, never the connection or the service.
        result = ura::errors::eInvalidArgument;
        // A handler may have filled part of "out" before it threw, so the answer starts again from
        // an empty object.
        out = Json::Value(Json::objectValue);
        out["error"] = e.what();
    } catch (const std::exception& e) {
        result = ura::errors::eUnexpected;
        out = Json::Value(Json::objectValue);
        out["error"] = e.what();
    }
    // A value set in returned takes the place of the number only when the call did not fail; a
    // negative result is sent as the number itself.
    answer["result"] = returned.isNull() || result < 0 ? Json::Value(result) : returned;
    // Read before the move below, after which out can no longer be asked.
    const bool outEmpty = out.empty();
    answer["out"] = std::move(out);
    const std::string body = WriteCompact(answer);
    const auto tooLarge = [&] {
        // Too large for one frame: the call fails, the connection stays.
        Json::Value failure(Json::objectValue);
        failure["id"] = request["id"];
        failure["result"] = ura::errors::eBufferTooSmall;
        failure["out"] = Json::Value(Json::objectValue);
        return codec::RawFrame(WriteCompact(failure));
    };
    if (rawMember.empty() || result < 0)
        return body.size() <= codec::kMaxFrameSize ? codec::RawFrame(body) : tooLarge();
    // {"id":..,"out":{..},"result":..}: the raw member goes in as the last member of "out". It
    // may be megabytes, so the answer is built around it in place rather than copied again.
    const std::size_t outEnd = body.rfind("},\"result\"");
    const std::string head = body.substr(0, outEnd) + (outEmpty ? "" : ",");
    const std::size_t size = head.size() + rawMember.size() + (body.size() - outEnd);
    if (size > codec::kMaxFrameSize) return tooLarge();
    std::string frame = std::move(rawMember);
    // Prefix and head go in with one insert, so the large text is shifted once. The size in the
    // prefix does not count its own 4 bytes.
    frame.insert(0, LengthPrefix(size) + head);
    frame.append(body, outEnd, std::string::npos);
    return frame;
}

// Every slot the service answers. A new interface or slot is one row and one member function;
// anyRole marks the slots that a caller without a role may use, adminOnly those that change
// what only an administrator may change.
const Service::SlotEntry Service::kSlots[] = {
    {kProductInfoProvider, 3, true, &Service::GetCurrentUserRole},
    {kEventSubscriber, 3, false, &Service::Subscribe},
    {kEventSubscriber, 4, false, &Service::Unsubscribe},
    {kEventStorer, 4, false, &Service::QueryEvents},
    // Tasks and statistics
    {kTaskManager, 3, false, &Service::GetTaskList},
    {kTaskManager, 11, false, &Service::SetTaskSettings, true},
    {kTaskManager, 12, false, &Service::GetTaskSchedule},
    {kTaskManager, 14, false, &Service::StartTask},
    {kTaskManager, 15, false, &Service::StopTask},
    {kTaskManager, 17, false, &Service::DeleteTask},
    {kTaskManager, 20, false, &Service::PauseTask},
    {kTaskManager, 21, false, &Service::ResumeTask},
    {kTaskManager, 23, false, &Service::GetStatistic},
    {kTaskManager, 24, false, &Service::GetStatistics},
    {kTaskManager, 25, false, &Service::GetOdsStatistics},
    {kTaskManager, 26, false, &Service::DeleteTaskStatistic},
    {kPolicyProvider, 3, false, &Service::CanBeStarted},
    {kPolicyProvider, 4, false, &Service::CanBeStopped},
    {kPolicyProvider, 9, false, &Service::GetUserTaskPermissions},
    // Policy, settings, application info and backup
    {0x6E7BAC6C, 5, false, &Service::GetPolicy},
    {0x6E7BAC6C, 10, false, &Service::GetPolicySection},
    {0xA2ED91A7, 3, false, &Service::IsMandatory},
    {internal::kAppSettingsHandler, 3, false, &Service::GetAppSettings},
    {internal::kAppSettingsHandler, 4, false, &Service::SetAppSettings},
    {0x679B17DC, 3, false, &Service::GetAppInfo},
    {0xF36B05B7, 3, false, &Service::IsCloudSandboxActive},
    {0x13B510E3, 3, false, &Service::ArePopupsDisabled},
    {0x52125C7D, 3, false, &Service::QueryBackup},
    {0x52125C7D, 4, false, &Service::RemoveBackupByFilter},
    {0x52125C7D, 5, false, &Service::RemoveBackupByIds},
    {0x52125C7D, 6, false, &Service::RestoreBackup},
    {0x52125C7D, 7, false, &Service::BackupOverflow},
    {0x36D8AA31, 6, false, &Service::GetServiceSettings2},
};

bool Service::Served(std::uint32_t iid) {
    for (const SlotEntry& entry : kSlots)
        if (entry.iid == iid) return true;
    return false;
}

std::int32_t Service::Call(const std::shared_ptr<Connection>& connection, std::uint32_t iface, int slot,
                           const Json::Value& args, Json::Value& out, std::string& rawMember, Json::Value& returned,
                           DecodedChanges* changes) {
    // The order decides the refusal: an unknown interface first, then an unknown slot or a missing
    // right. A caller with role 0 that asks for a slot not in the table gets eMethodNotFound, not
    // eAccessDenied.
    if (!Served(iface)) return ura::errors::eNoInterface;
    const CallContext call{connection, RoleOf(connection->uid), args, out, rawMember, returned, changes};
    for (const SlotEntry& entry : kSlots) {
        if (entry.iid != iface || entry.slot != slot) continue;
        if (call.role == 0 && !entry.anyRole) return ura::errors::eAccessDenied;
        if (entry.adminOnly && !(call.role & kRoleAdministrator)) return ura::errors::eAccessDenied;
        // The first row that matches decides, so a second row with the same interface and slot
        // would not be reached.
        return (this->*entry.handler)(call);
    }
    return ura::errors::eMethodNotFound;
}

TaskCaller Service::CallerOf(const CallContext& call) {
    return TaskCaller{call.connection->uid, call.role};
}

// Its row is marked anyRole, so a caller without a role is told 0 here and is not refused.
std::int32_t Service::GetCurrentUserRole(const CallContext& call) {
    call.out["role"] = call.role;
    return ura::sOk;
}

}  // namespace product_service
