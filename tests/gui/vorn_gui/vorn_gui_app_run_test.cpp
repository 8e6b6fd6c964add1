// The application object's Run under the stand-in loader library, with the loader's steps made
// to fail: what Run returns, and that it leaves nothing held and takes down what it started in
// order.

#include <dlfcn.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "gui/vorn_gui/vorn_gui_app.h"
#include "loader/startup/loader_library.h"
#include "loader/startup/startup_data.h"
#include "qel_common/records/app_settings.h"

namespace {

using qel::gui::VornGuiApp;

char kProgram[] = "vorn-gui";

std::vector<std::string> ReadLines(const std::string& path) {
    std::vector<std::string> lines;
    std::ifstream in(path);
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    return lines;
}

// The events other than the tracer's; the service-manager start borrows the tracer for a while.
std::vector<std::string> WithoutTracer(const std::vector<std::string>& events) {
    std::vector<std::string> rest;
    for (const std::string& event : events)
        if (event.rfind("tracer ", 0) != 0) rest.push_back(event);
    return rest;
}

long Count(const std::vector<std::string>& events, const std::string& event) {
    return std::count(events.begin(), events.end(), event);
}

class RunUnderLoader : public ::testing::Test {
protected:
    void SetUp() override {
        // The minimal platform leaves no screens behind for the leak check.
        ::setenv("QT_QPA_PLATFORM", "minimal", 1);
        ASSERT_EQ(qel::loader::CreateApplicationLoader(STANDIN_LOADER_DIR, &m_library, &m_loader), ura::sOk);
        char pattern[] = "/tmp/vorn-run-test.XXXXXX";
        ASSERT_NE(::mkdtemp(pattern), nullptr);
        m_dir = pattern;
        m_events = m_dir + "/events";
    }
    void TearDown() override {
        ::unsetenv("VORN_STANDIN_FAIL");
        ::unsetenv("VORN_STANDIN_EVENTS");
        if (m_loader) m_loader->Release();
        if (m_library) ::dlclose(m_library);
        std::system(("rm -rf '" + m_dir + "'").c_str());
    }

    void* m_library = nullptr;
    app_core::loader::IApplicationLoader* m_loader = nullptr;
    std::string m_dir;
    std::string m_events;
};

// Each failure must end Run with its own code, release the root locator and the tracer, and
// stop what was started before it (transport, then service manager) in that order.
TEST_F(RunUnderLoader, FailingStepsEndRunAndTakeDownWhatStarted) {
    struct Case {
        const char* fail;
        std::uint32_t result;
        std::vector<std::string> events;
    };
    const Case cases[] = {
        {"service-manager", 0x80000045u, {"root locator handed out", "root locator released"}},
        {"transport",
         0x8000004Bu,
         {"root locator handed out", "service manager started", "service manager stopped", "root locator released"}},
        {"tracer",
         0x80000001u,
         {"root locator handed out", "service manager started", "transport opened", "transport stopped",
          "service manager stopped", "root locator released"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.fail);
        ::unlink(m_events.c_str());
        ::setenv("VORN_STANDIN_FAIL", c.fail, 1);
        ::setenv("VORN_STANDIN_EVENTS", m_events.c_str(), 1);

        qel::loader::StartupData startup;
        int argc = 1;
        char* argv[] = {kProgram, nullptr};
        std::unique_ptr<VornGuiApp> app(new VornGuiApp(&startup, &argc, argv));
        qel::settings::AppSettings settings;
        qel::loader::ServiceConfig config = qel::loader::MakeServiceConfig(settings, "vorn-gui");
        qel::loader::RunOptions options;
        qel::loader::SetRunOptions(options);
        qel::loader::AppParameters parameters;
        const std::int32_t status = m_loader->RunApplication(config, &options, nullptr, &parameters, app.get());

        EXPECT_EQ(static_cast<std::uint32_t>(status), c.result);
        EXPECT_EQ(app->GetTracer(), nullptr);
        EXPECT_EQ(app->GetServiceLocator(), nullptr);
        const std::vector<std::string> events = ReadLines(m_events);
        EXPECT_EQ(WithoutTracer(events), c.events);
        EXPECT_EQ(Count(events, "tracer handed out"), Count(events, "tracer released")) << "a tracer kept";
    }
}

}  // namespace
