// What a peer may cost: a uid's budget of unused connections; what a uid's connections hold,
// charged and released, and shed past its budget; memory given back after a shed; and whether
// a request or a query's answer has room before it is parsed or built.

#include <algorithm>
#include <iostream>
#include <limits>
#include <string_view>
#include <tuple>

#include "service_internal.h"
#include "state_codec.h"

namespace product_service {

using namespace internal;

namespace {

// What a parsed request holds per value, at most, past its text: jsoncpp's values took 96 bytes
// in an array (their node in its map) and 160 in an object (the node, a copy of the member's
// name, and a short string's own block), measured.
constexpr std::size_t kParsedValueBytes = 160;

// Output that took no byte for this long belongs to a peer that does not read.
constexpr auto kStalledAfter = std::chrono::seconds(1);

// The heap a framework string of size bytes takes beyond its record: none for one that fits in
// it, else the allocator's block for its characters and their end.
std::size_t StringHeap(std::size_t size) {
    using Text = ura::types::string8_t;
    if (size <= Text::kInlineCapacity) return 0;
    return std::max<std::size_t>(32, (size + 1 + 8 + 15) / 16 * 16);
}

std::string_view TextOf(const std::string& body, codec::Span span) {
    return std::string_view(body).substr(span.begin, span.end - span.begin);
}

// A settings change (IAppSettingsHandler slot 4) whose list of changes is taken apart from its
// request: decoded change by change, a list of short changes holds its text and 96 bytes a
// change, where jsoncpp's tree of it held fifteen times its text and the program's largest
// (524,287 changes, 16 MB) passed its uid's whole budget. Where the list lies in the body, how
// many changes it has, and what taking the request this way holds past its text: the body
// without the list and its tree, the decoded changes (a string's characters past its record at
// most as many as it takes in the text), and one change's tree and decoding at a time.
struct ChangeListPlan {
    codec::Span list;
    std::size_t changes = 0;
    std::size_t cost = 0;
};

std::optional<ChangeListPlan> PlanChangeList(const std::string& body, const codec::DocumentShape& shape) {
    // Each object walked once, its members' values skipped.
    const auto member = [](const std::vector<std::pair<std::string_view, codec::Span>>& members,
                           std::string_view name) -> std::optional<codec::Span> {
        for (const auto& [found, span] : members)
            if (found == name) return span;
        return std::nullopt;
    };
    const auto inner = [&member](std::string_view object, std::string_view name) -> std::optional<codec::Span> {
        const auto members = codec::MembersOf(object);
        return members ? member(*members, name) : std::nullopt;
    };
    const auto top = codec::MembersOf(body);
    if (!top) return std::nullopt;
    const std::optional<codec::Span> iface = member(*top, "iface");
    const std::optional<codec::Span> slot = member(*top, "slot");
    const std::optional<codec::Span> args = member(*top, "args");
    if (!iface || !slot || !args || TextOf(body, *iface) != std::to_string(kAppSettingsHandler) ||
        TextOf(body, *slot) != "4")
        return std::nullopt;
    const std::optional<codec::Span> changes = inner(TextOf(body, *args), "changes");
    if (!changes) return std::nullopt;
    const std::size_t changesAt = args->begin + changes->begin;
    const std::optional<codec::Span> list = inner(TextOf(body, {changesAt, args->begin + changes->end}), "changes");
    if (!list) return std::nullopt;
    ChangeListPlan plan;
    plan.list = {changesAt + list->begin, changesAt + list->end};
    const std::string_view text = TextOf(body, plan.list);
    std::size_t strings = 0;
    std::size_t largest = 0;
    if (!codec::ForEachElement(text, [&](std::string_view change) {
            ++plan.changes;
            largest = std::max(largest,
                               kParsedTextFactor * change.size() + codec::ShapeOf(change).values * kParsedValueBytes);
            codec::ForEachString(change, [&](std::size_t size) { strings += StringHeap(size); });
        }))
        return std::nullopt;
    const std::size_t rest = body.size() - text.size() + 2;
    const std::size_t listValues = codec::ShapeOf(text).values;
    const std::size_t restValues = shape.values > listValues ? shape.values - listValues + 1 : 1;
    plan.cost = rest + kParsedTextFactor * rest + restValues * kParsedValueBytes +
                plan.changes * sizeof(qel::settings::SettingChange) + strings + largest;
    return plan;
}

// Parses a settings change taken apart by plan: the request without its list, and the list
// change by change. False, with why, when any of it does not parse, as the whole would not; a
// change that does not decode leaves its error for the call to fail with, the rest still read.
bool ParseChangeList(const std::string& body, const ChangeListPlan& plan, Json::Value& request,
                     ura::types::vector_t<qel::settings::SettingChange>& changes, std::string& error,
                     std::string& why) {
    std::string rest;
    rest.reserve(body.size() - (plan.list.end - plan.list.begin) + 2);
    rest.append(body, 0, plan.list.begin).append("[]").append(body, plan.list.end, std::string::npos);
    if (!codec::ParseDocument(rest, request, &why)) return false;
    std::string().swap(rest);
    // What the skim found is what the parse did, on a well-formed body.
    if (!request["iface"].isUInt() || request["iface"].asUInt() != kAppSettingsHandler || !request["slot"].isInt() ||
        request["slot"].asInt() != 4) {
        why = "its interface and slot read otherwise than where its list was found";
        return false;
    }
    changes.reserve(plan.changes);
    bool parsed = true;
    const bool listed = codec::ForEachElement(TextOf(body, plan.list), [&](std::string_view text) {
        Json::Value item;
        if (!parsed || !(parsed = codec::ParseValue(text, item, &why)) || !error.empty()) return;
        try {
            changes.push_back(codec::DecodeSettingChange(item));
        } catch (const codec::CodecError& e) {
            error = e.what();
            changes = {};
        }
    });
    if (!listed && parsed) why = "a list of changes that is no array";
    return listed && parsed;
}

}  // namespace

namespace internal {

bool IsQuery(const Json::Value& request) {
    const Json::Value& iface = request["iface"];
    const Json::Value& slot = request["slot"];
    if (!iface.isUInt() || !slot.isInt()) return false;
    return (iface.asUInt() == kEventStorer && slot.asInt() == 4) ||
           (iface.asUInt() == kBackupManager && slot.asInt() == 3);
}

}  // namespace internal

bool Service::TakeUnusedBudget(std::uint32_t uid, bool sent) {
    const auto now = std::chrono::steady_clock::now();
    const auto burst = static_cast<double>(m_limits.unusedConnectionBurst);
    auto found = m_unusedBudgets.try_emplace(uid, UnusedBudget{burst, now, false}).first;
    UnusedBudget& budget = found->second;
    budget.left = std::min(burst, budget.left + std::chrono::duration<double>(now - budget.at).count() *
                                                    static_cast<double>(m_limits.unusedConnectionsPerSecond));
    budget.at = now;
    if (budget.left >= burst) budget.traced = false;
    if (budget.left < 1 && !sent) return false;
    budget.left -= 1;
    return true;
}

void Service::GiveBackUnusedBudget(std::uint32_t uid) {
    const auto found = m_unusedBudgets.find(uid);
    if (found == m_unusedBudgets.end()) return;
    // A full budget is what a uid not seen yet gets.
    if ((found->second.left += 1) >= static_cast<double>(m_limits.unusedConnectionBurst)) m_unusedBudgets.erase(found);
}

int Service::SlowedWaitMs() {
    // One connection's worth of budget comes back in this time.
    return static_cast<int>(1000 / std::max<std::size_t>(m_limits.unusedConnectionsPerSecond, 1)) + 1;
}

namespace {

template <typename T>
void RaisePeak(std::atomic<T>& peak, T value) {
    for (T seen = peak.load(); value > seen && !peak.compare_exchange_weak(seen, value);) {
    }
}

}  // namespace

void Service::Charge(Connection& c, std::size_t bytes, Holding holding) {
    if (bytes == 0) return;
    std::size_t held = 0;
    {
        std::lock_guard<std::mutex> lock(c.heldMutex);
        c.held.fetch_add(bytes);
        if (holding != Holding::kOutput) RaisePeak(c.requestsPeak, c.requestsHeld.fetch_add(bytes) + bytes);
        if (holding == Holding::kText) c.unparsed.fetch_add(bytes);
        if (c.detached) return;
        held = c.account->held.fetch_add(bytes) + bytes;
    }
    RaisePeak(c.account->peak, held);
    if (held > m_limits.perUidBudget) Report(c.account);
}

void Service::Release(Connection& c, std::size_t bytes, Holding holding) {
    if (bytes == 0) return;
    std::size_t held = 0;
    {
        std::lock_guard<std::mutex> lock(c.heldMutex);
        c.held.fetch_sub(bytes);
        if (holding == Holding::kText) c.unparsed.fetch_sub(bytes);
        if (holding != Holding::kOutput) c.requestsHeld.fetch_sub(bytes);
        if (c.detached) return;
        held = c.account->held.fetch_sub(bytes) - bytes;
    }
    if (c.account->hasWaiting.load() && held + kQueryAnswerCost <= m_limits.perUidBudget) Report(c.account);
}

bool Service::ChargeParse(Connection& c, std::size_t text, std::size_t more, std::size_t connectionLimit) {
    std::size_t held = 0;
    {
        // Checked and counted in one step, so neither the connection's next frame nor another
        // connection of the uid takes the room between.
        std::lock_guard<std::mutex> lock(c.heldMutex);
        if (c.detached || c.requestsHeld.load() + more > connectionLimit) return false;
        std::size_t seen = c.account->held.load();
        do {
            if (seen + more > m_limits.perUidBudget) return false;
        } while (!c.account->held.compare_exchange_weak(seen, seen + more));
        held = seen + more;
        c.held.fetch_add(more);
        // Counted parsed before it stops counting as a text, so the projection never dips below.
        RaisePeak(c.requestsPeak, c.requestsHeld.fetch_add(more) + more);
        c.unparsed.fetch_sub(text);
    }
    RaisePeak(c.account->peak, held);
    return true;
}

void Service::ReleaseParse(Connection& c, std::size_t text, std::size_t more) {
    {
        std::lock_guard<std::mutex> lock(c.heldMutex);
        c.unparsed.fetch_add(text);
    }
    Release(c, more, Holding::kParsed);
}

void Service::GiveBack(OutputQueue unsent) {
    {
        std::lock_guard<std::mutex> lock(m_giveBackMutex);
        m_toGiveBack.push_back(std::move(unsent));
    }
    m_giveBackWake.notify_one();
}

void Service::NoteGiveBack(std::chrono::steady_clock::duration took) {
    m_giveBacks.fetch_add(1);
    RaisePeak(m_longestGiveBackNs, std::int64_t{std::chrono::duration_cast<std::chrono::nanoseconds>(took).count()});
}

void Service::GiveBackLoop() {
    std::unique_lock<std::mutex> lock(m_giveBackMutex);
    for (;;) {
        m_giveBackWake.wait(lock, [this] { return m_giveBackStopping || !m_toGiveBack.empty(); });
        // What is left goes with the service.
        if (m_giveBackStopping) return;
        {
            std::vector<OutputQueue> unsent;
            unsent.swap(m_toGiveBack);
            lock.unlock();
            // Chunk by chunk, each step timed. No trim of the heap: the backlogs were never in
            // it. A trim walked every arena, each one's lock held, for seconds on a heap a shed
            // had left full of holes.
            for (OutputQueue& queue : unsent) {
                while (!queue.Empty()) {
                    const auto start = std::chrono::steady_clock::now();
                    queue.Consume(queue.Front().size());
                    NoteGiveBack(std::chrono::steady_clock::now() - start);
                }
            }
        }
        lock.lock();
    }
}

void Service::Report(const std::shared_ptr<UidAccount>& account) {
    if (account->reported.exchange(true)) return;
    {
        std::lock_guard<std::mutex> lock(m_resumedMutex);
        m_reported.push_back(account);
    }
    const std::uint64_t one = 1;
    [[maybe_unused]] const ssize_t n = ::write(m_wakeFd, &one, sizeof one);
}

void Service::Shed(const std::shared_ptr<UidAccount>& account) {
    std::lock_guard<std::mutex> shedding(account->shedMutex);
    std::size_t held = account->held.load();
    if (held <= m_limits.perUidBudget) return;
    // Its connections that read nothing first, the largest of them; else the largest.
    struct Candidate {
        std::shared_ptr<Connection> connection;
        bool stalled;
        std::size_t held;
    };
    std::vector<Candidate> own;
    const auto now = std::chrono::steady_clock::now();
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        for (const auto& [serial, connection] : m_connections) {
            if (connection->account != account) continue;
            std::lock_guard<std::mutex> guard(connection->mutex);
            own.push_back({connection, connection->outBytes > 0 && now - connection->progressAt >= kStalledAfter,
                           connection->held.load()});
        }
    }
    while (held > m_limits.perUidBudget && !own.empty()) {
        const auto largest = std::max_element(own.begin(), own.end(), [](const auto& a, const auto& b) {
            return std::tie(a.stalled, a.held) < std::tie(b.stalled, b.held);
        });
        held -= std::min(held, largest->held);
        {
            std::lock_guard<std::mutex> lock(m_mutex);
            ++m_overBudgetClosed;
        }
        const std::string why = "its uid's connections hold more than their budget of " +
                                std::to_string(m_limits.perUidBudget >> 20) + " MiB, and it " +
                                (largest->stalled ? "reads nothing" : "is the largest");
        CloseConnection(largest->connection, why.c_str());
        own.erase(largest);
    }
}

