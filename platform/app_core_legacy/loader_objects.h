#pragma once

// The objects one run of the stand-in loader hands out.

#include <memory>

#include "app_core_standin/loader_inspection.h"
#include "loader/app_core/application_loader.h"
#include "loader/app_core/transport.h"
#include "run_state.h"
#include "ura/rtl/object_factory.h"

namespace app_core::standin {

// malloc-backed allocator of the root locator.
class ProcessAllocator : public ura::IAllocator {
public:
    using interfaces = ura::InterfaceList<ura::IAllocator>;
    virtual ~ProcessAllocator() = default;

    void* Alloc(std::uint64_t size) override;
    void* Realloc(void* block, std::uint64_t size) override;
    void Free(void* block) override;
};

// The transport: fetching the host opens it, the control's Stop closes it.
class Transport : public app_core::transport::ITransportHost, public app_core::transport::ITransportControl {
public:
    using interfaces = ura::InterfaceList<app_core::transport::ITransportHost, app_core::transport::ITransportControl>;
    explicit Transport(std::shared_ptr<RunState> state) : m_state(std::move(state)) {}
    virtual ~Transport() = default;

    ura::result_t Stop() override;

private:
    std::shared_ptr<RunState> m_state;
};

class LoaderInspection : public ILoaderInspection {
public:
    using interfaces = ura::InterfaceList<ILoaderInspection>;
    explicit LoaderInspection(std::shared_ptr<RunState> state) : m_state(std::move(state)) {}
    virtual ~LoaderInspection() = default;

    const qel::loader::ServiceConfig* GetServiceConfig() override;
    const qel::loader::RunOptions* GetRunOptions() override;
    const qel::loader::DumpSettings* GetDumpSettings() override;
    const qel::loader::AppParameters* GetAppParameters() override;
    bool GetServiceManagerConfig(app_core::loader::ServiceManagerConfig* out) override;
    app_core::loader::application_state::Type GetLastState(std::uint32_t* reports) override;
    bool IsTransportStopped() override;

private:
    std::shared_ptr<RunState> m_state;
};

// The root (local) service locator: allocator, tracer, transport and the inspection interface.
class RootServiceLocator : public ura::IServiceLocator {
public:
    using interfaces = ura::InterfaceList<ura::IServiceLocator>;
    // Builds the tracer from the run's service configuration.
    explicit RootServiceLocator(std::shared_ptr<RunState> state);
    virtual ~RootServiceLocator() = default;

    // The service key is not looked at: each interface has one service.
    ura::result_t GetInterface(ura::iid_t iid, std::uint32_t serviceKey, void** out) override;

private:
    ura::objptr_t<ura::IAllocator> m_allocator;
    ura::objptr_t<ura::ITracer> m_tracer;
    ura::objptr_t<app_core::transport::ITransportHost> m_transport;
    ura::objptr_t<ILoaderInspection> m_inspection;
};

class StateReporter : public app_core::loader::IApplicationStateReporter {
public:
    using interfaces = ura::InterfaceList<app_core::loader::IApplicationStateReporter>;
    explicit StateReporter(std::shared_ptr<RunState> state) : m_state(std::move(state)) {}
    virtual ~StateReporter() = default;

    ura::result_t StateChanged(app_core::loader::application_state::Type state, std::uint32_t timeoutMs,
                               app_core::loader::application_control_code::Type controlCode,
                               ura::result_t result) override;

private:
    std::shared_ptr<RunState> m_state;
};

class InfrastructureLoader : public app_core::loader::IApplicationInfrastructureLoader {
public:
    using interfaces = ura::InterfaceList<app_core::loader::IApplicationInfrastructureLoader>;
    InfrastructureLoader(std::shared_ptr<RunState> state, ura::IServiceLocator* root)
        : m_state(std::move(state)), m_root(root) {}
    virtual ~InfrastructureLoader() = default;

    ura::result_t GetRootServiceLocator(ura::IServiceLocator** out) override;
    // The older component platform is not part of the stand-in.
    ura::result_t InitializeTessel(qel::TesselConfig* config) override;
    ura::result_t DeinitializeTessel() override;
    // Checks the record's paths and keeps a copy; no module is loaded.
    ura::result_t InitializeServiceManager(app_core::loader::ServiceManagerConfig* config) override;
    ura::result_t DeinitializeServiceManager() override;

private:
    std::shared_ptr<RunState> m_state;
    ura::objptr_t<ura::IServiceLocator> m_root;
};

// Whether path is absolute and well formed: no NUL, no unpaired surrogate, no empty (except
// a final one), "." or ".." component. An empty path passes only when mayBeEmpty.
bool IsWellFormedPath(const ura::types::string16_t& path, bool mayBeEmpty);

class ApplicationLoader : public app_core::loader::IApplicationLoader {
public:
    using interfaces = ura::InterfaceList<app_core::loader::IApplicationLoader>;
    virtual ~ApplicationLoader() = default;

    std::int32_t RunApplication(qel::loader::ServiceConfig& config, qel::loader::RunOptions* options,
                                qel::loader::DumpSettings* dumps, qel::loader::AppParameters* parameters,
                                app_core::loader::IApplicationController* application) override;
};

}  // namespace app_core::standin
