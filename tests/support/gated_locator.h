/*
 * Forwards lookups to a wrapped locator, but parks a thread that asks for the event subscriber
 * until the gate opens. A test calls WaitReached to learn that such a lookup has arrived, acts
 * while it is stuck, then calls Open. Both flags share one mutex and condition variable and are
 * never reset, so an opened gate lets later lookups straight through.
 */
#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <utility>

#include "remote/interfaces/event_subscriber.h"
#include "ura/rtl/object.h"

namespace vorn::test {

// The service's locator with the lookup of its event subscriber held at a gate until the test
// opens it: a page's subscription made late, as on a loaded machine. Counted: a closed page's
// thread may still hold it.
class GatedLocator final : public ura::IServiceLocator {
public:
    static ura::objptr_t<GatedLocator> Make(ura::objptr_t<ura::IServiceLocator> inner) {
        return ura::objptr_t<GatedLocator>(new GatedLocator(std::move(inner)));
    }
    std::uint32_t AddRef() override { return ++m_refs; }
    std::uint32_t Release() override {
        const std::int32_t left = --m_refs;
        if (left == 0) delete this;
        return static_cast<std::uint32_t>(left);
    }
    ura::result_t QueryInterface(ura::iid_t iid, void** out) override {
        if (iid != ura::IObject::iid && iid != ura::IServiceLocator::iid) return ura::errors::eNoInterface;
        AddRef();
        *out = static_cast<ura::IServiceLocator*>(this);
        return ura::sOk;
    }
    ura::result_t GetInterface(ura::iid_t iid, std::uint32_t serviceKey, void** out) override {
        if (iid == qel::IEventSubscriber::iid) {
            std::unique_lock<std::mutex> lock(m_mutex);
            m_reached = true;
            m_changed.notify_all();
            // Waiting gives up the mutex, so WaitReached and Open can take it meanwhile. There is
            // no timeout: the thread stays here until Open is called.
            m_changed.wait(lock, [this] { return m_open; });
        }
        return m_inner->GetInterface(iid, serviceKey, out);
    }
    // Returns false if no such lookup came in time; one made before this call counts, since its
    // flag stays set.
    bool WaitReached(std::chrono::milliseconds timeout) {
        std::unique_lock<std::mutex> lock(m_mutex);
        return m_changed.wait_for(lock, timeout, [this] { return m_reached; });
    }
    void Open() {
        const std::lock_guard<std::mutex> lock(m_mutex);
        m_open = true;
        m_changed.notify_all();
    }

private:
    explicit GatedLocator(ura::objptr_t<ura::IServiceLocator> inner) : m_inner(std::move(inner)) {}

    const ura::objptr_t<ura::IServiceLocator> m_inner;
    std::atomic<std::int32_t> m_refs{0};
    std::mutex m_mutex;
    std::condition_variable m_changed;
    bool m_reached = false;
    bool m_open = false;
};

}  // namespace vorn::test
