// Events from a real stand-in service through a processor and its subscription, as a page
// model receives them.

#include "gui/common/events_processor.h"

#include <dirent.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "counting_allocator.h"
#include "loader/app_core/remoting.h"
#include "map_service_locator.h"
#include "recording_tracer.h"
#include "remote_client.h"
#include "standin_process.h"
#include "ura/rtl/objclient.h"

namespace {

using qel::gui::EventsProcessor;
using vorn::test::StandinProcess;

// Every wait ends as soon as what it waits for comes; the bound only ends a failing one. A held
// callback waits as long: on a loaded machine a flood took over 20 s to arrive, the hold had
// already ended and the queue had drained without a drop.
constexpr auto kBound = std::chrono::seconds(90);
constexpr const char* kOnEvent = "virtual result_t qel::gui::EventsProcessor::OnEvent(const qel::Event&)";
constexpr const char* kOnMessage = "virtual result_t qel::gui::EventSubscription::OnMessageReceive(const qel::Event&)";

int ThreadCount() {
    int count = 0;
    if (DIR* dir = ::opendir("/proc/self/task")) {
        while (const dirent* entry = ::readdir(dir))
            if (entry->d_name[0] != '.') ++count;
        ::closedir(dir);
    }
    return count;
}

// Forwards to a recording tracer and wakes whoever waits for a line.
class NotifyingTracer final : public ura::ITracer {
public:
    std::uint32_t AddRef() override { return 1; }
    std::uint32_t Release() override { return 1; }
    // Itself, not the inner tracer: objects trace through what this returns, and lines that
    // went past it would wake no one.
    ura::result_t QueryInterface(ura::iid_t iid, void** out) override {
        if (iid != ura::IObject::iid && iid != ura::ITracer::iid) return ura::errors::eNoInterface;
        *out = static_cast<ura::ITracer*>(this);
        return ura::sOk;
    }
    ura::result_t GetRecordBuffer(std::uint32_t level, ura::detail::TraceRecord* record, std::uint64_t size) override {
        return m_inner.GetRecordBuffer(level, record, size);
    }
    ura::result_t CommitRecord(char* buffer, std::uint64_t length) override {
        const ura::result_t r = m_inner.CommitRecord(buffer, length);
        {
            // Between a waiter's look at the lines and its sleep, or the wakeup is lost and the
            // wait runs out its whole bound.
            std::lock_guard<std::mutex> lock(m_mutex);
        }
        m_changed.notify_all();
        return r;
    }
    // Bounded wait until count lines begin with prefix.
    bool WaitFor(const std::string& prefix, std::size_t count) {
        std::unique_lock<std::mutex> lock(m_mutex);
        return m_changed.wait_for(lock, kBound, [&] { return Count(prefix) >= count; });
    }
    std::size_t Count(const std::string& prefix) const {
        std::size_t n = 0;
        for (const auto& text : m_inner.Texts())
            if (text.rfind(prefix, 0) == 0) ++n;
        return n;
    }
    std::vector<std::string> Texts() const { return m_inner.Texts(); }

private:
    vorn::test::RecordingTracer m_inner;
    std::mutex m_mutex;
    std::condition_variable m_changed;
};

// What the callback saw, with a gate that can hold it on its first event.
struct Sink {
    std::mutex mutex;
    std::condition_variable changed;
    std::vector<qel::Event> events;
    std::vector<std::thread::id> threads;
    bool holdFirst = false;
    bool entered = false;
    bool released = false;

