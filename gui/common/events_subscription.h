#pragma once

// The program's end of one subscription to the service's event stream. The service calls
// OnMessageReceive on the remote client's threads; the subscription queues a copy and hands
// the queued events, oldest first and in batches, to one local receiver on an event thread of
// its own, which exists only while subscribed. The queue is bounded: a receiver that falls
// that far behind loses the oldest events, traced once per burst, and its owner learns of it
// through TakeDroppedEvents.
//
// Thread rule: m_queue's own mutex guards it and m_queueEvent's own mutex only its flags; the
// two are never held together, and the receiver runs with no lock held. Subscribe and
// Unsubscribe come from the owner's thread, never from the receiver.

#include <atomic>
#include <cstddef>
#include <cstdint>

#include "gui/common/bounded_event_queue.h"
#include "qel_common/records/event.h"
#include "qel_common/records/event_filter.h"
#include "remote/interfaces/event_subscriber.h"
#include "ura/rtl/noncopyable.h"
#include "ura/rtl/object_factory.h"
#include "ura/threads/event.h"
#include "ura/threads/thread.h"

namespace qel::gui {

// What a subscription hands its events to (local only).
class IGuiEventReceiver : public ura::IObject {
public:
    static constexpr ura::iid_t iid = 0x00068860;

    virtual ura::result_t OnEvent(const qel::Event& event) = 0;                     // slot 3
    virtual ura::result_t GetReceiverName(ura::types::string16_t& name) const = 0;  // slot 4

protected:
    ~IGuiEventReceiver() = default;
};

class EventSubscription : public qel::IRemoteEventsReceiver,
                          public ura::ObjectRootEx<ura::DefaultServiceStrategy>,
                          private ura::NonCopyable {
public:
    // No interface is answered, ura::IObject's included.
    using interfaces = ura::InterfaceList<>;

    explicit EventSubscription(ura::IServiceLocator* locator);
    virtual ~EventSubscription() = default;

    ura::result_t FinalConstruct();
    ura::result_t FinalRelease();

    // 0x80000040 while subscribed. What a failed attempt set stays until Unsubscribe.
    ura::result_t Subscribe(ura::IServiceLocator* remoteSl, IGuiEventReceiver* receiver,
                            const qel::EventFilter& filter);
    // Ends the service subscription, joins the event thread, drops the receiver; always 0.
    ura::result_t Unsubscribe();

    // While it holds an event thread, running or ended.
    [[nodiscard]] bool IsSubscribed() const noexcept { return m_thread.IsStarted(); }
    // Events dropped since the last call, the queue being full; any thread.
    std::uint64_t TakeDroppedEvents() { return m_queue.TakeDropped(); }
    // The most events that ever waited at once.
    [[nodiscard]] std::size_t LargestQueue() const { return m_queue.Largest(); }

    ura::result_t OnMessageReceive(const qel::Event& event) override;
    ura::result_t GetReceiverName(ura::types::string16_t& name) const override;

    int RunThread();

private:
    // One warning line for a burst's drops; nothing for 0.
    void TraceDropped(std::uint64_t dropped);

    BoundedEventQueue m_queue;
    std::atomic<bool> m_running{false};
    ura::objptr_t<qel::IEventSubscriber> m_eventSubscriber;
    ura::objptr_t<IGuiEventReceiver> m_receiver;
    ura::Event m_queueEvent;
    ura::Thread m_thread;
};

}  // namespace qel::gui
