#pragma once

// The stand-in product service: a Unix stream socket whose connections are taken by an accept
// thread and served by one event loop (epoll) on the thread that calls Run(), a fixed pool of
// workers that answer requests independently, the event store and the control commands. The
// number of threads never depends on the peers.
//
// Thread rule: the set of connections and the counts per uid are guarded by m_mutex; a
// connection's output and its waiting requests by its own mutex; the order of events is decided
// under m_publishMutex, which never waits on a client (writes are queued per connection) but
// does wait on the store, so the loop thread never takes it; the subscriptions are guarded by
// m_subscriptionMutex, never held across store work. Locks are taken in the order
// m_publishMutex, then m_subscriptionMutex or m_mutex, then a connection's mutex, then its uid
// account's, then m_jobMutex or m_resumedMutex; closing a connection takes them one after
// another, never nested. What a uid's connections hold is counted in its account (atomics);
// closing them past its budget is left to the loop thread. Until the loop serves a connection,
// its peer is watched apart (m_hangUpFd), so a closed one leaves its uid's cap at once.
// A connection's heldMutex (its counts against its account) and m_giveBackMutex are taken last,
// nothing under them.
//
// Where each part is: service.cpp starts and stops the service; service_loop.cpp has the loop
// and the accept thread (connections served, read, written to and closed); service_limits.cpp
// a uid's budgets (unused connections, what its connections hold), shedding, giving memory
// back, and the room a request or a query's answer needs; output_queue.cpp what waits to be
// written to a peer; service_calls.cpp the workers and the table of slots; event_slots.cpp,
// task_slots.cpp and state_slots.cpp the slots by interface; service_control.cpp the control
// commands and StateJson; service_setup.cpp the state folder and the scenario. Connection and
// UidAccount are in service_internal.h.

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
#include <string>
#include <thread>
#include <vector>

#include "event_store.h"
#include "output_queue.h"
#include "product_state.h"
#include "product_state_hooks.h"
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

// A control command: its name and what follows it. The service takes the commands listed in
// ControlCommands() and no other; `vorn-standin-service ctl` without one prints the list.
struct ControlCommand {
    const char* name;
    const char* arguments;
};
const std::vector<ControlCommand>& ControlCommands();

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

// What one peer may cost the service. A peer past a bound is refused or disconnected, traced;
// the others never notice.
struct Limits {
    // Connections of a uid without a role, each and all such uids together; a uid with a role
    // and the service's own uid count only against their own cap, so a crowd of role-less
    // peers never keeps them out.
    std::size_t rolelessPerUid = 16;
    std::size_t rolelessTotal = 64;
    std::size_t perUidWithRole = 256;
    // Connections a uid may open and not use (send no request on) before its next ones wait
    // unserved: a budget refilled at this rate, and given back by a connection's first request.
    std::size_t unusedConnectionBurst = 32;
    std::size_t unusedConnectionsPerSecond = 32;
    // The largest request frame: the frame bound, since the program's own requests (a custom
    // scan's settings, with no bound on its scopes) may need it all. The memory a request
    // holds, read and parsed, counts against its connection's and its uid's budget instead. A
    // role-less peer may only ask for its role.
    std::size_t maxRequest = 16u << 20;
    std::size_t maxRolelessRequest = 1024;
    // Values (arrays, objects and scalars) a role-less peer's request may hold.
    std::size_t maxRequestValues = 16384;
    // Requests of one connection being answered at once, and read but waiting behind them. The
    // program makes every call over one connection, its GUI thread's beside its pages' workers,
    // so a slow query must not hold the rest up.
    std::size_t maxInFlight = 4;
    std::size_t maxWaiting = 16;
    // What a connection's requests hold (the frame under way, those read and waiting or put
    // aside, those being parsed and answered) and will hold once those read are parsed, each
    // text counted three times until it is, past which no more of them is read. Looked at as
    // each frame's bytes come, so whatever the size of its frames its requests stay within
    // perConnectionRequests: this is below it by room for the values of those being parsed.
    std::size_t inputPause = 60u << 20;
    // What a connection's requests may hold at once while more than one of them is parsed or
    // answered, so one connection costs no more than this however it pipelines: a whole frame's
    // text parsed (three times the frame) and small calls read beside it. A request whose parse
    // would take them past it waits, in front of the others and with nothing read meanwhile,
    // until none of its connection's others is parsed or answered; alone, it may hold what its
    // uid's budget has room for, since the program's largest requests hold more parsed (a change
    // list of the 524,287 changes a 16 MiB file gives, decoded change by change: its 16 MB text
    // and 96 bytes a change). One that does not fit even then gets 0x80000041, and the
    // connection goes on.
    std::size_t perConnectionRequests = 64u << 20;
    // Output waiting for a peer past which its requests are no longer read. A query's answer
    // (events, stored objects; up to a whole frame) is started only while the connection's
    // output is below this and no other of its query answers is under way.
    std::size_t outputPause = 4u << 20;
    std::size_t rolelessOutputPause = 64 * 1024;
    // Undelivered output past which a subscriber is disconnected: above the largest answer (a
    // query of 30,000 events, 9 MB) with the 133,000 events (about 46 MB) the program was once
    // behind in a flood, and below what one connection may cost.
    std::size_t eventBacklog = 56u << 20;
    std::size_t subscriptionsPerConnection = 32;
    // What all the connections of one uid may hold: output waiting, requests read and being
    // parsed, query answers under way. Past it the uid's largest connection that reads nothing
    // is closed; a request whose parse would pass it gets an error answer; a query answer waits
    // for room. Fits the program's own needs (a subscriber's flood backlog, its largest
    // request) with room to spare, and keeps one uid well below 300 MB.
    std::size_t perUidBudget = 192u << 20;
};

