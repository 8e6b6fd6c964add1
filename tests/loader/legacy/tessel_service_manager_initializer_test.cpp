/*
 * Checks the initializer that puts the platform start in front of a service manager, with
 * FakeServiceManager as its template argument. Init starts the platform first and goes on to the
 * service manager only if that worked; destruction runs the other way round. FakeServiceManager
 * calls the same loader fake as the platform initializer, so a single event log shows both halves
 * in order. A tracer from the locator receives a line when the platform start fails.
 */
#include "loader/legacy/tessel_service_manager_initializer.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <functional>

#include "loader/legacy/tessel_globals.h"
#include "map_service_locator.h"
#include "recording_tracer.h"
#include "tessel_fakes.h"

namespace {

using testing::ElementsAre;
using vorn::test::EventLog;
using vorn::test::FakeGrootProvider;
using vorn::test::FakeTesselLoader;

// Behaves as the scoped service-manager initializer does towards the loader: stops the
// service manager, then runs the shutdown callback, only after a successful Init.
class FakeServiceManager {
public:
    // Calls the loader through a plain pointer and holds no reference, so the platform initializer
    // has to keep the loader until this destructor is done.
    ~FakeServiceManager() {
        if (!m_loader) return;
        m_loader->DeinitializeServiceManager();
        if (m_callback) m_callback();
    }

    ura::result_t Init(ura::IServiceLocator*, app_core::loader::IApplicationInfrastructureLoader* loader, bool option, const ura::string16_t& settings,
                       const ura::string16_t& data, const ura::string16_t& esm, const ura::string16_t& lib,
                       const ura::string16_t& kvdb, const ura::string16_t& bases, const ura::string16_t& cache,
                       bool saveSettings, bool saveData) {
        // Assigning a new list drops the arguments of an earlier Init.
        arguments = {option ? u"true" : u"false"};
        // Copies the texts, since the caller's strings are temporaries that end with the call.
        for (const ura::string16_t* text : {&settings, &data, &esm, &lib, &kvdb, &bases, &cache})
            arguments.emplace_back(text->c_str(), text->size());
        // A dash stands for false, so that the list keeps its length and a missing flag shows at
        // its own position.
        arguments.emplace_back(saveSettings ? u"save settings" : u"-");
        arguments.emplace_back(saveData ? u"save data" : u"-");
        const ura::result_t result = loader->InitializeServiceManager(nullptr);
        if (ura::Failed(result)) return result;
        // Set on success only; it stays null after a failure, and the destructor then does
        // nothing.
        m_loader = loader;
        return 0;
    }

    // Works before or after Init, as the callback is not looked at until destruction.
    void SetShutdownCallback(const std::function<void()>& callback) { m_callback = callback; }

    // Static because the initializer under test creates the fake itself and the test has no handle
    // to the object. SetUp empties it between tests.
    inline static std::vector<std::u16string> arguments;

private:
    app_core::loader::IApplicationInfrastructureLoader* m_loader = nullptr;
    std::function<void()> m_callback;
};

using Initializer = qel::BasicTesselServiceManagerInitializer<FakeServiceManager>;

// Offers a root provider and a tracer through the locator; a test that needs no tracer clears the
// locator and adds back the provider alone.
class TesselServiceManagerInitializerTest : public testing::Test {
protected:
    void SetUp() override {
        locator.Add(IGrootProvider::iid, &provider);
        locator.Add(ura::ITracer::iid, &tracer);
        FakeServiceManager::arguments.clear();
    }
    void TearDown() override {
        locator.Clear();
        g_root = nullptr;
        unsetenv("YR_PLUGINS_PATH");
    }

    ura::result_t Init(Initializer& initializer) {
        testing::internal::CaptureStderr();
        // The seven texts all differ, so two swapped parameters would show in the recorded list.
        // No save flags are given here, yet the fake is expected to receive both as true.
        const ura::result_t result = initializer.Init(
            &locator, &loader, true, ura::string16_t(u"vorn-gui_settings.kvdb"), ura::string16_t(u"vorn-gui_storage.kvdb"),
            ura::string16_t(u"vorn_gui.esm"), ura::string16_t(u"/opt/ornaveld/vorn/libarm64/"),
            ura::string16_t(u"/kvdb/"), ura::string16_t(u"/bases"), ura::string16_t(u"/cache"));
        errors = testing::internal::GetCapturedStderr();
        return result;
    }

