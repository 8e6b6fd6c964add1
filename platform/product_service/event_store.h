#pragma once

// The service's event store: SQLite in WAL mode, one row per event with the columns the query
// vocabulary tests, each indexed, and the event itself as its wire JSON.

#include <sqlite3.h>

#include <cstdint>
#include <mutex>
#include <string>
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
    // Stores events whose ids and dates the caller set (ascending ids above LastId()), in one
    // transaction.
    void AppendSeeded(std::vector<qel::Event>& events);

    // The closed vocabulary only: "EventId" (int64), "Date" (int64), "TaskId" (uint64),
    // "TaskType" (UTF-16), "EventType" (uint32) with ==, !=, <, <=, >, >=. Anything else gives a
    // negative result and no events. Values are bound, never spliced into the statement.
    // bodies get the matching events as their wire JSON, in id order.
    ura::result_t Query(const qel::EventStoreQuery& query, std::vector<std::string>& bodies, std::string* why);

    std::uint64_t LastId();
    std::uint64_t Count();

private:
    void Exec(const char* sql);
    void Insert(const qel::Event& event);

    std::mutex m_mutex;
    sqlite3* m_db = nullptr;
    sqlite3_stmt* m_insert = nullptr;
    std::uint64_t m_lastId = 0;
    // While every event was stored with a date not before the one stored ahead of it, id order
    // is date order, and a date period is served from the date index alone.
    std::int64_t m_maxDate = INT64_MIN;
    bool m_monotonic = true;
    std::string m_path;
};

}  // namespace product_service