class Service {
public:
    explicit Service(ServiceOptions options);
    ~Service();

    // Listens and serves until `ctl stop`; 0 on a clean stop.
    int Run();

private:
    struct Connection;
    struct UidAccount;
    struct Subscription : std::enable_shared_from_this<Subscription> {
        std::shared_ptr<Connection> connection;
        std::uint64_t id = 0;
        std::string receiverName;
        std::uint64_t order = 0;  // delivery order among the subscribers of one event
        // The kinds it takes of those the product has, sorted, and its place in each one's list
        // of subscribers, so it leaves them without searching them.
        std::vector<std::int32_t> kinds;
        std::vector<std::size_t> places;
        // A subscription to every kind takes the kinds the product does not have too (only
        // `ctl inject` makes such events), from its place in m_otherKinds.
        bool otherKinds = false;
        std::size_t otherPlace = 0;
    };
    struct Job {
        std::shared_ptr<Connection> connection;
        std::string body;  // parsed by the worker, so only requests being answered are parsed
    };
    struct Delayed {
        std::chrono::steady_clock::time_point due;
        std::shared_ptr<Connection> connection;
        std::string frame;
        bool query = false;  // a query's answer, whose reservation it frees when sent
        bool operator>(const Delayed& other) const { return due > other.due; }
    };

