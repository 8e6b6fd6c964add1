#pragma once

#include <functional>
#include <vector>

#include "loader/legacy/iobj.h"
#include "loader/app_core/application_loader.h"
#include "ura/rtl/object.h"
#include "ura/types/string.h"

namespace qel {

// Starts the older component platform through the application loader and publishes its
// root object in g_root; Deinit (and the destructor) undo that, last step first.
class TesselInitializer {
public:
    TesselInitializer() = default;
    TesselInitializer(const TesselInitializer&) = delete;
    TesselInitializer& operator=(const TesselInitializer&) = delete;
    ~TesselInitializer();

    // libDirectory holds the platform's modules and plugins. A failure writes one line to
    // standard error and leaves nothing started by this call.
    ura::result_t Init(app_core::loader::IApplicationInfrastructureLoader* loader, ura::IServiceLocator* sl, const ura::string16_t& libDirectory);
    // Stops the platform and drops the loader; a second call finds nothing to do.
    void Deinit();
    // Exchanges the loader and the root reference; the undo actions stay with their owner.
    void Swap(TesselInitializer& other) noexcept;

private:
    using Cleanups = std::vector<std::function<void()>>;

    // A platform object this initializer may have to close.
    struct RootReference {
        hOBJECT handle = nullptr;
        bool owned = true;
    };

    ura::result_t Start(Cleanups& undo, ura::IServiceLocator* sl, const ura::string16_t& libDirectory);

    ura::objptr_t<app_core::loader::IApplicationInfrastructureLoader> m_loader;
    Cleanups m_cleanups;  // run last-first
    RootReference m_root;
};

}  // namespace qel
