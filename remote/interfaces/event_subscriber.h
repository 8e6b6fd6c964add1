#pragma once

// The service's event stream: a receiver registers with a filter and is called once per event.

#include "qel_common/records/event.h"
#include "qel_common/records/event_filter.h"
#include "remote/interfaces/user_cred.h"
#include "ura/result.h"
#include "ura/rtl/object.h"

namespace qel {

// Implemented by the subscriber; the remote client calls it on its connection thread.
class IRemoteEventsReceiver : public ura::IObject {
public:
    static constexpr ura::iid_t iid = 0x7D21E0B4;  // never looked up remotely

    virtual ura::result_t OnMessageReceive(const qel::Event& event) = 0;            // slot 3
    virtual ura::result_t GetReceiverName(ura::types::string16_t& name) const = 0;  // slot 4

protected:
    ~IRemoteEventsReceiver() = default;
};

// An event passes a filter when its kind is in includedEvents (or that list is empty) and is
// not in excludedEvents.
class IEventSubscriber : public ura::IObject {
public:
    static constexpr ura::iid_t iid = 0x3A110E55;

    virtual ura::result_t Subscribe(IRemoteEventsReceiver* receiver, const EventFilter& filter,
                                    const UserCred& cred) = 0;               // slot 3
    virtual ura::result_t Unsubscribe(IRemoteEventsReceiver* receiver) = 0;  // slot 4

protected:
    ~IEventSubscriber() = default;
};

}  // namespace qel
