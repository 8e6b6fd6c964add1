#include "remote_client.h"

#include <poll.h>
#include <pthread.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <vector>

#include "codec.h"
#include "control_client.h"
#include "framing.h"
#include "proxy_support.h"
#include "remote/interfaces/event_storer.h"
#include "remote/interfaces/policy.h"
#include "remote/interfaces/product_info.h"
#include "remote/interfaces/task_manager.h"
#include "remote_client_tasks.h"
#include "state_proxies.h"
#include "ura/rtl/object_factory.h"

namespace app_core::standin {

namespace {

using ura::objptr_t;
namespace codec = product_service::codec;

constexpr int kConnectTimeoutMs = 200;

// Named by its maker, so a debugger's or a test's list of threads tells the channel's apart
// from the moment they run.
void NameThread(std::thread& thread, const char* name) {
    ::pthread_setname_np(thread.native_handle(), name);
}

// A bulk read's points in its time: the probes at a quarter, the second socket's grace at half.
template <class TimePoint>
TimePoint Quarter(TimePoint start, TimePoint deadline) {
    return start + (deadline - start) / 4;
}
template <class TimePoint>
TimePoint Grace(TimePoint start, TimePoint deadline) {
    return start + (deadline - start) / 2;
}

std::atomic<int> g_callTimeoutMs{[] {
    const char* text = std::getenv("VORN_STANDIN_CALL_TIMEOUT_MS");
    const int value = text ? std::atoi(text) : 0;
    return value > 0 ? value : 5000;
}()};

class ProductInfoProxy : public IProductInfoProvider {
public:
    using interfaces = ura::InterfaceList<IProductInfoProvider>;
    explicit ProductInfoProxy(std::shared_ptr<Channel> channel) : m_channel(std::move(channel)) {}
    virtual ~ProductInfoProxy() = default;

    ura::result_t GetCurrentUserRole(std::int32_t& role) override {
        return Guarded([&] {
            Json::Value out;
            const ura::result_t result = m_channel->Call(iid, 3, Json::Value(Json::objectValue), out);
            if (result >= 0) role = codec::Int32Of(out, "role");
            return result;
        });
    }

private:
    std::shared_ptr<Channel> m_channel;
};

class EventSubscriberProxy : public qel::IEventSubscriber {
public:
    using interfaces = ura::InterfaceList<qel::IEventSubscriber>;
    explicit EventSubscriberProxy(std::shared_ptr<Channel> channel) : m_channel(std::move(channel)) {}
    virtual ~EventSubscriberProxy() = default;

    ura::result_t Subscribe(qel::IRemoteEventsReceiver* receiver, const qel::EventFilter& filter,
                            const UserCred& cred) override {
        return Guarded([&] { return m_channel->Subscribe(receiver, filter, cred); });
    }
    ura::result_t Unsubscribe(qel::IRemoteEventsReceiver* receiver) override {
        return Guarded([&] { return m_channel->Unsubscribe(receiver); });
    }

private:
    std::shared_ptr<Channel> m_channel;
};

class EventStorerProxy : public IEventStorer {
public:
    using interfaces = ura::InterfaceList<IEventStorer>;
    explicit EventStorerProxy(std::shared_ptr<Channel> channel) : m_channel(std::move(channel)) {}
    virtual ~EventStorerProxy() = default;

