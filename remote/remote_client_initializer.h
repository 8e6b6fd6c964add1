#pragma once

// Opens the remote-procedure connection to the product service and hands out the service's
// locator. No lock of its own: its one owner, the product connection, serialises every call.

#include "loader/app_core/remoting.h"
#include "ura/result.h"
#include "ura/rtl/noncopyable.h"
#include "ura/rtl/object.h"
#include "ura/trace/tracer.h"
#include "ura/types/string.h"

namespace qel::remote {

class UraRemoteClientInitializer : ura::NonCopyable {
public:
    // Takes the tracer and the connection factory from the root locator; throws
    // ura::CheckResultFailedException when either is missing.
    explicit UraRemoteClientInitializer(ura::IServiceLocator* rootLocator);
    UraRemoteClientInitializer(ura::IServiceLocator* rootLocator, const ura::types::string8_t& address);
    ~UraRemoteClientInitializer();

    ura::result_t Initialize(const ura::types::string8_t& address);
    // A new connection with the current settings; it replaces the held one only on success.
    ura::result_t Connect();
    // Asks the connection anew on every call, so a lost service shows as null.
    ura::objptr_t<ura::IServiceLocator> GetRemoteServiceLocator();

    [[nodiscard]] ura::ITracer* GetTracer() const noexcept { return m_tracer.get(); }
    [[nodiscard]] ura::IServiceLocator* GetStoredServiceLocator() const noexcept { return m_remoteSl.get(); }

private:
    ura::objptr_t<IRemoteConnectionFactory> m_factory;
    ura::objptr_t<IRemoteConnection> m_connection;
    ura::objptr_t<ura::IServiceLocator> m_remoteSl;
    ura::objptr_t<ura::ITracer> m_tracer;
    ura::remoting::ConnectionSettings m_settings;
};

}  // namespace qel::remote
