#pragma once

#include <memory>

#include "loader/legacy/tessel_initializer.h"
#include "qel_common/scoped_service_manager_initializer/scoped_service_manager_initializer.h"
#include "ura/rtl/objclient.h"
#include "ura/trace/tracer.h"
#include "ura/types/string.h"

namespace qel {

namespace detail {
// The failed-check record of a failed platform start; nothing without a tracer.
void TraceTesselInitFailure(ura::ITracer* tracer, ura::result_t result);
}  // namespace detail

// Starts the older component platform, then the service manager; destruction stops them
// the other way round. ServiceManager is the scoped service-manager initializer: Init with
// the locator, the loader, the options, the paths and the two save flags, and
// SetShutdownCallback; its destructor stops what its Init started.
template <class ServiceManager>
class BasicTesselServiceManagerInitializer {
public:
    BasicTesselServiceManagerInitializer() : m_tesselInitializer(std::make_unique<TesselInitializer>()) {}
    BasicTesselServiceManagerInitializer(const BasicTesselServiceManagerInitializer&) = delete;
    BasicTesselServiceManagerInitializer& operator=(const BasicTesselServiceManagerInitializer&) = delete;

    // A failed service-manager start leaves the platform running until destruction.
    ura::result_t Init(ura::IServiceLocator* sl, app_core::loader::IApplicationInfrastructureLoader* loader, bool option, const ura::string16_t& settingsStorageFile,
                       const ura::string16_t& dataStorageFile, const ura::string16_t& esmFile,
                       const ura::string16_t& libDirectory, const ura::string16_t& kvdbDirectory,
                       const ura::string16_t& basesDirectory, const ura::string16_t& cacheDirectory) {
        ura::objptr_t<ura::ITracer> tracer;
        ura::GetInterface(sl, tracer.Ref());
        const ura::result_t result = m_tesselInitializer->Init(loader, sl, libDirectory);
        if (ura::Failed(result)) {
            detail::TraceTesselInitFailure(tracer.get(), result);
            return result;
        }
        return m_serviceManager.Init(sl, loader, option, settingsStorageFile, dataStorageFile, esmFile, libDirectory,
                                     kvdbDirectory, basesDirectory, cacheDirectory, true, true);
    }

    template <class Callback>
    void SetShutdownCallback(const Callback& callback) {
        m_serviceManager.SetShutdownCallback(callback);
    }

private:
    // Declared first so that it is destroyed last.
    std::unique_ptr<TesselInitializer> m_tesselInitializer;
    ServiceManager m_serviceManager;
};

using TesselServiceManagerInitializer = BasicTesselServiceManagerInitializer<ScopedServiceManagerInitializer>;

}  // namespace qel