    ura::result_t Unused3() override { return ura::errors::eNotSupported; }
    ura::result_t Query(const qel::EventStoreQuery& query, ura::types::vector_t<qel::Event>& events,
                        const UserCred& cred) override {
        return Guarded([&] {
            Json::Value args(Json::objectValue);
            args["query"] = codec::EncodeEventStoreQuery(query);
            args["cred"] = codec::EncodeUserCred(cred);
            Json::Value out;
            const ura::result_t result = m_channel->Call(iid, 4, std::move(args), out, Channel::Route::kBulk);
            if (result < 0) return result;
            const Json::Value& list = codec::Member(out, "events");
            if (!list.isArray()) throw codec::CodecError("member 'events' is not an array");
            // Decoded whole before the caller's vector is touched.
            ura::types::vector_t<qel::Event> decoded;
            decoded.reserve(list.size());
            for (const Json::Value& item : list) decoded.emplace_back(codec::DecodeEvent(item));
            for (qel::Event& event : decoded) events.emplace_back(std::move(event));
            return result;
        });
    }

private:
    std::shared_ptr<Channel> m_channel;
};

// The proxy of each interface the client speaks for; a new interface is one row.
const ProxyEntry kProxies[] = {
    {IProductInfoProvider::iid, &MakeProxy<ProductInfoProxy, IProductInfoProvider>},
    {qel::IEventSubscriber::iid, &MakeProxy<EventSubscriberProxy, qel::IEventSubscriber>},
    {IEventStorer::iid, &MakeProxy<EventStorerProxy, IEventStorer>},
    // Tasks
    {IQelTaskManager::iid, &MakeTaskManagerProxy},
    {qel::IPolicyProvider::iid, &MakePolicyProviderProxy},
};

// The service's locator as the program sees it: a lookup asks the service, then hands out a
// proxy that speaks for the interface over this channel.
class RemoteServiceLocator : public ura::IServiceLocator {
public:
    using interfaces = ura::InterfaceList<ura::IServiceLocator>;
    explicit RemoteServiceLocator(std::shared_ptr<Channel> channel) : m_channel(std::move(channel)) {}
    virtual ~RemoteServiceLocator() = default;

    ura::result_t GetInterface(ura::iid_t iid, std::uint32_t /*serviceKey*/, void** out) override {
        if (!out) return ura::errors::eInvalidArgument;
        *out = nullptr;
        return Guarded([&]() -> ura::result_t {
            if (iid == ura::IServiceLocator::iid) return QueryInterface(iid, out);
            const ura::result_t found = m_channel->Lookup(iid);
            if (found < 0) return found;
            for (const ProxyEntry& entry : kProxies)
                if (entry.iid == iid) return entry.make(m_channel, out);
            return MakeStateProxy(iid, m_channel, out);
        });
    }

private:
    std::shared_ptr<Channel> m_channel;
};

class RemoteConnection : public IRemoteConnection {
public:
    using interfaces = ura::InterfaceList<IRemoteConnection>;
    explicit RemoteConnection(std::shared_ptr<Channel> channel) : m_channel(std::move(channel)) {}
    virtual ~RemoteConnection() { m_channel->Close(); }

    ura::result_t Unused3() override { return ura::errors::eNotSupported; }
    ura::result_t GetServiceLocator(ura::IServiceLocator** locator) override {
        if (!locator) return ura::errors::eInvalidArgument;
        *locator = nullptr;
        // Known state only: no round trip.
        if (m_channel->Lost()) return kConnectionLost;
        return Guarded([&] {
            *locator = Made<RemoteServiceLocator>::Create(m_channel).detach();
            return ura::sOk;
        });
    }
    ura::result_t Unused5() override { return ura::errors::eNotSupported; }
    ura::result_t Unused6() override { return ura::errors::eNotSupported; }
    ura::result_t Close() override {
        m_channel->Close();
        return ura::sOk;
    }

private:
    std::shared_ptr<Channel> m_channel;
};

class RemoteConnectionFactory : public IRemoteConnectionFactory {
public:
    using interfaces = ura::InterfaceList<IRemoteConnectionFactory>;
    virtual ~RemoteConnectionFactory() = default;

    ura::result_t CreateRemoteRpc(const utils::anyptr_t& settings, IRemoteConnection** connection) override {
        if (!connection) return ura::errors::eInvalidArgument;
        *connection = nullptr;
        const auto* record = settings.as<ura::remoting::ConnectionSettings>();
        if (!record) return ura::errors::eBadCast;
        return Guarded([&] {
            std::shared_ptr<Channel> channel;
            const ura::result_t result =
                Channel::Open(std::string(record->endpoint.data(), record->endpoint.size()), channel);
            if (result < 0) return result;
            *connection = Made<RemoteConnection>::Create(std::move(channel)).detach();
            return ura::sOk;
        });
    }
};

}  // namespace

void SetCallTimeoutMs(int milliseconds) {
    g_callTimeoutMs.store(milliseconds > 0 ? milliseconds : 5000);
}
int CallTimeoutMs() {
    return g_callTimeoutMs.load();
}

ura::result_t CreateRemoteConnectionFactory(void** out) {
    return Guarded(
        [&] { return Made<RemoteConnectionFactory>::Create()->QueryInterface(IRemoteConnectionFactory::iid, out); });
}

int Channel::ConnectTrusted(const std::string& path, ura::result_t& result) {
    std::string error;
    const int fd = codec::ConnectUnixSocket(path, kConnectTimeoutMs, &error);
    if (fd < 0) {
        result = ura::ResultFromErrno(static_cast<std::uint32_t>(errno ? errno : ECONNREFUSED));
        return -1;
    }
    ucred peer{};
    socklen_t length = sizeof peer;
    // Only root or ourselves may play the product's service.
    if (::getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &peer, &length) < 0 || (peer.uid != 0 && peer.uid != ::getuid())) {
        ::close(fd);
        result = kUntrustedPeer;
        return -1;
    }
    result = ura::sOk;
    return fd;
}

