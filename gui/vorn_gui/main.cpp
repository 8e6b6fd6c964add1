// The process entry: prepares the process, keeps one instance per user and hands the
// application object to the product's application loader.

#include <dlfcn.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QString>
#include <QtGlobal>
#include <cerrno>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <memory>
#include <string>
#include <thread>

#include "gui/common/detached_work.h"
#include "gui/vorn_gui/instance_state.h"
#include "gui/vorn_gui/qt_environment.h"
#include "gui/vorn_gui/qt_thread_pool.h"
#include "gui/vorn_gui/restart_checker.h"
#include "gui/vorn_gui/vorn_gui_app.h"
#include "loader/startup/config_reader.h"
#include "loader/startup/loader_library.h"
#include "qel_common/filesystem/filesystem.h"
#include "qel_common/lock_file.h"
#include "qel_common/product_paths.h"
#include "qel_common/records/app_settings.h"
#include "qel_common/tools/exception_description.h"
#include "qel_common/tools/locale_tools.h"
#include "qel_common/types/enumerations.h"
#include "ura/text/conversions.h"

namespace {

constexpr char kComponentName[] = "vorn-gui";
constexpr char kDefaultLocale[] = "en_US.UTF-8";

QtMessageHandler g_previousQtMessageHandler = nullptr;

void FilterQtMessages(QtMsgType type, const QMessageLogContext& context, const QString& text) {
    static const QString kPaintWarning =
        QStringLiteral("QBackingStore::endPaint() called with active painter on backingstore paint device");
    if (type == QtWarningMsg && text == kPaintWarning) return;
    if (g_previousQtMessageHandler) g_previousQtMessageHandler(type, context, text);
}

void RestoreQtMessageHandler() {
    if (!g_previousQtMessageHandler) return;
    qInstallMessageHandler(nullptr);
    g_previousQtMessageHandler = nullptr;
}

const int g_restoreRegistered = std::atexit(RestoreQtMessageHandler);

std::string ErrorText(int err) {
    char buffer[256];
    return ::strerror_r(err, buffer, sizeof(buffer));
}

// The loader and its library, released and closed in that order.
struct LoadedLoader {
    void* library = nullptr;
    app_core::loader::IApplicationLoader* loader = nullptr;

