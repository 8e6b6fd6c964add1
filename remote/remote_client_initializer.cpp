/*
 * Builds a connection to the service from the stored settings and swaps it in only when it is
 * complete. Construction merely obtains the tracer and the factory; Initialize or Connect does the
 * connecting. Connect keeps the connection and its locator as a pair, so both members change
 * together or not at all. A connection is closed explicitly before its last reference here is
 * dropped.
 */
#include "remote/remote_client_initializer.h"

#include "ura/exceptions/exceptions.h"
#include "ura/trace/trace.h"

namespace qel::remote {

namespace {
constexpr const char* kUnit = "remote/remote_client_initializer";
}

// The tracer comes first because the other methods report through it. A throw here means the
// destructor does not run; the members already filled release themselves.
UraRemoteClientInitializer::UraRemoteClientInitializer(ura::IServiceLocator* rootLocator) {
    ura::result_t r = rootLocator->GetInterface(ura::ITracer::iid, 0, ura::AsOut(m_tracer.Ref()));
    if (URA_FAILED(r)) throw ura::CheckResultFailedException(ura::source_location{kUnit, 18}, r) << "Cannot get tracer";
    r = rootLocator->GetInterface(IRemoteConnectionFactory::iid, 0, ura::AsOut(m_factory.Ref()));
    if (URA_FAILED(r))
        throw ura::CheckResultFailedException(ura::source_location{kUnit, 20}, r) << "Cannot create connection factory";
}

// Only records the address, so Connect must follow before a remote locator is available. Once the
// delegated constructor has returned, the destructor runs even if this body throws.
UraRemoteClientInitializer::UraRemoteClientInitializer(ura::IServiceLocator* rootLocator,
                                                       const ura::types::string8_t& address)
    : UraRemoteClientInitializer(rootLocator) {
    m_settings.field4 = 2;
    m_settings.endpoint = address;
}

UraRemoteClientInitializer::~UraRemoteClientInitializer() {
    URA_TRACE_TO(m_tracer.get(), ura::kTraceDebug,
                 "qel::remote::UraRemoteClientInitializer::~UraRemoteClientInitializer()");
    // Close needs the connection still held. The locator is then released before the connection it
    // came from, and the connection before its factory.
    if (m_connection) m_connection->Close();
    m_settings.endpoint = ura::types::string8_t();
    m_tracer.reset();
    m_remoteSl.reset();
    m_connection.reset();
    m_factory.reset();
}

// The new address stays stored even when Connect fails, so the held connection may still belong to
// the previous address while a later Connect tries the new one.
ura::result_t UraRemoteClientInitializer::Initialize(const ura::types::string8_t& address) {
    URA_TRACE_TO(m_tracer.get(), ura::kTraceDebug,
                 "result_t qel::remote::UraRemoteClientInitializer::Initialize(const string8_t&)");
    m_settings.endpoint = address;
    return Connect();
}

ura::result_t UraRemoteClientInitializer::Connect() {
    URA_TRACE_TO(m_tracer.get(), ura::kTraceDebug, "result_t qel::remote::UraRemoteClientInitializer::Connect()");
    ura::objptr_t<IRemoteConnection> connection;
    ura::result_t r = m_factory->CreateRemoteRpc(utils::MakeAnyptr(m_settings), connection.Ref());
    if (URA_FAILED(r)) {
        URA_TRACE_TO(m_tracer.get(), ura::kTraceError,
                     (ura::detail::CheckFailure{kUnit, 53,
                                                "m_factory->CreateRemoteRpc( "
                                                "utils::MakeAnyptr<ura::remoting::ConnectionSettings>(m_settings), "
                                                "connection.Ref())",
                                                "URA_SUCCEEDED(_result)"})
                         << "result = " << ura::detail::AsResultText(r) << "Cannot create remote rpc");
        return r;
    }
    ura::objptr_t<ura::IServiceLocator> remoteSl;
    r = connection->GetServiceLocator(remoteSl.Ref());
    if (URA_FAILED(r)) {
        URA_TRACE_TO(m_tracer.get(), ura::kTraceError,
                     (ura::detail::CheckFailure{kUnit, 62, "connection->GetServiceLocator(remoteSl.Ref())",
                                                "URA_SUCCEEDED(_result)"})
                         << "result = " << ura::detail::AsResultText(r) << "Cannot get remote service locator");
        // The locator obtained through this connection is let go before the connection closes. The
        // members have not been touched yet, so the former pair stays in use.
        remoteSl.reset();
        connection->Close();
        return r;
    }
    // The new pair goes in first; the old connection is closed only once it is no longer held.
    m_connection.swap(connection);
    m_remoteSl.swap(remoteSl);
    // After the swaps the locals hold the former pair. On a first connect both are null and
    // nothing is closed.
    remoteSl.reset();
    if (connection) connection->Close();
    return ura::sOk;
}

// Null until a Connect has succeeded. The result code is only traced, and m_remoteSl is not
// refreshed, so GetStoredServiceLocator keeps returning the locator of the last successful
// Connect.
ura::objptr_t<ura::IServiceLocator> UraRemoteClientInitializer::GetRemoteServiceLocator() {
    if (!m_connection) return {};
    ura::objptr_t<ura::IServiceLocator> locator;
    const ura::result_t r = m_connection->GetServiceLocator(locator.Ref());
    if (URA_FAILED(r)) URA_TRACE_TO(m_tracer.get(), ura::kTraceError, "Cannot get remote service locator");
    return locator;
}

}  // namespace qel::remote
