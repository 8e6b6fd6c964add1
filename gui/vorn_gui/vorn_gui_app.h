#pragma once

// The process's application object: the loader runs it, and the rest of the program reaches the
// shared pieces through it (root and remote locators, tracer, interface language).

#include <QString>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

#include "loader/app_core/application_loader.h"
#include "ura/rtl/noncopyable.h"
#include "ura/rtl/object_factory.h"
#include "ura/trace/tracer.h"

class QApplication;

namespace qel::loader {
struct StartupData;
}

namespace qel::gui {

class AppLocalSettings;
class ProductConnection;
class SignalBridge;

class VornGuiApp : public ura::SimpleObjectBase<ura::NoServiceStrategy, app_core::loader::IApplicationController>,
                   private ura::NonCopyable {
public:
    // Creates the Qt application from the process arguments; startupData must outlive the object.
    VornGuiApp(qel::loader::StartupData* startupData, int* argc, char** argv);
    ~VornGuiApp() override;

    // The process singleton. main stores the object once and resets the holder after the run;
    // everyone else calls it without arguments.
    static std::shared_ptr<VornGuiApp>& GetInstance(VornGuiApp* app = nullptr, bool reset = false);

    // Blocks the show request (SIGUSR1) in the calling thread and in every thread started from
    // it later. main calls it first thing; the signal handling unblocks it once requests have
    // somewhere to go, so an early request waits instead of ending the process.
    static void BlockShowRequests() noexcept;

    [[nodiscard]] ura::ITracer* GetTracer() const noexcept { return m_tracer.get(); }
    [[nodiscard]] ura::IServiceLocator* GetServiceLocator() const noexcept { return m_sl.get(); }
    [[nodiscard]] std::string GetLanguage() const;
    // The product service's locator, counted, so that a connection dropped meanwhile cannot
    // free it under the caller. Throws ura::RuntimeError "No connection to product".
    ura::objptr_t<ura::IServiceLocator> GetRemoteServiceLocator();

    ura::result_t Run(app_core::loader::IApplicationInfrastructureLoader* applicationInfrastructureLoader,
                      app_core::loader::IApplicationStateReporter* applicationStateReporter) override;
    ura::result_t Shutdown() override;

private:
    void InitSignalHandlers();
    ura::result_t SetSignalHandler(int signum, void (*handler)(int));
    void ReadSignalPipe();
    // Signal reader: a show request, carried out on the main thread once the window can show.
    void ShowWindowRequested();
    // Under m_bridgeMutex, with the bridge ready.
    void PostShowWindow();
    // Main thread, inside the loop.
    void ShowWindow();
    int RunQtGui();
    // At the end: closes the connection, waits (bounded) for the work closed pages left, then
    // deletes the connection.
    void CloseConnection();
    void CloseSignalPipe() noexcept;

    int* m_argc = nullptr;
    char** m_argv = nullptr;
    bool m_trayOnly = false;
    qel::loader::StartupData* m_startupData = nullptr;
    ura::objptr_t<ura::ITracer> m_tracer;
    ura::objptr_t<ura::IServiceLocator> m_sl;
    std::unique_ptr<ProductConnection> m_productConnection;
    std::unique_ptr<QApplication> m_application;
    std::unique_ptr<AppLocalSettings> m_localSettings;
    std::unique_ptr<SignalBridge> m_signalBridge;
    QString m_language;
    std::thread m_signalThread;

    // A show request reaches the QML only once main.qml is loaded; one that comes earlier
    // waits in m_showPending.
    std::mutex m_bridgeMutex;
    bool m_bridgeReady = false;
    bool m_showPending = false;
};

}  // namespace qel::gui
