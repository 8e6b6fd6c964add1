// The event loop and the accept thread: connections taken and handed over, read into requests
// for the workers, written to while their output waits, and closed.

#include <fcntl.h>
#include <poll.h>
#include <sys/epoll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <iostream>
#include <new>
#include <thread>
#include <utility>

#include "service_internal.h"

namespace product_service {

using namespace internal;

void Service::Loop() {
    epoll_event events[64];
    for (;;) {
        // Connections slowed for their uid's budget are looked at again as it refills.
        const int timeout = m_slowed.empty() ? -1 : SlowedWaitMs();
        const int count = ::epoll_wait(m_epollFd, events, 64, timeout);
        if (count < 0) {
            if (errno == EINTR) continue;
            std::cerr << "vorn-standin-service: epoll_wait: " << std::strerror(errno) << "\n";
            return;
        }
        if (const std::int64_t until = m_loopPausedUntil.exchange(0))
            std::this_thread::sleep_until(std::chrono::steady_clock::time_point(std::chrono::nanoseconds(until)));
        for (int i = 0; i < count; ++i) {
            const std::uint64_t key = events[i].data.u64;
            if (key == kStopKey) return;
            if (key == kWakeKey) {
                ReadResumed();
                ServeAccepted();
                SettleAccounts();
                continue;
            }
            std::shared_ptr<Connection> connection;
            {
                std::lock_guard<std::mutex> lock(m_mutex);
                const auto found = m_connections.find(key);
                if (found != m_connections.end()) connection = found->second;
            }
            if (!connection) continue;  // closed by another thread meanwhile
            const std::uint32_t ready = events[i].events;
            if (ready & EPOLLOUT) Flush(connection);
            if (ready & EPOLLIN) ReadFrom(connection);
            // The peer is gone; nothing more can reach it.
            if (ready & (EPOLLHUP | EPOLLERR)) CloseConnection(connection);
        }
        if (!m_slowed.empty()) ServeSlowed();
    }
}

void Service::ReadResumed() {
    std::uint64_t count = 0;
    [[maybe_unused]] const ssize_t n = ::read(m_wakeFd, &count, sizeof count);
    std::vector<std::uint64_t> serials;
    {
        std::lock_guard<std::mutex> lock(m_resumedMutex);
        serials.swap(m_resumed);
    }
    for (std::uint64_t serial : serials) {
        std::shared_ptr<Connection> connection;
        {
            std::lock_guard<std::mutex> lock(m_mutex);
            const auto found = m_connections.find(serial);
            if (found != m_connections.end()) connection = found->second;
        }
        if (connection) ReadFrom(connection);
    }
}

void Service::AcceptLoop() {
    // The stop first, so it is watched alone while the listening socket cannot be taken from.
    pollfd watched[2] = {{m_acceptStopFd, POLLIN, 0}, {m_listenFd, POLLIN, 0}};
    for (;;) {
        // Out of descriptors and without a reserve: look again in a while instead of spinning
        // on a listening socket that stays ready.
        const bool shortOfReserve = m_reserveFd < 0;
        const int ready = ::poll(watched, shortOfReserve ? 1 : 2, shortOfReserve ? 100 : -1);
        if (ready < 0 && errno != EINTR) {
            std::cerr << "vorn-standin-service: poll: " << std::strerror(errno) << "\n";
            return;
        }
        if (ready > 0 && watched[0].revents) return;
        if (shortOfReserve) m_reserveFd = ::open("/dev/null", O_RDONLY | O_CLOEXEC);
        // Until the backlog is empty: a peer of another uid waits behind no more than the
        // connections that knocked before it, however fast a churning peer knocks. Peers that
        // knock faster than they are taken never empty it, so the stop is looked at between.
        while (!m_acceptStopping.load(std::memory_order_relaxed) && AcceptOne()) {
        }
    }
}

bool Service::AcceptOne() {
    int fd = ::accept4(m_listenFd, nullptr, nullptr, SOCK_CLOEXEC | SOCK_NONBLOCK);
    if (fd < 0) {
        if (errno == EINTR || errno == ECONNABORTED) return true;
        if (errno == EAGAIN || errno == EWOULDBLOCK) return false;
        // Out of descriptors (or kernel memory): close the waiting peer at once with the
        // reserve's place, so the socket does not stay ready while nothing can be taken.
        if (!m_descriptorsShort) {
            m_descriptorsShort = true;
            std::cerr << "vorn-standin-service: cannot accept a connection: " << std::strerror(errno)
                      << "; new connections are closed at once until descriptors come free\n";
        }
        {
            std::lock_guard<std::mutex> lock(m_mutex);
            ++m_refusedNoDescriptor;
        }
        if (m_reserveFd < 0) return false;
        ::close(m_reserveFd);
        fd = ::accept4(m_listenFd, nullptr, nullptr, SOCK_CLOEXEC);
        if (fd >= 0) ::close(fd);
        m_reserveFd = ::open("/dev/null", O_RDONLY | O_CLOEXEC);
        if (fd >= 0 && m_reserveFd >= 0) return true;
        // Nothing could be taken: without the reserve, the socket is looked at again in a while.
        if (m_reserveFd >= 0) ::close(std::exchange(m_reserveFd, -1));
        return false;
    }
    m_descriptorsShort = false;
    // A peer that hung up without sending anything is closed here, counted nowhere: serving it
    // would find nothing to answer. Peers that connect and close in a tight loop mostly have.
    char byte;
    const ssize_t waiting = ::recv(fd, &byte, 1, MSG_PEEK | MSG_DONTWAIT);
    if (waiting == 0) {
        ::close(fd);
        m_hungUpClosed.fetch_add(1, std::memory_order_relaxed);
        return true;
    }
    ucred peer{};
    socklen_t length = sizeof peer;
    if (::getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &peer, &length) < 0) {
        ::close(fd);
        return true;
    }
    std::shared_ptr<Connection> connection;
    // At a cap, the connections whose peers hung up before they were served are closed first and
    // the cap looked at again: a peer that closes what it opens, unused, never keeps it full.
    for (bool swept = false; !connection; swept = true) {
        std::unique_lock<std::mutex> lock(m_mutex);
        const auto role = m_roles.find(peer.uid);
        const bool roleless = peer.uid != m_ownUid && (role == m_roles.end() || role->second == 0);
        const auto counted = m_connectionsPerUid.find(peer.uid);
        const std::size_t count = counted == m_connectionsPerUid.end() ? 0 : counted->second;
        const bool over = roleless ? count >= m_limits.rolelessPerUid || m_rolelessConnections >= m_limits.rolelessTotal
                                   : count >= m_limits.perUidWithRole;
        if (over && !swept) {
            lock.unlock();
            LookAtUnserved();
            continue;
        }
        // Refused before anything is made for it, off the loop: a peer that churns costs this
        // thread a close and the loop nothing.
        if (over) {
            ++m_refusedOverCap;
            NoteRefused(peer.uid, roleless);
            ::close(fd);
            return true;
        }
        // Every field is set before the connection is listed: from then on other threads read it
        // (a `ctl state` on a worker, a shed, a drop), and only under the locks this takes.
        // Not make_shared: the loop's lists keep it weakly, and its memory goes with it, not with
        // the last of those.
        connection.reset(new Connection());
        connection->fd = fd;
        connection->uid = peer.uid;
        connection->pid = peer.pid;
        connection->roleless = roleless;
        connection->reader = codec::FrameReader(roleless ? m_limits.maxRolelessRequest : m_limits.maxRequest);
        connection->outputPause = roleless ? m_limits.rolelessOutputPause : m_limits.outputPause;
        connection->maxWaiting = m_limits.maxWaiting;
        connection->inputPause = m_limits.inputPause;
        connection->readAhead = roleless ? 4 * m_limits.maxRolelessRequest : 64 * 1024;
        connection->sent = waiting > 0;
        std::shared_ptr<UidAccount>& account = m_accounts[peer.uid];
        if (!account) account = std::make_shared<UidAccount>();
        connection->account = account;
        connection->serial = m_nextSerial++;
        ++m_connectionsPerUid[peer.uid];
        if (roleless) ++m_rolelessConnections;
        m_connections.emplace(connection->serial, connection);
    }
    // Once listed, so a report finds it by its serial; reported once, even if what it reports
    // came first.
    epoll_event watch{EPOLLIN | EPOLLRDHUP | EPOLLONESHOT, {}};
    watch.data.u64 = connection->serial;
    ::epoll_ctl(m_hangUpFd, EPOLL_CTL_ADD, connection->fd, &watch);
    {
        std::lock_guard<std::mutex> lock(m_resumedMutex);
        m_accepted.push_back(std::move(connection));
    }
    const std::uint64_t one = 1;
    [[maybe_unused]] const ssize_t n = ::write(m_wakeFd, &one, sizeof one);
    return true;
}

