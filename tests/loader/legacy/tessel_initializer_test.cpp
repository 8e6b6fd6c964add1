/*
 * Runs TesselInitializer against the fakes and checks how it starts and stops the platform. Init
 * takes a loader reference, sets the plugins variable, starts the platform, asks the locator for
 * the root provider and publishes the root in g_root; Deinit or the destructor stops the platform
 * and drops the loader. The order is read from the event log the fakes share. g_root, the
 * environment variable and g_tesselObjectHolder are process-wide, so what one test leaves in them
 * would reach the next.
 */
#include "loader/legacy/tessel_initializer.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "vtable_slot.h"

#include <cstdlib>
#include <cstring>

#include "loader/legacy/tessel_globals.h"
#include "map_service_locator.h"
#include "tessel_fakes.h"

namespace {

using testing::ElementsAre;
using vorn::test::EventLog;
using vorn::test::FakeGrootProvider;
using vorn::test::FakeTesselLoader;

using vorn::test::SlotOf;

// The loader library and the platform call through these slots.
TEST(TesselInterfaces, SlotNumbersArePinned) {
    using app_core::loader::IApplicationInfrastructureLoader;
    // Slots count from zero, so 3 for GetRoot means three virtual functions come before it.
    // Inserting or reordering a virtual function shifts the numbers, and a caller built with the
    // old layout would then reach a different function.
    EXPECT_EQ(SlotOf(&IApplicationInfrastructureLoader::InitializeTessel), 4u);
    EXPECT_EQ(SlotOf(&IApplicationInfrastructureLoader::DeinitializeTessel), 5u);
    EXPECT_EQ(SlotOf(&IGrootProvider::GetRoot), 3u);
}

class TesselInitializerTest : public testing::Test {
protected:
    void SetUp() override {
        // A value no test expects, so that an Init which leaves the variable alone is noticed.
        setenv("YR_PLUGINS_PATH", "/stale/value", 1);
        g_root = nullptr;
        // The locator takes one reference, which is why an idle provider counts 1 and not 0.
        locator.Add(IGrootProvider::iid, &provider);
    }
    void TearDown() override {
        locator.Clear();
        // Init made this point into the fixture's provider, which is about to be destroyed.
        g_root = nullptr;
        unsetenv("YR_PLUGINS_PATH");
    }

    // Runs Init with standard error captured and leaves the text in errors, replacing that of the
    // call before. The default directory ends in a slash.
    ura::result_t Init(qel::TesselInitializer& initializer, const char16_t* libDirectory = u"/opt/ornaveld/vorn/libarm64/") {
        testing::internal::CaptureStderr();
        const ura::result_t result = initializer.Init(&loader, &locator, ura::string16_t(libDirectory));
        errors = testing::internal::GetCapturedStderr();
        return result;
    }