    LoadedLoader() = default;
    LoadedLoader(const LoadedLoader&) = delete;
    LoadedLoader& operator=(const LoadedLoader&) = delete;
    ~LoadedLoader() {
        if (loader) loader->Release();
        if (library) ::dlclose(library);
    }
};

// Resets the application singleton however the run ends.
struct SingletonReset {
    SingletonReset() = default;
    SingletonReset(const SingletonReset&) = delete;
    SingletonReset& operator=(const SingletonReset&) = delete;
    ~SingletonReset() { qel::gui::VornGuiApp::GetInstance(nullptr, true); }
};

// What a start that found the lock held does next. Starting: the holder has just taken the lock
// and not yet written its pid; it is looked at again.
enum class Holder { Notified, Failed, Ending, Starting };

// A start that found the lock held waits for the holder to carry out its show request (at once
// unless its window is busy; past the bound the request still waits in its queue), and for an
// instance that is ending to let the lock go (its end is bounded).
constexpr std::chrono::seconds kShowAnswerBound{5};
constexpr std::chrono::seconds kEndingBound{30};
constexpr std::chrono::milliseconds kLockPoll{20};

// A state line read while the holder rewrote it may be neither; it is read again.
bool IsHolderState(const std::string& state) {
    if (state.empty() || state == qel::gui::instance_state::kEnding) return true;
    const std::string shown = "shown ";
    return state.size() > shown.size() && state.compare(0, shown.size(), shown) == 0 &&
           state.find_first_not_of("0123456789", shown.size()) == std::string::npos;
}

std::string ReadHolderState(const LockFile& lock) {
    std::string state = lock.ReadState();
    // A line that stays unknown is taken as it is: it only ever differs from the last one.
    for (int i = 0; i < 50 && !IsHolderState(state); ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
        state = lock.ReadState();
    }
    return state;
}

// Asks the instance holding the lock to show its window. Only another instance of this program
// run by this user is signalled: a pid planted at the lock path must never make us signal a
// group, a stranger or another program of the user. An instance whose window is gone for good
// says so in the lock file, before the request or in answer to it: it cannot show one, and the
// caller waits for the lock instead (Ending). So does a holder that has gone or is going.
Holder NotifyRunningInstance(const LockFile& lock) {
    std::string line;
    lock.ReadLine(line);
    if (line.empty()) return Holder::Starting;
    const int pid = lock.ReadPid();
    int err = 0;
    if (!qel::tools::IsInstanceOfThisProgram(pid, ::getuid())) {
        const bool exists = pid > 1 && (::kill(pid, 0) == 0 || errno == EPERM);
        // A killed holder's executable leaves its process entry some milliseconds before its
        // last thread lets the lock go: it is no stranger, and it is not signalled either. One
        // that no longer exists has let the lock go; a lock still held under its pid is another
        // process's.
        if (qel::tools::IsProcessGoing(pid, ::getuid()) && (exists || lock.IsReleased())) return Holder::Ending;
        // A process that exists but is no instance of ours is reported as one we may not signal.
        err = exists ? EPERM : ESRCH;
    } else {
        const std::string before = ReadHolderState(lock);
        if (before == qel::gui::instance_state::kEnding) return Holder::Ending;
        if (::kill(pid, SIGUSR1) != 0) {
            err = errno;
            // Gone since it was looked at.
            if (err == ESRCH && lock.IsReleased()) return Holder::Ending;
        } else {
            // The holder writes its next state once its window has been shown, or that it ends.
            const auto deadline = std::chrono::steady_clock::now() + kShowAnswerBound;
            while (std::chrono::steady_clock::now() < deadline) {
                if (lock.IsReleased()) return Holder::Ending;
                const std::string now = ReadHolderState(lock);
                if (now == qel::gui::instance_state::kEnding) return Holder::Ending;
                if (now != before) break;
                std::this_thread::sleep_for(kLockPoll);
            }
        }
    }
    if (err != 0) {
        std::fprintf(stderr, "Another instance with pid %d is already running but not responding: %s\n", pid,
                     ErrorText(err).c_str());
        return Holder::Failed;
    }
    std::printf("Already running instance with pid %d has been notified\n", pid);
    return Holder::Notified;
}

// Tells the lock to the instance's state while the run holds it.
struct InstanceStateAttached {
    explicit InstanceStateAttached(LockFile& lock) { qel::gui::instance_state::Attach(&lock); }
    InstanceStateAttached(const InstanceStateAttached&) = delete;
    InstanceStateAttached& operator=(const InstanceStateAttached&) = delete;
    ~InstanceStateAttached() { qel::gui::instance_state::Attach(nullptr); }
};

int RunApplication(app_core::loader::IApplicationLoader* loader, const qel::settings::AppSettings& settings,
                   qel::loader::StartupData& startupData, int* argc, char** argv) {
    qel::loader::AppParameters parameters;
    auto fs = ura::object::make<qel::Filesystem>();

    qel::loader::DumpSettings dumps;
    bool haveDumps = false;
    try {
        haveDumps = ura::Succeeded(qel::loader::PrepareDumpSettings(fs.get(), startupData.coreDumps, dumps));
    } catch (const std::exception&) {
        // Without the executable's name there are no dump settings; the run goes on without them.
    }

    qel::loader::RunOptions options;
    qel::loader::SetRunOptions(options);
    qel::gui::AdjustQtEnvironment();
    qel::loader::ServiceConfig config = qel::loader::MakeServiceConfig(settings, kComponentName);

    SingletonReset resetSingleton;
    auto* app = new qel::gui::VornGuiApp(&startupData, argc, argv);
    qel::gui::VornGuiApp* object = qel::gui::VornGuiApp::GetInstance(app, false).get();
    return loader->RunApplication(config, &options, haveDumps ? &dumps : nullptr, &parameters, object);
}

int RunMain(int argc, char** argv) {
    qel::settings::AppSettings settings;
    // Traces of the staged build stay in the stage; in an install this is the product's folder.
    settings.TraceFolder = ura::text::ConvertUtf8ToUtf16(qel::tools::ProductLogDir());
    qel::loader::StartupData startupData;
    qel::loader::ReadStartupConfig(settings, &startupData);

    const char* lang = std::getenv("LANG");
    const std::string locale = lang ? lang : kDefaultLocale;
    if (ura::Succeeded(qel::tools::SetLocale(locale.c_str()))) startupData.localeApplied = true;
    startupData.locale = ura::types::string8_t(locale.data(), locale.size());

    if (std::getenv("QEL_ENABLE_ALL_COMPONENTS_LOGGING")) settings.TraceLevel = qel::types::TraceLevel::Detailed;

    // Made before the lock and destroyed after it: it re-executes the program once the lock is gone.
    qel::gui::RestartChecker restartChecker(argc, argv);
    const std::string lockPath = qel::tools::LockFilePath(::getuid());
    std::unique_ptr<LockFile> lock;
    const auto endingDeadline = std::chrono::steady_clock::now() + kEndingBound;
    bool toldEnding = false;
    bool toldStarting = false;
    for (;;) {
        lock = std::make_unique<LockFile>(lockPath, true);
        if (lock->IsLocked()) break;
        const Holder holder = NotifyRunningInstance(*lock);
        if (holder == Holder::Notified) return 0;
        if (holder == Holder::Failed) return 1;
        // Its window is gone and it is ending: this start takes its place once it has ended,
        // rather than leave the user without a window. Or it is starting: this start tells it
        // once it has written its pid. Each said once, so a start that seems slow tells why.
        bool& told = holder == Holder::Ending ? toldEnding : toldStarting;
        if (!told) {
            told = true;
            if (holder == Holder::Ending)
                std::printf("Another instance with pid %d is ending: waiting for it\n", lock->ReadPid());
            else
                std::printf("Another instance is starting: waiting for it\n");
            std::fflush(stdout);
        }
        if (std::chrono::steady_clock::now() >= endingDeadline) {
            if (holder == Holder::Ending)
                std::fprintf(stderr, "Another instance with pid %d is still ending\n", lock->ReadPid());
            else
                std::fprintf(stderr, "Another instance holds %s and never wrote its pid\n", lockPath.c_str());
            return 1;
        }
        lock.reset();
        std::this_thread::sleep_for(kLockPoll);
    }
    const InstanceStateAttached attached(*lock);
    // Made while a thread can still be made: should none be made later (the user's thread limit
    // spent), what the pages hand off runs on it instead of on the GUI thread. Kept past the end.
    const qel::gui::DetachedReserve reserve;
    // Without it no thread can be made at all: the interface could not load (it waits for a
    // thread of its own for good) and the lock would be held by a program with no window. The
    // same for Qt's pool, whose threads a page's pictures need: made now, and kept.
    if (!reserve.Serves() || !qel::gui::KeepQtPoolThreads()) {
        std::fprintf(stderr, "Cannot start: no thread can be made\n");
        return 1;
    }

    LoadedLoader loaded;
    const ura::result_t created = qel::loader::CreateApplicationLoader(&loaded.library, &loaded.loader);
    if (ura::Failed(created) || !loaded.loader) {
        std::fprintf(stderr, "Cannot create application loader. Code: %x\n", static_cast<std::uint32_t>(created));
        return 1;
    }
    return RunApplication(loaded.loader, settings, startupData, &argc, argv);
}

}  // namespace

int main(int argc, char** argv) {
    // A show request from a second start waits until the signal pipe is in place.
    qel::gui::VornGuiApp::BlockShowRequests();
    (void)g_restoreRegistered;
    g_previousQtMessageHandler = qInstallMessageHandler(FilterQtMessages);
    ::umask(077);
    try {
        return RunMain(argc, argv);
    } catch (...) {
        // Everything RunMain made, the lock among it, is released by now.
        std::string text = qel::tools::GetCurrentExceptionDescription();
        for (char& c : text)
            if (c == '\n' || c == '\r') c = ' ';
        std::fprintf(stderr, "vorn-gui: %s\n", text.c_str());
    }
    return 1;
}
