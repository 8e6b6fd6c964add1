/*
 * Stores events as JSON text in an SQLite table and answers paged, filtered queries over them in
 * id order. Appends go through one connection under m_mutex and reads through a second one under
 * m_readMutex, so a long page does not hold up new events. Each append also maintains m_runs,
 * consecutive id ranges whose dates mostly rise with their ids. A query is compiled to SQL that
 * reads one id range, then applied run by run, with a date period turned into an id range wherever
 * the run is ordered. The runs table must agree with the events table, so both change in the same
 * transaction.
 */
#include "event_store.h"

#include <json/reader.h>
#include <json/writer.h>

#include <algorithm>
#include <limits>
#include <memory>
#include <sstream>
#include <stdexcept>

#include "codec.h"
#include "framing.h"

namespace product_service {

namespace {

// Insert copies the additional field with this name into the task_id column, provided it holds a
// UInt64.
constexpr std::int32_t kTaskIdField = 8;
// Insert copies the additional field with this name into the task_type column, provided it holds a
// String16.
constexpr std::int32_t kTaskTypeField = 12;
// These two extremes stand for an open end of a range. Plan starts from them, and DateBounded
// reads them as no bound.
constexpr std::int64_t kMin = std::numeric_limits<std::int64_t>::min();
constexpr std::int64_t kMax = std::numeric_limits<std::int64_t>::max();
// Alternatives past this many are tested as a filter instead of one index walk each: a
// compound statement holds at most 500 parts, and each part costs a seek.
constexpr std::size_t kMaxArms = 64;
// Prepared drops the least recently used statement once this many are held.
constexpr std::size_t kCachedStatements = 16;
// The page statements' fixed parameters; the condition values follow from kFirstValue on.
constexpr int kLoParam = 1, kHiParam = 2, kLimitParam = 3, kDateLoParam = 4, kDateHiParam = 5, kFirstValue = 6;

// Finalizes its statement on every way out of a scope, exceptions included. A failed prepare
// leaves the pointer null, which sqlite3_finalize accepts.
struct Finalized {
    sqlite3_stmt* stmt = nullptr;
    ~Finalized() { sqlite3_finalize(stmt); }
};

// Decides how Compile can use a condition: kId and kDate comparisons can shrink a range, while
// kSource equalities can drive an index walk.
enum class FieldKind { kId, kDate, kSource };

// The SQL column and the value tag of each field of the vocabulary.
struct FieldSpec {
    const char16_t* name;
    const char* column;
    // Compile rejects a condition whose value has another tag, which lets Narrow and Bind read the
    // value without checking it again.
    std::uint32_t tag;
    FieldKind kind;
};

// Each kSource column needs an index on (column, id), created in the constructor. Without one, a
// walk driven by that column would neither seek its value nor come out in id order.
const FieldSpec kFields[] = {
    {u"EventId", "id", ura::types::kVariantInt64, FieldKind::kId},
    {u"Date", "date", ura::types::kVariantInt64, FieldKind::kDate},
    {u"TaskId", "task_id", ura::types::kVariantUInt64, FieldKind::kSource},
    {u"TaskType", "task_type", ura::types::kVariantString16, FieldKind::kSource},
    {u"EventType", "type", ura::types::kVariantUInt32, FieldKind::kSource},
};

struct OperatorSpec {
    const char16_t* name;
    // Narrow and the equality test in Compile compare this text, so a changed spelling has to
    // change there too.
    const char* sql;
};

// An event without a task id or task type has NULL in that column, and SQL comparisons with NULL
// are not true. Such an event therefore matches neither "==" nor "!=" on that field.
const OperatorSpec kOperators[] = {{u"==", "="}, {u"!=", "<>"}, {u"<", "<"}, {u"<=", "<="}, {u">", ">"}, {u">=", ">="}};

bool Equals(const ura::types::string16_t& a, const char16_t* b) {
    return a.view() == std::u16string_view(b);
}

// Insert and Bind both use this form, so a stored task type and a queried one compare equal as
// text. A changed encoding would no longer match the rows already stored.
std::string TaskTypeText(const ura::types::string16_t& text) {
    const Json::Value encoded = product_service::codec::EncodeString16(text);
    // A lone surrogate cannot be a stored task type; keep it distinct from every real one.
    return encoded.isString() ? encoded.asString() : std::string("\x01") + encoded.toStyledString();
}

// Compile has let through only the four tags of kFields, so the default branch can take the value
// for a string.
void Bind(sqlite3_stmt* stmt, int index, const ura::types::variant_t& value) {
    switch (value.tag()) {
        case ura::types::kVariantInt64:
            sqlite3_bind_int64(stmt, index, value.as_int64());
            break;
        case ura::types::kVariantUInt64:
            // Insert makes the same cast, so equality holds over the whole unsigned range: 2^64-1
            // is stored as -1 and also looked up as -1.
            sqlite3_bind_int64(stmt, index, static_cast<sqlite3_int64>(value.as_uint64()));
            break;
        case ura::types::kVariantUInt32:
            sqlite3_bind_int64(stmt, index, value.as_uint32());
            break;
        default: {
            const std::string text = TaskTypeText(value.as_string16());
            // SQLITE_TRANSIENT makes SQLite copy the text, which is gone at the end of this block,
            // before the statement is stepped.
            sqlite3_bind_text(stmt, index, text.data(), static_cast<int>(text.size()), SQLITE_TRANSIENT);
        }
    }
}

// Narrows lo..hi (inclusive) by one comparison; false for "!=", which is no range.
bool Narrow(const char* op, std::int64_t value, std::int64_t& lo, std::int64_t& hi) {
    // Successive calls intersect. From the full range, "> 10" and then "<= 20" leave 11..20, while
    // "= 5" and then "= 7" leave lo 7 above hi 5, which Plan::None reports as empty.
    const std::string o = op;
    if (o == "=") {
        lo = std::max(lo, value);
        hi = std::min(hi, value);
    } else if (o == ">=") {
        lo = std::max(lo, value);
    } else if (o == ">") {
        if (value == kMax) hi = kMin;  // nothing is above the largest value
        // Adding 1 to kMax would overflow, so that case pins lo to kMax. With hi at kMin the range
        // is empty whatever bounds came before.
        lo = std::max(lo, value == kMax ? kMax : value + 1);
    } else if (o == "<=") {
        hi = std::min(hi, value);
    } else if (o == "<") {
        if (value == kMin) lo = kMax;
        hi = std::min(hi, value == kMin ? kMin : value - 1);
    } else {
        return false;
    }
    return true;
}

}  // namespace

// A query turned into the statement that reads one id range, and the ranges it applies to.
struct EventStore::Plan {
    std::int64_t idLo = kMin, idHi = kMax;
    std::int64_t dateLo = kMin, dateHi = kMax;
    // The page statement over an ordered run's id range, and the same with the date bounds as
    // a filter, for a block whose dates are not in id order.
    std::string plain, dated;
    // Bound from kFirstValue on.
    std::vector<const ura::types::variant_t*> values;