ura::result_t Channel::Open(const std::string& path, std::shared_ptr<Channel>& channel) {
    if (path.empty() || path.find('\0') != std::string::npos) return ura::errors::eInvalidPathName;
    ura::result_t result = ura::sOk;
    const int fd = ConnectTrusted(path, result);
    if (fd < 0) return result;
    std::shared_ptr<Channel> made(new Channel(fd, path));
    made->m_main.reader = std::thread([self = made] { self->ReadLoop(self->m_main); });
    NameThread(made->m_main.reader, "vorn-rpc-main");
    made->m_deliverer = std::thread([self = made] { self->DeliverLoop(); });
    NameThread(made->m_deliverer, "vorn-rpc-events");
    channel = std::move(made);
    return ura::sOk;
}

Channel::~Channel() {
    for (std::thread* thread : {&m_main.reader, m_bulk ? &m_bulk->reader : nullptr, &m_deliverer}) {
        if (!thread || !thread->joinable()) continue;
        if (thread->get_id() == std::this_thread::get_id())
            thread->detach();
        else
            thread->join();
    }
    ::close(m_main.fd);
    if (m_bulk) ::close(m_bulk->fd);
}

void Channel::Close() {
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        if (m_closed) return;
        m_closed = true;
    }
    EndAsLost();
    Link* bulk = nullptr;
    {
        // Lost now, so no bulk socket comes after this.
        std::lock_guard<std::mutex> lock(m_mutex);
        bulk = m_bulk.get();
    }
    // Joined here, so no thread of this library runs on once its owner closed the connection
    // (the library may be unloaded next).
    for (std::thread* thread : {&m_main.reader, bulk ? &bulk->reader : nullptr, &m_deliverer})
        if (thread && thread->joinable() && thread->get_id() != std::this_thread::get_id()) thread->join();
}

Channel::Link& Channel::BulkLink(Clock::time_point deadline) {
    std::unique_lock<std::mutex> lock(m_mutex);
    // Behind the read that connects it, without a lock held across the connect.
    m_bulkOpened.wait_until(lock, deadline, [this] { return !m_bulkOpening || m_lost.load(); });
    if (m_bulk && !m_bulk->failed) return *m_bulk;
    // Once only: a service that refused it (a uid at its cap) would refuse it again, and each
    // try would cost it a connection made and closed.
    if (m_lost.load() || m_bulkTried) return m_main;
    m_bulkTried = true;
    m_bulkOpening = true;
    lock.unlock();
    ura::result_t result = ura::sOk;
    const int fd = ConnectTrusted(m_path, result);
    lock.lock();
    m_bulkOpening = false;
    m_bulkOpened.notify_all();
    // The main socket carries the reads then, as it would without a second one.
    if (fd < 0) return m_main;
    if (m_lost.load()) {
        ::close(fd);
        return m_main;
    }
    try {
        auto made = std::make_unique<Link>(fd);
        made->reader = std::thread([self = shared_from_this(), link = made.get()] { self->ReadLoop(*link); });
        NameThread(made->reader, "vorn-rpc-bulk");
        m_bulk = std::move(made);
    } catch (...) {
        // No thread for its reader: the main socket carries the reads.
        ::close(fd);
        return m_main;
    }
    return *m_bulk;
}