void Service::NoteRefused(std::uint32_t uid, bool roleless) {
    // A line at most once a second per uid, with what was refused since the last: a peer that
    // churns past its cap wrote one per refusal, megabytes of log in seconds.
    const auto now = std::chrono::steady_clock::now();
    const auto [refusing, first] = m_refusing.try_emplace(uid);
    ++refusing->second.refused;
    if (!first && now - refusing->second.said < std::chrono::seconds(1)) return;
    std::cerr << "vorn-standin-service: uid " << uid << " is at its cap of "
              << (roleless ? m_limits.rolelessPerUid : m_limits.perUidWithRole) << " connections"
              << (roleless ? " (or role-less peers at theirs)" : "") << "; its new connections are closed at once ("
              << refusing->second.refused << (first ? " refused)\n" : " refused since the last line about it)\n");
    refusing->second = {now, 0};
    // Uids with nothing left to say go: the next refusal of one is said at once anyway.
    for (auto other = m_refusing.begin(); other != m_refusing.end();)
        other = other->second.refused == 0 && now - other->second.said >= std::chrono::seconds(1)
                    ? m_refusing.erase(other)
                    : std::next(other);
}

void Service::LookAtUnserved() {
    epoll_event events[64];
    // A bounded share per call: peers that hang up faster than this are closed on the next.
    for (int batch = 0; batch < 16; ++batch) {
        const int count = ::epoll_wait(m_hangUpFd, events, 64, 0);
        if (count <= 0) return;
        std::vector<std::shared_ptr<Connection>> reported;
        {
            std::lock_guard<std::mutex> lock(m_mutex);
            for (int i = 0; i < count; ++i) {
                const auto found = m_connections.find(events[i].data.u64);
                if (found != m_connections.end()) reported.push_back(found->second);
            }
        }
        for (const std::shared_ptr<Connection>& connection : reported) {
            bool hungUp = false;
            {
                // Under the lock the loop serves it with: once served, the loop alone reads it,
                // and answers what a peer that ended its input asked.
                std::lock_guard<std::mutex> lock(connection->mutex);
                if (connection->closed) continue;
                if (connection->served) {
                    // Watched for a full hang-up only (both ways shut): one whose peer only ended
                    // its input still reads its answers, which the loop sends.
                    pollfd probe{connection->fd, 0, 0};
                    hungUp = ::poll(&probe, 1, 0) == 1 && (probe.revents & POLLHUP) != 0;
                } else {
                    char byte;
                    const ssize_t n = ::recv(connection->fd, &byte, 1, MSG_PEEK | MSG_DONTWAIT);
                    // Nothing sent and nothing more to come: serving it would only close it. A request
                    // sent, before the peer shut its side too, keeps it, to be answered once served.
                    hungUp = n == 0 || (n < 0 && errno != EAGAIN && errno != EWOULDBLOCK && errno != EINTR);
                    if (n > 0) connection->sent = true;
                    if (n < 0 && !hungUp) {
                        epoll_event watch{EPOLLIN | EPOLLRDHUP | EPOLLONESHOT, {}};
                        watch.data.u64 = connection->serial;
                        ::epoll_ctl(m_hangUpFd, EPOLL_CTL_MOD, connection->fd, &watch);
                    }
                }
            }
            if (!hungUp) continue;
            CloseConnection(connection);
            m_hungUpClosed.fetch_add(1, std::memory_order_relaxed);
        }
        if (count < 64) return;
    }
}

