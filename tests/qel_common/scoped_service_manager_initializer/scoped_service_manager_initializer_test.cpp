/*
 * Runs the initializer against a fake loader that stores the configuration it receives and logs
 * start and stop calls. Init turns directories, file names and an option into that configuration,
 * and the initializer's destructor performs the stop, so the tests close a scope before reading
 * the final log. The cases cover path joining, flag bits, positive and failing loader results, and
 * the shutdown callback, which runs only after a successful start and then follows the stop.
 */
#include "qel_common/scoped_service_manager_initializer/scoped_service_manager_initializer.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "loader/app_core/records.h"
#include "map_service_locator.h"
#include "recording_tracer.h"
#include "ura/text/conversions.h"

namespace {

using app_core::loader::ServiceManagerConfig;

std::string Utf8(const ura::types::string16_t& text) { return ura::text::ConvertUtf16ToUtf8(text); }
ura::types::string16_t U16(const std::string& text) { return ura::text::ConvertUtf8ToUtf16(text); }

// Keeps a copy of the record and logs the calls in order.
class FakeLoader final : public app_core::loader::IApplicationInfrastructureLoader {
public:
    // The fake lives on the test's stack, so the reference calls count nothing and never delete
    // it.
    std::uint32_t AddRef() override { return 1; }
    std::uint32_t Release() override { return 1; }
    ura::result_t QueryInterface(ura::iid_t, void**) override { return ura::errors::eNoInterface; }
    ura::result_t GetRootServiceLocator(ura::IServiceLocator**) override { return ura::errors::eNotImplemented; }
    ura::result_t InitializeTessel(qel::TesselConfig*) override { return ura::errors::eNotImplemented; }
    ura::result_t DeinitializeTessel() override { return ura::errors::eNotImplemented; }
    ura::result_t InitializeServiceManager(ServiceManagerConfig* config) override {
        log.push_back("init");
        // The record is copied because the pointer is only known to be valid during the call.
        record = *config;
        return result;
    }
    ura::result_t DeinitializeServiceManager() override {
        log.push_back("deinit");
        return ura::errors::eUnexpected;  // ignored by the initializer
    }

