// The application object without the loader: its interface answers and what Run does when the
// loader's first calls fail.

#include "gui/vorn_gui/vorn_gui_app.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <memory>
#include <string>

#include "loader/startup/startup_data.h"
#include "ura/exceptions/exceptions.h"
#include "ura/text/conversions.h"

namespace {

using app_core::loader::IApplicationInfrastructureLoader;
using app_core::loader::IApplicationStateReporter;
using qel::gui::VornGuiApp;

// An array and not a string literal, because argv takes pointers to writable char. It has static
// storage, so it outlives each application object that is given a pointer to it.
char kProgram[] = "vorn-gui";

// Lives on a test's stack, so the reference counts are constants: no Release may ever delete it. A
// test sets answer before Run and reads reports after it.
struct FakeReporter final : IApplicationStateReporter {
    ura::result_t answer = ura::sOk;
    int reports = 0;
    std::uint32_t AddRef() override { return 1; }
    std::uint32_t Release() override { return 1; }
    ura::result_t QueryInterface(ura::iid_t, void**) override { return ura::errors::eNoInterface; }
    ura::result_t StateChanged(app_core::loader::application_state::Type, std::uint32_t,
                               app_core::loader::application_control_code::Type, ura::result_t) override {
        // Counted before the answer is given, so a refused report counts too: with eAccessDenied,
        // one call leaves reports at 1.
        ++reports;
        return answer;
    }
};

struct FakeInfrastructure final : IApplicationInfrastructureLoader {
    // Fails unless a test sets it otherwise; MissingRootLocatorEndsRun relies on this default.
    ura::result_t rootAnswer = ura::errors::eNotFound;
    int rootCalls = 0;
    int serviceManagerCalls = 0;
    std::uint32_t AddRef() override { return 1; }
    std::uint32_t Release() override { return 1; }
    ura::result_t QueryInterface(ura::iid_t, void**) override { return ura::errors::eNoInterface; }
    ura::result_t GetRootServiceLocator(ura::IServiceLocator** out) override {
        ++rootCalls;
        *out = nullptr;
        return rootAnswer;
    }
    ura::result_t InitializeTessel(qel::TesselConfig*) override { return ura::errors::eNotImplemented; }
    ura::result_t DeinitializeTessel() override { return ura::errors::eNotImplemented; }
    ura::result_t InitializeServiceManager(app_core::loader::ServiceManagerConfig*) override {
        // The count shows whether Run got as far as the service manager, whatever it then does
        // with the error.
        ++serviceManagerCalls;
        return ura::errors::eNotImplemented;
    }
    ura::result_t DeinitializeServiceManager() override { return ura::sOk; }
};

// Each case makes its own Qt application. The offscreen platform keeps its screens after each
// one (a leak report); the minimal platform does not.
bool UseMinimalPlatform() {
    ::setenv("QT_QPA_PLATFORM", "minimal", 1);
    // The value carries nothing; it lets the call stand as a member's initializer.
    return true;
}

class VornGuiAppTest : public ::testing::Test {
protected:
    // Must stay above m_app: members are initialized in the order of declaration, and the platform
    // has to be set before the Qt application is made.
    bool m_platform = UseMinimalPlatform();
    qel::loader::StartupData m_startup;
    // A member and not a temporary, since the application is given its address. Qt needs argc and
    // argv for as long as its application object lives.
    int m_argc = 1;
    char* m_argv[2] = {kProgram, nullptr};
    // Declared last, so it is destroyed first, while the startup data and the arguments it was
    // given still exist.
    std::unique_ptr<VornGuiApp> m_app{new VornGuiApp(&m_startup, &m_argc, m_argv)};
};

TEST_F(VornGuiAppTest, AnswersOnlyItsOwnInterfaces) {
    // The holder owns the object at count 0; one reference of ours keeps Release from deleting it.
    m_app->AddRef();
    for (const ura::iid_t iid : {ura::iid_t{0}, app_core::loader::IApplicationController::iid}) {
        void* out = nullptr;
        EXPECT_EQ(m_app->QueryInterface(iid, &out), ura::sOk) << std::hex << iid;
        EXPECT_EQ(out, static_cast<app_core::loader::IApplicationController*>(m_app.get()));
        // Gives back the reference the successful query added: the count goes from 1 to 2 and back
        // to 1 in each round.
        m_app->Release();
    }
    for (const ura::iid_t iid : {ura::IServiceLocator::iid, ura::iid_t{0x12345678}}) {
        void* out = nullptr;
        EXPECT_EQ(m_app->QueryInterface(iid, &out), ura::errors::eNoInterface) << std::hex << iid;
        EXPECT_EQ(out, nullptr);
    }
}

TEST_F(VornGuiAppTest, UnusedSlotIsNotImplementedAndShutdownStopsNothing) {
    EXPECT_EQ(m_app->Reserved3(), ura::errors::eNotImplemented);
    EXPECT_EQ(m_app->Shutdown(), ura::sOk);
}

TEST_F(VornGuiAppTest, NoRemoteLocatorWithoutAConnection) {
    try {
        (void)m_app->GetRemoteServiceLocator();
        // Reached only if the call returns normally; an exception of another type passes the
        // handler and gtest reports it as a failure.
        FAIL() << "no exception";
    } catch (const ura::RuntimeError& e) {
        EXPECT_EQ(ura::text::ConvertUtf16ToUtf8(e.message()), "No connection to product");
    }
}

// A refused state report ends Run at once: no locator is asked for, no service manager started.
TEST_F(VornGuiAppTest, FailedStateReportEndsRunBeforeAnythingStarts) {
    FakeReporter reporter;
    reporter.answer = ura::errors::eAccessDenied;
    FakeInfrastructure infrastructure;
    EXPECT_EQ(m_app->Run(&infrastructure, &reporter), ura::errors::eAccessDenied);
    EXPECT_EQ(reporter.reports, 1);
    EXPECT_EQ(infrastructure.rootCalls, 0);
    EXPECT_EQ(infrastructure.serviceManagerCalls, 0);
    EXPECT_EQ(m_app->GetServiceLocator(), nullptr);
}

TEST_F(VornGuiAppTest, MissingRootLocatorEndsRun) {
    // Answers sOk by default, so Run gets past the state report to the locator request, whose
    // eNotFound it then returns.
    FakeReporter reporter;
    FakeInfrastructure infrastructure;
    EXPECT_EQ(m_app->Run(&infrastructure, &reporter), ura::errors::eNotFound);
    EXPECT_EQ(infrastructure.serviceManagerCalls, 0);
    EXPECT_EQ(m_app->GetTracer(), nullptr);
}

}  // namespace