void Service::ServeAccepted() {
    std::vector<std::weak_ptr<Connection>> accepted;
    {
        std::lock_guard<std::mutex> lock(m_resumedMutex);
        accepted.swap(m_accepted);
    }
    for (const std::weak_ptr<Connection>& listed : accepted) {
        // Closed meanwhile: its peer hung up, ctl drop, the service stopping.
        const std::shared_ptr<Connection> connection = listed.lock();
        if (!connection) continue;
        bool sent;
        {
            std::lock_guard<std::mutex> lock(connection->mutex);
            if (connection->closed) continue;
            sent = connection->sent;
        }
        const std::uint32_t uid = connection->uid;
        if (TakeUnusedBudget(uid, sent)) {
            Serve(connection);
            continue;
        }
        // Counted and held, but not served until its uid's budget refills or its peer sends.
        m_slowed.push_back(connection);
        {
            std::lock_guard<std::mutex> lock(m_mutex);
            ++m_slowedTotal;
        }
        if (!std::exchange(m_unusedBudgets[uid].traced, true))
            std::cerr << "vorn-standin-service: uid " << uid
                      << " opens connections faster than it uses them; its new ones wait to be served\n";
    }
}

void Service::Serve(const std::shared_ptr<Connection>& connection) {
    {
        // Under its lock, as a close takes it out of epoll: one closed meanwhile (its peer hung up
        // unserved, a drop) is never watched again.
        std::lock_guard<std::mutex> lock(connection->mutex);
        if (connection->closed) return;
        connection->served = true;
        // The loop reads it from now on. A full hang-up is still reported here too, so that at a
        // cap it leaves its uid's count at once, not when a busy loop gets to it.
        epoll_event gone{EPOLLONESHOT, {}};
        gone.data.u64 = connection->serial;
        ::epoll_ctl(m_hangUpFd, EPOLL_CTL_MOD, connection->fd, &gone);
        connection->interest = EPOLLIN;
        epoll_event watch{EPOLLIN, {}};
        watch.data.u64 = connection->serial;
        if (::epoll_ctl(m_epollFd, EPOLL_CTL_ADD, connection->fd, &watch) == 0) return;
    }
    CloseConnection(connection);
}