void Channel::DropBulk() {
    std::vector<std::shared_ptr<Pending>> resent;
    Link* bulk = nullptr;
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        if (!m_bulk || m_bulk->failed) return;
        bulk = m_bulk.get();
        bulk->failed = true;
        // Wakes its reader and a writer waiting for room; the descriptor is closed with the channel.
        ::shutdown(bulk->fd, SHUT_RDWR);
        for (auto it = m_pending.begin(); it != m_pending.end();) {
            if (it->second->link != bulk) {
                ++it;
                continue;
            }
            it->second->done = true;
            it->second->resend = true;
            resent.push_back(std::move(it->second));
            it = m_pending.erase(it);
        }
    }
    for (const std::shared_ptr<Pending>& pending : resent) pending->answered.notify_all();
    bulk->writable.notify_all();
}

void Channel::MarkLost() {
    std::map<std::uint64_t, std::shared_ptr<Pending>> failed;
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_lost.store(true);
        for (auto& [id, pending] : m_pending) {
            pending->done = true;
            pending->result = kConnectionLost;
        }
        failed.swap(m_pending);
        m_main.probe = 0;
    }
    for (auto& [id, pending] : failed) pending->answered.notify_all();
    m_main.writable.notify_all();
    m_bulkOpened.notify_all();
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        if (m_bulk) m_bulk->writable.notify_all();
    }
    m_eventReady.notify_all();
}

void Channel::EndAsLost() {
    // Wakes a writer blocked on a socket and the readers; all then see the loss.
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        // No bulk socket is installed once the channel is lost, so none escapes this.
        m_lost.store(true);
        if (m_bulk) ::shutdown(m_bulk->fd, SHUT_RDWR);
    }
    ::shutdown(m_main.fd, SHUT_RDWR);
    MarkLost();
}

bool Channel::NothingArrivedSince(Clock::time_point start) const {
    return m_lastArrival.load() < start.time_since_epoch().count();
}

ura::result_t Channel::Send(Json::Value& request, Clock::time_point writeBy, std::uint64_t& id,
                            std::shared_ptr<Pending>& pending, Link& link) {
    pending = std::make_shared<Pending>();
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        if (m_lost.load()) return kConnectionLost;
        if (link.failed) {
            pending->resend = true;
            return kConnectionLost;
        }
        id = m_nextId++;
        pending->link = &link;
        m_pending.emplace(id, pending);
    }
    request["id"] = Json::UInt64(id);
    std::string frame;
    try {
        frame = codec::EncodeFrame(request);
    } catch (const codec::CodecError&) {
        // Larger than a frame may carry: this call fails as an answer too large for one does,
        // nothing sent, and the connection goes on.
        std::lock_guard<std::mutex> lock(m_mutex);
        m_pending.erase(id);
        return ura::errors::eBufferTooSmall;
    } catch (...) {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_pending.erase(id);
        throw;
    }
    const ura::result_t written = Write(link, frame, writeBy);
    if (written < 0) {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_pending.erase(id);
        if (link.failed && !m_lost.load()) pending->resend = true;
    }
    return written;
}

ura::result_t Channel::Write(Link& link, const std::string& frame, Clock::time_point deadline) {
    const bool bulk = &link != &m_main;
    {
        std::unique_lock<std::mutex> lock(m_mutex);
        if (!link.writable.wait_until(lock, deadline, [&] { return !link.writing || link.failed || m_lost.load(); })) {
            lock.unlock();
            // The writer ahead has not got rid of its frame in a whole timeout: the service
            // takes no more bytes on this socket. Only the main one's end is the connection's.
            if (bulk) {
                DropBulk();
                return kConnectionLost;
            }
            EndAsLost();
            return ura::errors::eTimeout;
        }
        if (m_lost.load() || link.failed) return kConnectionLost;
        link.writing = true;
    }
    enum class Outcome { kWritten, kTimedOut, kFailed } outcome = Outcome::kWritten;
    std::size_t sent = 0;
    while (sent < frame.size()) {
        const ssize_t n = ::send(link.fd, frame.data() + sent, frame.size() - sent, MSG_NOSIGNAL | MSG_DONTWAIT);
        if (n > 0) {
            sent += static_cast<std::size_t>(n);
            continue;
        }
        if (n < 0 && errno == EINTR) continue;
        if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
            const auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - Clock::now()).count();
            if (left <= 0) {
                outcome = Outcome::kTimedOut;
                break;
            }
            // A shutdown of the socket (the connection ended meanwhile) wakes this too.
            pollfd writable{link.fd, POLLOUT, 0};
            ::poll(&writable, 1, static_cast<int>(left));
            continue;
        }
        outcome = Outcome::kFailed;
        break;
    }
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        link.writing = false;
    }
    link.writable.notify_all();
    if (outcome == Outcome::kWritten) return ura::sOk;
    if (bulk) {
        // The service closed or reset the bulk socket, or takes nothing on it: the main one
        // goes on, and the half-written frame goes with the socket.
        DropBulk();
        return kConnectionLost;
    }
    EndAsLost();
    return outcome == Outcome::kTimedOut ? ura::errors::eTimeout : kConnectionLost;
}

