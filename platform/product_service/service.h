#pragma once

// The stand-in product service: a Unix stream socket, one reader and one writer thread per
// connection, a small pool that answers requests independently, the event store and the
// control commands.
//
// Thread rule: connection state is guarded by m_mutex; the order of events is decided under
// m_publishMutex, which never waits on a client (writes are queued per connection).

#include <json/value.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "event_store.h"
#include "product_state_hooks.h"
#include "product_state.h"
#include "qel_common/records/event.h"
#include "qel_common/records/event_filter.h"
#include "task_engine.h"

namespace product_service {

struct ServiceOptions {
    std::string socketPath;
    std::string stateDir;
    std::string scenario = "demo";  // a name under the scenario folder or a file path
    std::string scenarioDir;
    bool reset = false;
};

// What a scenario decides for part of the service: roles by uid and the seeded events.
struct Scenario {
    std::map<std::uint32_t, std::int32_t> roles;
    std::uint32_t seedPerSource = 0;
    // Tasks and statistics
    std::optional<std::int32_t> ownRole;  // the service's own uid; an administrator when absent
    TaskScenario tasks;
    StateScenario state;  // member "state"
};

// Reads and checks a scenario file: an unknown member or a wrong type throws
// std::runtime_error naming the file and the member.
Scenario LoadScenario(const std::string& path);

// The events a demo store starts with: perSource events for each report source, spread from
// the last hours to years before now, in time order.
std::vector<qel::Event> GenerateEvents(std::uint32_t perSource, std::int64_t now);

// Runtime fields of flood events: the sequence number and the steady-clock time of sending
// (nanoseconds), so a receiver can count losses and measure latency.
constexpr std::int32_t kFloodSequenceField = 1000;
constexpr std::int32_t kFloodSentField = 1001;

class Service {
public:
    explicit Service(ServiceOptions options);
    ~Service();

    // Listens and serves until `ctl stop`; 0 on a clean stop.
    int Run();

private:
    struct Connection;
    struct Subscription {
        std::shared_ptr<Connection> connection;
        std::uint64_t id;
        qel::EventFilter filter;
        std::string receiverName;
    };
    struct Job {
        std::shared_ptr<Connection> connection;
        Json::Value request;
    };
    struct Delayed {
        std::chrono::steady_clock::time_point due;
        std::shared_ptr<Connection> connection;
        std::string frame;
        bool operator>(const Delayed& other) const { return due > other.due; }
    };

    void AcceptLoop();
    void RequestStop();
    void ReadLoop(std::shared_ptr<Connection> connection);
    void WorkerLoop();
    void DelayLoop();
    void CloseConnection(const std::shared_ptr<Connection>& connection);
    void DropConnections(std::optional<std::uint32_t> uid, const std::shared_ptr<Connection>& except = nullptr);

    // The answer's JSON text.
    std::string Handle(const std::shared_ptr<Connection>& connection, const Json::Value& request, int& latencyMs);
    std::int32_t RoleOf(std::uint32_t uid);
    // One slot's call: the caller's connection and role, the arguments, the out-values, events
    // already in wire form to go into the answer as they are, and the return value of a slot
    // that returns no result code (a bool): left null, the answer carries the result code.
    struct CallContext {
        const std::shared_ptr<Connection>& connection;
        std::int32_t role;
        const Json::Value& args;
        Json::Value& out;
        std::string& rawEvents;
        Json::Value& returned;
    };
    struct SlotEntry {
        std::uint32_t iid;
        int slot;
        bool anyRole;
        std::int32_t (Service::*handler)(const CallContext&);
        // Changes reserved to the administrator (bit 1); the others are reads any role may make.
        bool adminOnly = false;
    };
    static const SlotEntry kSlots[];
    static bool Served(std::uint32_t iid);

    std::int32_t GetCurrentUserRole(const CallContext& call);
    std::int32_t Subscribe(const CallContext& call);
    std::int32_t Unsubscribe(const CallContext& call);
    std::int32_t QueryEvents(const CallContext& call);

    std::int32_t Call(const std::shared_ptr<Connection>& connection, std::uint32_t iface, int slot,
                      const Json::Value& args, Json::Value& out, std::string& rawEvents, Json::Value& returned);
    std::string Control(const std::shared_ptr<Connection>& caller, const std::vector<std::string>& words,
                        std::int32_t& result);
    Json::Value StateJson();

    // Stores (unless a progress kind) and delivers to every matching subscriber, in id order.
    void Publish(qel::Event event);
    qel::Event ParseEvent(const std::vector<std::string>& words, std::size_t first);
    void Flood(qel::Event event, std::uint64_t rate, std::uint64_t seconds);