void Service::ServeSlowed() {
    // Only once some budget may have come back.
    const auto now = std::chrono::steady_clock::now();
    if (now < m_slowedScanAt) return;
    m_slowedScanAt = now + std::chrono::milliseconds(SlowedWaitMs());
    // Those whose peers hung up leave first, spending none of their uid's budget; those whose
    // peers sent go on now.
    LookAtUnserved();
    for (auto it = m_slowed.begin(); it != m_slowed.end();) {
        const std::shared_ptr<Connection> connection = it->lock();
        bool closed = !connection;
        bool sent = false;
        if (connection) {
            std::lock_guard<std::mutex> lock(connection->mutex);
            closed = connection->closed;
            sent = connection->sent;
        }
        if (closed) {
            it = m_slowed.erase(it);
        } else if (TakeUnusedBudget(connection->uid, sent)) {
            Serve(connection);
            it = m_slowed.erase(it);
        } else {
            ++it;
        }
    }
}

void Service::ReadFrom(const std::shared_ptr<Connection>& connection) {
    Connection& c = *connection;
    // A share of the loop per readiness, so one busy peer does not hold up the others.
    for (std::size_t budget = 256 * 1024; budget > 0;) {
        if (!c.reading.load()) return;
        // Bytes read ahead before reading stopped come first.
        if (c.aheadAt < c.ahead.size()) {
            const std::optional<std::size_t> used =
                TakeFrames(connection, c.ahead.data() + c.aheadAt, c.ahead.size() - c.aheadAt);
            if (!used) return;
            c.aheadAt += *used;
            if (c.aheadAt == c.ahead.size()) {
                std::string().swap(c.ahead);
                c.aheadAt = 0;
                c.hasAhead.store(false);
            }
            continue;
        }
        // One read takes a small request whole; what it takes past a pause waits in ahead.
        char buffer[64 * 1024];
        const std::size_t chunk = std::min({sizeof buffer, c.readAhead, budget});
        const ssize_t got = ::recv(c.fd, buffer, chunk, 0);
        if (got < 0 && errno == EINTR) continue;
        if (got < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) return;
        if (got < 0) {
            CloseConnection(connection);
            return;
        }
        if (got == 0) {
            // The peer shut its side: what it asked for is still answered, then the connection ends.
            bool finished;
            {
                std::lock_guard<std::mutex> lock(c.mutex);
                c.inputEnded = true;
                Watch(c);
                finished = Finished(c);
            }
            if (finished) CloseConnection(connection);
            return;
        }
        budget -= static_cast<std::size_t>(got);
        const std::optional<std::size_t> used = TakeFrames(connection, buffer, static_cast<std::size_t>(got));
        if (!used) return;
        if (*used < static_cast<std::size_t>(got)) {
            c.ahead.assign(buffer + *used, static_cast<std::size_t>(got) - *used);
            c.aheadAt = 0;
            // Published before reading is looked at again, so a resume either sees the bytes
            // and wakes the loop, or happened first and the loop goes on with them now.
            c.hasAhead.store(true);
            continue;
        }
        // Less than asked for: the socket is empty for now, and epoll says when it is not.
        if (static_cast<std::size_t>(got) < chunk) return;
    }
}

