#pragma once

// Fakes of the older component platform and of the application loader's part that starts it.

#include <cstdint>
#include <string>
#include <vector>

#include "loader/legacy/groot_provider.h"
#include "loader/legacy/iobj.h"
#include "loader/app_core/application_loader.h"

namespace vorn::test {

using EventLog = std::vector<std::string>;

// The loader's infrastructure object. Logs its calls, and "loader dropped" when the last
// reference goes.
class FakeTesselLoader final : public app_core::loader::IApplicationInfrastructureLoader {
public:
    explicit FakeTesselLoader(EventLog& log) : m_log(log) {}

    std::uint32_t AddRef() override { return static_cast<std::uint32_t>(++references); }
    std::uint32_t Release() override;
    ura::result_t QueryInterface(ura::iid_t iid, void** out) override;
    ura::result_t GetRootServiceLocator(ura::IServiceLocator** out) override;
    ura::result_t InitializeTessel(qel::TesselConfig* config) override;
    ura::result_t DeinitializeTessel() override;

    ura::result_t InitializeServiceManager(app_core::loader::ServiceManagerConfig* config) override;
    ura::result_t DeinitializeServiceManager() override;

    // Set before Init to make the platform start or the service-manager start fail; 0 lets the
    // step succeed.
    ura::result_t initializeResult = 0;
    ura::result_t serviceManagerResult = 0;
    int references = 0;

    // What InitializeTessel saw.
    std::u16string loaderModule;
    std::u16string parametersModule;
    std::u16string reservedText;
    // This and the flag below start at values the tests do not expect, -1 and true, so that
    // reading 0 and false proves InitializeTessel stored them.
    std::int32_t number = -1;
    bool groupPresent = true;
    std::string pluginsPath;

private:
    EventLog& m_log;
};

// The platform's root object: logs the calls the initializer makes on it.
class FakeRootObject final : public iObj {
public:
    explicit FakeRootObject(EventLog& log) : m_log(log) {}
    ura::result_t reserved01() override { return 0; }
    ura::result_t reserved02() override { return 0; }
    ura::result_t reserved03() override { return 0; }
    ura::result_t reserved04() override { return 0; }
    ura::result_t sysCloseObject() override;
    ura::result_t propSetPtr(unsigned int propid, void* val) override;

private:
    EventLog& m_log;
};

class FakeGrootProvider final : public IGrootProvider {
public:
    explicit FakeGrootProvider(EventLog& log) : rootObject(log), m_log(log) {}

    std::uint32_t AddRef() override { return static_cast<std::uint32_t>(++references); }
    // Counts without destroying anything, as the fixture owns the object. One Release too many
    // leaves -1 in the counter, where a test can see it.
    std::uint32_t Release() override { return static_cast<std::uint32_t>(--references); }
    ura::result_t QueryInterface(ura::iid_t iid, void** out) override;
    ura::result_t GetRoot(hOBJECT* root) override;

    ura::result_t rootResult = 0;
    int references = 0;
    FakeRootObject rootObject;
    tag_hOBJECT rootHandle{nullptr, &rootObject};

private:
    EventLog& m_log;
};

}  // namespace vorn::test
