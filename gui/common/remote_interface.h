#pragma once

// How the shared queries reach the product service. The application object installs its remote
// locator as the source when it creates the product connection; tests install a locator of
// their own. The source is read under a lock, so it may be replaced while calls run.

#include <functional>

#include "ura/exceptions/exceptions.h"
#include "ura/rtl/objclient.h"
#include "ura/rtl/object.h"
#include "ura/trace/trace.h"

namespace qel {
class IPolicyManager;
class IPolicyProvider;
class IAppSettingsHandler;
}  // namespace qel

namespace qel::gui {

// Counted remote locator, or null without a connection.
using RemoteLocatorSource = std::function<ura::objptr_t<ura::IServiceLocator>()>;

// An empty source means no connection.
void SetRemoteLocatorSource(RemoteLocatorSource source);

// Where a page model reaches the program (root: allocator, tracer, settings actions) and the
// product (remote: the live connection's locator; empty: the shared source).
struct ModelLocators {
    ura::IServiceLocator* root = nullptr;
    RemoteLocatorSource remote;
};

// The remote locator; throws ura::RuntimeError "No connection to product" without one.
ura::objptr_t<ura::IServiceLocator> GetRemoteServiceLocator();
// The same through a component's own source (the shared one when it has none): a source that
// answers an empty locator raises as well, never hands out null.
ura::objptr_t<ura::IServiceLocator> GetRemoteServiceLocator(const RemoteLocatorSource& source);

namespace detail {
template <class T>
struct RemoteInterfaceName;
template <>
struct RemoteInterfaceName<IPolicyManager> {
    static constexpr const char* value = "qel::IPolicyManager";
};
template <>
struct RemoteInterfaceName<IPolicyProvider> {
    static constexpr const char* value = "qel::IPolicyProvider";
};
template <>
struct RemoteInterfaceName<IAppSettingsHandler> {
    static constexpr const char* value = "qel::IAppSettingsHandler";
};
}  // namespace detail

// The interface T of the product service, fetched anew. The null argument only selects T.
// Throws "No connection to product", or ura::CheckResultFailedException "Cannot get interface
// from the service" with the lookup's code.
template <class T>
ura::objptr_t<T> GetRemoteInterfaceImpl(T* /*selector*/) {
    URA_TRACE(ura::kTraceDebug, "ura::objptr_t<Iface> qel::gui::VornGuiApp::GetRemoteInterfaceImpl(Type*) [with Type = "
                                    << detail::RemoteInterfaceName<T>::value
                                    << "; ura::objptr_t<Iface> = ura::intrusive_ptr<"
                                    << detail::RemoteInterfaceName<T>::value << ">]"
                                    << "(...)");
    ura::objptr_t<ura::IServiceLocator> remoteSl = GetRemoteServiceLocator();
    ura::objptr_t<T> iface;
    URA_CHECK_RESULT(ura::GetInterface(remoteSl.get(), iface.Ref()), "Cannot get interface from the service");
    return iface;
}

}  // namespace qel::gui
