#pragma once

// The product's application loader library as the program sees it: the loader object made
// by the library's factory, the application the loader runs, and what the loader hands to
// the application's Run. Slot numbers follow the declaration order and are the contract
// with the library.

#include <cstdint>

#include "ura/result.h"
#include "ura/rtl/object.h"

namespace qel {
struct TesselConfig;  // loader/legacy/tessel_config.h
}  // namespace qel

namespace qel::loader {
struct ServiceConfig;
struct RunOptions;
struct DumpSettings;
struct AppParameters;
}  // namespace qel::loader

namespace app_core::loader {

struct ServiceManagerConfig;

// Library file "lib" + this + ".so" in the product's library directory.
constexpr char kLoaderModuleName[] = "app_core_legacy";
// Class id asked of the library's "uraGetObjectFactory" for the application loader.
constexpr std::uint32_t kApplicationLoaderClassId = 0x79470E9C;

namespace application_state {
enum Type : std::int32_t { Starting = 0, Running = 1, Stopping = 2 };
}
namespace application_control_code {
enum Type : std::int32_t { None = 0 };
}

class IApplicationStateReporter : public ura::IObject {
public:
    // Not fixed by the library; only used for QueryInterface.
    static constexpr ura::iid_t iid = 0x4C1E7A52;

    // Slot 3: the application reports a state, expecting the next report within timeoutMs.
    virtual ura::result_t StateChanged(application_state::Type state, std::uint32_t timeoutMs,
                                       application_control_code::Type controlCode, ura::result_t result) = 0;

protected:
    ~IApplicationStateReporter() = default;
};

class IApplicationInfrastructureLoader : public ura::IObject {
public:
    // Not fixed by the library; only used for QueryInterface.
    static constexpr ura::iid_t iid = 0x2B9D64F1;

    // Slot 3: the root (local) service locator, counted.
    virtual ura::result_t GetRootServiceLocator(ura::IServiceLocator** out) = 0;
    // Slots 4 and 5: the older component platform.
    virtual ura::result_t InitializeTessel(qel::TesselConfig* config) = 0;
    virtual ura::result_t DeinitializeTessel() = 0;
    // Slots 6 and 7: not used by the program.
    virtual ura::result_t Reserved6() { return ura::errors::eNotImplemented; }
    virtual ura::result_t Reserved7() { return ura::errors::eNotImplemented; }
    // Slot 8: starts the service manager; the loader copies what it keeps of the record.
    virtual ura::result_t InitializeServiceManager(ServiceManagerConfig* config) = 0;
    // Slot 9: stops what slot 8 started.
    virtual ura::result_t DeinitializeServiceManager() = 0;

protected:
    ~IApplicationInfrastructureLoader() = default;
};

// What the program hands to the loader: the application itself.
class IApplicationController : public ura::IObject {
public:
    static constexpr ura::iid_t iid = 0x06509D9B;

    // Slot 3: not used by the loader stand-in.
    virtual ura::result_t Reserved3() { return ura::errors::eNotImplemented; }
    // Slot 4: runs the application on the calling thread until it ends.
    virtual ura::result_t Run(IApplicationInfrastructureLoader* applicationInfrastructureLoader,
                              IApplicationStateReporter* applicationStateReporter) {
        (void)applicationInfrastructureLoader;
        (void)applicationStateReporter;
        return ura::errors::eNotImplemented;
    }
    // Slot 5.
    virtual ura::result_t Shutdown() = 0;

protected:
    ~IApplicationController() = default;
};

class IApplicationLoader : public ura::IObject {
public:
    static constexpr ura::iid_t iid = 0x8A2F6563;

    // Slot 3: calls application's Run and returns its status. The records are read during the
    // call only; dumps is null when no dump settings could be prepared.
    virtual std::int32_t RunApplication(qel::loader::ServiceConfig& config, qel::loader::RunOptions* options,
                                        qel::loader::DumpSettings* dumps, qel::loader::AppParameters* parameters,
                                        IApplicationController* application) = 0;

protected:
    ~IApplicationLoader() = default;
};

}  // namespace app_core::loader