    void Loop();
    void RequestStop();
    // The accept thread: empties the backlog whenever it fills, closes at once a connection past
    // its uid's cap, and hands the others to the loop. Peers that connect and close in a tight
    // loop then cost this thread alone, and a new peer of another uid waits behind no backlog.
    void AcceptLoop();
    // Takes one waiting connection; false when the backlog is empty (or no descriptor is left).
    bool AcceptOne();
    // Under m_mutex: counts a connection of uid refused at its cap, and says so in the log at
    // most once a second per uid.
    void NoteRefused(std::uint32_t uid, bool roleless);
    // Looks at the connections not served yet that their peers sent to or hung up: closes those
    // whose peer hung up without sending anything, so they count against their uid's cap no
    // longer, and marks the others sent; and closes the served ones whose peers closed them both
    // ways, which a busy loop would get to late. The accept thread's before it refuses one at a cap,
    // the loop's before it serves those slowed. Takes the locks one at a time.
    void LookAtUnserved();
    // Loop thread: serves the connections the accept thread handed over, or holds them for
    // their uid's budget.
    void ServeAccepted();
    // Loop thread: whether the uid may have one more connection served now (its budget of
    // unused connections; one its peer sent to already is, owing the budget until its first
    // request gives it back), what comes back when a connection is used, and the connections
    // that wait for their uid's budget, served as it refills.
    bool TakeUnusedBudget(std::uint32_t uid, bool sent = false);
    void GiveBackUnusedBudget(std::uint32_t uid);
    void ServeSlowed();
    int SlowedWaitMs();
    void Serve(const std::shared_ptr<Connection>& connection);
    void ReadFrom(const std::shared_ptr<Connection>& connection);
    // Feeds bytes to the connection's frame reader while it is being read; how many it took,
    // or nothing when a bad frame closed the connection.
    std::optional<std::size_t> TakeFrames(const std::shared_ptr<Connection>& connection, const char* data,
                                          std::size_t size);
    // The connections whose reading resumed with bytes read ahead.
    void ReadResumed();
    // Hands a request to the workers, or keeps it waiting behind the connection's calls.
    void Enqueue(const std::shared_ptr<Connection>& connection, std::string body);
    // With the connection's mutex held: whether its request is dropped unanswered (hang-bulk).
    bool HangsAsBulk(Connection& connection, const std::string& body);
    // With the connection's mutex held: hands waiting requests on while the connection has
    // room (how many, for Wake once the lock is let go), and makes epoll watch for what the
    // connection can do now.
    std::size_t Dispatch(const std::shared_ptr<Connection>& connection);
    void Watch(Connection& connection);
    // Watch, taking the connection's mutex: for a worker whose request changed what it holds.
    void Rewatch(Connection& connection);
    void Wake(std::size_t workers);
    // What a connection's bytes are: output (answers waiting, query answers under way), the
    // text of requests read and not parsed yet, or what its requests hold while parsed and
    // answered. Texts and parsed requests are what its requests hold, counted apart too.
    enum class Holding { kOutput, kText, kParsed };
    // Bytes a connection holds, counted against its uid's budget; a uid past it, or one whose
    // waiting queries may now have room, is handed to the loop. Once the connection is closed,
    // its uid's account no longer counts it.
    void Charge(Connection& connection, std::size_t bytes, Holding holding = Holding::kOutput);
    void Release(Connection& connection, std::size_t bytes, Holding holding = Holding::kOutput);
    // A request's parse counted at once against its connection and its uid: its text, counted
    // already, becomes part of what it holds parsed, and more is added. False, with nothing
    // counted, when that would take the connection's requests past connectionLimit or the uid
    // past its budget, or the connection is closed.
    bool ChargeParse(Connection& connection, std::size_t text, std::size_t more, std::size_t connectionLimit);
    // A parsed request put aside: what it holds past its text is given back, and its text is
    // unparsed again.
    void ReleaseParse(Connection& connection, std::size_t text, std::size_t more);
    // The output a closed connection never got to (a shed subscriber's backlog, up to its
    // uid's budget) goes back to the system from a thread of its own, so whoever closed it
    // goes on at once; an attack that is over leaves nothing behind. Its chunks are unmapped
    // one at a time, under no lock of the allocator's, so nobody else waits for it however
    // much there is. The thread holds the queue, moved to it, and borrows nothing of the
    // connection.
    void GiveBack(OutputQueue unsent);
    void GiveBackLoop();
    // Counts a step that gave memory back and how long it took, for the state.
    void NoteGiveBack(std::chrono::steady_clock::duration took);
    void Report(const std::shared_ptr<UidAccount>& account);
    // Closes a uid's connections while it is past its budget, largest non-reading first.
    void Shed(const std::shared_ptr<UidAccount>& account);
    // Loop thread: sheds the uids reported past their budget, and lets their queries that
    // waited for room go on.
    void SettleAccounts();
    // A settings change's list decoded change by change while its request was taken, never
    // parsed whole: the tree of a list of short changes holds fifteen times its text. error:
    // what its decoding met, for the call to fail with.
    struct DecodedChanges {
        ura::types::vector_t<qel::settings::SettingChange> changes;
        std::string error;
    };
    // The worker's request: parsed, or handled already (refused, answered with an error, put
    // back to be parsed alone, or put aside until a query's answer has room) when it returns
    // nothing. changes: a settings change's list, decoded apart (its place in the request then
    // holds an empty list).
    std::optional<Json::Value> TakeRequest(const std::shared_ptr<Connection>& connection, std::string& body,
                                           std::size_t& parseCost, bool& query, std::optional<DecodedChanges>& changes);
    // A query's answer counted against its connection's output and its uid's budget before it
    // is built; false when it was put aside until there is room (or the connection is closed),
    // its parse (more, of its text) then given back.
    bool StartQuery(const std::shared_ptr<Connection>& connection, std::string& body, std::size_t text,
                    std::size_t more);
    // With the connection's mutex held: queries put aside go back in front of its waiting
    // requests once the connection has room for a query's answer.
    void Unpark(Connection& connection);
    // With the connection's mutex held: whether a peer that ended its input has been answered all.
    static bool Finished(const Connection& connection);
    void WorkerLoop();
    void DelayLoop();
    enum class Outgoing {
        kAnswer,      // frees its request's place for the next one waiting
        kLateAnswer,  // a slowed answer, whose place was freed when it was put aside
        kEvent,       // counted against the subscriber's backlog cap
    };
    // False when an event would take the subscriber's backlog past its cap: the caller then
    // disconnects it. query: the answer of a query, whose reservation it frees.
    bool Send(const std::shared_ptr<Connection>& connection, std::string frame, Outgoing kind, bool query = false);
    void Flush(const std::shared_ptr<Connection>& connection);
    void CloseConnection(const std::shared_ptr<Connection>& connection, const char* why = nullptr);
    void DropConnections(std::optional<std::uint32_t> uid, const std::shared_ptr<Connection>& except = nullptr);
    // With m_subscriptionMutex held: what each costs is its own kinds, whatever the others take.
    void AddSubscription(Subscription& subscription);
    void RemoveSubscription(Subscription& subscription);
    // This kind's subscribers, in the order they subscribed.
    std::vector<std::shared_ptr<Subscription>> SubscribersOf(std::int32_t kind);