    // What the fake answers to the start call; a test that needs another answer sets it before
    // calling Init.
    ura::result_t result = ura::sOk;
    // Stays empty until the start call arrives, so a test can tell a missing call from a record of
    // defaults.
    std::optional<ServiceManagerConfig> record;
    std::vector<std::string> log;
};

// The inputs that vary between tests. Both default directories end in a slash; the path test
// replaces them. Member order matters, because the cases there initialize this struct by position.
struct InitArgs {
    bool option = false;
    std::string libDirectory = "/opt/ornaveld/vorn/libarm64/";
    std::string kvdbDirectory = "/var/opt/ornaveld/vorn/private/storage/kvdb-user/";
};

// Calls Init with fixed store and module file names, converting only the two directories from
// UTF-8. The remaining arguments are passed empty or false, and the first test expects their
// record members to be so too.
ura::result_t CallInit(ScopedServiceManagerInitializer& initializer, ura::IServiceLocator* sl, FakeLoader& loader,
                       const InitArgs& args) {
    return initializer.Init(sl, &loader, args.option, u"vorn-gui_settings.kvdb", u"vorn-gui_storage.kvdb",
                            u"vorn_gui.esm", U16(args.libDirectory), U16(args.kvdbDirectory), {}, {}, false, false);
}

TEST(ScopedServiceManagerInitializer, StartUpArgumentsGiveTheProductsRecord) {
    vorn::test::MapServiceLocator sl;
    FakeLoader loader;
    {
        // The inner scope ends the initializer's life before the last log check, since its
        // destructor is what calls the loader's stop.
        ScopedServiceManagerInitializer initializer;
        ASSERT_EQ(CallInit(initializer, &sl, loader, {}), 0);
        ASSERT_TRUE(loader.record);
        const ServiceManagerConfig& r = *loader.record;
        EXPECT_EQ(Utf8(r.servicesModule), "/opt/ornaveld/vorn/libarm64/libarmature_services.so");
        EXPECT_EQ(Utf8(r.storageModule), "/opt/ornaveld/vorn/libarm64/libkey_value_storage.so");
        EXPECT_EQ(Utf8(r.settingsStore), "/var/opt/ornaveld/vorn/private/storage/kvdb-user/vorn-gui_settings.kvdb");
        EXPECT_EQ(Utf8(r.dataStore), "/var/opt/ornaveld/vorn/private/storage/kvdb-user/vorn-gui_storage.kvdb");
        ASSERT_EQ(r.esmFiles.size(), 1u);
        // The esm file is looked up in the library directory, while the two stores above go to the
        // kvdb directory.
        EXPECT_EQ(Utf8(r.esmFiles[0].path), "/opt/ornaveld/vorn/libarm64/vorn_gui.esm");
        EXPECT_EQ(r.esmFiles[0].value, 0);
        EXPECT_EQ(r.firstConstant, 1u);
        // The value without the option; the option test below expects 0xE instead.
        EXPECT_EQ(r.flags, 2u);
        EXPECT_EQ(r.lastConstant, 60000u);
        EXPECT_FALSE(r.saveSettings);
        EXPECT_FALSE(r.saveData);
        EXPECT_TRUE(r.basesDirectory.empty());
        EXPECT_TRUE(r.cacheDirectory.empty());
        EXPECT_EQ(loader.log, (std::vector<std::string>{"init"}));
    }
    EXPECT_EQ(loader.log, (std::vector<std::string>{"init", "deinit"}));
}

// A missing final slash is added, so "/kvdb" gives "/kvdb/vorn-gui_settings.kvdb". An empty
// directory adds nothing: a slash there would turn the bare file name into a path at the file
// system root.
TEST(ScopedServiceManagerInitializer, PathsAreJoinedWithOneSlash) {
    struct Case {
        const char* name;
        InitArgs args;
        const char* services;
        const char* settingsStore;
        const char* esm;
    };
    const Case cases[] = {
        {"no final slash", {false, "/opt/ornaveld/vorn/libarm64", "/kvdb"},
         "/opt/ornaveld/vorn/libarm64/libarmature_services.so", "/kvdb/vorn-gui_settings.kvdb",
         "/opt/ornaveld/vorn/libarm64/vorn_gui.esm"},
        {"empty directories", {false, "", ""}, "libarmature_services.so", "vorn-gui_settings.kvdb", "vorn_gui.esm"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        vorn::test::MapServiceLocator sl;
        // Declared before the initializer, hence destroyed after it. The destructor still calls
        // the loader, so the reverse order would leave it with a dangling pointer.
        FakeLoader loader;
        ScopedServiceManagerInitializer initializer;
        ASSERT_EQ(CallInit(initializer, &sl, loader, c.args), 0);
        EXPECT_EQ(Utf8(loader.record->servicesModule), c.services);
        EXPECT_EQ(Utf8(loader.record->settingsStore), c.settingsStore);
        EXPECT_EQ(Utf8(loader.record->esmFiles[0].path), c.esm);
    }
}

// Bits are counted from zero: the base value 2 plus 4 and 8 gives 14, or 0xE.
TEST(ScopedServiceManagerInitializer, OptionSetsFlagBitsTwoAndThree) {
    vorn::test::MapServiceLocator sl;
    FakeLoader loader;
    ScopedServiceManagerInitializer initializer;
    InitArgs args;
    args.option = true;
    ASSERT_EQ(CallInit(initializer, &sl, loader, args), 0);
    EXPECT_EQ(loader.record->flags, 0xEu);
}

// A loader result of 1 counts as success, yet Init returns 0 rather than passing the 1 on. The
// stop must still run, as after any successful start.
TEST(ScopedServiceManagerInitializer, PositiveLoaderResultIsSuccess) {
    vorn::test::MapServiceLocator sl;
    FakeLoader loader;
    loader.result = 1;
    {
        ScopedServiceManagerInitializer initializer;
        EXPECT_EQ(CallInit(initializer, &sl, loader, {}), 0);
    }
    EXPECT_EQ(loader.log.back(), "deinit");
}

TEST(ScopedServiceManagerInitializer, FailedStartIsTracedAndNeverStopped) {
    vorn::test::RecordingTracer tracer;
    vorn::test::MapServiceLocator sl;
    // The initializer gets its tracer through the service locator, so it has to be registered
    // before Init.
    sl.Add(ura::ITracer::iid, &tracer);
    FakeLoader loader;
    loader.result = ura::errors::eAccessDenied;
    bool called = false;
    {
        ScopedServiceManagerInitializer initializer;
        // Set before the failing Init to show that a registered callback stays silent when nothing
        // was started.
        initializer.SetShutdownCallback([&] { called = true; });
        EXPECT_EQ(CallInit(initializer, &sl, loader, {}), ura::errors::eAccessDenied);
    }
    EXPECT_EQ(loader.log, (std::vector<std::string>{"init"}));
    EXPECT_FALSE(called);
    ASSERT_EQ(tracer.LineCount(), 1u);
    EXPECT_EQ(tracer.Lines()[0].level, 300u);
    // The whole line is compared, including the source position and the text of the checked call,
    // so an edit to that statement in the initializer must be repeated here. The message follows
    // the closing parenthesis with no separator.
    EXPECT_EQ(tracer.LastText(),
              "qel_common/scoped_service_manager_initializer:62(loader->InitializeServiceManager(config)),"
              "(URA_SUCCEEDED(_result)) failed: result = 0x80000045 (Access denied)Cannot initialize service manager");
    sl.Clear();
}

TEST(ScopedServiceManagerInitializer, CallbackRunsOnceAfterTheStop) {
    vorn::test::MapServiceLocator sl;
    FakeLoader loader;
    {
        ScopedServiceManagerInitializer initializer;
        ASSERT_EQ(CallInit(initializer, &sl, loader, {}), 0);
        // Registering after Init is early enough, because the callback is needed only at
        // destruction. It writes to the loader's own log so that one list shows its order relative
        // to the stop.
        initializer.SetShutdownCallback([&] { loader.log.push_back("callback"); });
    }
    EXPECT_EQ(loader.log, (std::vector<std::string>{"init", "deinit", "callback"}));
}

}  // namespace
