/*
 * A background thread wakes once per period, compares the watched executable with the file this
 * process was started from, and asks the quit gate to end the event loop when they differ. The
 * constructor starts the thread only after both files were read and found the same. The decision
 * is left in m_restart, which the destructor acts on after joining the thread, so the object has
 * to outlive the loop and be destroyed after the rest of the shutdown.
 */
#include "gui/vorn_gui/restart_checker.h"

#include <time.h>
#include <unistd.h>

#include <cerrno>

#include "gui/common/product_connection.h"
#include "gui/vorn_gui/quit_gate.h"
#include "qel_common/product_paths.h"

extern char** environ;

namespace qel::gui {

namespace {

// Device and inode together identify a file; its path, content and times play no part.
bool SameFile(const struct stat& a, const struct stat& b) noexcept { return a.st_dev == b.st_dev && a.st_ino == b.st_ino; }

std::int64_t SteadyNowNs() noexcept {
    return std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

}  // namespace

RestartChecker::RestartChecker(int argc, char** argv)
    : RestartChecker(argc, argv, Options{qel::tools::ProductPath("/opt/ornaveld/vorn/libexec/vorn-gui")}) {}

RestartChecker::RestartChecker(int argc, char** argv, Options options) : m_options(std::move(options)) {
    m_arguments.assign(argv, argv + (argc > 0 ? argc : 0));
    // execve reads the argument list up to a null pointer, so this entry must stay last.
    m_arguments.push_back(nullptr);

    struct stat installed {};
    if (::stat(m_options.selfPath.c_str(), &m_ownStat) != 0 || ::stat(m_options.watchedPath.c_str(), &installed) != 0) return;
    if (!SameFile(m_ownStat, installed)) return;  // not running from the installed executable
    if (m_stopEvent.Create(false) < 0) return;
    m_thread.Create(&RestartChecker::ThreadFunction, *this);
}

RestartChecker::~RestartChecker() {
    if (Stop()) Restart();
}

bool RestartChecker::Stop() noexcept {
    if (m_thread.IsStarted()) {
        m_stopEvent.Set();
        m_thread.Join();
    }
    // Read after the join, so a decision made by the checker thread is complete and visible here.
    return m_restart;
}

bool RestartChecker::HasExecutableChanged(const struct stat& st) const noexcept { return !SameFile(st, m_ownStat); }

int RestartChecker::ThreadFunction() {
    for (;;) {
        timespec deadline{};
        if (::clock_gettime(CLOCK_MONOTONIC, &deadline) != 0) {
            deadline = timespec{};  // a deadline in the past only tests the event
        } else {
            const auto period = std::chrono::duration_cast<std::chrono::nanoseconds>(m_options.period).count();
            // Carries whole seconds out of the sum, since tv_nsec must stay below one billion:
            // 700000000 plus a period of 5000 ms gives 5700000000, which adds 5 seconds and leaves
            // 700000000.
            const long long total = static_cast<long long>(deadline.tv_nsec) + period;
            deadline.tv_sec += static_cast<time_t>(total / 1000000000LL);
            deadline.tv_nsec = static_cast<long>(total % 1000000000LL);
        }
        const ura::result_t waited = m_stopEvent.WaitUntil(deadline);
        if (waited == ura::sOk) return 0;
        // Zero seconds marks a failed clock read, where the timeout came at once and not after a
        // period, so no check is made.
        if (waited == ura::errors::eTimeout && deadline.tv_sec != 0) CheckExecutable();
    }
}

void RestartChecker::CheckExecutable() {
    const char* path = m_options.watchedPath.c_str();
    // Losing the permission to execute ends the program without a restart, as execve would be
    // refused too.
    if (::access(path, X_OK) != 0 && errno == EACCES) {
        StopAndQuit(false);
        return;
    }
    struct stat current {};
    if (::stat(path, &current) != 0) {
        if (errno == ENOENT) OnExecutableMissing();
        return;
    }
    if (HasExecutableChanged(current) || ProductConnection::WereDeletedLibsFound()) StopAndQuit(true);
}

void RestartChecker::OnExecutableMissing() {
    const std::int64_t now = SteadyNowNs();
    // The first miss only sets the deadline, giving a replacement time to appear; a miss at or
    // after it quits without a restart.
    if (m_missingDeadline == 0) {
        m_missingDeadline = now + std::chrono::duration_cast<std::chrono::nanoseconds>(m_options.missingGrace).count();
        return;
    }
    if (now >= m_missingDeadline) StopAndQuit(false);
}

void RestartChecker::StopAndQuit(bool restart) {
    m_stopEvent.Set();
    m_restart = restart;
    QuitGate::RequestQuit();
}

// On success execve does not return; on failure control comes back and destruction simply
// finishes.
void RestartChecker::Restart() noexcept {
    ::execve(m_options.watchedPath.c_str(), m_arguments.data(), environ);
}

}  // namespace qel::gui