std::optional<std::size_t> Service::TakeFrames(const std::shared_ptr<Connection>& connection, const char* data,
                                               std::size_t size) {
    Connection& c = *connection;
    std::size_t taken = 0;
    while (taken < size && c.reading.load()) {
        // No more of a frame than its connection's requests have room for once parsed, looked
        // at as its bytes come: a frame just under the frame bound must not let the whole next
        // one in while it is parsed. Past that, reading waits until some are answered.
        const std::size_t room = c.TextRoom();
        if (room == 0) {
            Rewatch(c);
            break;
        }
        std::size_t used = 0;
        std::string body;
        const codec::FrameReader::Status status = c.reader.Take(data + taken, std::min(size - taken, room), used, body);
        if (status == codec::FrameReader::Status::kBadFrame) {
            CloseConnection(connection, "a frame of length 0 or over its limit");
            return std::nullopt;
        }
        taken += used;
        // The frame under way counts against the uid's budget as its bytes come.
        const std::size_t held = c.reader.Held() + body.size();
        Charge(c, held - c.readerCharged, Holding::kText);
        c.readerCharged = status == codec::FrameReader::Status::kFrame ? 0 : held;
        if (status == codec::FrameReader::Status::kFrame) Enqueue(connection, std::move(body));
    }
    return taken;
}

void Service::Enqueue(const std::shared_ptr<Connection>& connection, std::string body) {
    if (!std::exchange(connection->used, true)) GiveBackUnusedBudget(connection->uid);
    std::size_t handed = 0;
    {
        std::lock_guard<std::mutex> lock(connection->mutex);
        if (connection->closed) return;
        if (HangsAsBulk(*connection, body)) {
            // Taken and dropped: the peer hears nothing, and the service holds nothing for it.
            Release(*connection, body.size(), Holding::kText);
            Watch(*connection);
            return;
        }
        ++connection->taken;
        connection->queuedBytes += body.size();
        connection->waiting.push_back(std::move(body));
        handed = Dispatch(connection);
        Watch(*connection);
    }
    Wake(handed);
}

bool Service::HangsAsBulk(Connection& connection, const std::string& body) {
    if (connection.hung) return true;
    if (connection.taken > 0 || !m_hangBulk.load()) return false;
    // Parsed only while a test has it armed, and only a connection's first request. A query's
    // arguments hold a few dozen values; one with more is not the program's second socket.
    Json::Value request;
    if (!codec::ParseDocument(body, request, nullptr, 4096) || !IsQuery(request)) return false;
    connection.hung = true;
    ++m_hungBulk;  // not under m_mutex, which is taken before a connection's own
    return true;
}

std::size_t Service::Dispatch(const std::shared_ptr<Connection>& connection) {
    Connection& c = *connection;
    std::size_t handed = 0;
    // A request waiting to be parsed alone goes once none is in flight, and nothing beside it.
    while (!c.closed && !c.waiting.empty() && c.inFlight < m_limits.maxInFlight && !c.OutputFull() &&
           (!c.awaitingAlone || c.inFlight == 0)) {
        c.queuedBytes -= c.waiting.front().size();
        {
            std::lock_guard<std::mutex> lock(m_jobMutex);
            m_jobs.push_back(Job{connection, std::move(c.waiting.front())});
        }
        c.waiting.pop_front();
        ++c.inFlight;
        ++handed;
    }
    return handed;
}