void Service::SettleAccounts() {
    std::vector<std::shared_ptr<UidAccount>> accounts;
    {
        std::lock_guard<std::mutex> lock(m_resumedMutex);
        accounts.swap(m_reported);
    }
    for (const auto& account : accounts) {
        account->reported.store(false);
        Shed(account);
        // Queries put aside for room in the budget try again.
        if (!account->hasWaiting.load() || account->held.load() + kQueryAnswerCost > m_limits.perUidBudget) continue;
        std::vector<std::weak_ptr<Connection>> waiting;
        {
            std::lock_guard<std::mutex> lock(account->mutex);
            waiting.swap(account->waiting);
            account->hasWaiting.store(false);
        }
        for (const auto& weak : waiting) {
            const std::shared_ptr<Connection> connection = weak.lock();
            if (!connection) continue;
            std::size_t handed = 0;
            {
                std::lock_guard<std::mutex> lock(connection->mutex);
                Unpark(*connection);
                handed = Dispatch(connection);
                Watch(*connection);
            }
            Wake(handed);
        }
    }
}

bool Service::StartQuery(const std::shared_ptr<Connection>& connection, std::string& body, std::size_t text,
                         std::size_t more) {
    std::size_t handed = 0;
    {
        std::lock_guard<std::mutex> lock(connection->mutex);
        Connection& c = *connection;
        if (c.closed) {
            ReleaseParse(c, text, more);
            return false;
        }
        UidAccount& account = *c.account;
        std::lock_guard<std::mutex> waiting(account.mutex);
        // Counted as a whole frame against the connection's output and its uid's budget before
        // it is built: one at a time per connection, and only while its output has room.
        const bool room = c.queries == 0 && !c.OutputFull();
        if (room && account.held.load() + kQueryAnswerCost <= m_limits.perUidBudget) {
            ++c.queries;
            Charge(c, kQueryAnswerCost);
            return true;
        }
        // Counted a text again before it is put aside: once there, another worker may take it
        // back and count its parse.
        ReleaseParse(c, text, more);
        c.queuedBytes += body.size();
        c.parked.push_back(std::move(body));
        --c.inFlight;
        if (room) {
            // Waits for its uid's budget: the loop lets it go once there is room.
            account.waiting.push_back(connection);
            account.hasWaiting.store(true);
            if (account.held.load() + kQueryAnswerCost <= m_limits.perUidBudget) Report(c.account);
        }
        handed = Dispatch(connection);
        Watch(c);
    }
    Wake(handed);
    return false;
}

