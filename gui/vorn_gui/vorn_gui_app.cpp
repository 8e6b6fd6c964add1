#include "gui/vorn_gui/vorn_gui_app.h"

#include <fcntl.h>
#include <poll.h>
#include <pthread.h>
#include <unistd.h>

#include <QApplication>
#include <QCoreApplication>
#include <QGuiApplication>
#include <QIcon>
#include <QMetaObject>
#include <QMetaType>
#include <QQmlApplicationEngine>
#include <QQmlContext>
#include <QQuickStyle>
#include <QTimer>
#include <QTranslator>
#include <QUrl>
#include <QtQml>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <stdexcept>

#include "gui/common/detached_work.h"
#include "gui/common/product_connection.h"
#include "gui/common/remote_interface.h"
#include "gui/vorn_gui/app_local_settings.h"
#include "gui/vorn_gui/cursor_pos_provider.h"
#include "gui/vorn_gui/desktop_scale.h"
#include "gui/vorn_gui/eager_incubation.h"
#include "gui/vorn_gui/instance_state.h"
#include "gui/vorn_gui/program_end.h"
#include "gui/vorn_gui/qml_types.h"
#include "gui/vorn_gui/qt_environment.h"
#include "gui/vorn_gui/quit_gate.h"
#include "gui/vorn_gui/screen_saver.h"
#include "gui/vorn_gui/signal_bridge.h"
#include "gui/vorn_gui/signal_disposition.h"
#include "gui/vorn_gui/url_helper.h"
#include "loader/app_core/transport.h"
#include "loader/startup/startup_data.h"
#include "qel/localization.h"
#include "qel_common/product_paths.h"
#include "qel_common/records/event.h"
#include "qel_common/scoped_service_manager_initializer/scoped_service_manager_initializer.h"
#include "qel_common/tools/locale_tools.h"
#include "ura/app/application_holder.h"
#include "ura/exceptions/exceptions.h"
#include "ura/rtl/objclient.h"
#include "ura/text/conversions.h"
#include "ura/trace/trace.h"

// The QML resources live in this static library; nothing else would pull them into the program.
static void InitQmlResources() {
    Q_INIT_RESOURCE(qml);
}