    ura::result_t operator()(const qel::Event& event) {
        std::unique_lock<std::mutex> lock(mutex);
        if (holdFirst && !entered) {
            entered = true;
            changed.notify_all();
            changed.wait_for(lock, kBound, [&] { return released; });
        }
        events.push_back(event);
        threads.push_back(std::this_thread::get_id());
        changed.notify_all();
        return ura::sOk;
    }
    bool WaitFor(std::size_t count) {
        std::unique_lock<std::mutex> lock(mutex);
        return changed.wait_for(lock, kBound, [&] { return events.size() >= count; });
    }
    bool WaitEntered() {
        std::unique_lock<std::mutex> lock(mutex);
        return changed.wait_for(lock, kBound, [&] { return entered; });
    }
    void Release() {
        std::lock_guard<std::mutex> lock(mutex);
        released = true;
        changed.notify_all();
    }
    // Holds the next event as the first one was.
    void HoldNext() {
        std::lock_guard<std::mutex> lock(mutex);
        holdFirst = true;
        entered = false;
        released = false;
    }
    std::size_t Size() {
        std::lock_guard<std::mutex> lock(mutex);
        return events.size();
    }
};

// Ends the subscription when the test leaves, early (a failed assertion) or not, so the event
// thread never calls a sink that has gone; a held sink is let go first, so the end does not
// wait out the hold. Declared after the sinks and the processor, it goes before them.
class EndSubscription {
public:
    explicit EndSubscription(ura::objptr_t<EventsProcessor>& processor, Sink* held = nullptr)
        : m_processor(processor), m_held(held) {}
    ~EndSubscription() {
        if (m_held) m_held->Release();
        if (m_processor) m_processor->Unsubscribe();
    }
    EndSubscription(const EndSubscription&) = delete;
    EndSubscription& operator=(const EndSubscription&) = delete;

private:
    ura::objptr_t<EventsProcessor>& m_processor;
    Sink* m_held;
};

class EventsProcessorTest : public ::testing::Test {
protected:
    void SetUp() override {
        m_locator.Add(ura::IAllocator::iid, &m_allocator);
        m_locator.Add(ura::ITracer::iid, &m_tracer);
        m_threadsBefore = ThreadCount();
        Connect();
    }
    void TearDown() override {
        if (m_connection) m_connection->Close();
        m_remote.reset();
        m_connection.reset();
    }
    void Connect() {
        ura::objptr_t<IRemoteConnectionFactory> factory;
        ASSERT_GE(app_core::standin::CreateRemoteConnectionFactory(ura::AsOut(factory.Ref())), 0);
        ura::remoting::ConnectionSettings settings;
        settings.endpoint = m_service.SocketPath().c_str();
        ASSERT_GE(factory->CreateRemoteRpc(utils::MakeAnyptr(settings), m_connection.Ref()), 0);
        ASSERT_GE(m_connection->GetServiceLocator(m_remote.Ref()), 0);
    }
    ura::objptr_t<EventsProcessor> MakeProcessor() {
        ura::objptr_t<EventsProcessor> processor;
        EXPECT_EQ(ura::CreateInstance<EventsProcessor>(&m_locator, processor.Ref()), 0);
        return processor;
    }
    ura::result_t Subscribe(EventsProcessor& processor, Sink& sink) {
        return processor.Subscribe(m_remote.get(), u"TestModel", qel::EventFilter{},
                                   [&sink](const qel::Event& e) { return sink(e); });
    }

