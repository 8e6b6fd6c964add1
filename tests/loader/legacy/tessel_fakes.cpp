#include "tessel_fakes.h"

#include <cstdio>
#include <cstdlib>

#include "loader/legacy/tessel_config.h"

namespace vorn::test {

std::uint32_t FakeTesselLoader::Release() {
    // Logged only on reaching zero: going from 2 to 1 is silent, from 1 to 0 is recorded.
    if (--references == 0) m_log.push_back("loader dropped");
    return static_cast<std::uint32_t>(references);
}

ura::result_t FakeTesselLoader::QueryInterface(ura::iid_t, void** out) {
    *out = nullptr;
    return ura::errors::eNoInterface;
}

ura::result_t FakeTesselLoader::GetRootServiceLocator(ura::IServiceLocator** out) {
    *out = nullptr;
    return ura::errors::eNotImplemented;
}

ura::result_t FakeTesselLoader::InitializeTessel(qel::TesselConfig* config) {
    m_log.push_back("InitializeTessel");
    // The texts are copied with their lengths, so they can be inspected after the config is gone.
    loaderModule.assign(config->loaderModule.c_str(), config->loaderModule.size());
    parametersModule.assign(config->parametersModule.c_str(), config->parametersModule.size());
    reservedText.assign(config->reservedText.c_str(), config->reservedText.size());
    number = config->number;
    groupPresent = config->groupPresent;
    // Read during the call, which shows whether the variable was already set at this point; an
    // unset one stays distinct from an empty one.
    const char* plugins = std::getenv("YR_PLUGINS_PATH");
    pluginsPath = plugins ? plugins : "(unset)";
    return initializeResult;
}

ura::result_t FakeTesselLoader::DeinitializeTessel() {
    // Calling this after the last Release gives a different log line, so a wrong shutdown order is
    // visible.
    m_log.push_back(references > 0 ? "DeinitializeTessel" : "DeinitializeTessel without a reference");
    return 0;
}

ura::result_t FakeTesselLoader::InitializeServiceManager(app_core::loader::ServiceManagerConfig*) {
    m_log.push_back("InitializeServiceManager");
    return serviceManagerResult;
}

ura::result_t FakeTesselLoader::DeinitializeServiceManager() {
    m_log.push_back("DeinitializeServiceManager");
    return 0;
}

ura::result_t FakeRootObject::sysCloseObject() {
    m_log.push_back("root closed");
    return 0;
}

ura::result_t FakeRootObject::propSetPtr(unsigned int propid, void* val) {
    char text[64];
    // Gives, for example, "root propSetPtr 0x21f01000 set"; the pointer itself is left out because
    // its value differs between runs.
    std::snprintf(text, sizeof text, "root propSetPtr %#x %s", propid, val ? "set" : "null");
    m_log.push_back(text);
    return 0;
}

ura::result_t FakeGrootProvider::QueryInterface(ura::iid_t iid, void** out) {
    if (iid != ura::IObject::iid && iid != IGrootProvider::iid) return ura::errors::eNoInterface;
    // The caller receives its own reference and must release it; a refused id returns earlier
    // without adding one.
    AddRef();
    *out = static_cast<IGrootProvider*>(this);
    return 0;
}

ura::result_t FakeGrootProvider::GetRoot(hOBJECT* root) {
    m_log.push_back("GetRoot");
    // On a failing rootResult the caller's handle is left as it was.
    if (ura::Succeeded(rootResult)) *root = &rootHandle;
    return rootResult;
}

}  // namespace vorn::test
