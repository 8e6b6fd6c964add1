// What a peer may cost: a uid's budget of unused connections; what a uid's connections hold,
// charged and released, and shed past its budget; memory given back after a shed; and whether
// a request or a query's answer has room before it is parsed or built.

#include <algorithm>
#include <iostream>
#include <tuple>

#include "service_internal.h"

namespace product_service {

using namespace internal;

namespace {

// What a parsed request holds per value, about: jsoncpp's values take 100 to 160 bytes.
constexpr std::size_t kParsedValueBytes = 128;
// What a request holds per byte of its text while it is parsed and answered, at most: the text,
// each string decoded into a text of its own and then copied into its value (or, once the text
// is gone, the value and a handler's UTF-16 copy of it).
constexpr std::size_t kParsedTextFactor = 3;

// Output that took no byte for this long belongs to a peer that does not read.
constexpr auto kStalledAfter = std::chrono::seconds(1);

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

void RaisePeak(std::atomic<std::size_t>& peak, std::size_t value) {
    for (std::size_t seen = peak.load(); value > seen && !peak.compare_exchange_weak(seen, value);) {
    }
}

}  // namespace

void Service::Charge(Connection& c, std::size_t bytes, bool request) {
    if (bytes == 0) return;
    std::size_t held = 0;
    {
        std::lock_guard<std::mutex> lock(c.heldMutex);
        c.held.fetch_add(bytes);
        if (request) RaisePeak(c.requestsPeak, c.requestsHeld.fetch_add(bytes) + bytes);
        if (c.detached) return;
        held = c.account->held.fetch_add(bytes) + bytes;
    }
    RaisePeak(c.account->peak, held);
    if (held > m_limits.perUidBudget) Report(c.account);
}

void Service::Release(Connection& c, std::size_t bytes, bool request) {
    if (bytes == 0) return;
    std::size_t held = 0;
    {
        std::lock_guard<std::mutex> lock(c.heldMutex);
        c.held.fetch_sub(bytes);
        if (request) c.requestsHeld.fetch_sub(bytes);
        if (c.detached) return;
        held = c.account->held.fetch_sub(bytes) - bytes;
    }
    if (c.account->hasWaiting.load() && held + kQueryAnswerCost <= m_limits.perUidBudget) Report(c.account);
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
    const std::int64_t ns = std::chrono::duration_cast<std::chrono::nanoseconds>(took).count();
    for (std::int64_t seen = m_longestGiveBackNs.load();
         ns > seen && !m_longestGiveBackNs.compare_exchange_weak(seen, ns);) {
    }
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

bool Service::StartQuery(const std::shared_ptr<Connection>& connection, std::string& body) {
    std::size_t handed = 0;
    {
        std::lock_guard<std::mutex> lock(connection->mutex);
        Connection& c = *connection;
        if (c.closed) return false;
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
                                                std::size_t& parseCost, bool& query) {
    Connection& c = *connection;
    {
        // A closed connection's requests are not parsed: what it held is no longer counted.
        std::lock_guard<std::mutex> lock(c.mutex);
        if (c.closed) {
            Release(c, body.size(), true);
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
    // What the request holds while it is parsed and answered must fit its connection's and its
    // uid's budgets; past them the request is refused, not the connection. Its text is counted
    // already, and stays counted until it is answered.
    parseCost = kParsedTextFactor * body.size() + shape.values * kParsedValueBytes;
    const std::size_t more = parseCost - body.size();
    if (c.requestsHeld.load() + more > m_limits.perConnectionRequests ||
        c.account->held.load() + more > m_limits.perUidBudget) {
        const std::optional<std::uint64_t> id = codec::TopLevelId(body);
        if (!id) {
            CloseConnection(connection, "a request too large to parse, without an id to answer");
            return std::nullopt;
        }
        {
            std::lock_guard<std::mutex> lock(m_mutex);
            ++m_requestsRefused;
        }
        std::cerr << "vorn-standin-service: refused a request of " << body.size() << " bytes and up to " << shape.values
                  << " values from uid " << c.uid << " (pid " << c.pid
                  << "): more than its connection's or its uid's budget has room for\n";
        Release(c, body.size(), true);
        std::string().swap(body);
        Json::Value failure(Json::objectValue);
        failure["id"] = Json::UInt64(*id);
        failure["result"] = ura::errors::eOutOfMemory;
        failure["out"]["error"] =
            "the request needs more memory than its connection's or its uid's budget has room for";
        Send(connection, codec::RawFrame(WriteCompact(failure)), Outgoing::kAnswer);
        return std::nullopt;
    }
    const std::size_t before = c.requestsHeld.load();
    Charge(c, more, true);
    // Holding this much, the connection's next requests wait to be read until it is answered.
    if (before < c.inputPause && before + more >= c.inputPause) Rewatch(c);
    Json::Value request;
    std::string why;
    // A frame that is no request ends the connection; the other clients are not affected.
    if (!codec::ParseDocument(body, request, &why) || !request["id"].isUInt64()) {
        Release(c, parseCost, true);
        CloseConnection(connection, why.empty() ? nullptr : ("a request that does not parse: " + why).c_str());
        return std::nullopt;
    }
    query = IsQuery(request);
    if (query && !StartQuery(connection, body)) {
        // Put aside with its text, which stays counted.
        Release(c, more, true);
        Rewatch(c);
        return std::nullopt;
    }
    std::string().swap(body);
    return request;
}

}  // namespace product_service
