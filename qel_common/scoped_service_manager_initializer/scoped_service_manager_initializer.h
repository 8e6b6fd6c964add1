#pragma once

// Starts the product's service manager inside this process through the application loader and
// stops it again when destroyed. The loader must outlive the initializer.

#include <functional>

#include "loader/app_core/application_loader.h"
#include "ura/result.h"
#include "ura/types/string.h"

class ScopedServiceManagerInitializer {
public:
    ScopedServiceManagerInitializer() = default;
    ~ScopedServiceManagerInitializer();
    ScopedServiceManagerInitializer(const ScopedServiceManagerInitializer&) = delete;
    ScopedServiceManagerInitializer& operator=(const ScopedServiceManagerInitializer&) = delete;

    // 0 once the service manager runs, the loader's failure otherwise (traced through sl's
    // tracer). Module files are looked for in libDirectory, the stores in kvdbDirectory.
    ura::result_t Init(ura::IServiceLocator* sl, app_core::loader::IApplicationInfrastructureLoader* loader, bool option,
                       const ura::types::string16_t& settingsStorageFile, const ura::types::string16_t& dataStorageFile,
                       const ura::types::string16_t& esmFile, const ura::types::string16_t& libDirectory,
                       const ura::types::string16_t& kvdbDirectory, const ura::types::string16_t& basesDirectory,
                       const ura::types::string16_t& cacheDirectory, bool saveSettings, bool saveData);

    // Runs once, right after the service manager was stopped by the destructor.
    void SetShutdownCallback(const std::function<void()>& callback);

private:
    app_core::loader::IApplicationInfrastructureLoader* m_loader = nullptr;
    std::function<void()> m_shutdownCallback;
};
