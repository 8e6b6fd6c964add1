#pragma once

// What a page model holds to follow the service's events: one subscription whose receiver it
// is, and the owner's callback behind an exception barrier. The callback runs on the
// subscription's event thread, never on the owner's: it guards the owner's data itself or
// hands the event over. The owner calls Unsubscribe before dropping its last reference, and
// never from the callback.

#include <functional>

#include "gui/common/events_subscription.h"

namespace qel::gui {

class EventsProcessor : public IGuiEventReceiver,
                        public ura::ObjectRootEx<ura::DefaultServiceStrategy>,
                        private ura::NonCopyable {
public:
    using interfaces = ura::InterfaceList<IGuiEventReceiver>;
    using Callback = std::function<ura::result_t(const qel::Event&)>;

    explicit EventsProcessor(ura::IServiceLocator* locator);
    virtual ~EventsProcessor() = default;

    ura::result_t FinalConstruct();
    ura::result_t FinalRelease();

    // Name and callback are stored before the subscription is asked and stay when it fails;
    // 0x80000040 while subscribed.
    ura::result_t Subscribe(ura::IServiceLocator* remoteSl, const ura::types::string16_t& receiverName,
                            const qel::EventFilter& filter, Callback callback);
    // Returns once the event thread has ended; the callback is not called again.
    ura::result_t Unsubscribe();

    // Events the subscription dropped since the last call because the callback fell too far
    // behind (any thread). The owner's next tick then refreshes in full, as after a lost
    // connection; an owner without a tick checks it as it handles the next event, which always
    // follows a drop.
    std::uint64_t TakeDroppedEvents() { return m_eventSubscription->TakeDroppedEvents(); }
    // The most events that ever waited for the callback at once.
    [[nodiscard]] std::size_t LargestQueue() const { return m_eventSubscription->LargestQueue(); }

    ura::result_t OnEvent(const qel::Event& event) override;
    ura::result_t GetReceiverName(ura::types::string16_t& name) const override;

private:
    ura::objptr_t<EventSubscription> m_eventSubscription;
    ura::types::string16_t m_receiverName;
    Callback m_callback;
};

}  // namespace qel::gui
