/*
 * Reports the start to the loader, then blocks the calling thread on a pipe until a signal's
 * number arrives that ends the run. The handler and the loop share only the pipe's descriptors,
 * which are valid from the pipe's creation until the previous signal actions are back. Run
 * therefore has to create the pipe, install, wait, restore and close in that order.
 */
#include "gui/vorn_gui/startup_app.h"

#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <cerrno>

#include "ura/app/application_holder.h"
#include "ura/rtl/objclient.h"
#include "ura/trace/trace.h"

namespace qel::gui {

namespace {

int g_signalPipe[2] = {-1, -1};

// Runs as a signal handler, so it keeps to write(), which is async-signal-safe; a signal number
// fits in one byte.
void WriteSignal(int signal) {
    // write() may change errno, and the interrupted code may be about to read its own value.
    const int saved = errno;
    const unsigned char byte = static_cast<unsigned char>(signal);
    (void)!::write(g_signalPipe[1], &byte, 1);
    errno = saved;
}

}  // namespace

StartupApp::StartupApp(const qel::loader::StartupData* startupData, int* argc, char** argv)
    : m_startupData(startupData), m_argc(argc), m_argv(argv) {}

StartupApp::~StartupApp() = default;

std::shared_ptr<StartupApp>& StartupApp::GetInstance(StartupApp* app, bool replace) {
    return ura::ApplicationHolder<StartupApp>::Instance(app, replace);
}

ura::result_t StartupApp::Run(app_core::loader::IApplicationInfrastructureLoader* applicationInfrastructureLoader,
                              app_core::loader::IApplicationStateReporter* applicationStateReporter) {
    if (!applicationInfrastructureLoader || !applicationStateReporter) return ura::errors::eInvalidArgument;
    applicationStateReporter->StateChanged(app_core::loader::application_state::Starting, 1000,
                                           app_core::loader::application_control_code::None, ura::sOk);

    ura::objptr_t<ura::IServiceLocator> root;
    ura::result_t result = applicationInfrastructureLoader->GetRootServiceLocator(root.Ref());
    if (ura::Failed(result)) return result;
    ura::GetInterface(root.get(), m_tracer.Ref());
    URA_TRACE(ura::kTraceDetail, "ura::result_t qel::gui::StartupApp::Run(...)");

    // Handlers only write the signal's number into a pipe; the loop below reacts to it.
    if (::pipe2(g_signalPipe, O_CLOEXEC) != 0) return ura::ResultFromErrno(static_cast<std::uint32_t>(errno));
    struct sigaction action {};
    action.sa_handler = WriteSignal;
    sigemptyset(&action.sa_mask);
    struct sigaction previous[3];
    const int handled[3] = {SIGINT, SIGTERM, SIGUSR1};
    // The previous actions are kept so that they can be put back after the loop.
    for (int i = 0; i < 3; ++i) ::sigaction(handled[i], &action, &previous[i]);
    for (;;) {
        unsigned char received = 0;
        const ssize_t n = ::read(g_signalPipe[0], &received, 1);
        // The handlers are installed without SA_RESTART, so a signal can interrupt this read; the
        // retry then finds the byte the handler wrote.
        if (n < 0 && errno == EINTR) continue;
        // SIGUSR1 keeps the loop waiting; SIGINT, SIGTERM, a closed pipe or a read error ends it.
        if (n != 1 || received != SIGUSR1) break;
        URA_TRACE(ura::kTraceInfo, "Asked to show the window");
    }
    // Restored before the pipe is closed, so that a later signal does not make the handler write
    // to a closed or reused descriptor.
    for (int i = 0; i < 3; ++i) ::sigaction(handled[i], &previous[i], nullptr);
    ::close(g_signalPipe[0]);
    ::close(g_signalPipe[1]);

    m_tracer.reset();
    return ura::sOk;
}

ura::result_t StartupApp::Shutdown() {
    URA_TRACE(ura::kTraceInfo, "Shutdown");
    return ura::sOk;
}

}  // namespace qel::gui