void Channel::SendProbe(Link& link, Clock::time_point deadline, bool unlessWriting) {
    Json::Value request(Json::objectValue);
    std::uint64_t id;
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        // A bulk read's probe does not wait behind a frame under way: its caller's thread would
        // take no answer meanwhile, however soon it came on the second socket.
        if (m_lost.load() || link.failed || link.probe != 0 || (unlessWriting && link.writing)) return;
        id = link.probe = m_nextId++;
        // Answered into a record nobody waits on; a bulk socket that fails takes it along.
        auto record = std::make_shared<Pending>();
        record->link = &link;
        m_pending.emplace(id, std::move(record));
    }
    request["id"] = Json::UInt64(id);
    request["lookup"] = IProductInfoProvider::iid;
    (void)Write(link, codec::EncodeFrame(request), deadline);  // a write that fails ends its socket itself
}

bool Channel::HeardSince(const Link& link, Clock::time_point since) {
    if (link.lastByte.load() >= since.time_since_epoch().count()) return true;
    // Bytes its reader has not taken yet, busy with the answer before them, came all the same.
    int queued = 0;
    return ::ioctl(link.fd, FIONREAD, &queued) == 0 && queued > 0;
}

bool Channel::BulkHung(const Link& bulk, Clock::time_point sent, Clock::time_point probed) const {
    return !HeardSince(bulk, sent) && m_main.lastFrame.load() >= probed.time_since_epoch().count();
}

ura::result_t Channel::Wait(std::uint64_t id, const std::shared_ptr<Pending>& pending, Clock::time_point start,
                            Clock::time_point deadline, Json::Value& out, Json::Value* returned) {
    const Clock::time_point sent = Clock::now();
    Clock::time_point probed = Quarter(start, deadline);
    std::unique_lock<std::mutex> lock(m_mutex);
    const auto done = [&] { return pending->done; };
    Link* const bulk = pending->link != &m_main ? m_bulk.get() : nullptr;
    // A quarter of the way, with nothing from the service since this call began, ask it
    // something it answers at once: a slow slot on a live service is then told apart from a
    // service that is gone, and a loaded one still has most of the timeout to answer. A bulk
    // read whose socket has been silent asks on both sockets at once.
    if (!pending->answered.wait_until(lock, probed, done)) {
        const bool bulkSilent = bulk && !HeardSince(*bulk, sent);
        const bool probeMain = NothingArrivedSince(start) || bulkSilent;
        probed = Clock::now();
        lock.unlock();
        if (bulkSilent) SendProbe(*bulk, Grace(start, deadline), true);
        if (probeMain) SendProbe(m_main, deadline, bulk != nullptr);
        lock.lock();
    }
    // The second socket has had half the call's time, and its probe a quarter, to say anything.
    const Clock::time_point judged = std::max(Grace(start, deadline), probed + (deadline - start) / 4);
    if (bulk && !pending->answered.wait_until(lock, judged, done)) {
        // The second socket is given up once the main one shows the service alive while it
        // stays silent; the main socket's reader wakes this when it hears.
        ++m_awaitingMain;
        const bool hung = pending->answered.wait_until(lock, deadline, [&] {
            return done() || BulkHung(*bulk, sent, probed);
        }) && !done();
        --m_awaitingMain;
        if (hung) {
            lock.unlock();
            DropBulk();  // this call's answer, unless it came meanwhile, is to be sent again
            lock.lock();
        }
    }
    if (!pending->answered.wait_until(lock, deadline, done)) {
        m_pending.erase(id);
        lock.unlock();
        if (NothingArrivedSince(start)) EndAsLost();
        return ura::errors::eTimeout;
    }
    out = std::move(pending->out);
    if (returned) *returned = std::move(pending->returned);
    return pending->result;
}

