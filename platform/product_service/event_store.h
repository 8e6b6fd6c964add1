#pragma once

// The service's event store: SQLite in WAL mode, one row per event with the columns the query
// vocabulary tests, each indexed together with the id, and the event itself as its wire JSON.
//
// Pages come in id order. A date period is turned into id ranges: the store keeps the runs of
// ids whose dates never go back (one run for a store filled in time order), and within a run a
// date bound is an id bound found by a binary search. So every page is one walk down an
// (value, id) index that stops after the page, whatever the period. The runs are kept in the
// database beside the events, so a restart keeps them.

#include <sqlite3.h>

#include <condition_variable>
#include <cstdint>
#include <functional>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

#include "qel_common/records/event.h"
#include "remote/interfaces/event_storer.h"
#include "ura/result.h"

namespace product_service {

class EventStore {
public:
    // Opens (creating) the database; reset empties it first. Throws std::runtime_error naming
    // the path and SQLite's reason.
    EventStore(const std::string& path, bool reset);
    ~EventStore();
    EventStore(const EventStore&) = delete;
    EventStore& operator=(const EventStore&) = delete;

    // Gives the event the next id and stores it. Throws std::runtime_error when SQLite fails.
    void Append(qel::Event& event);
    // Gives the events the next ids and stores them in one transaction; on failure none is
    // stored and the next id stays where it was.
    void AppendSeeded(std::vector<qel::Event>& events);

    // The closed vocabulary only: "EventId" (int64), "Date" (int64), "TaskId" (uint64),
    // "TaskType" (UTF-16), "EventType" (uint32) with ==, !=, <, <=, >, >=. Anything else gives a
    // negative result and no events. Values are bound, never spliced into the statement.
    // take is handed the matching events' wire JSON one by one, in the page's order, and each
    // is read only once the one before it was taken: returning false ends the page there.
    using BodySink = std::function<bool(std::string_view body)>;
    ura::result_t Query(const qel::EventStoreQuery& query, const BodySink& take, std::string* why);
    // The same, every body kept.
    ura::result_t Query(const qel::EventStoreQuery& query, std::vector<std::string>& bodies, std::string* why);
    // What SQLite plans for every statement Query runs for this query (the detail column of
    // EXPLAIN QUERY PLAN, one line each), for checking that no page walks more than it needs.
    ura::result_t Explain(const qel::EventStoreQuery& query, std::vector<std::string>& plan, std::string* why);

    std::uint64_t LastId();
    std::uint64_t Count();

    // For tests: while held, every append and query waits as it starts, holding its side of
    // the store as slow storage would; Waiting says how many wait.
    void Hold(bool held);
    std::size_t Waiting();

    // Runs kept apart at most; past that the two adjacent older ones spanning the fewest ids
    // become one block searched with the dates as a filter.
    static constexpr std::size_t kMaxRuns = 64;

private:
    // Ids firstId..lastId (the next run's first id less one; the last id for the newest run).
    // ordered: dates never go back within it, so minDate is its first event's date and
    // maxDate its last one's. The newest run is always ordered.
    struct Run {
        std::int64_t firstId;
        std::int64_t lastId;
        std::int64_t minDate;
        std::int64_t maxDate;
        bool ordered;
    };
    struct Plan;

    void Exec(const char* sql);
    void Insert(const qel::Event& event);
    // Extends the newest run or starts one, writing what changed to the runs table; inside the
    // caller's transaction.
    void NoteOrder(std::int64_t id, std::int64_t date);
    void MergeNarrowestPair();
    void LoadRuns();
    void RebuildRuns();
    // The first id in lo..hi whose date is at least (or above) date, else hi + 1; the run
    // holding lo..hi must be ordered. With m_readMutex held.
    std::int64_t FirstIdFrom(std::int64_t lo, std::int64_t hi, std::int64_t date, bool above);
    ura::result_t Compile(const qel::EventStoreQuery& query, Plan& plan, std::string* why) const;
    // With m_readMutex held.
    sqlite3_stmt* Prepared(const std::string& sql, std::string* why);
    // With the writer's or the reader's mutex held.
    void WaitWhileHeld();

    std::mutex m_mutex;  // the writing connection, the last id and the runs
    sqlite3* m_db = nullptr;
    sqlite3_stmt* m_insert = nullptr;
    std::uint64_t m_lastId = 0;
    std::vector<Run> m_runs;
    // Pages are read on a connection of their own (the store is in WAL mode), so an event is
    // stored while a page is being read, not after it.
    std::mutex m_readMutex;  // the reading connection and its statements
    sqlite3* m_reader = nullptr;
    sqlite3_stmt* m_seek = nullptr;
    sqlite3_stmt* m_body = nullptr;
    // Recently used page statements by their text: the system audit's is long to prepare.
    std::vector<std::pair<std::string, sqlite3_stmt*>> m_cache;
    std::string m_path;
    std::mutex m_holdMutex;
    std::condition_variable m_released;
    bool m_held = false;
    std::size_t m_waiting = 0;
};

}  // namespace product_service