    // The answer's frame.
    std::string Answer(const std::shared_ptr<Connection>& connection, const Json::Value& request, int& latencyMs,
                       DecodedChanges* changes = nullptr);
    std::int32_t RoleOf(std::uint32_t uid);
    // One slot's call: the caller's connection and role, the arguments, the out-values, one
    // member of the out-values already in wire form ("name":value, such as stored events or an
    // encoded list) to go into the answer as it is, and the return value of a slot that returns
    // no result code (a bool): left null, the answer carries the result code. changes: a
    // settings change's list decoded apart from args, for its slot to take.
    struct CallContext {
        const std::shared_ptr<Connection>& connection;
        std::int32_t role;
        const Json::Value& args;
        Json::Value& out;
        std::string& rawMember;
        Json::Value& returned;
        DecodedChanges* changes = nullptr;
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
                      const Json::Value& args, Json::Value& out, std::string& rawMember, Json::Value& returned,
                      DecodedChanges* changes = nullptr);
    std::string Control(const std::shared_ptr<Connection>& caller, const std::vector<std::string>& words,
                        std::int32_t& result);
    Json::Value StateJson();

    // Stores (unless a progress kind) and delivers to every matching subscriber, in id order.
    // An event without a time of its own (dated false and date 0) is stamped now.
    void Publish(qel::Event event, bool dated = false);
    // dated, when given, is set when the words name the event's time.
    qel::Event ParseEvent(const std::vector<std::string>& words, std::size_t first, bool* dated = nullptr);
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
    // The task list and the statistics as a role sees them, in wire form ("name":[...]):
    // encoded once per change of the task engine, not per call, since the program reads the
    // whole list to answer one task.
    enum class EncodedList { kTasks, kStatistics };
    std::string Encoded(EncodedList list, std::int32_t role);
    std::mutex m_encodedMutex;
    // By list and role: the engine's generation when encoded, and the text.
    std::map<std::pair<EncodedList, std::int32_t>, std::pair<std::uint64_t, std::string>> m_encoded;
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
    // The state folder's descriptor, locked: never closed, so the lock lasts until the process
    // is gone, past the store's close and whatever the process's end still does.
    int m_stateLock = -1;
    Scenario m_scenario;
    std::unique_ptr<EventStore> m_store;
    const std::uint32_t m_ownUid;
    const Limits m_limits;
    int m_listenFd = -1;
    int m_stopPipe[2] = {-1, -1};
    int m_epollFd = -1;
    // Accept thread only: kept open for the moment the descriptors run out, closed to accept and
    // at once close a connection, so a full table never leaves the listening socket ready for good.
    int m_reserveFd = -1;
    bool m_descriptorsShort = false;
    // The connections the accept thread took, watched until served for their peer's hang-up
    // or first bytes (one report each; the key is the serial). Drained by LookAtUnserved, on
    // either thread.
    int m_hangUpFd = -1;
    std::thread m_acceptThread;
    // End the accept thread: the flag while it empties the backlog, the descriptor while it waits.
    std::atomic<bool> m_acceptStopping{false};
    int m_acceptStopFd = -1;
    // Wakes the loop for connections that resumed with bytes already read.
    int m_wakeFd = -1;
    std::mutex m_resumedMutex;
    std::vector<std::uint64_t> m_resumed;
    // Connections the accept thread admitted, counted and listed, for the loop to serve (under
    // m_resumedMutex). The list of connections alone keeps them until served, so one closed
    // first (its peer hung up, a drop) goes at once with its descriptor, however far behind
    // the loop is; the loop borrows nothing from that thread.
    std::vector<std::weak_ptr<Connection>> m_accepted;
    // Loop thread only: the budget of unused connections of the uids that spent some, and the
    // connections waiting for theirs, in the order they came.
    struct UnusedBudget {
        double left;
        std::chrono::steady_clock::time_point at;
        bool traced;  // its slowing, once until the budget is whole again
    };
    std::map<std::uint32_t, UnusedBudget> m_unusedBudgets;
    std::deque<std::weak_ptr<Connection>> m_slowed;  // kept by the list of connections, as m_accepted's
    std::chrono::steady_clock::time_point m_slowedScanAt;
    // Accounts handed to the loop (under m_resumedMutex).
    std::vector<std::shared_ptr<UidAccount>> m_reported;

