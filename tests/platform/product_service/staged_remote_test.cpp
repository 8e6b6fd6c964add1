// The staged loader library hands out the remote connection factory and the maps parser from
// its root locator, and the connection reaches a real stand-in service.

#include <dlfcn.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <atomic>
#include <functional>

#include "loader/app_core/application_loader.h"
#include "loader/app_core/procfs.h"
#include "loader/app_core/records.h"
#include "loader/app_core/remoting.h"
#include "remote/interfaces/product_info.h"
#include "standin_process.h"
#include "ura/system/module.h"

namespace {

using app_core::loader::IApplicationInfrastructureLoader;
using app_core::loader::IApplicationStateReporter;

// Lets a test lambda run as the application that the loader starts: Run passes the loader's
// infrastructure to the body and returns the body's result. The object lives on the test's stack,
// so Release only counts and does not delete at zero, and it must outlive RunApplication.
class BodyApp final : public app_core::loader::IApplicationController {
public:
    using Body = std::function<ura::result_t(IApplicationInfrastructureLoader*)>;
    explicit BodyApp(Body body) : m_body(std::move(body)) {}

    std::uint32_t AddRef() override { return ++m_refs; }
    std::uint32_t Release() override { return --m_refs; }
    // Interface id 0 is answered like the controller's own id. Success adds a reference that the
    // caller has to release; a refusal leaves out untouched.
    ura::result_t QueryInterface(ura::iid_t iid, void** out) override {
        if (iid != 0 && iid != IApplicationController::iid) return ura::errors::eNoInterface;
        AddRef();
        *out = static_cast<IApplicationController*>(this);
        return ura::sOk;
    }
    ura::result_t Run(IApplicationInfrastructureLoader* loader, IApplicationStateReporter*) override {
        return m_body(loader);
    }
    ura::result_t Shutdown() override { return ura::sOk; }

private:
    std::atomic<std::int32_t> m_refs{0};
    Body m_body;
};

TEST(StagedRemoteClient, RootLocatorConnectsToTheServiceAndReadsMaps) {
    // Declared first so that it is destroyed last, after everything that talks to it.
    vorn::test::StandinProcess service;
    void* module = nullptr;
    app_core::loader::IApplicationLoader* loader = nullptr;
    // The u prefix extends to the unprefixed literals beside it, making one char16_t string.
    // VORN_PRODUCT_ROOT therefore has to expand to a string literal.
    const std::u16string path = u"" VORN_PRODUCT_ROOT "/opt/ornaveld/vorn/libarm64/libapp_core_legacy.so";
    ASSERT_EQ(ura::detail::LoadModuleObjectFactory(&module, path.c_str(), ura::AsOut(&loader)), ura::sOk);

    qel::loader::ServiceConfig config;
    config.servicesModulePath = u"/opt/ornaveld/vorn/libarm64/libarmature_services.so";
    // Both results start at -1, which the checks at the end reject, so a step that was never
    // reached cannot pass.
    std::int32_t role = -1;
    ura::result_t mapsResult = -1;
    std::size_t executableFiles = 0;
    BodyApp app([&](IApplicationInfrastructureLoader* infrastructure) {
        ura::objptr_t<ura::IServiceLocator> root;
        if (infrastructure->GetRootServiceLocator(root.Ref()) < 0) return ura::errors::eUnexpected;

        ura::objptr_t<procfs::IParser> parser;
        // Failing to get the parser does not end the body: mapsResult stays -1 and the remote half
        // still runs.
        if (root->GetInterface(procfs::IParser::iid, procfs::CLSID_LocalProcParser, ura::AsOut(parser.Ref())) >= 0) {
            procfs::procfsMaps maps;
            mapsResult = parser->GetMaps(::getpid(), &maps);
            // The mask keeps bits 4 to 7, so flags of 0x50 count and 0x0F do not; mapNumber must
            // also be nonzero.
            for (const auto& [start, record] : maps)
                if (record->mapNumber && (record->mapFlags & 0xF0)) ++executableFiles;
        }

        ura::objptr_t<IRemoteConnectionFactory> factory;
        if (root->GetInterface(IRemoteConnectionFactory::iid, 0, ura::AsOut(factory.Ref())) < 0)
            return ura::errors::eNoInterface;
        ura::remoting::ConnectionSettings settings;
        settings.endpoint = ura::types::string8_t(service.SocketPath().c_str());
        ura::objptr_t<IRemoteConnection> connection;
        if (factory->CreateRemoteRpc(utils::MakeAnyptr(settings), connection.Ref()) < 0) return ura::errors::eNotReady;
        ura::objptr_t<ura::IServiceLocator> remote;
        ura::objptr_t<IProductInfoProvider> info;
        if (connection->GetServiceLocator(remote.Ref()) >= 0 &&
            remote->GetInterface(IProductInfoProvider::iid, 0, ura::AsOut(info.Ref())) >= 0)
            info->GetCurrentUserRole(role);
        // The interface and the locator came through the connection, so they are let go before it
        // closes.
        info.reset();
        remote.reset();
        connection->Close();
        return ura::sOk;
    });
    EXPECT_EQ(loader->RunApplication(config, nullptr, nullptr, nullptr, &app), ura::sOk);
    EXPECT_EQ(role, 1);
    EXPECT_EQ(mapsResult, ura::sOk);
    EXPECT_GT(executableFiles, 0u);
    // The loader's code lives in the module, so its last call must come before dlclose unmaps it.
    loader->Release();
    ::dlclose(module);
}

}  // namespace
