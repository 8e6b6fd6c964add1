// The event subscriber's and the event storer's slots: subscriptions by kind, queries of the
// store, and each event published to its own subscribers.

#include <algorithm>
#include <iostream>
#include <thread>

#include "service_internal.h"

namespace product_service {

using namespace internal;

namespace {

constexpr std::int32_t kOdsProgressChanged = 47;
constexpr std::int32_t kUpdateProgressChanged = 42;

// The kinds of event the product has, sorted: no filter takes more than these.
const std::vector<std::int32_t>& KnownKinds() {
    static const std::vector<std::int32_t> kinds = [] {
        std::vector<std::int32_t> sorted;
        for (const NameEntry& entry : kEventNameNames) sorted.push_back(entry.value);
        std::sort(sorted.begin(), sorted.end());
        sorted.erase(std::unique(sorted.begin(), sorted.end()), sorted.end());
        return sorted;
    }();
    return kinds;
}

bool KnownKind(std::int32_t kind) {
    return std::binary_search(KnownKinds().begin(), KnownKinds().end(), kind);
}

// The kinds of the product a filter takes, sorted: all when it includes none, less those it
// excludes. Repeats and kinds the product does not have cost nothing.
std::vector<std::int32_t> KindsTaken(const qel::EventFilter& filter) {
    const std::vector<std::int32_t>& known = KnownKinds();
    std::vector<bool> taken(known.size(), filter.includedEvents.empty());
    const auto mark = [&](const ura::types::vector_t<std::int32_t>& list, bool value) {
        for (std::int32_t kind : list) {
            const auto at = std::lower_bound(known.begin(), known.end(), kind);
            if (at != known.end() && *at == kind) taken[static_cast<std::size_t>(at - known.begin())] = value;
        }
    };
    mark(filter.includedEvents, true);
    mark(filter.excludedEvents, false);
    std::vector<std::int32_t> kinds;
    for (std::size_t i = 0; i < known.size(); ++i)
        if (taken[i]) kinds.push_back(known[i]);
    return kinds;
}

// Bytes kept free past a query's events for the answer built around them.
constexpr std::size_t kAnswerRoom = 512;

}  // namespace

std::int32_t Service::Subscribe(const CallContext& call) {
    auto subscription = std::make_shared<Subscription>();
    subscription->connection = call.connection;
    subscription->id = codec::UInt64Of(call.args, "sub");
    const qel::EventFilter filter = codec::DecodeEventFilter(codec::Member(call.args, "filter"));
    subscription->receiverName = codec::TextOf(call.args, "name");
    codec::DecodeUserCred(codec::Member(call.args, "cred"));  // checked, never trusted
    subscription->kinds = KindsTaken(filter);
    subscription->otherKinds = filter.includedEvents.empty();
    std::vector<qel::Event> early;
    {
        std::lock_guard<std::mutex> lock(m_subscriptionMutex);
        auto& own = call.connection->subscriptions;
        if (own.count(subscription->id)) return ura::errors::eAlreadyDone;
        if (own.size() >= m_limits.subscriptionsPerConnection) {
            if (!std::exchange(call.connection->subscriptionsRefused, true))
                std::cerr << "vorn-standin-service: uid " << call.connection->uid << " (pid " << call.connection->pid
                          << ") is refused subscriptions past " << m_limits.subscriptionsPerConnection
                          << " on one connection\n";
            return ura::errors::eOutOfSpace;
        }
        // A closed connection is not delivered to: its subscription would only be kept alive.
        {
            std::lock_guard<std::mutex> closed(call.connection->mutex);
            if (call.connection->closed) return ura::errors::eUnexpected;
        }
        subscription->order = m_nextOrder++;
        own.emplace(subscription->id, subscription);
        AddSubscription(*subscription);
    }
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        early.swap(m_pushBeforeAnswer);
    }
    // Queued on the connection before this call's answer.
    for (qel::Event& event : early) Publish(std::move(event));
    return ura::sOk;
}

std::int32_t Service::Unsubscribe(const CallContext& call) {
    const std::uint64_t id = codec::UInt64Of(call.args, "sub");
    // After an event being published, so none of this subscription follows its answer.
    std::lock_guard<std::mutex> order(m_publishMutex);
    std::lock_guard<std::mutex> lock(m_subscriptionMutex);
    auto& own = call.connection->subscriptions;
    const auto found = own.find(id);
    if (found == own.end()) return ura::errors::eNotFound;
    RemoveSubscription(*found->second);
    own.erase(found);
    return ura::sOk;
}

void Service::AddSubscription(Subscription& subscription) {
    subscription.places.resize(subscription.kinds.size());
    for (std::size_t i = 0; i < subscription.kinds.size(); ++i) {
        std::vector<Subscription*>& list = m_byKind[subscription.kinds[i]];
        subscription.places[i] = list.size();
        list.push_back(&subscription);
    }
    if (subscription.otherKinds) {
        subscription.otherPlace = m_otherKinds.size();
        m_otherKinds.push_back(&subscription);
    }
    m_subscriptions.emplace(subscription.order, &subscription);
}