    std::mutex m_mutex;
    std::map<std::uint64_t, std::shared_ptr<Connection>> m_connections;  // by serial
    std::uint64_t m_nextSerial = 1;
    std::map<std::uint32_t, std::size_t> m_connectionsPerUid;
    std::map<std::uint32_t, std::shared_ptr<UidAccount>> m_accounts;  // kept while the uid has connections
    std::size_t m_rolelessConnections = 0;
    // Uids refused at their cap: when the last line about one was written and how many were
    // refused since.
    struct Refusing {
        std::chrono::steady_clock::time_point said;
        std::uint64_t refused = 0;
    };
    std::map<std::uint32_t, Refusing> m_refusing;
    std::uint64_t m_refusedOverCap = 0;
    std::uint64_t m_refusedNoDescriptor = 0;
    std::uint64_t m_hogsDisconnected = 0;
    std::uint64_t m_overBudgetClosed = 0;
    std::uint64_t m_slowedTotal = 0;
    // Closed before they were served, as their peers hung up without sending anything.
    std::atomic<std::uint64_t> m_hungUpClosed{0};
    std::uint64_t m_requestsRefused = 0;
    std::map<std::uint32_t, std::int32_t> m_roles;
    std::map<std::pair<std::uint32_t, int>, std::int32_t> m_failures;
    std::map<std::uint32_t, std::int32_t> m_failedLookups;
    std::map<std::pair<std::uint32_t, int>, int> m_latencies;
    std::map<std::string, Json::Value> m_credentials;  // by slot name
    std::vector<qel::Event> m_pushBeforeAnswer;
    std::int64_t m_steppedSeconds = 0;
    bool m_stopping = false;
    std::atomic<bool> m_stopAfterAnswer{false};
    std::atomic<bool> m_shuttingDown{false};
    // A busy service for tests: the loop's next turn starts no earlier (steady clock, ns).
    std::atomic<std::int64_t> m_loopPausedUntil{0};
    // A second socket that is accepted and never served, for tests (ctl hang-bulk), and how many
    // connections it left unanswered.
    std::atomic<bool> m_hangBulk{false};
    std::atomic<std::uint64_t> m_hungBulk{0};
    std::vector<std::thread> m_floods;

    // Held while an event is stored and queued to its subscribers.
    std::mutex m_publishMutex;
    // The subscriptions, each listed under the kinds it takes, so an event costs only its own
    // subscribers; a list's order is not kept (a subscription that leaves gives its place to
    // the last one). Guarded by m_subscriptionMutex, with each connection's own subscriptions.
    std::mutex m_subscriptionMutex;
    std::map<std::int32_t, std::vector<Subscription*>> m_byKind;
    std::vector<Subscription*> m_otherKinds;
    std::map<std::uint64_t, Subscription*> m_subscriptions;  // by order
    std::uint64_t m_nextOrder = 1;

    std::mutex m_jobMutex;
    std::condition_variable m_jobReady;
    std::deque<Job> m_jobs;
    std::vector<std::thread> m_workers;

    std::mutex m_giveBackMutex;
    std::condition_variable m_giveBackWake;
    std::vector<OutputQueue> m_toGiveBack;
    bool m_giveBackStopping = false;
    std::thread m_giveBackThread;
    // The steps that gave memory back, and the longest one (ns): what one may have held others
    // up by, for the state.
    std::atomic<std::uint64_t> m_giveBacks{0};
    std::atomic<std::int64_t> m_longestGiveBackNs{0};

    std::mutex m_delayMutex;
    std::condition_variable m_delayReady;
    std::vector<Delayed> m_delayed;  // a heap ordered by due time
    std::thread m_delayThread;
};

}  // namespace product_service