ura::result_t Channel::Call(std::uint32_t iface, int slot, Json::Value args, Json::Value& out, Route route) {
    Json::Value returned;
    return CallReturning(iface, slot, std::move(args), returned, out, route);
}

ura::result_t Channel::CallReturning(std::uint32_t iface, int slot, Json::Value args, Json::Value& returned,
                                     Json::Value& out, Route route) {
    const Clock::time_point start = Clock::now();
    const Clock::time_point deadline = start + std::chrono::milliseconds(CallTimeoutMs());
    Json::Value request(Json::objectValue);
    request["iface"] = iface;
    request["slot"] = slot;
    request["args"] = std::move(args);
    std::uint64_t id = 0;
    std::shared_ptr<Pending> pending;
    Link& link = route == Route::kBulk ? BulkLink(deadline) : m_main;
    // A second socket that has not taken the request by half the call's time is given up, and
    // the rest of it is the main socket's.
    const Clock::time_point writeBy = &link == &m_main ? deadline : Grace(start, deadline);
    ura::result_t result = Send(request, writeBy, id, pending, link);
    if (result >= 0) result = Wait(id, pending, start, deadline, out, &returned);
    // Out of the pending calls by now, so nothing else touches it.
    if (!pending->resend) return result;
    // Its bulk socket failed under it: a read, so sent again over the main socket, by the same
    // deadline.
    result = Send(request, deadline, id, pending, m_main);
    if (result < 0) return result;
    return Wait(id, pending, start, deadline, out, &returned);
}

ura::result_t Channel::Lookup(std::uint32_t iid) {
    const Clock::time_point start = Clock::now();
    const Clock::time_point deadline = start + std::chrono::milliseconds(CallTimeoutMs());
    Json::Value request(Json::objectValue);
    request["lookup"] = iid;
    std::uint64_t id = 0;
    std::shared_ptr<Pending> pending;
    const ura::result_t sent = Send(request, deadline, id, pending, m_main);
    if (sent < 0) return sent;
    Json::Value out;
    return Wait(id, pending, start, deadline, out);
}

ura::result_t Channel::Subscribe(qel::IRemoteEventsReceiver* receiver, const qel::EventFilter& filter,
                                 const UserCred& cred) {
    if (!receiver) return ura::errors::eInvalidArgument;
    ura::types::string16_t name;
    receiver->GetReceiverName(name);
    std::uint64_t subscription;
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        for (const auto& [id, entry] : m_receivers)
            if (entry.receiver.get() == receiver) return ura::errors::eAlreadyDone;
        subscription = m_nextSubscription++;
        // Registered before the request leaves, so an event the service sends ahead of its
        // answer finds its receiver.
        m_receivers.emplace(subscription, Receiver{objptr_t<qel::IRemoteEventsReceiver>(receiver)});
    }
    Json::Value args(Json::objectValue);
    args["sub"] = Json::UInt64(subscription);
    args["name"] = codec::EncodeString16(name);
    args["filter"] = codec::EncodeEventFilter(filter);
    args["cred"] = codec::EncodeUserCred(cred);
    Json::Value out;
    const ura::result_t result = Call(qel::IEventSubscriber::iid, 3, std::move(args), out);
    if (result < 0) {
        objptr_t<qel::IRemoteEventsReceiver> dropped;
        std::unique_lock<std::mutex> lock(m_mutex);
        m_deliveryDone.wait(
            lock, [&] { return m_delivering != subscription || m_deliverer.get_id() == std::this_thread::get_id(); });
        auto found = m_receivers.find(subscription);
        if (found != m_receivers.end()) {
            dropped = std::move(found->second.receiver);
            m_receivers.erase(found);
        }
    }
    return result;
}

ura::result_t Channel::Unsubscribe(qel::IRemoteEventsReceiver* receiver) {
    std::uint64_t subscription = 0;
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        for (const auto& [id, entry] : m_receivers)
            if (entry.receiver.get() == receiver) subscription = id;
    }
    if (subscription == 0) return ura::errors::eNotFound;
    Json::Value args(Json::objectValue);
    args["sub"] = Json::UInt64(subscription);
    Json::Value out;
    const ura::result_t result = Call(qel::IEventSubscriber::iid, 4, std::move(args), out);
    // Whatever the service answered, this receiver gets nothing more from this channel.
    objptr_t<qel::IRemoteEventsReceiver> dropped;
    {
        std::unique_lock<std::mutex> lock(m_mutex);
        auto found = m_receivers.find(subscription);
        if (found != m_receivers.end()) {
            dropped = std::move(found->second.receiver);
            m_receivers.erase(found);
        }
        m_deliveryDone.wait(
            lock, [&] { return m_delivering != subscription || m_deliverer.get_id() == std::this_thread::get_id(); });
    }
    return result;
}

