#pragma once

// The program's side of a test against a real stand-in service: a connection through the
// loader library's factory, interfaces looked up on its locator, and a receiver that records
// the events delivered to it.

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "loader/app_core/remoting.h"
#include "remote/interfaces/event_subscriber.h"
#include "remote_client.h"
#include "ura/rtl/object_factory.h"

namespace vorn::test {

// A connection to the service at socketPath, or null; result, when given, takes the factory's
// answer.
inline ura::objptr_t<IRemoteConnection> Connect(const std::string& socketPath,
                                                         ura::result_t* result = nullptr) {
    ura::objptr_t<IRemoteConnectionFactory> factory;
    if (app_core::standin::CreateRemoteConnectionFactory(ura::AsOut(factory.Ref())) < 0) return {};
    ura::remoting::ConnectionSettings settings;
    settings.endpoint = ura::types::string8_t(socketPath.c_str());
    IRemoteConnection* connection = nullptr;
    const ura::result_t rc = factory->CreateRemoteRpc(utils::MakeAnyptr(settings), &connection);
    if (result) *result = rc;
    return ura::objptr_t<IRemoteConnection>(connection, false);
}

// Interface I on the connection's locator, or null; result, when given, takes the failing code.
template <class I>
ura::objptr_t<I> Lookup(IRemoteConnection* connection, ura::result_t* result = nullptr) {
    ura::objptr_t<ura::IServiceLocator> locator;
    ura::objptr_t<I> found;
    ura::result_t rc = connection ? connection->GetServiceLocator(locator.Ref()) : ura::errors::eInvalidArgument;
    if (rc >= 0) rc = locator->GetInterface(I::iid, 0, ura::AsOut(found.Ref()));
    if (result) *result = rc;
    return found;
}

// Records every event it is handed and the thread that handed it.
class RecordingReceiver : public qel::IRemoteEventsReceiver {
public:
    using interfaces = ura::InterfaceList<qel::IRemoteEventsReceiver>;
    virtual ~RecordingReceiver() = default;

    ura::result_t OnMessageReceive(const qel::Event& event) override {
        {
            std::lock_guard<std::mutex> lock(m_mutex);
            m_events.push_back(event);
            m_threads.push_back(std::this_thread::get_id());
        }
        m_arrived.notify_all();
        return ura::sOk;
    }
    ura::result_t GetReceiverName(ura::types::string16_t& name) const override {
        name = u"TestReceiver";
        return ura::sOk;
    }

    // Bounded wait for count events; false when they did not come.
    bool WaitFor(std::size_t count) {
        std::unique_lock<std::mutex> lock(m_mutex);
        return m_arrived.wait_for(lock, std::chrono::seconds(20), [&] { return m_events.size() >= count; });
    }
    std::vector<qel::Event> Events() {
        std::lock_guard<std::mutex> lock(m_mutex);
        return m_events;
    }
    std::vector<std::thread::id> Threads() {
        std::lock_guard<std::mutex> lock(m_mutex);
        return m_threads;
    }

private:
    std::mutex m_mutex;
    std::condition_variable m_arrived;
    std::vector<qel::Event> m_events;
    std::vector<std::thread::id> m_threads;
};

}  // namespace vorn::test