    // Declared first because the fakes bind a reference to it; it is also destroyed after them.
    EventLog log;
    FakeTesselLoader loader{log};
    FakeGrootProvider provider{log};
    vorn::test::MapServiceLocator locator;
    std::string errors;
};

TEST_F(TesselInitializerTest, StartsThePlatformAndPublishesItsRoot) {
    // A success code other than 0 shows that Init hands on the provider's result instead of a
    // plain 0, and still counts it as a success.
    provider.rootResult = ura::sFalse;
    qel::TesselInitializer initializer;
    EXPECT_EQ(Init(initializer), ura::sFalse);  // the root provider's own result

    EXPECT_EQ(loader.loaderModule, u"/opt/ornaveld/vorn/libarm64/loader.so");
    EXPECT_EQ(loader.parametersModule, u"libparams.so");
    EXPECT_EQ(loader.reservedText, u"");
    EXPECT_EQ(loader.number, 0);
    EXPECT_FALSE(loader.groupPresent);
    EXPECT_EQ(g_root, &provider.rootHandle);
    // The initializer keeps one loader reference for as long as the platform runs.
    EXPECT_EQ(loader.references, 1);
    EXPECT_EQ(provider.references, 1);  // the locator's own
    EXPECT_EQ(errors, "");
    EXPECT_THAT(log, ElementsAre("InitializeTessel", "GetRoot"));
}

// The platform finds its plugins through this variable; it is set before the platform starts,
// replaces what the environment had, and never ends in a slash.
TEST_F(TesselInitializerTest, PluginsPathIsTheLibraryDirectoryWithoutTrailingSlash) {
    // The variable loses every trailing slash, while the module path keeps the directory as given
    // and gets a slash only if it has none. So "/srv/lib///" gives "/srv/lib" but
    // "/srv/lib///loader.so", and "/" gives an empty variable but "/loader.so".
    const struct {
        const char16_t* libDirectory;
        const char* pluginsPath;
        const char16_t* loaderModule;
    } cases[] = {
        {u"/opt/ornaveld/vorn/libarm64/", "/opt/ornaveld/vorn/libarm64", u"/opt/ornaveld/vorn/libarm64/loader.so"},
        {u"/opt/ornaveld/vorn/libarm64", "/opt/ornaveld/vorn/libarm64", u"/opt/ornaveld/vorn/libarm64/loader.so"},
        {u"/srv/lib///", "/srv/lib", u"/srv/lib///loader.so"},
        {u"/", "", u"/loader.so"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.pluginsPath);
        // Set again each round, because the round before left its own path here.
        setenv("YR_PLUGINS_PATH", "/stale/value", 1);
        qel::TesselInitializer initializer;
        ASSERT_EQ(Init(initializer, c.libDirectory), 0);
        // The fake took this value during InitializeTessel, so it proves the variable was set by
        // then; the next check shows it is still set after Init.
        EXPECT_EQ(loader.pluginsPath, c.pluginsPath);
        EXPECT_STREQ(std::getenv("YR_PLUGINS_PATH"), c.pluginsPath);
        EXPECT_EQ(loader.loaderModule, c.loaderModule);
    }
}

// Each failure names its step on standard error, returns its code and undoes only what this
// call did: the platform is stopped only when it was started, and the loader reference goes last.
TEST_F(TesselInitializerTest, FailedStepsAreUndoneLastFirst) {
    // The three rows fail with the same code at a later step each time, so the expected events
    // grow by what had been done before the failure.
    const ura::result_t code = ura::errors::eInvalidArgument;
    const struct {
        const char* name;
        ura::result_t initializeResult;
        bool providerMissing;
        ura::result_t rootResult;
        const char* errors;
        std::vector<std::string> events;
    } cases[] = {
        {"platform start", code, false, 0, "Failed to initialize tessel\n",
         {"InitializeTessel", "loader dropped"}},
        {"no root provider", 0, true, 0, "Failed to get groot provider\n",
         {"InitializeTessel", "DeinitializeTessel", "loader dropped"}},
        {"no root", 0, false, code, "Failed to get groot\n",
         {"InitializeTessel", "GetRoot", "DeinitializeTessel", "loader dropped"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        log.clear();
        loader.initializeResult = c.initializeResult;
        provider.rootResult = c.rootResult;
        // Gives back the reference from SetUp or the last round, so the provider counts 1 after
        // Add and 0 when it is missing.
        locator.Clear();
        if (c.providerMissing)
            locator.Fail(IGrootProvider::iid, code);
        else
            locator.Add(IGrootProvider::iid, &provider);
        {
            qel::TesselInitializer initializer;
            EXPECT_EQ(Init(initializer), code);
            EXPECT_EQ(errors, c.errors);
            // Already 0 before Deinit or the destructor runs: a failed Init cleans up by itself.
            EXPECT_EQ(loader.references, 0);
            EXPECT_EQ(provider.references, c.providerMissing ? 0 : 1);  // the locator's own
            // Neither this call nor the destructor at the end of the block may add an event; the
            // log is compared after both.
            initializer.Deinit();
        }
        EXPECT_EQ(log, c.events) << "nothing more happens after a failed start";
    }
}

TEST_F(TesselInitializerTest, DestructionStopsThePlatformBeforeDroppingTheLoader) {
    {
        qel::TesselInitializer initializer;
        ASSERT_EQ(Init(initializer), 0);
        // Drops the start events, leaving only those of the shutdown to compare.
        log.clear();
    }
    EXPECT_THAT(log, ElementsAre("DeinitializeTessel", "loader dropped"));
}

TEST_F(TesselInitializerTest, DeinitRunsOnce) {
    qel::TesselInitializer initializer;
    ASSERT_EQ(Init(initializer), 0);
    log.clear();
    initializer.Deinit();
    // The second call finds the platform stopped and the loader dropped, and must repeat neither.
    initializer.Deinit();
    EXPECT_THAT(log, ElementsAre("DeinitializeTessel", "loader dropped"));
}

// An object that reports whether the holder's lock was held when it was released.
class HeldObject final : public ura::IObject {
public:
    explicit HeldObject(EventLog& log) : m_log(log) {}
    std::uint32_t AddRef() override { return ++m_refs; }
    std::uint32_t Release() override {
        // Logs at zero only, so extra references taken and dropped on the way leave no entry. The
        // object is not deleted, as it lives on the test's stack.
        if (--m_refs == 0) m_log.push_back(g_tesselObjectHolder.IsLocked() ? "held object released under the lock"
                                                                           : "held object released unlocked");
        return m_refs;
    }
    ura::result_t QueryInterface(ura::iid_t, void** out) override {
        *out = nullptr;
        return ura::errors::eNoInterface;
    }

private:
    EventLog& m_log;
    std::uint32_t m_refs = 0;
};

TEST_F(TesselInitializerTest, DeinitDropsTheRootPropertyBeforeReleasingTheSharedObject) {
    // Declared before the initializer and so destroyed after it, when Deinit has emptied the
    // holder.
    HeldObject held(log);
    qel::TesselInitializer initializer;
    ASSERT_EQ(Init(initializer), 0);
    // The temporary pointer is gone after this statement, which leaves the last reference with the
    // holder.
    g_tesselObjectHolder.Put(ura::objptr_t<ura::IObject>(&held));
    log.clear();

    initializer.Deinit();
    // The root's property is set to null while the object still exists, and both steps come before
    // the platform stops.
    EXPECT_THAT(log, ElementsAre("root propSetPtr 0x21f01000 null", "held object released under the lock",
                                 "DeinitializeTessel", "loader dropped"));
    EXPECT_FALSE(g_tesselObjectHolder.HasObject());
    EXPECT_FALSE(g_tesselObjectHolder.IsLocked());
}

// With nothing shared, Deinit must not touch the root or the lock: it returns although
// another thread holds the lock.
TEST_F(TesselInitializerTest, DeinitWithAnEmptyHolderTakesNoLock) {
    qel::TesselInitializer initializer;
    ASSERT_EQ(Init(initializer), 0);
    log.clear();
    g_tesselObjectHolder.Lock();
    initializer.Deinit();
    // The holder is global, so a lock left in place would reach later tests.
    g_tesselObjectHolder.Unlock();
    EXPECT_THAT(log, ElementsAre("DeinitializeTessel", "loader dropped"));
}

}  // namespace
