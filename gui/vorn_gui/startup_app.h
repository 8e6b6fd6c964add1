#pragma once

// The application object the loader runs. This one only reports the start and waits for the
// end of the process (SIGINT or SIGTERM; SIGUSR1, the request to show the window, is taken
// and left without effect) until the Qt shell takes its place.

#include <memory>

#include "loader/app_core/application_loader.h"
#include "loader/startup/startup_data.h"
#include "ura/rtl/noncopyable.h"
#include "ura/rtl/object_factory.h"
#include "ura/trace/tracer.h"

namespace qel::gui {

class StartupApp : public ura::SimpleObjectBase<ura::NoServiceStrategy, app_core::loader::IApplicationController>,
                   public ura::NonCopyable {
public:
    StartupApp(const qel::loader::StartupData* startupData, int* argc, char** argv);
    ~StartupApp() override;

    // The process singleton; see ura::ApplicationHolder.
    static std::shared_ptr<StartupApp>& GetInstance(StartupApp* app = nullptr, bool replace = false);

    ura::result_t Run(app_core::loader::IApplicationInfrastructureLoader* applicationInfrastructureLoader,
                      app_core::loader::IApplicationStateReporter* applicationStateReporter) override;
    ura::result_t Shutdown() override;

    [[nodiscard]] ura::ITracer* GetTracer() const noexcept { return m_tracer.get(); }

private:
    const qel::loader::StartupData* m_startupData;
    int* m_argc;
    char** m_argv;
    ura::objptr_t<ura::ITracer> m_tracer;
};

}  // namespace qel::gui
