/*
 * Starts the older platform through the loader and fetches its root object, noting undo actions in
 * a local list as it goes. That list joins m_cleanups only after a complete start; a start that
 * fails or throws runs it at once, last action first. Deinit later runs the stored actions in the
 * same order. g_root and the object holder are process-wide, so every instance works on the same
 * ones.
 */
#include "loader/legacy/tessel_initializer.h"

#include <cstdlib>
#include <iostream>
#include <iterator>
#include <string>
#include <utility>

#include "loader/legacy/groot_provider.h"
#include "loader/legacy/tessel_config.h"
#include "loader/legacy/tessel_globals.h"
#include "ura/rtl/objclient.h"
#include "ura/text/conversions.h"

namespace qel {

namespace {

// The root object's pointer property, dropped before the shared object goes away.
constexpr unsigned int kRootObjectPointerProperty = 0x21F01000;

// Each action has its own try block, so one that throws does not keep the earlier steps from being
// undone.
void RunLastFirstQuietly(std::vector<std::function<void()>>& actions) noexcept {
    for (auto it = actions.rbegin(); it != actions.rend(); ++it) {
        try {
            if (*it) (*it)();
        } catch (...) {
        }
    }
    actions.clear();
}

}  // namespace

TesselInitializer::~TesselInitializer() {
    try {
        // Deinit pops an action only after it returns, so one that throws is still in m_cleanups
        // and runs again in the quiet pass below.
        Deinit();
    } catch (...) {
    }
    if (m_root.handle && m_root.owned) m_root.handle->obj->sysCloseObject();
    RunLastFirstQuietly(m_cleanups);
    m_loader.reset();
}

ura::result_t TesselInitializer::Init(app_core::loader::IApplicationInfrastructureLoader* loader, ura::IServiceLocator* sl,
                                      const ura::string16_t& libDirectory) {
    // Room for this call's two undo actions up front, so that no step after the platform
    // has started can fail for want of memory.
    m_cleanups.reserve(m_cleanups.size() + 2);
    Cleanups undo;
    undo.reserve(2);
    m_loader = loader;
    // Entered first so that it runs last: the action that calls DeinitializeTessel still needs
    // m_loader.
    undo.emplace_back([this] { ura::objptr_t<app_core::loader::IApplicationInfrastructureLoader> dropped(std::move(m_loader)); });
    ura::result_t result;
    try {
        result = Start(undo, sl, libDirectory);
    } catch (...) {
        RunLastFirstQuietly(undo);
        throw;
    }
    if (ura::Failed(result)) {
        RunLastFirstQuietly(undo);
        return result;
    }
    m_cleanups.insert(m_cleanups.end(), std::make_move_iterator(undo.begin()), std::make_move_iterator(undo.end()));
    return result;
}

ura::result_t TesselInitializer::Start(Cleanups& undo, ura::IServiceLocator* sl, const ura::string16_t& libDirectory) {
    TesselConfig config;
    config.loaderModule = ura::types::JoinPath(libDirectory, u"loader.so");
    config.parametersModule = u"libparams.so";

    std::string pluginsPath = ura::text::ConvertUtf16ToStdString(libDirectory);
    while (!pluginsPath.empty() && pluginsPath.back() == '/') pluginsPath.pop_back();
    // Set before the platform starts and replacing any earlier value; "/opt/lib//" arrives here as
    // "/opt/lib". A failure here has only the loader reference to undo.
    if (setenv("YR_PLUGINS_PATH", pluginsPath.c_str(), 1) != 0) return ura::errors::eOutOfMemory;

    ura::result_t result = m_loader->InitializeTessel(&config);
    if (ura::Failed(result)) {
        std::cerr << "Failed to initialize tessel\n";
        return result;
    }
    // Added only after a successful start, so a failed InitializeTessel is never paired with
    // DeinitializeTessel. The null test matters because Swap can take the loader away while this
    // action stays.
    undo.emplace_back([this] {
        if (m_loader) m_loader->DeinitializeTessel();
    });

    ura::objptr_t<IGrootProvider> provider;
    result = ura::GetInterface(sl, provider.Ref());
    if (ura::Failed(result)) {
        std::cerr << "Failed to get groot provider\n";
        return result;
    }
    result = provider->GetRoot(&g_root);
    if (ura::Failed(result)) std::cerr << "Failed to get groot\n";
    return result;
}

void TesselInitializer::Deinit() {
    if (g_tesselObjectHolder.HasObject()) {
        // The root's pointer is cleared while the platform still runs and before the object it may
        // refer to is released; the cleanups below stop the platform.
        if (g_root && g_root->obj) g_root->obj->propSetPtr(kRootObjectPointerProperty, nullptr);
        g_tesselObjectHolder.ReleaseObject();
    }
    m_root.handle = nullptr;
    while (!m_cleanups.empty()) {
        m_cleanups.back()();  // an empty entry throws std::bad_function_call
        m_cleanups.pop_back();
    }
}

void TesselInitializer::Swap(TesselInitializer& other) noexcept {
    m_loader.swap(other.m_loader);
    std::swap(m_root, other.m_root);
}

}  // namespace qel