    StandinProcess m_service;
    vorn::test::CountingAllocator m_allocator;
    NotifyingTracer m_tracer;
    vorn::test::MapServiceLocator m_locator;
    ura::objptr_t<IRemoteConnection> m_connection;
    ura::objptr_t<ura::IServiceLocator> m_remote;
    int m_threadsBefore = 0;
};

// Events held up behind a busy callback come as one batch, in arrival order, on one thread
// that is not the owner's; Unsubscribe ends that thread.
TEST_F(EventsProcessorTest, DeliversInOrderInBatchesOnTheEventThread) {
    Sink sink;
    auto processor = MakeProcessor();
    const EndSubscription end(processor, &sink);
    ura::types::string16_t name;
    processor->GetReceiverName(name);
    EXPECT_TRUE(name == ura::types::string16_t(u"GuiEventsProcessor"));
    const int threads = ThreadCount();
    sink.holdFirst = true;
    ASSERT_EQ(Subscribe(*processor, sink), 0);
    processor->GetReceiverName(name);
    EXPECT_TRUE(name == ura::types::string16_t(u"TestModel"));
    m_service.Ctl({"inject", "ThreatDetected"});
    ASSERT_TRUE(sink.WaitEntered());
    for (int i = 0; i < 10; ++i) m_service.Ctl({"inject", i % 2 ? "TaskStateChanged" : "ThreatDetected"});
    // An event is traced as it arrives, then queued: once a later one is traced, the ten are all
    // queued (one delivering thread, in order). The later one may be queued in time or not.
    ASSERT_TRUE(m_tracer.WaitFor(kOnMessage, 11));
    m_service.Ctl({"inject", "ThreatDetected"});
    ASSERT_TRUE(m_tracer.WaitFor(kOnMessage, 12));
    sink.Release();
    ASSERT_TRUE(sink.WaitFor(12));
    EXPECT_EQ(m_tracer.Count("result_t qel::gui::EventSubscription::RunThread(): got 10 events") +
                  m_tracer.Count("result_t qel::gui::EventSubscription::RunThread(): got 11 events"),
              1u)
        << "the events held up behind the callback did not come as one batch";
    {
        std::lock_guard<std::mutex> lock(sink.mutex);
        for (std::size_t i = 1; i < sink.events.size(); ++i) EXPECT_LT(sink.events[i - 1].id, sink.events[i].id);
        for (const auto& id : sink.threads) {
            EXPECT_EQ(id, sink.threads.front());
            EXPECT_NE(id, std::this_thread::get_id());
        }
    }
    EXPECT_EQ(processor->Unsubscribe(), 0);
    EXPECT_EQ(ThreadCount(), threads);
    EXPECT_EQ(m_tracer.Count("result_t qel::gui::EventSubscription::RunThread(): finished"), 1u);
}

// While subscribed, a second Subscribe is refused; after Unsubscribe a new thread serves.
TEST_F(EventsProcessorTest, SubscribeAgainOnlyAfterUnsubscribe) {
    Sink first, second;
    auto processor = MakeProcessor();
    const EndSubscription end(processor);
    ASSERT_EQ(Subscribe(*processor, first), 0);
    EXPECT_EQ(Subscribe(*processor, second), ura::errors::eUnexpected);
    m_service.Ctl({"inject", "ThreatDetected"});
    ASSERT_TRUE(first.WaitFor(1));
    EXPECT_EQ(second.Size(), 0u) << "a refused Subscribe must not replace the running callback";
    EXPECT_EQ(processor->Unsubscribe(), 0);
    EXPECT_EQ(processor->Unsubscribe(), 0) << "a second Unsubscribe does nothing";
    ASSERT_EQ(Subscribe(*processor, second), 0);
    m_service.Ctl({"inject", "ThreatDetected"});
    ASSERT_TRUE(second.WaitFor(1));
    EXPECT_EQ(first.Size(), 1u);
    EXPECT_EQ(processor->Unsubscribe(), 0);
}

// A throwing callback must neither end the event thread nor lose the next event.
TEST_F(EventsProcessorTest, ThrowingCallbackIsTracedAndTheNextEventArrives) {
    Sink sink;
    int calls = 0;
    auto processor = MakeProcessor();
    const EndSubscription end(processor);
    ASSERT_EQ(processor->Subscribe(m_remote.get(), u"TestModel", qel::EventFilter{},
                                   [&](const qel::Event& e) -> ura::result_t {
                                       ++calls;
                                       if (calls == 1) throw std::runtime_error("boom");
                                       if (calls == 2) throw 42;
                                       if (calls == 3) return ura::errors::eUnexpected;
                                       return sink(e);
                                   }),
              0);
    for (int i = 0; i < 4; ++i) m_service.Ctl({"inject", "ThreatDetected"});
    ASSERT_TRUE(sink.WaitFor(1));
    EXPECT_EQ(m_tracer.Count(std::string(kOnEvent) + "boom"), 1u);
    EXPECT_EQ(m_tracer.Count(std::string(kOnEvent) + ": unspecified error"), 1u);
    EXPECT_EQ(processor->Unsubscribe(), 0);
}

// An event the service sends before it answers Subscribe must not wait for another one.
TEST_F(EventsProcessorTest, EventPushedBeforeTheAnswerIsDelivered) {
    m_service.Ctl({"push-before-answer", "ApplicationStarted"});
    Sink sink;
    auto processor = MakeProcessor();
    const EndSubscription end(processor);
    ASSERT_EQ(Subscribe(*processor, sink), 0);
    ASSERT_TRUE(sink.WaitFor(1));
    EXPECT_EQ(processor->Unsubscribe(), 0);
}

// A callback held up while a flood comes: the queue keeps the newest events up to its bound
// and drops the oldest, the owner learns how many went, and once the callback has caught up
// one line says so with the count. A second burst is counted and traced on its own.
TEST_F(EventsProcessorTest, FloodBehindAHeldCallbackKeepsTheNewestUpToTheBound) {
    constexpr std::size_t kQueueBound = qel::gui::BoundedEventQueue::kBound;
    // The sink outlives the processor and its event thread, which a failed assertion would
    // otherwise leave calling a sink that is gone.
    Sink sink;
    auto processor = MakeProcessor();
    const EndSubscription end(processor, &sink);
    sink.holdFirst = true;
    ASSERT_EQ(Subscribe(*processor, sink), 0);
    std::size_t delivered = 0;
    for (std::size_t burst = 1; burst <= 2; ++burst) {
        const std::size_t extra = 100 * burst;
        m_service.Ctl({"inject", "ThreatDetected"});
        ASSERT_TRUE(sink.WaitEntered());
        m_service.Ctl({"flood", "ThreatDetected", std::to_string(kQueueBound + extra), "1"});
        // Polled, not waited on the tracer: every line would rescan thousands of others.
        std::uint64_t dropped = 0;
        const auto deadline = std::chrono::steady_clock::now() + kBound;
        while (dropped < extra && std::chrono::steady_clock::now() < deadline) {
            dropped += processor->TakeDroppedEvents();
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        }
        ASSERT_EQ(dropped, extra) << "burst " << burst;
        EXPECT_EQ(processor->LargestQueue(), kQueueBound);
        sink.Release();
        ASSERT_TRUE(sink.WaitFor(delivered + 1 + kQueueBound));
        const std::string line =
            "result_t qel::gui::EventSubscription::RunThread(): the receiver fell behind, dropped the " +
            std::to_string(extra) + " oldest events (bound " + std::to_string(kQueueBound) + ")";
        ASSERT_TRUE(m_tracer.WaitFor(line, 1));
        {
            std::lock_guard<std::mutex> lock(sink.mutex);
            const qel::Event::IdType held = sink.events[delivered].id;
            EXPECT_EQ(sink.events[delivered + 1].id, held + 1 + extra) << "the oldest of the flood go first";
            EXPECT_EQ(sink.events.back().id, held + kQueueBound + extra);
            EXPECT_EQ(sink.events.size(), delivered + 1 + kQueueBound);
            delivered = sink.events.size();
        }
        EXPECT_EQ(m_tracer.Count(line), 1u);
        EXPECT_EQ(m_tracer.Count("result_t qel::gui::EventSubscription::RunThread(): the receiver fell behind"), burst);
        EXPECT_EQ(processor->TakeDroppedEvents(), 0u);
        sink.HoldNext();
    }
    EXPECT_EQ(m_tracer.Count("result_t qel::gui::EventSubscription::RunThread(): got " + std::to_string(kQueueBound) +
                             " events"),
              2u);
    sink.Release();
    EXPECT_EQ(processor->Unsubscribe(), 0);
}

// A subscriber that sends one event from inside its Subscribe, before it answers, as a
// service may do on the remote client's threads.
class EagerSubscriber : public qel::IEventSubscriber {
public:
    using interfaces = ura::InterfaceList<qel::IEventSubscriber>;
    virtual ~EagerSubscriber() = default;
    ura::result_t Subscribe(qel::IRemoteEventsReceiver* receiver, const qel::EventFilter&, const UserCred&) override {
        qel::Event event;
        event.id = 7;
        return receiver->OnMessageReceive(event);
    }
    ura::result_t Unsubscribe(qel::IRemoteEventsReceiver*) override { return ura::sOk; }
};

// Deterministic form of the case above: the wake-up must not be reset after the service has
// already queued an event, or that event waits for the next one.
TEST(EventSubscriptionWakeUp, EventSentInsideSubscribeIsDelivered) {
    vorn::test::CountingAllocator allocator;
    vorn::test::RecordingTracer tracer;
    vorn::test::MapServiceLocator root, remote;
    root.Add(ura::IAllocator::iid, &allocator);
    root.Add(ura::ITracer::iid, &tracer);
    auto subscriber = ura::Object<EagerSubscriber, ura::SimpleObjectFactory>::Create();
    remote.Add(qel::IEventSubscriber::iid, subscriber.get());
    Sink sink;
    ura::objptr_t<EventsProcessor> processor;
    ASSERT_EQ(ura::CreateInstance<EventsProcessor>(&root, processor.Ref()), 0);
    const EndSubscription end(processor);
    ASSERT_EQ(processor->Subscribe(&remote, u"TestModel", qel::EventFilter{},
                                   [&sink](const qel::Event& e) { return sink(e); }),
              0);
    EXPECT_TRUE(sink.WaitFor(1));
    EXPECT_EQ(processor->Unsubscribe(), 0);
}

// The service dies while events flow: nothing crashes or hangs, Unsubscribe traces its failure
// and returns, and every thread started for the subscription and the connection ends.
TEST_F(EventsProcessorTest, ServiceKilledWhileEventsFlow) {
    Sink sink;
    auto processor = MakeProcessor();
    const EndSubscription end(processor);
    ASSERT_EQ(Subscribe(*processor, sink), 0);
    m_service.Ctl({"flood", "ThreatDetected", "2000", "10"});
    ASSERT_TRUE(sink.WaitFor(50));
    m_service.Kill();
    EXPECT_EQ(processor->Unsubscribe(), 0);
    EXPECT_EQ(m_tracer.Count("result_t qel::gui::EventSubscription::Unsubscribe()Cannot unsubscribe"), 1u);
    const std::size_t delivered = sink.Size();
    processor.reset();
    EXPECT_EQ(sink.Size(), delivered) << "no call after Unsubscribe returned";
    m_connection->Close();
    m_remote.reset();
    m_connection.reset();
    EXPECT_EQ(ThreadCount(), m_threadsBefore);
    EXPECT_EQ(m_allocator.LiveBlocks(), 0u) << "processor and subscription are freed";
}

}  // namespace