void Service::RemoveSubscription(Subscription& subscription) {
    // The last of each list takes the leaving one's place.
    for (std::size_t i = 0; i < subscription.kinds.size(); ++i) {
        const std::int32_t kind = subscription.kinds[i];
        const auto list = m_byKind.find(kind);
        Subscription* last = list->second.back();
        list->second[subscription.places[i]] = last;
        const auto at = std::lower_bound(last->kinds.begin(), last->kinds.end(), kind);
        last->places[static_cast<std::size_t>(at - last->kinds.begin())] = subscription.places[i];
        list->second.pop_back();
        if (list->second.empty()) m_byKind.erase(list);
    }
    if (subscription.otherKinds) {
        Subscription* last = m_otherKinds.back();
        m_otherKinds[subscription.otherPlace] = last;
        last->otherPlace = subscription.otherPlace;
        m_otherKinds.pop_back();
    }
    m_subscriptions.erase(subscription.order);
}

std::vector<std::shared_ptr<Service::Subscription>> Service::SubscribersOf(std::int32_t kind) {
    std::vector<std::shared_ptr<Subscription>> subscribers;
    {
        std::lock_guard<std::mutex> lock(m_subscriptionMutex);
        const std::vector<Subscription*>* list = &m_otherKinds;
        if (KnownKind(kind)) {
            const auto found = m_byKind.find(kind);
            list = found == m_byKind.end() ? nullptr : &found->second;
        }
        if (list) {
            subscribers.reserve(list->size());
            for (Subscription* subscription : *list) subscribers.push_back(subscription->shared_from_this());
        }
    }
    std::sort(subscribers.begin(), subscribers.end(), [](const auto& a, const auto& b) { return a->order < b->order; });
    return subscribers;
}

std::int32_t Service::QueryEvents(const CallContext& call) {
    const qel::EventStoreQuery query = codec::DecodeEventStoreQuery(codec::Member(call.args, "query"));
    codec::DecodeUserCred(codec::Member(call.args, "cred"));
    // The stored events are already in wire form: spliced into the answer as they are read, and
    // read only while they fit its frame, so a query of every event costs no more than an
    // answer can hold.
    std::string& events = call.rawMember;
    events = "\"events\":[";
    const std::size_t empty = events.size();
    bool fits = true;
    std::string why;
    const auto start = std::chrono::steady_clock::now();
    const ura::result_t result = m_store->Query(
        query,
        [&](std::string_view body) {
            const std::size_t size = events.size() + 1 + body.size() + 1;  // with a comma and the bracket
            if (size > codec::kMaxFrameSize) return fits = false;
            // Room for the rest of the answer around the events, so it is built in place.
            if (size + kAnswerRoom > events.capacity())
                events.reserve(std::min(std::max(2 * events.capacity(), size), codec::kMaxFrameSize) + kAnswerRoom);
            if (events.size() > empty) events.push_back(',');
            events.append(body);
            return true;
        },
        &why);
    call.out["elapsedUs"] = Json::Int64(
        std::chrono::duration_cast<std::chrono::microseconds>(std::chrono::steady_clock::now() - start).count());
    if (result < 0 || !fits) std::string().swap(events);
    if (result < 0) {
        call.out["error"] = why;
        return result;
    }
    if (!fits) {
        // As an answer found too large for its frame: the call fails, the connection stays.
        call.out = Json::Value(Json::objectValue);
        return ura::errors::eBufferTooSmall;
    }
    events.push_back(']');
    return ura::sOk;
}

void Service::Publish(qel::Event event, bool dated) {
    std::vector<std::shared_ptr<Connection>> hogs;
    {
        std::lock_guard<std::mutex> lock(m_publishMutex);
        if (!dated && event.date == 0) event.date = Now();
        // Progress is news, not history: delivered, never stored, so it has no id.
        if (event.eventName != kOdsProgressChanged && event.eventName != kUpdateProgressChanged) m_store->Append(event);
        // Only this event's own subscribers, in the order they subscribed.
        const std::vector<std::shared_ptr<Subscription>> targets = SubscribersOf(event.eventName);
        if (targets.empty()) return;
        const std::string encoded = WriteCompact(codec::EncodeEvent(event));
        for (const auto& subscription : targets) {
            if (!Send(subscription->connection,
                      codec::RawFrame("{\"sub\":" + std::to_string(subscription->id) + ",\"event\":" + encoded + "}"),
                      Outgoing::kEvent) &&
                std::find(hogs.begin(), hogs.end(), subscription->connection) == hogs.end())
                hogs.push_back(subscription->connection);
        }
    }
    for (const auto& hog : hogs) {
        {
            std::lock_guard<std::mutex> lock(m_mutex);
            ++m_hogsDisconnected;
        }
        CloseConnection(hog, "its undelivered events passed the cap; the subscriber does not read them");
    }
}

void Service::Flood(qel::Event event, std::uint64_t rate, std::uint64_t seconds) {
    const auto start = std::chrono::steady_clock::now();
    const std::uint64_t total = rate * seconds;
    for (std::uint64_t i = 0; i < total && !m_shuttingDown.load(); ++i) {
        std::this_thread::sleep_until(start + std::chrono::nanoseconds(i * 1000000000ull / rate));
        qel::Event copy = event;
        qel::RuntimeField& sequence = copy.runtimeFields.emplace_back();
        sequence.name = kFloodSequenceField;
        sequence.data = ura::types::variant_t(i);
        qel::RuntimeField& sent = copy.runtimeFields.emplace_back();
        sent.name = kFloodSentField;
        sent.data = ura::types::variant_t(static_cast<std::int64_t>(
            std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now().time_since_epoch())
                .count()));
        Publish(std::move(copy));
    }
}

}  // namespace product_service