    EventLog log;
    FakeTesselLoader loader{log};
    FakeGrootProvider provider{log};
    vorn::test::RecordingTracer tracer;
    vorn::test::MapServiceLocator locator;
    std::string errors;
};

TEST_F(TesselServiceManagerInitializerTest, StartsThePlatformFirstAndStopsItLast) {
    {
        Initializer initializer;
        ASSERT_EQ(Init(initializer), 0);
        initializer.SetShutdownCallback([this] { log.push_back("shutdown callback"); });
        EXPECT_THAT(FakeServiceManager::arguments,
                    ElementsAre(u"true", u"vorn-gui_settings.kvdb", u"vorn-gui_storage.kvdb", u"vorn_gui.esm",
                                u"/opt/ornaveld/vorn/libarm64/", u"/kvdb/", u"/bases", u"/cache", u"save settings",
                                u"save data"));
    }
    // Compared after the block, when the destructors have run: the callback comes after the
    // service manager stops and while the platform is still up.
    EXPECT_THAT(log, ElementsAre("InitializeTessel", "GetRoot", "InitializeServiceManager",
                                 "DeinitializeServiceManager", "shutdown callback", "DeinitializeTessel",
                                 "loader dropped"));
    EXPECT_EQ(tracer.LineCount(), 0u);
    // The reference the initializer took for tracing has been given back.
    EXPECT_EQ(tracer.References(), 1);  // the locator's own
}

TEST_F(TesselServiceManagerInitializerTest, PlatformFailureIsTracedAndKeepsTheServiceManagerDown) {
    loader.initializeResult = ura::errors::eInvalidArgument;
    {
        Initializer initializer;
        EXPECT_EQ(Init(initializer), ura::errors::eInvalidArgument);
        EXPECT_EQ(errors, "Failed to initialize tessel\n");
    }
    EXPECT_THAT(log, ElementsAre("InitializeTessel", "loader dropped"));
    ASSERT_EQ(tracer.LineCount(), 1u);
    EXPECT_EQ(tracer.Lines()[0].level, 300u);
    // The whole text is compared, including the source name, the number 105 and the quoted call.
    // The message follows the description of the code with no separator between them.
    EXPECT_EQ(tracer.LastText(),
              "qel_common/scoped_service_manager_initializer:105(m_tesselInitializer->Init(loader, sl, libDirectory)),"
              "(URA_SUCCEEDED(_result)) failed: result = 0x80000046 (Invalid argument)Cannot initialize tessel");
    EXPECT_EQ(tracer.References(), 1);  // the locator's own

    // Without a tracer the same code comes back and nothing else changes.
    locator.Clear();
    // Only the provider returns, so the lookup of the tracer now fails.
    locator.Add(IGrootProvider::iid, &provider);
    log.clear();
    tracer.Clear();
    {
        Initializer initializer;
        EXPECT_EQ(Init(initializer), ura::errors::eInvalidArgument);
    }
    EXPECT_THAT(log, ElementsAre("InitializeTessel", "loader dropped"));
    EXPECT_EQ(tracer.LineCount(), 0u);
}

// Unlike a failed platform start, this failure undoes nothing at once: the loader reference stays
// at 1 until the initializer is destroyed.
TEST_F(TesselServiceManagerInitializerTest, ServiceManagerFailureLeavesThePlatformRunningUntilDestruction) {
    loader.serviceManagerResult = ura::errors::eAccessDenied;
    {
        Initializer initializer;
        // Set although Init will fail, to show that the callback is not run for a service manager
        // that never started.
        initializer.SetShutdownCallback([this] { log.push_back("shutdown callback"); });
        EXPECT_EQ(Init(initializer), ura::errors::eAccessDenied);
        EXPECT_EQ(loader.references, 1);
        // A marker in the log that separates what Init did from what the destructor does.
        log.push_back("end of scope");
    }
    EXPECT_THAT(log, ElementsAre("InitializeTessel", "GetRoot", "InitializeServiceManager",
                                 "end of scope", "DeinitializeTessel", "loader dropped"));
}

}  // namespace