bool Channel::ReadFrame(Link& link, std::string& body) {
    codec::FrameReader reader;
    char buffer[64 * 1024];
    for (;;) {
        // No more than the frame under way wants, so nothing of the next one is taken.
        const ssize_t n = ::recv(link.fd, buffer, std::min(sizeof buffer, reader.Wanted()), 0);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return false;
        link.lastByte.store(Clock::now().time_since_epoch().count());
        std::size_t used = 0;
        const codec::FrameReader::Status status = reader.Take(buffer, static_cast<std::size_t>(n), used, body);
        if (status != codec::FrameReader::Status::kMore) return status == codec::FrameReader::Status::kFrame;
    }
}

void Channel::ReadLoop(Link& link) {
    std::string body;
    for (;;) {
        // Only a whole frame counts as the service being there: one that stops halfway does not.
        if (!ReadFrame(link, body)) break;
        const Clock::rep now = Clock::now().time_since_epoch().count();
        link.lastFrame.store(now);
        m_lastArrival.store(now);
        if (&link == &m_main && m_awaitingMain.load() > 0) {
            // Bulk reads past their grace wait for this to tell whether their socket is hung.
            std::lock_guard<std::mutex> lock(m_mutex);
            for (const auto& [id, pending] : m_pending)
                if (pending->link != &m_main) pending->answered.notify_all();
        }
        Json::Value document;
        // Anything malformed ends the socket: the main one's end is the connection's, so the
        // program then sees the service as lost.
        if (!codec::ParseDocument(body, document)) break;
        try {
            if (document.isMember("sub")) {
                const std::uint64_t subscription = codec::UInt64Of(document, "sub");
                qel::Event event = codec::DecodeEvent(codec::Member(document, "event"));
                {
                    std::lock_guard<std::mutex> lock(m_mutex);
                    m_events.emplace_back(subscription, std::move(event));
                }
                m_eventReady.notify_one();
                continue;
            }
            const std::uint64_t id = codec::UInt64Of(document, "id");
            // A slot's own return: a result code, or a flag for the slots that return one.
            const Json::Value& answered = codec::Member(document, "result");
            const bool isFlag = answered.isBool();
            const ura::result_t result = isFlag ? ura::sOk : codec::Int32Of(document, "result");
            if (!codec::Member(document, "out").isObject()) throw codec::CodecError("member 'out' is not an object");
            std::shared_ptr<Pending> pending;
            {
                std::lock_guard<std::mutex> lock(m_mutex);
                if (id == link.probe) link.probe = 0;
                auto found = m_pending.find(id);
                if (found == m_pending.end()) continue;  // its caller gave up waiting
                pending = std::move(found->second);
                m_pending.erase(found);
                pending->done = true;
                pending->result = result;
                if (isFlag) pending->returned = answered;
                pending->out = std::move(document["out"]);
            }
            pending->answered.notify_one();
        } catch (const std::exception&) {
            break;
        }
    }
    // Only the main socket's end is the connection's.
    if (&link == &m_main)
        EndAsLost();
    else
        DropBulk();
}

void Channel::DeliverLoop() {
    std::unique_lock<std::mutex> lock(m_mutex);
    for (;;) {
        m_eventReady.wait(lock, [this] { return m_lost.load() || !m_events.empty(); });
        if (m_events.empty()) return;
        auto [subscription, event] = std::move(m_events.front());
        m_events.pop_front();
        auto found = m_receivers.find(subscription);
        if (found == m_receivers.end()) continue;  // unsubscribed meanwhile
        objptr_t<qel::IRemoteEventsReceiver> receiver = found->second.receiver;
        m_delivering = subscription;
        lock.unlock();
        try {
            receiver->OnMessageReceive(event);
        } catch (...) {
            // A receiver's failure is its own; the next event still comes.
        }
        receiver.reset();
        lock.lock();
        m_delivering = 0;
        m_deliveryDone.notify_all();
    }
}

}  // namespace app_core::standin