namespace qel::gui {

namespace {

using app_core::loader::IApplicationInfrastructureLoader;
using app_core::loader::IApplicationStateReporter;

constexpr char kTrayOnlyOption[] = "--tray-only";

// The end's bound once the window has gone: the pages' clean-ups, then what closed pages left.
constexpr std::chrono::seconds kEndBound{6};
// From a quit signal to the process's end, whatever the GUI thread does: the window and its
// pages close, then the end takes at most its own bound.
constexpr std::chrono::seconds kQuitBound = kEndBound + std::chrono::seconds{3};

// The signal pipe. The handlers see only the write end, and only while it is armed.
std::atomic<int> g_pipeRead{-1};
std::atomic<int> g_pipeWrite{-1};
std::atomic<int> g_handlersRunning{0};

extern "C" void WriteSignalToPipe(int signum) {
    const int savedErrno = errno;
    g_handlersRunning.fetch_add(1);
    const int fd = g_pipeWrite.load();
    if (fd >= 0) {
        const auto byte = static_cast<unsigned char>(signum);
        while (::write(fd, &byte, 1) < 0 && errno == EINTR) {
        }
    }
    g_handlersRunning.fetch_sub(1);
    errno = savedErrno;
}

extern "C" void OnAbort(int) {
    ::_exit(1);
}

extern "C" void QuickExit() {
    qWarning("Quick exit. temporary solution.");
    std::_Exit(1);
}

// The signal reader, once a quit signal has come: the GUI thread ends the program, and closes
// the pipe on its way out. Should it not get that far within bound (stuck in a wait that never
// ends), the process is ended here, as the end's quick exit ends it: a quit signal always ends
// the program. Signals that come meanwhile change nothing.
void EndWithin(int fd, std::chrono::milliseconds bound) {
    using std::chrono::milliseconds;
    const auto deadline = std::chrono::steady_clock::now() + bound;
    for (;;) {
        const auto left = std::chrono::duration_cast<milliseconds>(deadline - std::chrono::steady_clock::now());
        if (left <= milliseconds(0)) break;
        pollfd watched{fd, POLLIN, 0};
        const int ready = ::poll(&watched, 1, static_cast<int>(left.count()));
        if (ready < 0 && errno == EINTR) continue;
        // Nothing to watch: the GUI thread's own end is all there is.
        if (ready < 0) return;
        if (ready == 0) continue;
        unsigned char byte = 0;
        const ssize_t n = ::read(fd, &byte, 1);
        if (n == 0) return;
        if (n < 0 && errno != EINTR && errno != EAGAIN) return;
    }
    std::fprintf(stderr, "The program did not end within %lld s of the quit: ending it now\n",
                 static_cast<long long>(std::chrono::duration_cast<std::chrono::seconds>(bound).count()));
    std::fflush(stderr);
    // The lock's file goes as on an ordinary end; the lock itself goes with the process.
    instance_state::EndingNow();
    ::_exit(1);
}

void SetShowRequestsBlocked(bool blocked) noexcept {
    sigset_t set;
    sigemptyset(&set);
    sigaddset(&set, SIGUSR1);
    pthread_sigmask(blocked ? SIG_BLOCK : SIG_UNBLOCK, &set, nullptr);
}

ura::types::string16_t U16(const std::string& text) {
    return ura::text::ConvertUtf8ToUtf16(text);
}

}  // namespace

VornGuiApp::VornGuiApp(qel::loader::StartupData* startupData, int* argc, char** argv)
    : m_argc(argc), m_argv(argv), m_startupData(startupData) {
    InitQmlResources();
    static const int kEventTypeId = qel::RegisterEventMetaType();
    (void)kEventTypeId;
    QMetaType::registerTypedef("core::TaskId", QMetaType::ULong);

    DisplayHold display = SetDisplayAttributes(*m_argc, m_argv);
    QGuiApplication::setQuitOnLastWindowClosed(false);
    QQuickStyle::setStyle(QStringLiteral("Default"));

    // An abort while the application connects to the display ends the process quietly.
    struct sigaction guard {};
    struct sigaction previous {};
    guard.sa_handler = OnAbort;
    sigemptyset(&guard.sa_mask);
    ::sigaction(SIGABRT, &guard, &previous);
    try {
        m_application = std::make_unique<QApplication>(*m_argc, m_argv);
    } catch (...) {
        ::sigaction(SIGABRT, &previous, nullptr);
        throw;
    }
    ::sigaction(SIGABRT, &previous, nullptr);
    // The application holds the display now.
    display.reset();
}

VornGuiApp::~VornGuiApp() {
    CloseSignalPipe();
    if (m_signalThread.joinable()) m_signalThread.join();
    const int readEnd = g_pipeRead.exchange(-1);
    if (readEnd >= 0) ::close(readEnd);
}

std::shared_ptr<VornGuiApp>& VornGuiApp::GetInstance(VornGuiApp* app, bool reset) {
    return ura::ApplicationHolder<VornGuiApp>::Instance(app, reset);
}

void VornGuiApp::BlockShowRequests() noexcept {
    SetShowRequestsBlocked(true);
}

std::string VornGuiApp::GetLanguage() const {
    return m_language.toStdString();
}

ura::objptr_t<ura::IServiceLocator> VornGuiApp::GetRemoteServiceLocator() {
    URA_TRACE_TO(m_tracer.get(), ura::kTraceDetail,
                 "ura::objptr_t<ura::IServiceLocator> qel::gui::VornGuiApp::GetRemoteServiceLocator()"
                     << "()");
    ura::objptr_t<ura::IServiceLocator> locator;
    if (m_productConnection) locator = m_productConnection->GetRemoteServiceLocator();
    if (!locator) throw ura::RuntimeError(URA_SOURCE_LOCATION, u"No connection to product");
    return locator;
}

ura::result_t VornGuiApp::Shutdown() {
    URA_TRACE_TO(m_tracer.get(), ura::kTraceInfo, "Shutdown");
    return ura::sOk;
}

ura::result_t VornGuiApp::Run(IApplicationInfrastructureLoader* applicationInfrastructureLoader,
                              IApplicationStateReporter* applicationStateReporter) {
    ura::result_t result =
        applicationStateReporter->StateChanged(app_core::loader::application_state::Starting, 1000,
                                               app_core::loader::application_control_code::None, ura::sOk);
    if (URA_FAILED(result)) {
        URA_TRACE_FAILED_RESULT(
            m_tracer.get(),
            "applicationStateReporter->StateChanged( app_core::loader::application_state::Starting, "
            "1000, app_core::loader::application_control_code::None, ura::sOk)",
            result);
        return result;
    }
    result = applicationInfrastructureLoader->GetRootServiceLocator(m_sl.Ref());
    if (URA_FAILED(result)) {
        URA_TRACE_FAILED_RESULT(m_tracer.get(), "applicationInfrastructureLoader->GetRootServiceLocator(m_sl.Ref())",
                                result);
        return result;
    }

    std::optional<ScopedServiceManagerInitializer> serviceManager;
    serviceManager.emplace();
    ura::objptr_t<app_core::transport::ITransportControl> transportControl;
    // The service manager goes before the root locator on every path.
    const auto releaseServices = [&] {
        serviceManager.reset();
        m_sl.reset();
    };
    const auto stopTransport = [&] {
        if (transportControl) {
            transportControl->Stop();
            transportControl.reset();
        }
    };

    try {
        const ura::types::string16_t basesDirectory;
        const ura::types::string16_t cacheDirectory;
        const bool saveSettings = false;
        const bool saveData = false;
        result = serviceManager->Init(m_sl.get(), applicationInfrastructureLoader, false, u"vorn-gui_settings.kvdb",
                                      u"vorn-gui_storage.kvdb", u"vorn_gui.esm", U16(qel::tools::ProductLibDir()),
                                      U16(qel::tools::ProductPath("/var/opt/ornaveld/vorn/private/storage/kvdb-user/")),
                                      basesDirectory, cacheDirectory, saveSettings, saveData);
        if (URA_FAILED(result)) {
            URA_TRACE_FAILED_RESULT(
                m_tracer.get(),
                "serviceManager.Init( m_sl, applicationInfrastructureLoader, false, L\"vorn-gui_settings.kvdb\", "
                "L\"vorn-gui_storage.kvdb\", L\"vorn_gui.esm\", L\"/opt/ornaveld/vorn/libarm64/\", "
                "L\"/var/opt/ornaveld/vorn/private/storage/kvdb-user/\", basesDirectory, cacheDirectory, saveSettings, "
                "saveData)",
                result, "Cannot initialize service manager");
            releaseServices();
            return result;
        }

        {
            ura::objptr_t<app_core::transport::ITransportHost> host;
            if (URA_FAILED(ura::GetInterface(m_sl.get(), host.Ref())) ||
                URA_FAILED(host->QueryInterface(app_core::transport::ITransportControl::iid,
                                                ura::AsOut(transportControl.Ref()))))
                throw std::runtime_error("Cannot initialize transport");
        }

        result = ura::GetInterface(m_sl.get(), m_tracer.Ref());
        if (URA_FAILED(result)) {
            URA_TRACE_FAILED_RESULT(m_tracer.get(), "ura::GetInterface(m_sl, m_tracer.Ref())", result);
            stopTransport();
            releaseServices();
            return result;
        }

        std::string language;
        std::string languageAndRegion;
        qel::tools::GetLangFromLocale(m_startupData->locale.c_str(), language, languageAndRegion);
        m_language = QString::fromStdString(qel::tools::ChooseSupportedLang(language));

        qel::SetLocalization(m_tracer.get(), m_startupData->locale.c_str(), 0);

        URA_TRACE_TO(m_tracer.get(), ura::kTraceDebug,
                     "service initializer settings:\n"
                         << qel::tools::ProductLibDir().c_str() << "\n"
                         << qel::tools::ProductPath("/var/opt/ornaveld/vorn/private/storage/kvdb-user/").c_str() << "\n"
                         << "vorn-gui_settings.kvdb\n"
                         << "vorn-gui_storage.kvdb\n"
                         << "vorn_gui.esm\n");

        InitSignalHandlers();
        result = RunQtGui();

        // Work of closed pages still running past the end's bound may still trace to the process
        // tracer, which reads this reference: it is then left to the process's end, as the
        // connection is.
        if (DetachedWorkCount() == 0)
            m_tracer.reset();
        else
            (void)m_tracer.detach();
        stopTransport();
        releaseServices();
        return result;
    } catch (...) {
        m_tracer.reset();
        stopTransport();
        URA_TRACE_TO(m_tracer.get(), ura::kTraceError,
                     "Run"
                         << "unknown exception");
        releaseServices();
        return ura::errors::eUnspecified;
    }
}

void VornGuiApp::InitSignalHandlers() {
    URA_TRACE_TO(m_tracer.get(), ura::kTraceDetail, "InitSignalHandlers");
    bool showRequestsHandled = false;
    try {
        int fds[2];
        if (::pipe2(fds, O_CLOEXEC) != 0) URA_CHECK_RESULT(ura::ResultFromErrno(errno));
        // A full pipe must not stall a signal handler; the extra signal is dropped instead.
        ::fcntl(fds[1], F_SETFL, ::fcntl(fds[1], F_GETFL) | O_NONBLOCK);
        g_pipeRead.store(fds[0]);
        g_pipeWrite.store(fds[1]);
        m_signalThread = std::thread(&VornGuiApp::ReadSignalPipe, this);

        URA_CHECK_RESULT(SetSignalHandler(SIGINT, WriteSignalToPipe));
        URA_CHECK_RESULT(SetSignalHandler(SIGTERM, WriteSignalToPipe));
        URA_CHECK_RESULT(SetSignalHandler(SIGUSR1, WriteSignalToPipe));
        showRequestsHandled = true;
        URA_CHECK_RESULT(SetSignalHandler(SIGPIPE, SIG_IGN));
        URA_CHECK_RESULT(SetSignalHandler(SIGHUP, SIG_IGN));
    } catch (...) {
        URA_TRACE_TO(m_tracer.get(), ura::kTraceError, "Cannot set signal handlers");
    }
    // A show request that came before now was held back; it is delivered to the pipe here.
    if (showRequestsHandled) SetShowRequestsBlocked(false);
}

ura::result_t VornGuiApp::SetSignalHandler(int signum, void (*handler)(int)) {
    return SetSignalDisposition(m_tracer.get(), signum, handler);
}

void VornGuiApp::ReadSignalPipe() {
    // The read end stays open until this thread has been joined, so the number cannot be reused
    // under it.
    const int fd = g_pipeRead.load();
    for (;;) {
        unsigned char byte = 0;
        const ssize_t n = ::read(fd, &byte, 1);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return;
        if (byte == SIGUSR1) {
            ShowWindowRequested();
            continue;
        }
        QuitGate::RequestQuit();
        EndWithin(fd, kQuitBound);
        return;
    }
}

void VornGuiApp::ShowWindowRequested() {
    std::lock_guard<std::mutex> lock(m_bridgeMutex);
    if (m_bridgeReady && m_signalBridge)
        PostShowWindow();
    else
        m_showPending = true;
}

void VornGuiApp::PostShowWindow() {
    // The bridge lives on the main thread: the request is carried out there, and only while the
    // loop runs; one still queued when the loop ends is dropped with the bridge.
    QMetaObject::invokeMethod(
        m_signalBridge.get(), [this] { ShowWindow(); }, Qt::QueuedConnection);
}

void VornGuiApp::ShowWindow() {
    {
        std::lock_guard<std::mutex> lock(m_bridgeMutex);
        if (!m_bridgeReady) return;
    }
    // m_bridgeReady changes on this thread only, around the loop: it holds while the QML shows.
    m_signalBridge->EmitShowWindow();
    // The start that asked reads this and exits.
    instance_state::Shown();
}

void VornGuiApp::CloseSignalPipe() noexcept {
    // Disarm the handlers and wait for one that is writing, so that no signal can write into a
    // descriptor number that is reused after the close. Closing the write end ends the reader.
    const int writeEnd = g_pipeWrite.exchange(-1);
    while (g_handlersRunning.load() != 0) {
    }
    if (writeEnd >= 0) ::close(writeEnd);
}

void VornGuiApp::CloseConnection() {
    // However the run ended, the window is gone for good: a later start waits for the lock.
    instance_state::Ending();
    // The pages' clean-ups finish first; with the connection closed, a call still pending fails
    // at once, so closed pages' work ends quickly. None may still run when the remote client's
    // library is unloaded, nor ask a connection that is gone.
    if (EndProductConnection(m_productConnection.get(), kEndBound)) {
        m_productConnection.reset();
        return;
    }
    URA_TRACE_TO(m_tracer.get(), ura::kTraceWarning,
                 "RunQtGui: work of closed pages still runs: " << DetachedWorkCount());
    // Left to the end of the process: that work may still ask it.
    (void)m_productConnection.release();
}

int VornGuiApp::RunQtGui() {
    try {
        URA_TRACE_TO(m_tracer.get(), ura::kTraceInfo, "RunQtGui");

        QTranslator translator;
        const QString translations = QString::fromStdString(qel::tools::ProductPath("/opt/ornaveld/vorn/shared/loc/"));
        bool translated = translator.load(m_language, translations);
        if (!translated) {
            m_language = QStringLiteral("en");
            translated = translator.load(m_language, translations);
        }
        if (translated) {
            QCoreApplication::installTranslator(&translator);
            URA_TRACE_TO(m_tracer.get(), ura::kTraceInfo, "lang " << m_language << " is loaded");
        }

        const QString displayName = qtTrId("localized-application-name").arg(QStringLiteral("12.3"));
        QCoreApplication::setApplicationVersion(QStringLiteral("12.3.0.1162"));
        QCoreApplication::setApplicationName(QStringLiteral("vorn-gui"));
        QGuiApplication::setApplicationDisplayName(displayName);
        QCoreApplication::setOrganizationName(QStringLiteral("ornaveld"));
        QApplication::setWindowIcon(QIcon(QStringLiteral(":/icon-y")));

        m_localSettings = std::make_unique<AppLocalSettings>();
        {
            std::lock_guard<std::mutex> lock(m_bridgeMutex);
            m_signalBridge = std::make_unique<SignalBridge>();
        }

        RegisterQmlTypes({m_sl.get(), [this] { return GetRemoteServiceLocator(); }}, m_language);

        m_productConnection = std::make_unique<ProductConnection>(m_sl.get(), *m_startupData, nullptr);
        // The shared queries reach the service through this connection.
        SetRemoteLocatorSource([this]() -> ura::objptr_t<ura::IServiceLocator> {
            try {
                return GetRemoteServiceLocator();
            } catch (...) {
                return {};
            }
        });

        for (int i = 1; i < *m_argc; ++i) {
            if (m_argv[i] != nullptr && std::strcmp(m_argv[i], kTrayOnlyOption) == 0) m_trayOnly = true;
        }

        int code = 1;
        {
            QQmlApplicationEngine engine;
            EagerIncubation incubation(&engine);
            QQmlContext* context = engine.rootContext();
            context->setContextProperty(QStringLiteral("localSettings"), m_localSettings.get());
            context->setContextProperty(QStringLiteral("notLocalizedApplicationName"), displayName);
            context->setContextProperty(QStringLiteral("organizationCopyright"), qtTrId("Ornaveld copyright"));
            context->setContextProperty(QStringLiteral("serviceConnection"), m_productConnection.get());
            auto screenSaver = std::make_unique<qel::tools::ScreenSaver>();
            context->setContextProperty(QStringLiteral("screenSaver"), screenSaver.get());
            auto urlHelper = std::make_unique<qel::tools::UrlHelper>();
            context->setContextProperty(QStringLiteral("urlHelper"), urlHelper.get());
            context->setContextProperty(QStringLiteral("isTrayOnly"), m_trayOnly);
            auto cursorPosProvider = std::make_unique<qel::tools::CursorPosProvider>(nullptr);
            context->setContextProperty(QStringLiteral("mousePosition"), cursorPosProvider.get());
            context->setContextProperty(QStringLiteral("onlineHelpLink"), QStringLiteral("online_help&helpid=index"));
            context->setContextProperty(QStringLiteral("language"), m_language);
            context->setContextProperty(QStringLiteral("signalBridge"), m_signalBridge.get());
            context->setContextProperty(QStringLiteral("productName"), QStringLiteral("vorn"));
            // From the first window on, a new desktop scale is drawn as a start at it would draw it.
            const DesktopScale desktopScale(m_localSettings.get());

            engine.load(QUrl(QStringLiteral("qrc:/main.qml")));
            if (engine.rootObjects().isEmpty()) {
                // Without a window the instance would only hold the lock; end instead.
                URA_TRACE_TO(m_tracer.get(), ura::kTraceError,
                             "RunQtGui"
                                 << " cannot load qrc:/main.qml");
            } else {
                static const bool kQuickExitRegistered = (std::atexit(QuickExit) == 0);
                (void)kQuickExitRegistered;
                {
                    std::lock_guard<std::mutex> lock(m_bridgeMutex);
                    m_bridgeReady = true;
                    if (m_showPending) {
                        m_showPending = false;
                        PostShowWindow();
                    }
                }
                QCoreApplication* application = m_application.get();
                QTimer::singleShot(0, application, [application] { QuitGate::Open(application); });
                code = QApplication::exec() == 0 ? 0 : 1;
                QuitGate::Close();
                std::lock_guard<std::mutex> lock(m_bridgeMutex);
                m_bridgeReady = false;
                // Before the pages go and the end waits for their clean-ups: a start made from
                // now on waits for this instance to end, then shows its own window.
                instance_state::Ending();
            }
            // The helpers go first (declared after the engine), then the engine with its window.
        }
        CloseConnection();
        return code;
    } catch (...) {
        URA_TRACE_TO(m_tracer.get(), ura::kTraceError,
                     "RunQtGui"
                         << "unknown exception");
        QuitGate::Close();
        CloseConnection();
        return 1;
    }
}

}  // namespace qel::gui
