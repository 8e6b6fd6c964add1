#include "event_store.h"

#include <json/reader.h>
#include <json/writer.h>

#include <memory>
#include <sstream>
#include <stdexcept>

#include "codec.h"
#include "framing.h"

namespace product_service {

namespace {

constexpr std::int32_t kTaskIdField = 8;
constexpr std::int32_t kTaskTypeField = 12;

struct Statement {
    sqlite3_stmt* stmt = nullptr;
    ~Statement() { sqlite3_finalize(stmt); }
};

// The SQL column and the value tag of each field of the vocabulary.
struct FieldSpec {
    const char16_t* name;
    const char* column;
    std::uint32_t tag;
};

const FieldSpec kFields[] = {
    {u"EventId", "id", ura::types::kVariantInt64},      {u"Date", "date", ura::types::kVariantInt64},
    {u"TaskId", "task_id", ura::types::kVariantUInt64}, {u"TaskType", "task_type", ura::types::kVariantString16},
    {u"EventType", "type", ura::types::kVariantUInt32},
};

struct OperatorSpec {
    const char16_t* name;
    const char* sql;
};

const OperatorSpec kOperators[] = {{u"==", "="}, {u"!=", "<>"}, {u"<", "<"}, {u"<=", "<="}, {u">", ">"}, {u">=", ">="}};

bool Equals(const ura::types::string16_t& a, const char16_t* b) {
    return a.view() == std::u16string_view(b);
}

std::string TaskTypeText(const ura::types::string16_t& text) {
    const Json::Value encoded = product_service::codec::EncodeString16(text);
    // A lone surrogate cannot be a stored task type; keep it distinct from every real one.
    return encoded.isString() ? encoded.asString() : std::string("\x01") + encoded.toStyledString();
}

}  // namespace

EventStore::EventStore(const std::string& path, bool reset) : m_path(path) {
    if (sqlite3_open_v2(path.c_str(), &m_db, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_FULLMUTEX,
                        nullptr) != SQLITE_OK) {
        const std::string why = m_db ? sqlite3_errmsg(m_db) : "out of memory";
        sqlite3_close(m_db);
        throw std::runtime_error("cannot open the event store " + path + ": " + why);
    }
    try {
        Exec("PRAGMA journal_mode=WAL");
        // Events must be queryable before delivery, not durable against power loss.
        Exec("PRAGMA synchronous=NORMAL");
        if (reset) {
            Exec("DROP TABLE IF EXISTS events");
            Exec("DROP TABLE IF EXISTS meta");
        }
        Exec("CREATE TABLE IF NOT EXISTS meta(key TEXT PRIMARY KEY, value INTEGER NOT NULL)");
        Exec(
            "CREATE TABLE IF NOT EXISTS events(id INTEGER PRIMARY KEY, date INTEGER NOT NULL, type INTEGER NOT NULL,"
            " task_id INTEGER, task_type TEXT, body TEXT NOT NULL)");
        Exec("CREATE INDEX IF NOT EXISTS events_date ON events(date, id)");
        Exec("CREATE INDEX IF NOT EXISTS events_type ON events(type, id)");
        Exec("CREATE INDEX IF NOT EXISTS events_task_id ON events(task_id, id)");
        Exec("CREATE INDEX IF NOT EXISTS events_task_type ON events(task_type, id)");
        // Every tested column in id order, without the bodies: a period is paged by walking it
        // from the newest id once ids no longer follow dates.
        Exec("CREATE INDEX IF NOT EXISTS events_scan ON events(id, date, type, task_id, task_type)");
        if (sqlite3_prepare_v2(m_db, "INSERT INTO events(id, date, type, task_id, task_type, body) VALUES(?,?,?,?,?,?)",
                               -1, &m_insert, nullptr) != SQLITE_OK)
            throw std::runtime_error(sqlite3_errmsg(m_db));
        Statement last;
        sqlite3_prepare_v2(m_db, "SELECT COALESCE(MAX(id), 0) FROM events", -1, &last.stmt, nullptr);
        if (sqlite3_step(last.stmt) == SQLITE_ROW)
            m_lastId = static_cast<std::uint64_t>(sqlite3_column_int64(last.stmt, 0));
    } catch (const std::exception& e) {
        sqlite3_finalize(m_insert);
        sqlite3_close(m_db);
        throw std::runtime_error("cannot prepare the event store " + path + ": " + e.what());
    }
}

EventStore::~EventStore() {
    sqlite3_finalize(m_insert);
    sqlite3_close(m_db);
}

void EventStore::Exec(const char* sql) {
    char* error = nullptr;
    if (sqlite3_exec(m_db, sql, nullptr, nullptr, &error) != SQLITE_OK) {
        const std::string why = error ? error : "unknown error";
        sqlite3_free(error);
        throw std::runtime_error(why);
    }
}

void EventStore::Insert(const qel::Event& event) {
    if (m_monotonic && event.date < m_maxDate) {
        m_monotonic = false;
        Exec("INSERT OR REPLACE INTO meta(key, value) VALUES('monotonic', 0)");
    }
    if (event.date > m_maxDate) m_maxDate = event.date;
    static thread_local const std::unique_ptr<Json::StreamWriter> writer = [] {
        Json::StreamWriterBuilder builder;
        builder["indentation"] = "";
        builder["emitUTF8"] = true;
        return std::unique_ptr<Json::StreamWriter>(builder.newStreamWriter());
    }();
    std::ostringstream text;
    writer->write(codec::EncodeEvent(event), &text);
    const std::string body = text.str();
    sqlite3_reset(m_insert);
    sqlite3_clear_bindings(m_insert);
    sqlite3_bind_int64(m_insert, 1, static_cast<sqlite3_int64>(event.id));
    sqlite3_bind_int64(m_insert, 2, event.date);
    sqlite3_bind_int64(m_insert, 3, static_cast<std::uint32_t>(event.eventName));
    for (const qel::AdditionalField& field : event.additionalFields) {
        if (field.name == kTaskIdField && field.data.tag() == ura::types::kVariantUInt64)
            sqlite3_bind_int64(m_insert, 4, static_cast<sqlite3_int64>(field.data.as_uint64()));
        if (field.name == kTaskTypeField && field.data.tag() == ura::types::kVariantString16) {
            const std::string type = TaskTypeText(field.data.as_string16());
            sqlite3_bind_text(m_insert, 5, type.data(), static_cast<int>(type.size()), SQLITE_TRANSIENT);
        }
    }
    sqlite3_bind_text(m_insert, 6, body.data(), static_cast<int>(body.size()), SQLITE_TRANSIENT);
    if (sqlite3_step(m_insert) != SQLITE_DONE)
        throw std::runtime_error(std::string("event store: ") + sqlite3_errmsg(m_db));
}

void EventStore::Append(qel::Event& event) {
    std::lock_guard<std::mutex> lock(m_mutex);
    event.id = m_lastId + 1;
    Insert(event);
    m_lastId = event.id;
}

void EventStore::AppendSeeded(std::vector<qel::Event>& events) {
    std::lock_guard<std::mutex> lock(m_mutex);
    Exec("BEGIN");
    try {
        for (qel::Event& event : events) {
            event.id = ++m_lastId;
            Insert(event);
        }
        Exec("COMMIT");
    } catch (...) {
        Exec("ROLLBACK");
        throw;
    }
}

std::uint64_t EventStore::LastId() {
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_lastId;
}

std::uint64_t EventStore::Count() {
    std::lock_guard<std::mutex> lock(m_mutex);
    Statement count;
    sqlite3_prepare_v2(m_db, "SELECT COUNT(*) FROM events", -1, &count.stmt, nullptr);
    return sqlite3_step(count.stmt) == SQLITE_ROW ? static_cast<std::uint64_t>(sqlite3_column_int64(count.stmt, 0)) : 0;
}

ura::result_t EventStore::Query(const qel::EventStoreQuery& query, std::vector<std::string>& bodies, std::string* why) {
    // Build the statement from the closed tables only; every value becomes a parameter. The
    // inner select finds the ids from the indexes alone; only the page's bodies are read.
    std::string sql;
    bool byDate = false;
    std::vector<const qel::QueryCondition*> bound;
    const ura::types::string16_t* groupField = nullptr;
    bool openGroup = false;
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
        const bool isOr = Equals(condition.conjunction, u"OR");
        if (!isOr && !Equals(condition.conjunction, u"AND")) {
            if (why) *why = "unknown conjunction";
            return ura::errors::eInvalidArgument;
        }
        // "OR" joins a run of conditions on one field into one group of alternatives.
        if (isOr && (!groupField || !(condition.fieldName == *groupField))) {
            if (why) *why = "OR joins only conditions on the same field";
            return ura::errors::eInvalidArgument;
        }
        if (isOr) {
            sql += " OR ";
        } else {
            if (openGroup) sql += ")";
            sql += bound.empty() ? " WHERE (" : " AND (";
            openGroup = true;
        }
        sql += field->column;
        sql += ' ';
        sql += op->sql;
        sql += " ?";
        groupField = &condition.fieldName;
        bound.push_back(&condition);
        byDate |= field->column == std::string("date");
    }
    if (openGroup) sql += ")";
    std::lock_guard<std::mutex> lock(m_mutex);
    const char* order = query.descendingOrder ? " DESC" : " ASC";
    if (byDate && m_monotonic) {
        // The same order as by id, served from the date index, while ids follow dates.
        sql = "SELECT id FROM events" + sql + " ORDER BY date" + order + ", id" + order;
    } else if (byDate) {
        // Sorting a whole period by id costs more than walking ids until the page is full.
        sql = "SELECT id FROM events INDEXED BY events_scan" + sql + " ORDER BY id" + order;
    } else {
        sql = "SELECT id FROM events" + sql + " ORDER BY id" + order;
    }
    sql += " LIMIT ? OFFSET ?";
    sql = "SELECT body FROM events WHERE id IN (" + sql + ") ORDER BY id" + order;