void Service::Wake(std::size_t workers) {
    // Outside the connection's lock, so a woken worker does not wait for it at once.
    if (workers == 1)
        m_jobReady.notify_one();
    else if (workers > 1)
        m_jobReady.notify_all();
}

void Service::Watch(Connection& connection) {
    if (connection.closed) return;
    const bool reading = connection.Reading();
    const bool was = connection.reading.exchange(reading);
    const bool resumed = reading && !was;
    // Bytes read ahead wait for the loop, which no socket event may bring: wake it.
    if (resumed && connection.hasAhead.load()) {
        {
            std::lock_guard<std::mutex> lock(m_resumedMutex);
            m_resumed.push_back(connection.serial);
        }
        const std::uint64_t one = 1;
        [[maybe_unused]] const ssize_t n = ::write(m_wakeFd, &one, sizeof one);
    }
    const std::uint32_t wanted = (reading ? EPOLLIN : 0u) | (connection.outBytes ? EPOLLOUT : 0u);
    if (wanted == connection.interest) return;
    epoll_event watch{wanted, {}};
    watch.data.u64 = connection.serial;
    ::epoll_ctl(m_epollFd, EPOLL_CTL_MOD, connection.fd, &watch);
    connection.interest = wanted;
}

void Service::Rewatch(Connection& connection) {
    std::lock_guard<std::mutex> lock(connection.mutex);
    Watch(connection);
}

bool Service::Send(const std::shared_ptr<Connection>& connection, std::string frame, Outgoing kind, bool query) {
    std::size_t handed = 0;
    bool finished = false;
    bool unheld = false;
    {
        std::lock_guard<std::mutex> lock(connection->mutex);
        Connection& c = *connection;
        if (query) {
            --c.queries;
            Release(c, kQueryAnswerCost);
        }
        if (kind == Outgoing::kLateAnswer) --c.late;
        if (c.closed) return true;
        if (kind == Outgoing::kEvent && c.outBytes + frame.size() > m_limits.eventBacklog) return false;
        // Tried at once when nothing is queued (without blocking); the rest waits for the loop.
        std::size_t sent = 0;
        if (c.out.Empty()) {
            while (sent < frame.size()) {
                const ssize_t n = ::send(c.fd, frame.data() + sent, frame.size() - sent, MSG_NOSIGNAL | MSG_DONTWAIT);
                if (n > 0)
                    sent += static_cast<std::size_t>(n);
                else if (n < 0 && errno == EINTR)
                    continue;
                else
                    break;  // full, or failed: the loop sees the error
            }
        }
        if (sent < frame.size()) {
            if (sent > 0 || c.outBytes == 0) c.progressAt = std::chrono::steady_clock::now();
            c.outBytes += frame.size() - sent;
            c.outPeak = std::max(c.outPeak, c.outBytes);
            Charge(c, frame.size() - sent);
            // Output that cannot be held costs its peer the connection (what it was sent is no
            // longer whole), never the service its life.
            try {
                c.out.Append(frame.data() + sent, frame.size() - sent);
            } catch (const std::bad_alloc&) {
                unheld = true;
            }
        }
        if (kind != Outgoing::kEvent) {
            // An answer frees its request's place: the next one waiting may go, a query put
            // aside too once this one's answer is out of the way.
            if (kind == Outgoing::kAnswer) --c.inFlight;
            if (query) Unpark(c);
            handed = Dispatch(connection);
        }
        Watch(c);
        finished = Finished(c);
    }
    Wake(handed);
    if (finished || unheld) CloseConnection(connection, unheld ? "no memory left to hold its output" : nullptr);
    // Shed here, not on the loop's next turn: a busy loop would let the uid's other senders
    // go on past the budget meanwhile.
    if (connection->account && connection->account->held.load() > m_limits.perUidBudget) Shed(connection->account);
    return true;
}