    // When no condition has moved a date bound, a walk neither seeks dates nor adds the date
    // filter.
    [[nodiscard]] bool DateBounded() const { return dateLo != kMin || dateHi != kMax; }
    // Contradicting conditions are no error: Query returns success with no bodies.
    [[nodiscard]] bool None() const { return idLo > idHi || dateLo > dateHi; }
};

// The order matters: the tables come before the statements that name them, m_lastId before
// LoadRuns, which ends the newest run at it, and the reading connection last, since its statements
// are prepared against the finished schema.
EventStore::EventStore(const std::string& path, bool reset) : m_path(path) {
    // A link in the database's place is refused; SQLite opens its other files without following
    // links too.
    if (sqlite3_open_v2(path.c_str(), &m_db,
                        SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_FULLMUTEX | SQLITE_OPEN_NOFOLLOW,
                        nullptr) != SQLITE_OK) {
        // SQLite usually hands back a handle even when opening fails. It holds the message, which
        // is copied before the close, and it must be closed all the same.
        const std::string why = m_db ? sqlite3_errmsg(m_db) : "out of memory";
        sqlite3_close(m_db);
        throw std::runtime_error("cannot open the event store " + path + ": " + why);
    }
    // The destructor does not run for an object whose constructor throws, so the handler below
    // releases the statements and both connections itself.
    try {
        // Write-ahead logging lets m_reader keep reading a stable snapshot while m_db commits new
        // events.
        Exec("PRAGMA journal_mode=WAL");
        // Events must be queryable before delivery, not durable against power loss.
        Exec("PRAGMA synchronous=NORMAL");
        if (reset) {
            Exec("DROP TABLE IF EXISTS events");
            Exec("DROP TABLE IF EXISTS meta");
            Exec("DROP TABLE IF EXISTS runs");
        }
        // Holds the marker 'runs', which tells LoadRuns that the runs table has been filled for
        // this store.
        Exec("CREATE TABLE IF NOT EXISTS meta(key TEXT PRIMARY KEY, value INTEGER NOT NULL)");
        Exec(
            "CREATE TABLE IF NOT EXISTS events(id INTEGER PRIMARY KEY, date INTEGER NOT NULL, type INTEGER NOT NULL,"
            " task_id INTEGER, task_type TEXT, body TEXT NOT NULL)");
        // Ending each index in id means the rows of one value come out already in id order, so a
        // page can stop at its limit without sorting.
        Exec("CREATE INDEX IF NOT EXISTS events_type ON events(type, id)");
        Exec("CREATE INDEX IF NOT EXISTS events_task_id ON events(task_id, id)");
        Exec("CREATE INDEX IF NOT EXISTS events_task_type ON events(task_type, id)");
        // There is no column for a run's last id: LoadRuns derives it from the start of the next
        // run.
        Exec(
            "CREATE TABLE IF NOT EXISTS runs(first_id INTEGER PRIMARY KEY, ordered INTEGER NOT NULL,"
            " min_date INTEGER NOT NULL, max_date INTEGER NOT NULL)");
        if (sqlite3_prepare_v2(m_db, "INSERT INTO events(id, date, type, task_id, task_type, body) VALUES(?,?,?,?,?,?)",
                               -1, &m_insert, nullptr) != SQLITE_OK)
            throw std::runtime_error(sqlite3_errmsg(m_db));
        {
            // Finalized before anything is dropped: SQLite drops nothing under a live statement.
            Finalized last;
            // An empty table gives 0 instead of NULL, so the first event gets id 1.
            sqlite3_prepare_v2(m_db, "SELECT COALESCE(MAX(id), 0) FROM events", -1, &last.stmt, nullptr);
            if (sqlite3_step(last.stmt) == SQLITE_ROW)
                m_lastId = static_cast<std::uint64_t>(sqlite3_column_int64(last.stmt, 0));
        }
        LoadRuns();
        // Indexes of earlier versions that no page uses any more and every insert paid for.
        Exec("DROP INDEX IF EXISTS events_scan");
        Exec("DROP INDEX IF EXISTS events_date");
        // Opened without SQLITE_OPEN_CREATE, as the first connection has already made the file.
        if (sqlite3_open_v2(path.c_str(), &m_reader,
                            SQLITE_OPEN_READWRITE | SQLITE_OPEN_FULLMUTEX | SQLITE_OPEN_NOFOLLOW,
                            nullptr) != SQLITE_OK ||
            sqlite3_prepare_v2(m_reader, "SELECT id, date FROM events WHERE id >= ?1 ORDER BY id LIMIT 1", -1, &m_seek,
                               nullptr) != SQLITE_OK ||
            sqlite3_prepare_v2(m_reader, "SELECT body FROM events WHERE id = ?1", -1, &m_body, nullptr) != SQLITE_OK)
            throw std::runtime_error(m_reader ? sqlite3_errmsg(m_reader) : "out of memory");
    } catch (const std::exception& e) {
        sqlite3_finalize(m_insert);
        sqlite3_finalize(m_seek);
        sqlite3_finalize(m_body);
        sqlite3_close(m_reader);
        sqlite3_close(m_db);
        throw std::runtime_error("cannot prepare the event store " + path + ": " + e.what());
    }
}

// Statements go before their connections: sqlite3_close refuses a connection that still has live
// statements and would leave it open.
EventStore::~EventStore() {
    for (auto& cached : m_cache) sqlite3_finalize(cached.second);
    sqlite3_finalize(m_insert);
    sqlite3_finalize(m_seek);
    sqlite3_finalize(m_body);
    sqlite3_close(m_reader);
    sqlite3_close(m_db);
}

// Runs on the writing connection and turns a failure into an exception, which the callers rely on
// to reach their rollback.
void EventStore::Exec(const char* sql) {
    char* error = nullptr;
    if (sqlite3_exec(m_db, sql, nullptr, nullptr, &error) != SQLITE_OK) {
        // Copied first, because the message belongs to SQLite and is freed before the throw.
        const std::string why = error ? error : "unknown error";
        sqlite3_free(error);
        throw std::runtime_error(why);
    }
}

// ---- the runs ---------------------------------------------------------------------------

namespace {

// The run's first id is the key, so saving a run again replaces its row. That is how a closed or
// merged run gets its final dates.
void SaveRun(sqlite3* db, std::int64_t firstId, bool ordered, std::int64_t minDate, std::int64_t maxDate) {
    Finalized save;
    if (sqlite3_prepare_v2(db, "INSERT OR REPLACE INTO runs(first_id, ordered, min_date, max_date) VALUES(?,?,?,?)", -1,
                           &save.stmt, nullptr) != SQLITE_OK)
        throw std::runtime_error(std::string("event store: ") + sqlite3_errmsg(db));
    sqlite3_bind_int64(save.stmt, 1, firstId);
    sqlite3_bind_int(save.stmt, 2, ordered ? 1 : 0);
    sqlite3_bind_int64(save.stmt, 3, minDate);
    sqlite3_bind_int64(save.stmt, 4, maxDate);
    if (sqlite3_step(save.stmt) != SQLITE_DONE)
        throw std::runtime_error(std::string("event store: ") + sqlite3_errmsg(db));
}

}  // namespace

// Extends the newest run while dates do not fall, equal dates included, and starts a new run
// otherwise. Dates 10, 12, 12, 11 for ids 1 to 4 give the run 1..3 with dates 10..12 and a new run
// at 4. It has to be called in id order and inside the caller's transaction, so that the rows it
// writes stand or fall with the event.
void EventStore::NoteOrder(std::int64_t id, std::int64_t date) {
    if (!m_runs.empty() && date >= m_runs.back().maxDate) {
        m_runs.back().lastId = id;
        m_runs.back().maxDate = date;
        return;
    }
    // The newest run's last date is written only when it closes; on opening it is read back
    // from the last event.
    if (!m_runs.empty()) {
        // This reference must not be used after the push_back below, which may move the vector's
        // storage.
        const Run& closed = m_runs.back();
        SaveRun(m_db, closed.firstId, closed.ordered, closed.minDate, closed.maxDate);
    }
    m_runs.push_back({id, id, date, date, true});
    SaveRun(m_db, id, true, date, date);
    if (m_runs.size() > kMaxRuns) MergeNarrowestPair();
}

// Keeps the list within kMaxRuns by joining the two neighbours that span the fewest ids, since the
// joined block loses its date seek and has to be filtered row by row. With runs 1..100, 101..105,
// 106..110 and a newest run 111..200, the first pair spans 104 and the second 9, so the result is
// an unordered block 101..110.
void EventStore::MergeNarrowestPair() {
    // Never the newest run: appends extend it, and it must stay ordered for that.
    std::size_t best = 0;
    for (std::size_t i = 1; i + 2 < m_runs.size(); ++i)
        if (m_runs[i + 1].lastId - m_runs[i].firstId < m_runs[best + 1].lastId - m_runs[best].firstId) best = i;
    Run& into = m_runs[best];
    const Run& next = m_runs[best + 1];
    Finalized drop;
    sqlite3_prepare_v2(m_db, "DELETE FROM runs WHERE first_id = ?", -1, &drop.stmt, nullptr);
    sqlite3_bind_int64(drop.stmt, 1, next.firstId);
    if (sqlite3_step(drop.stmt) != SQLITE_DONE)
        throw std::runtime_error(std::string("event store: ") + sqlite3_errmsg(m_db));
    into.lastId = next.lastId;
    // The block keeps the outer dates of both parts, so a query whose period misses them can still
    // skip it whole.
    into.minDate = std::min(into.minDate, next.minDate);
    into.maxDate = std::max(into.maxDate, next.maxDate);
    into.ordered = false;
    // The erase ends the life of next, so everything needed from it is taken above. The reference
    // into stays valid because it lies before the erased element.
    m_runs.erase(m_runs.begin() + static_cast<std::ptrdiff_t>(best) + 1);
    SaveRun(m_db, into.firstId, false, into.minDate, into.maxDate);
}

// Rebuilds m_runs from the database, both on opening and after a rolled-back append, when the list
// in memory may be ahead of the tables. m_lastId must already be right.
void EventStore::LoadRuns() {
    m_runs.clear();
    // Without the marker, an empty runs table could not be told from one that was never filled.
    bool kept = false;
    {
        Finalized marker;
        sqlite3_prepare_v2(m_db, "SELECT 1 FROM meta WHERE key = 'runs'", -1, &marker.stmt, nullptr);
        kept = sqlite3_step(marker.stmt) == SQLITE_ROW;
    }
    if (kept) {
        Finalized rows;
        sqlite3_prepare_v2(m_db, "SELECT first_id, ordered, min_date, max_date FROM runs ORDER BY first_id", -1,
                           &rows.stmt, nullptr);
        while (sqlite3_step(rows.stmt) == SQLITE_ROW)
            m_runs.push_back({sqlite3_column_int64(rows.stmt, 0), 0, sqlite3_column_int64(rows.stmt, 2),
                              sqlite3_column_int64(rows.stmt, 3), sqlite3_column_int(rows.stmt, 1) != 0});
    }
    const auto lastId = static_cast<std::int64_t>(m_lastId);
    // A store written before the runs were kept, or one they do not fit, is walked once.
    if (!kept || m_runs.empty() != (lastId == 0) ||
        (!m_runs.empty() && (m_runs.back().firstId > lastId || !m_runs.back().ordered))) {
        // The newest run must be ordered, because NoteOrder extends it on that assumption. A
        // stored list that breaks this, starts past the last event, or is empty when events are
        // not, is replaced.
        RebuildRuns();
        return;
    }
    // A run reaches up to the id before the next one. Starts at 1 and 101 with a last id of 150
    // give 1..100 and 101..150.
    for (std::size_t i = 0; i < m_runs.size(); ++i)
        m_runs[i].lastId = i + 1 < m_runs.size() ? m_runs[i + 1].firstId - 1 : lastId;
    if (!m_runs.empty()) {
        Finalized newest;
        sqlite3_prepare_v2(m_db, "SELECT date FROM events WHERE id = ?", -1, &newest.stmt, nullptr);
        sqlite3_bind_int64(newest.stmt, 1, lastId);
        if (sqlite3_step(newest.stmt) == SQLITE_ROW)
            m_runs.back().maxDate = std::max<std::int64_t>(m_runs.back().maxDate, sqlite3_column_int64(newest.stmt, 0));
    }
}

// Replays the stored events through NoteOrder in id order, so the same splitting and merging
// applies as on appending. It opens its own transaction, so none may be open on m_db; the append
// paths roll back before they get here.
void EventStore::RebuildRuns() {
    Exec("BEGIN");
    try {
        m_runs.clear();
        Exec("DELETE FROM runs");
        Finalized walk;
        sqlite3_prepare_v2(m_db, "SELECT id, date FROM events ORDER BY id", -1, &walk.stmt, nullptr);
        int rc;
        while ((rc = sqlite3_step(walk.stmt)) == SQLITE_ROW)
            NoteOrder(sqlite3_column_int64(walk.stmt, 0), sqlite3_column_int64(walk.stmt, 1));
        // Tells the end of the table from a failed read, so runs covering only part of the events
        // are not committed.
        if (rc != SQLITE_DONE) throw std::runtime_error(sqlite3_errmsg(m_db));
        // Committed together with the rows: if the rebuild is interrupted, the marker is missing
        // and the next opening walks the events again.
        Exec("INSERT OR REPLACE INTO meta(key, value) VALUES('runs', 1)");
        Exec("DELETE FROM meta WHERE key = 'monotonic'");
        Exec("COMMIT");
    } catch (...) {
        Exec("ROLLBACK");
        throw;
    }
}

// Binary search for the first id in lo..hi whose date is at or after date, or strictly after it if
// above is set; hi + 1 if there is none. It works only where dates do not fall as ids rise. For
// ids 1..5 dated 10, 20, 20, 30, 40 and date 20 it returns 2, or 4 with above. The result is a
// bound and need not be a stored id. The caller holds m_readMutex, since m_seek is shared.
std::int64_t EventStore::FirstIdFrom(std::int64_t lo, std::int64_t hi, std::int64_t date, bool above) {
    // Ids in lo..a-1 are before the date and ids in b..hi at or after it; ids may have gaps.
    std::int64_t a = lo, b = hi + 1;
    while (a < b) {
        // Written this way because a + b could overflow for large ids.
        const std::int64_t mid = a + (b - a) / 2;
        sqlite3_reset(m_seek);
        sqlite3_bind_int64(m_seek, 1, mid);
        // The seek finds the first stored id from mid on. If that is not below b, then mid..b-1
        // holds no events and b can drop to mid: with ids 1, 2, 9, b = 9 and mid = 5, b becomes 5.
        if (sqlite3_step(m_seek) != SQLITE_ROW || sqlite3_column_int64(m_seek, 0) >= b) {
            b = mid;
            continue;
        }
        const std::int64_t id = sqlite3_column_int64(m_seek, 0);
        const std::int64_t d = sqlite3_column_int64(m_seek, 1);
        // The id found lies between mid and b - 1, so either branch shrinks the interval and the
        // loop ends.
        if (above ? d > date : d >= date)
            b = id;
        else
            a = id + 1;
    }
    // A statement left on a row would keep its read open after the search.
    sqlite3_reset(m_seek);
    return a;
}

// ---- appending ----------------------------------------------------------------------------

void EventStore::Insert(const qel::Event& event) {
    // Built once per thread and reused. An empty indentation keeps each body on one line.
    static thread_local const std::unique_ptr<Json::StreamWriter> writer = [] {
        Json::StreamWriterBuilder builder;
        builder["indentation"] = "";
        builder["emitUTF8"] = true;
        return std::unique_ptr<Json::StreamWriter>(builder.newStreamWriter());
    }();
    // This changes m_runs before the row is stored, so after a failed insert the callers have to
    // reload the runs.
    NoteOrder(static_cast<std::int64_t>(event.id), event.date);
    std::ostringstream text;
    writer->write(codec::EncodeEvent(event), &text);
    const std::string body = text.str();
    sqlite3_reset(m_insert);
    // A reset keeps the old bindings. Without this, an event that has no task id or task type
    // would take over those of the event before it.
    sqlite3_clear_bindings(m_insert);
    sqlite3_bind_int64(m_insert, 1, static_cast<sqlite3_int64>(event.id));
    sqlite3_bind_int64(m_insert, 2, event.date);
    sqlite3_bind_int64(m_insert, 3, static_cast<std::uint32_t>(event.eventName));
    // A field with the right name but another tag leaves its column NULL. If a name occurs twice,
    // the later value is the one stored.
    for (const qel::AdditionalField& field : event.additionalFields) {
        if (field.name == kTaskIdField && field.data.tag() == ura::types::kVariantUInt64)
            sqlite3_bind_int64(m_insert, 4, static_cast<sqlite3_int64>(field.data.as_uint64()));
        if (field.name == kTaskTypeField && field.data.tag() == ura::types::kVariantString16) {
            const std::string type = TaskTypeText(field.data.as_string16());
            sqlite3_bind_text(m_insert, 5, type.data(), static_cast<int>(type.size()), SQLITE_TRANSIENT);
        }
    }
    // The body holds the whole encoded event and is what a query hands out; the other columns
    // serve to find and order it.
    sqlite3_bind_text(m_insert, 6, body.data(), static_cast<int>(body.size()), SQLITE_TRANSIENT);
    if (sqlite3_step(m_insert) != SQLITE_DONE)
        throw std::runtime_error(std::string("event store: ") + sqlite3_errmsg(m_db));
}

// While held, appends and queries stop in WaitWhileHeld. Releasing wakes them all, and the
// notification comes after the unlock so that woken threads need not wait for the mutex at once.
void EventStore::Hold(bool held) {
    {
        std::lock_guard<std::mutex> lock(m_holdMutex);
        m_held = held;
    }
    m_released.notify_all();
}

std::size_t EventStore::Waiting() {
    std::lock_guard<std::mutex> lock(m_holdMutex);
    return m_waiting;
}

// Callers come here already holding m_mutex or m_readMutex and keep it while they wait. Threads
// queued behind them on that mutex are blocked as well but are not counted in m_waiting.
void EventStore::WaitWhileHeld() {
    std::unique_lock<std::mutex> lock(m_holdMutex);
    if (!m_held) return;
    ++m_waiting;
    // The predicate is checked again on each wake-up, so a spurious one, or a new hold set in the
    // meantime, does not let the thread through.
    m_released.wait(lock, [this] { return !m_held; });
    --m_waiting;
}

// Gives the event the next id, which the caller sees in event.id, and stores it. m_lastId moves
// only after the commit: if it is 41 and the insert fails, it stays 41 and the next event gets 42.
void EventStore::Append(qel::Event& event) {
    std::lock_guard<std::mutex> lock(m_mutex);
    WaitWhileHeld();
    const std::uint64_t lastId = m_lastId;
    // The event and a run it starts are stored together or not at all.
    Exec("BEGIN");
    try {
        event.id = lastId + 1;
        Insert(event);
        Exec("COMMIT");
        m_lastId = event.id;
    } catch (...) {
        // Called directly instead of through Exec, so a rollback that fails, for example because
        // SQLite has already rolled back, does not replace the original exception.
        sqlite3_exec(m_db, "ROLLBACK", nullptr, nullptr, nullptr);
        // The rollback restores the tables but not m_runs, so the list is read back from them.
        LoadRuns();
        throw;
    }
}

// Stores the batch in a single transaction, with consecutive ids in the order given: either all
// the events are kept or none.
void EventStore::AppendSeeded(std::vector<qel::Event>& events) {
    std::lock_guard<std::mutex> lock(m_mutex);
    WaitWhileHeld();
    const std::uint64_t lastId = m_lastId;
    Exec("BEGIN");
    try {
        for (qel::Event& event : events) {
            event.id = ++m_lastId;
            Insert(event);
        }
        Exec("COMMIT");
    } catch (...) {
        sqlite3_exec(m_db, "ROLLBACK", nullptr, nullptr, nullptr);
        // Here m_lastId moves with each event, so it has to be put back before LoadRuns, which
        // takes it as the end of the newest run.
        m_lastId = lastId;
        LoadRuns();
        throw;
    }
}

std::uint64_t EventStore::LastId() {
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_lastId;
}

std::uint64_t EventStore::Count() {
    // A walk of every row: on the reading side, so no event waits for it.
    std::lock_guard<std::mutex> lock(m_readMutex);
    Finalized count;
    sqlite3_prepare_v2(m_reader, "SELECT COUNT(*) FROM events", -1, &count.stmt, nullptr);
    return sqlite3_step(count.stmt) == SQLITE_ROW ? static_cast<std::uint64_t>(sqlite3_column_int64(count.stmt, 0)) : 0;
}

// ---- querying -----------------------------------------------------------------------------

ura::result_t EventStore::Compile(const qel::EventStoreQuery& query, Plan& plan, std::string* why) const {
    // A run of "OR"-joined conditions on one field is one group of alternatives.
    struct Group {
        // Every alternative in a group is on this field, and the groups themselves are joined by
        // AND.
        const FieldSpec* field;
        std::vector<std::pair<const OperatorSpec*, const qel::QueryCondition*>> alternatives;
    };
    std::vector<Group> groups;
    for (const qel::QueryCondition& condition : query.conditions) {
        const FieldSpec* field = nullptr;
        for (const FieldSpec& f : kFields)
            if (Equals(condition.fieldName, f.name)) field = &f;
        const OperatorSpec* op = nullptr;
        for (const OperatorSpec& o : kOperators)
            if (Equals(condition.operation, o.name)) op = &o;
        if (!field || !op) {
            if (why) *why = "unknown field or operator";
            return ura::errors::eInvalidArgument;
        }
        if (condition.value.tag() != field->tag) {
            if (why) *why = "value of the wrong type for its field";
            return ura::errors::eInvalidType;
        }
        // A condition's conjunction ties it to the one before it. "EventType == 1" with AND
        // followed by "EventType == 2" with OR makes one group of two alternatives. The first
        // condition must say AND, as there is nothing yet for an OR to join.
        const bool isOr = Equals(condition.conjunction, u"OR");
        if (!isOr && !Equals(condition.conjunction, u"AND")) {
            if (why) *why = "unknown conjunction";
            return ura::errors::eInvalidArgument;
        }
        if (isOr && (groups.empty() || groups.back().field != field)) {
            if (why) *why = "OR joins only conditions on the same field";
            return ura::errors::eInvalidArgument;
        }
        if (!isOr) groups.push_back({field, {}});
        groups.back().alternatives.emplace_back(op, &condition);
    }

    // Single comparisons of ids and dates become bounds; one group of equalities on a source
    // field drives the walk, one index walk per alternative; everything else is a filter.
    const Group* driver = nullptr;
    std::vector<const Group*> filters;
    for (const Group& group : groups) {
        const auto& first = group.alternatives.front();
        if (group.field->kind != FieldKind::kSource && group.alternatives.size() == 1) {
            const bool id = group.field->kind == FieldKind::kId;
            // Only a condition that Narrow could absorb is finished here. A "!=" goes on to become
            // a filter, and so does an OR group, which one range cannot express.
            if (Narrow(first.first->sql, first.second->value.as_int64(), id ? plan.idLo : plan.dateLo,
                       id ? plan.idHi : plan.dateHi))
                continue;
        }
        const bool equalities =
            std::all_of(group.alternatives.begin(), group.alternatives.end(),
                        [](const auto& alternative) { return std::string(alternative.first->sql) == "="; });
        if (group.field->kind == FieldKind::kSource && equalities && group.alternatives.size() <= kMaxArms &&
            (!driver || group.alternatives.size() < driver->alternatives.size())) {
            // The group with the fewest alternatives drives and the one it displaces becomes a
            // filter. With three task types and then one event type, the walk goes over the event
            // type and each row is tested for the task types.
            if (driver) filters.push_back(driver);
            driver = &group;
            continue;
        }
        filters.push_back(&group);
    }

    // Records a value and returns its numbered placeholder: "?6" for the first, "?7" for the next.
    // The numbers let the same filter text appear in every arm with one binding per value. The
    // plan keeps pointers into the query, so the query must outlive it.
    const auto param = [&plan](const ura::types::variant_t& value) {
        plan.values.push_back(&value);
        return "?" + std::to_string(kFirstValue + static_cast<int>(plan.values.size()) - 1);
    };
    std::vector<std::string> arms;
    if (driver) {
        for (const auto& alternative : driver->alternatives)
            arms.push_back(std::string("SELECT id FROM events WHERE ") + driver->field->column + " = " +
                           param(alternative.second->value) + " AND ");
    } else {
        // Without a driver, a single arm walks the table itself by id.
        arms.emplace_back("SELECT id FROM events WHERE ");
    }
    // Filters name their column with a unary plus, so no index of theirs competes with the
    // driving one and its id order.
    std::string filtered = "id BETWEEN ?" + std::to_string(kLoParam) + " AND ?" + std::to_string(kHiParam);
    for (const Group* group : filters) {
        filtered += " AND (";
        for (std::size_t i = 0; i < group->alternatives.size(); ++i) {
            if (i > 0) filtered += " OR ";
            filtered += std::string("+") + group->field->column + " " + group->alternatives[i].first->sql + " " +
                        param(group->alternatives[i].second->value);
        }
        filtered += ")";
    }
    const std::string dateFilter =
        " AND +date BETWEEN ?" + std::to_string(kDateLoParam) + " AND ?" + std::to_string(kDateHiParam);
    // In a compound statement the order and limit apply to the merged result. Event types 1 or 2,
    // ascending, give two arms, "type = ?6 AND id BETWEEN ?1 AND ?2" and the same with ?7, joined
    // by UNION and ending in "ORDER BY 1 ASC LIMIT ?3".
    const std::string tail = std::string(" ORDER BY 1") + (query.descendingOrder ? " DESC" : " ASC") + " LIMIT ?" +
                             std::to_string(kLimitParam);
    // UNION merges the alternatives' walks, each already in id order, and stops with the page.
    for (const std::string& arm : arms) {
        if (!plan.plain.empty()) {
            plan.plain += " UNION ";
            plan.dated += " UNION ";
        }
        // UNION also removes duplicates, so an alternative given twice does not return its events
        // twice.
        plan.plain += arm + filtered;
        plan.dated += arm + filtered + dateFilter;
    }
    plan.plain += tail;
    plan.dated += tail;
    return ura::sOk;
}

// Returns a statement ready for binding from a cache kept with the most recently used first.
// Values are parameters and not part of the text, so queries of the same shape share an entry. The
// cache owns the statement, and a later call may finalize it. The caller holds m_readMutex.
sqlite3_stmt* EventStore::Prepared(const std::string& sql, std::string* why) {
    for (std::size_t i = 0; i < m_cache.size(); ++i) {
        if (m_cache[i].first != sql) continue;
        // Moves the hit to the front and keeps the others in order: a hit on the third of A, B, C
        // gives C, A, B.
        std::rotate(m_cache.begin(), m_cache.begin() + static_cast<std::ptrdiff_t>(i),
                    m_cache.begin() + static_cast<std::ptrdiff_t>(i) + 1);
        sqlite3_reset(m_cache.front().second);
        sqlite3_clear_bindings(m_cache.front().second);
        return m_cache.front().second;
    }
    sqlite3_stmt* stmt = nullptr;
    if (sqlite3_prepare_v3(m_reader, sql.c_str(), -1, SQLITE_PREPARE_PERSISTENT, &stmt, nullptr) != SQLITE_OK) {
        if (why) *why = sqlite3_errmsg(m_reader);
        sqlite3_finalize(stmt);
        return nullptr;
    }
    // An old statement is dropped only once the new one has been prepared, so a failed prepare
    // leaves the cache as it was.
    if (m_cache.size() == kCachedStatements) {
        sqlite3_finalize(m_cache.back().second);
        m_cache.pop_back();
    }
    m_cache.emplace(m_cache.begin(), sql, stmt);
    return stmt;
}

// Collects the page by appending to bodies. Its sink always asks for more, so the page ends only
// at its limit or at the last match.
ura::result_t EventStore::Query(const qel::EventStoreQuery& query, std::vector<std::string>& bodies, std::string* why) {
    return Query(
        query,
        [&bodies](std::string_view body) {
            bodies.emplace_back(body);
            return true;
        },
        why);
}

// Compiles the query before taking any lock, as that touches no shared state, then walks the runs
// until the page is full or the sink returns false. m_mutex is taken inside m_readMutex, and just
// for the copy of the runs. Appends do not take m_readMutex, so the two cannot deadlock. Bodies
// already handed to the sink are not taken back if a later read fails.
ura::result_t EventStore::Query(const qel::EventStoreQuery& query, const BodySink& take, std::string* why) {
    Plan plan;
    const ura::result_t compiled = Compile(query, plan, why);
    if (compiled < 0) return compiled;
    std::lock_guard<std::mutex> lock(m_readMutex);
    WaitWhileHeld();
    if (plan.None() || query.limit == 0) return ura::sOk;
    // The runs as they stand: events stored from now on are not on this page.
    std::vector<Run> runs;
    {
        std::lock_guard<std::mutex> writing(m_mutex);
        runs = m_runs;
    }
    // One read transaction for the page's seeks, walks and bodies: each statement on its own
    // would open one and read its pages again, four times the cost of the whole page. It sees
    // at least what the runs cover, being opened after they were taken.
    sqlite3_exec(m_reader, "BEGIN", nullptr, nullptr, nullptr);
    // Used as a scope guard, not as an owner: it ends the transaction on every return and also if
    // the sink throws. Being declared after the lock, it acts while m_readMutex is still held.
    const std::unique_ptr<sqlite3, void (*)(sqlite3*)> reading(
        m_reader, [](sqlite3* db) { sqlite3_exec(db, "COMMIT", nullptr, nullptr, nullptr); });
    // This limit means no limit, and is passed to SQLite as -1.
    const bool unlimited = query.limit == 0xFFFFFFFF;
    // Widened before the addition, so a large offset and limit do not wrap around in 32 bits.
    const std::uint64_t wanted = std::uint64_t{query.offset} + query.limit;

    // Rows walked, those skipped by the offset included; each body is read as its row comes, so
    // a page the taker ends early (an answer past its cap) reads no further.
    std::uint64_t walked = 0;
    bool ended = false;
    const auto body = [&](std::int64_t id) -> ura::result_t {
        sqlite3_reset(m_body);
        sqlite3_bind_int64(m_body, 1, id);
        // The id was read in this same transaction, so a missing row counts as an error and not as
        // an event deleted meanwhile.
        if (sqlite3_step(m_body) != SQLITE_ROW) {
            if (why) *why = sqlite3_errmsg(m_reader);
            sqlite3_reset(m_body);
            return ura::errors::eUnexpected;
        }
        const char* text = reinterpret_cast<const char*>(sqlite3_column_text(m_body, 0));
        // The view points into SQLite's own memory and ends with the reset below, so the sink has
        // to copy whatever it keeps.
        ended = !take(std::string_view(text, static_cast<std::size_t>(sqlite3_column_bytes(m_body, 0))));
        sqlite3_reset(m_body);
        return ura::sOk;
    };
    // Reads the page's rows from one run: clips the id range to the run, narrows it by date if the
    // run is ordered, and otherwise uses the statement with the date filter.
    const auto walk = [&](std::size_t index) -> ura::result_t {
        const Run& run = runs[index];
        std::int64_t lo = std::max(run.firstId, plan.idLo);
        std::int64_t hi = std::min(run.lastId, plan.idHi);
        if (lo > hi) return ura::sOk;
        bool dated = false;
        if (plan.DateBounded()) {
            if (run.maxDate < plan.dateLo || run.minDate > plan.dateHi) return ura::sOk;
            if (run.ordered) {
                // Dates follow ids here: the period is an id range.
                if (run.minDate < plan.dateLo) lo = FirstIdFrom(lo, hi, plan.dateLo, false);
                // The last id of the period is the one before the first id dated after it. With
                // dates 10, 20, 20, 30, 40 on ids 1..5, the period 20..20 gives lo 2 and hi 4 - 1
                // = 3. The first search may have returned hi + 1, which leaves nothing to search
                // here.
                if (run.maxDate > plan.dateHi && lo <= hi) hi = FirstIdFrom(lo, hi, plan.dateHi, true) - 1;
                if (lo > hi) return ura::sOk;
            } else {
                dated = true;
            }
        }
        sqlite3_stmt* stmt = Prepared(dated ? plan.dated : plan.plain, why);
        if (!stmt) return ura::errors::eUnexpected;
        sqlite3_bind_int64(stmt, kLoParam, lo);
        sqlite3_bind_int64(stmt, kHiParam, hi);
        // The offset and limit span all the runs, so each walk asks for what is still missing.
        // With offset 10 and limit 5, a first run of 8 rows is skipped whole; the second is
        // limited to 7, of which 2 are skipped and 5 delivered.
        sqlite3_bind_int64(stmt, kLimitParam, unlimited ? -1 : static_cast<sqlite3_int64>(wanted - walked));
        // The plain statement does not mention these two parameters, so they are bound only for
        // the dated one.
        if (dated) {
            sqlite3_bind_int64(stmt, kDateLoParam, plan.dateLo);
            sqlite3_bind_int64(stmt, kDateHiParam, plan.dateHi);
        }
        for (std::size_t i = 0; i < plan.values.size(); ++i)
            Bind(stmt, kFirstValue + static_cast<int>(i), *plan.values[i]);
        int rc = SQLITE_DONE;
        while (!ended && (rc = sqlite3_step(stmt)) == SQLITE_ROW) {
            // Skipped rows still count as walked but cost no body read.
            if (walked++ < query.offset) continue;
            const ura::result_t read = body(sqlite3_column_int64(stmt, 0));
            if (read < 0) {
                sqlite3_reset(stmt);
                return read;
            }
        }
        sqlite3_reset(stmt);
        // If the sink ended the page, the last step returned a row and not SQLITE_DONE, which is
        // no failure.
        if (!ended && rc != SQLITE_DONE) {
            if (why) *why = sqlite3_errmsg(m_reader);
            return ura::errors::eUnexpected;
        }
        return ura::sOk;
    };
    // Runs newest first for a descending page, so the page ends as soon as it is full.
    for (std::size_t k = 0; k < runs.size() && !ended && (unlimited || walked < wanted); ++k) {
        // Runs cover separate id ranges in rising order, so taking them in turn, or backwards for
        // a descending query, keeps the whole page in id order without a merge.
        const ura::result_t result = walk(query.descendingOrder ? runs.size() - 1 - k : k);
        if (result < 0) return result;
    }
    return ura::sOk;
}

// Appends SQLite's own description of how it would run both page statements, the date seek and the
// body read, without running them. The dated form is listed even if the query has no date
// condition, since the runs are not looked at.
ura::result_t EventStore::Explain(const qel::EventStoreQuery& query, std::vector<std::string>& plan, std::string* why) {
    Plan compiled;
    const ura::result_t result = Compile(query, compiled, why);
    if (result < 0) return result;
    std::lock_guard<std::mutex> lock(m_readMutex);
    for (const char* sql : {compiled.plain.c_str(), compiled.dated.c_str(), sqlite3_sql(m_seek), sqlite3_sql(m_body)}) {
        Finalized explain;
        if (sqlite3_prepare_v2(m_reader, (std::string("EXPLAIN QUERY PLAN ") + sql).c_str(), -1, &explain.stmt,
                               nullptr) != SQLITE_OK) {
            if (why) *why = sqlite3_errmsg(m_reader);
            return ura::errors::eUnexpected;
        }
        // Column 3 of EXPLAIN QUERY PLAN is the readable detail text of a step.
        while (sqlite3_step(explain.stmt) == SQLITE_ROW)
            plan.emplace_back(reinterpret_cast<const char*>(sqlite3_column_text(explain.stmt, 3)));
    }
    return ura::sOk;
}

}  // namespace product_service