std::optional<Json::Value> Service::TakeRequest(const std::shared_ptr<Connection>& connection, std::string& body,
                                                std::size_t& parseCost, bool& query,
                                                std::optional<DecodedChanges>& changes) {
    Connection& c = *connection;
    const std::size_t text = body.size();
    {
        // A closed connection's requests are not parsed: what it held is no longer counted.
        std::lock_guard<std::mutex> lock(c.mutex);
        if (c.closed) {
            Release(c, text, Holding::kText);
            std::string().swap(body);
            return std::nullopt;
        }
    }
    const codec::DocumentShape shape = codec::ShapeOf(body);
    if (!shape.withinDepth || (c.roleless && shape.values > m_limits.maxRequestValues)) {
        CloseConnection(connection,
                        "a request that does not parse: document nested too deeply or holding too many values");
        return std::nullopt;
    }
    // What the request holds while it is parsed and answered must fit its connection's budget
    // (else it waits to be parsed alone) and its uid's; past them the request is refused, not the
    // connection. Its text is counted already, and stays counted until it is answered.
    const std::optional<ChangeListPlan> changeList = PlanChangeList(body, shape);
    parseCost =
        text + (changeList ? changeList->cost : (kParsedTextFactor - 1) * text + shape.values * kParsedValueBytes);
    const std::size_t more = parseCost - text;
    enum class Admission { kAdmitted, kAwaitingAlone, kRefused } admission = Admission::kRefused;
    std::size_t handed = 0;
    {
        std::lock_guard<std::mutex> lock(c.mutex);
        if (c.closed) {
            Release(c, text, Holding::kText);
            std::string().swap(body);
            return std::nullopt;
        }
        // Parsed alone on its connection (no other of its requests being parsed or answered), a
        // request may use what its uid's budget has room for: the program's largest requests
        // hold more parsed than one connection may while it pipelines. Reading pauses while it
        // holds that much.
        const bool alone = c.inFlight == 1;
        // The one handed on alone is taken: reading and the others wait no longer for it.
        if (alone) c.awaitingAlone = false;
        if (ChargeParse(c, text, more,
                        alone ? std::numeric_limits<std::size_t>::max() : m_limits.perConnectionRequests)) {
            admission = Admission::kAdmitted;
        } else if (!alone && c.requestsHeld.load() + more > m_limits.perConnectionRequests &&
                   parseCost <= m_limits.perUidBudget) {
            // Back in front of the others, until those being answered are done.
            admission = Admission::kAwaitingAlone;
            c.queuedBytes += text;
            c.waiting.push_front(std::move(body));
            --c.inFlight;
            c.awaitingAlone = true;
            handed = Dispatch(connection);
        }
        // Holding this much, or waiting to be alone, its next requests may wait to be read.
        Watch(c);
    }
    if (admission == Admission::kAwaitingAlone) {
        Wake(handed);
        return std::nullopt;
    }
    if (admission == Admission::kRefused) {
        const std::optional<std::uint64_t> id = codec::TopLevelId(body);
        if (!id) {
            CloseConnection(connection, "a request too large to parse, without an id to answer");
            return std::nullopt;
        }
        {
            std::lock_guard<std::mutex> lock(m_mutex);
            ++m_requestsRefused;
        }
        std::cerr << "vorn-standin-service: refused a request of " << text << " bytes and up to " << shape.values
                  << " values from uid " << c.uid << " (pid " << c.pid
                  << "): more than its connection's or its uid's budget has room for\n";
        Release(c, text, Holding::kText);
        std::string().swap(body);
        Json::Value failure(Json::objectValue);
        failure["id"] = Json::UInt64(*id);
        failure["result"] = ura::errors::eOutOfMemory;
        failure["out"]["error"] =
            "the request needs more memory than its connection's or its uid's budget has room for";
        Send(connection, codec::RawFrame(WriteCompact(failure)), Outgoing::kAnswer);
        return std::nullopt;
    }
    Json::Value request;
    std::string why;
    // A frame that is no request ends the connection; the other clients are not affected.
    bool parsed = false;
    if (changeList) {
        changes.emplace();
        parsed = ParseChangeList(body, *changeList, request, changes->changes, changes->error, why);
    } else {
        parsed = codec::ParseDocument(body, request, &why);
    }
    if (!parsed || !request["id"].isUInt64()) {
        changes.reset();
        Release(c, parseCost, Holding::kParsed);
        CloseConnection(connection, why.empty() ? nullptr : ("a request that does not parse: " + why).c_str());
        return std::nullopt;
    }
    query = IsQuery(request);
    if (query && !StartQuery(connection, body, text, more)) {
        // Put aside with its text, which stays counted.
        Rewatch(c);
        return std::nullopt;
    }
    std::string().swap(body);
    return request;
}

}  // namespace product_service