void Service::Flush(const std::shared_ptr<Connection>& connection) {
    bool failed = false;
    bool finished = false;
    std::size_t handed = 0;
    {
        std::lock_guard<std::mutex> lock(connection->mutex);
        Connection& c = *connection;
        const bool wasFull = c.OutputFull();
        std::size_t written = 0;
        while (!c.closed && !c.out.Empty()) {
            const std::string_view front = c.out.Front();
            const ssize_t n = ::send(c.fd, front.data(), front.size(), MSG_NOSIGNAL | MSG_DONTWAIT);
            if (n < 0 && errno == EINTR) continue;
            if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) break;
            if (n <= 0) {
                failed = true;
                break;
            }
            written += static_cast<std::size_t>(n);
            c.out.Consume(static_cast<std::size_t>(n));
            c.outBytes -= static_cast<std::size_t>(n);
        }
        if (written > 0) {
            c.progressAt = std::chrono::steady_clock::now();
            Release(c, written);
        }
        // Below its cap again: its waiting requests go on, its queries put aside too, and
        // reading resumes.
        if (wasFull) Unpark(c);
        handed = Dispatch(connection);
        Watch(c);
        finished = Finished(c);
    }
    Wake(handed);
    if (failed || finished) CloseConnection(connection);
}

bool Service::Finished(const Connection& c) {
    return c.inputEnded && !c.closed && c.waiting.empty() && c.parked.empty() && c.inFlight == 0 && c.late == 0 &&
           c.out.Empty();
}

void Service::Unpark(Connection& c) {
    if (c.parked.empty() || c.queries > 0 || c.OutputFull()) return;
    // In front of what came after them, in their own order.
    for (; !c.parked.empty(); c.parked.pop_back()) c.waiting.push_front(std::move(c.parked.back()));
}

void Service::CloseConnection(const std::shared_ptr<Connection>& connection, const char* why) {
    OutputQueue unsent;
    {
        std::lock_guard<std::mutex> lock(connection->mutex);
        if (connection->closed) return;
        connection->closed = true;
        connection->reading.store(false, std::memory_order_relaxed);
        unsent = std::move(connection->out);
        connection->outBytes = 0;
        connection->waiting.clear();
        connection->parked.clear();
        connection->queuedBytes = 0;
        ::epoll_ctl(m_epollFd, EPOLL_CTL_DEL, connection->fd, nullptr);
        // The descriptor itself closes with the last reference, so a worker still answering
        // never writes to a number given to another peer.
        ::shutdown(connection->fd, SHUT_RDWR);
    }
    // What it never got to read goes back to the system, not under its lock.
    if (!unsent.Empty()) GiveBack(std::move(unsent));
    // Everything it holds leaves its uid's account now: what its workers still parse or answer
    // is no longer the uid's, so a shed that closed it does not go on to close another. What
    // they still hold goes with them.
    if (connection->account) {
        std::size_t held = 0;
        std::size_t left = 0;
        {
            std::lock_guard<std::mutex> lock(connection->heldMutex);
            if (!std::exchange(connection->detached, true)) {
                held = connection->held.load();
                left = connection->account->held.fetch_sub(held) - held;
            }
        }
        if (held > 0 && connection->account->hasWaiting.load() && left + kQueryAnswerCost <= m_limits.perUidBudget)
            Report(connection->account);
    }
    if (why)
        std::cerr << "vorn-standin-service: closed the connection of uid " << connection->uid << " (pid "
                  << connection->pid << "): " << why << "\n";
    {
        // Not m_publishMutex, which waits on the store: this may be the loop thread.
        std::lock_guard<std::mutex> lock(m_subscriptionMutex);
        for (auto& [id, subscription] : connection->subscriptions) RemoveSubscription(*subscription);
        connection->subscriptions.clear();
    }
    std::lock_guard<std::mutex> lock(m_mutex);
    if (m_connections.erase(connection->serial) == 0) return;  // refused at accept, never counted
    const auto count = m_connectionsPerUid.find(connection->uid);
    std::size_t left = 0;
    if (count != m_connectionsPerUid.end() && (left = --count->second) == 0) {
        m_connectionsPerUid.erase(count);
        m_accounts.erase(connection->uid);
    }
    if (connection->roleless) --m_rolelessConnections;
}

void Service::DropConnections(std::optional<std::uint32_t> uid, const std::shared_ptr<Connection>& except) {
    std::vector<std::shared_ptr<Connection>> dropped;
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        for (const auto& [serial, connection] : m_connections)
            if ((!uid || connection->uid == *uid) && connection != except) dropped.push_back(connection);
    }
    for (const auto& connection : dropped) CloseConnection(connection);
}

}  // namespace product_service