    Statement select;
    if (sqlite3_prepare_v2(m_db, sql.c_str(), -1, &select.stmt, nullptr) != SQLITE_OK) {
        if (why) *why = sqlite3_errmsg(m_db);
        return ura::errors::eUnexpected;
    }
    int index = 1;
    std::vector<std::string> texts;
    texts.reserve(bound.size());
    for (const qel::QueryCondition* condition : bound) {
        const ura::types::variant_t& value = condition->value;
        switch (value.tag()) {
            case ura::types::kVariantInt64:
                sqlite3_bind_int64(select.stmt, index, value.as_int64());
                break;
            case ura::types::kVariantUInt64:
                sqlite3_bind_int64(select.stmt, index, static_cast<sqlite3_int64>(value.as_uint64()));
                break;
            case ura::types::kVariantUInt32:
                sqlite3_bind_int64(select.stmt, index, value.as_uint32());
                break;
            default:
                texts.push_back(TaskTypeText(value.as_string16()));
                sqlite3_bind_text(select.stmt, index, texts.back().data(), static_cast<int>(texts.back().size()),
                                  SQLITE_STATIC);
        }
        ++index;
    }
    sqlite3_bind_int64(select.stmt, index++, query.limit == 0xFFFFFFFF ? -1 : static_cast<sqlite3_int64>(query.limit));
    sqlite3_bind_int64(select.stmt, index, query.offset);

    int rc;
    while ((rc = sqlite3_step(select.stmt)) == SQLITE_ROW) {
        const char* text = reinterpret_cast<const char*>(sqlite3_column_text(select.stmt, 0));
        bodies.emplace_back(text, static_cast<std::size_t>(sqlite3_column_bytes(select.stmt, 0)));
    }
    if (rc != SQLITE_DONE) {
        if (why) *why = sqlite3_errmsg(m_db);
        return ura::errors::eUnexpected;
    }
    return ura::sOk;
}

}  // namespace product_service