    // Tasks and statistics
    std::int32_t GetTaskList(const CallContext& call);
    std::int32_t SetTaskSettings(const CallContext& call);
    std::int32_t GetTaskSchedule(const CallContext& call);
    std::int32_t StartTask(const CallContext& call);
    std::int32_t StopTask(const CallContext& call);
    std::int32_t PauseTask(const CallContext& call);
    std::int32_t ResumeTask(const CallContext& call);
    std::int32_t DeleteTask(const CallContext& call);
    std::int32_t GetStatistic(const CallContext& call);
    std::int32_t GetStatistics(const CallContext& call);
    std::int32_t GetOdsStatistics(const CallContext& call);
    std::int32_t DeleteTaskStatistic(const CallContext& call);
    std::int32_t CanBeStarted(const CallContext& call);
    std::int32_t CanBeStopped(const CallContext& call);
    std::int32_t GetUserTaskPermissions(const CallContext& call);
    TaskCaller CallerOf(const CallContext& call);
    // Decodes the call's credential (a bad one fails the call) and keeps it as the last one
    // that slot received, for the state command; never trusted.
    void NoteCredential(const char* slot, const CallContext& call);
    // A control command of the task engine, or nothing when the command is not one of its own.
    std::optional<std::string> TaskControl(const std::vector<std::string>& words, std::int32_t& result);
    void StartTaskEngine();
    void StopTaskEngine();
    void ClockLoop();
    std::unique_ptr<TaskEngine> m_tasks;
    ProductStateHooks* m_stateHooks = nullptr;  // set by the state side; null does nothing
    std::mutex m_clockMutex;
    std::condition_variable m_clockWake;
    bool m_clockStopping = false;
    std::thread m_clockThread;
    // Policy, settings, application info and backup
    std::int32_t GetPolicy(const CallContext& call);
    std::int32_t GetPolicySection(const CallContext& call);
    std::int32_t IsMandatory(const CallContext& call);
    std::int32_t GetAppSettings(const CallContext& call);
    std::int32_t SetAppSettings(const CallContext& call);
    std::int32_t GetAppInfo(const CallContext& call);
    std::int32_t IsCloudSandboxActive(const CallContext& call);
    std::int32_t ArePopupsDisabled(const CallContext& call);
    std::int32_t QueryBackup(const CallContext& call);
    std::int32_t RemoveBackupByFilter(const CallContext& call);
    std::int32_t RemoveBackupByIds(const CallContext& call);
    std::int32_t RestoreBackup(const CallContext& call);
    std::int32_t BackupOverflow(const CallContext& call);
    std::int32_t GetServiceSettings2(const CallContext& call);
    // Events a handler leaves for after its answer, sent by the worker once the answer is queued.
    static void SendAfterAnswer(qel::Event event);
    void FlushAfterAnswer();
    std::unique_ptr<ProductState> m_product;
    std::unique_ptr<ProductStateTaskHooks> m_productHooks;  // the task engine's way into m_product

    ServiceOptions m_options;
    Scenario m_scenario;
    std::unique_ptr<EventStore> m_store;
    const std::uint32_t m_ownUid;
    int m_listenFd = -1;
    int m_stopPipe[2] = {-1, -1};

    std::mutex m_mutex;
    std::set<std::shared_ptr<Connection>> m_connections;
    std::map<std::uint32_t, std::int32_t> m_roles;
    std::map<std::pair<std::uint32_t, int>, std::int32_t> m_failures;
    std::map<std::uint32_t, std::int32_t> m_failedLookups;
    std::map<std::pair<std::uint32_t, int>, int> m_latencies;
    std::map<std::string, Json::Value> m_credentials;  // by slot name
    std::vector<qel::Event> m_pushBeforeAnswer;
    std::int64_t m_steppedSeconds = 0;
    bool m_stopping = false;
    int m_readers = 0;
    std::condition_variable m_readersDone;
    std::atomic<bool> m_stopAfterAnswer{false};
    std::atomic<bool> m_shuttingDown{false};
    std::vector<std::thread> m_floods;

    std::mutex m_publishMutex;
    std::vector<Subscription> m_subscriptions;

    std::mutex m_jobMutex;
    std::condition_variable m_jobReady;
    std::deque<Job> m_jobs;
    std::vector<std::thread> m_workers;

    std::mutex m_delayMutex;
    std::condition_variable m_delayReady;
    std::vector<Delayed> m_delayed;  // a heap ordered by due time
    std::thread m_delayThread;
};

}  // namespace product_service
