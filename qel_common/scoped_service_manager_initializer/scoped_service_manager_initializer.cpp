/*
 * Fills in a service manager configuration from directories, file names and switches, starts the
 * manager through a loader, and stops it on destruction. Init joins the module names with the
 * library directory and the store names with the key-value directory, then hands the configuration
 * to the loader. The loader pointer is kept only after a successful start, and that pointer is
 * what tells the destructor there is something to stop.
 */
#include "qel_common/scoped_service_manager_initializer/scoped_service_manager_initializer.h"

#include "loader/app_core/records.h"
#include "ura/rtl/objclient.h"
#include "ura/trace/trace.h"

namespace {

constexpr char16_t kServicesModule[] = u"armature_services";
constexpr char16_t kStorageModule[] = u"key_value_storage";
constexpr std::uint32_t kFlagsStart = 3;
constexpr std::uint32_t kOptionFlags = 0xC;
constexpr std::uint32_t kLastConstant = 60000;

// Turns the last path part into a shared library name: armature_services becomes
// libarmature_services.so, and a/b becomes a/libb.so.
ura::types::string16_t ModuleFileName(const ura::types::string16_t& module) {
    std::size_t slash = module.size();
    while (slash > 0 && module.data()[slash - 1] != u'/') --slash;
    ura::types::string16_t file(module.data(), slash);
    file.append(u"lib");
    file.append(module.data() + slash, module.size() - slash);
    file.append(u".so");
    return file;
}

}  // namespace

// If Init never succeeded, neither the stop nor the callback happens. The stop's result is
// ignored, so the callback runs even when stopping failed, and an exception from it would end the
// process.
ScopedServiceManagerInitializer::~ScopedServiceManagerInitializer() {
    if (m_loader) {
        (void)m_loader->DeinitializeServiceManager();
        if (m_shutdownCallback) m_shutdownCallback();
    }
}

ura::result_t ScopedServiceManagerInitializer::Init(
    ura::IServiceLocator* sl, app_core::loader::IApplicationInfrastructureLoader* loader, bool option,
    const ura::types::string16_t& settingsStorageFile, const ura::types::string16_t& dataStorageFile,
    const ura::types::string16_t& esmFile, const ura::types::string16_t& libDirectory,
    const ura::types::string16_t& kvdbDirectory, const ura::types::string16_t& basesDirectory,
    const ura::types::string16_t& cacheDirectory, bool saveSettings, bool saveData) {
    using ura::types::JoinPath;
    ura::objptr_t<ura::ITracer> tracer;
    (void)ura::GetInterface(sl, tracer.Ref());

    app_core::loader::ServiceManagerConfig config;
    config.servicesModule = JoinPath(libDirectory, ModuleFileName(kServicesModule));
    config.storageModule = JoinPath(libDirectory, ModuleFileName(kStorageModule));
    config.firstConstant = 1;
    config.cacheDirectory = cacheDirectory;
    config.basesDirectory = basesDirectory;
    config.settingsStore = JoinPath(kvdbDirectory, settingsStorageFile);
    config.saveSettings = saveSettings;
    config.dataStore = JoinPath(kvdbDirectory, dataStorageFile);
    config.saveData = saveData;
    app_core::loader::EsmEntry esm;
    esm.path = JoinPath(libDirectory, esmFile);
    config.esmFiles.push_back(std::move(esm));
    std::uint32_t flags = kFlagsStart;
    // With option set, 3 | 12 gives 15, and clearing bit 0 below leaves 14; without it 3 stays 3
    // and ends as 2.
    flags = option ? (flags | kOptionFlags) : (flags & ~kOptionFlags);
    config.flags = flags & ~1u;
    config.lastConstant = kLastConstant;

    const ura::result_t result = loader->InitializeServiceManager(&config);
    if (ura::Failed(result)) {
        URA_TRACE_TO(tracer.get(), ura::kTraceError,
                     (ura::detail::CheckFailure{"qel_common/scoped_service_manager_initializer", 62,
                                                "loader->InitializeServiceManager(config)", "URA_SUCCEEDED(_result)"})
                         << "result = " << ura::detail::AsResultText(result) << "Cannot initialize service manager");
        return result;
    }
    m_loader = loader;
    return ura::sOk;
}

// Replaces an earlier callback. Only the destructor calls it, so it can be set before or after
// Init.
void ScopedServiceManagerInitializer::SetShutdownCallback(const std::function<void()>& callback) {
    m_shutdownCallback = callback;
}
