#pragma once

// Follows an update of the installed executable: when it is replaced (or the product connection
// found deleted libraries mapped into the process) the Qt loop is ended and, once the process
// has shut down, the destructor re-executes the installed program with the same arguments.

#include <sys/stat.h>

#include <chrono>
#include <cstdint>
#include <string>
#include <vector>

#include "ura/threads/event.h"
#include "ura/threads/thread.h"

namespace qel::gui {

class RestartChecker {
public:
    struct Options {
        std::string watchedPath;  // the installed executable
        std::string selfPath = "/proc/self/exe";  // what this process runs from
        std::chrono::milliseconds period{5000};
        std::chrono::milliseconds missingGrace{180000};
    };

    // Watches the installed executable when the program runs from it; inactive otherwise.
    RestartChecker(int argc, char** argv);
    RestartChecker(int argc, char** argv, Options options);
    ~RestartChecker();

    RestartChecker(const RestartChecker&) = delete;
    RestartChecker& operator=(const RestartChecker&) = delete;

    [[nodiscard]] bool IsActive() const noexcept { return m_thread.IsStarted(); }

    // Stops the checker thread and returns whether a restart was decided.
    bool Stop() noexcept;
    // Forgets a restart decision, so the destructor does not execute anything.
    void CancelRestart() noexcept { m_restart = false; }

    // True when st is another file than the one this process runs from.
    [[nodiscard]] bool HasExecutableChanged(const struct stat& st) const noexcept;

private:
    int ThreadFunction();
    void CheckExecutable();
    void OnExecutableMissing();
    void StopAndQuit(bool restart);
    void Restart() noexcept;

    std::vector<char*> m_arguments;
    struct stat m_ownStat {};
    Options m_options;
    ura::Thread m_thread;
    ura::Event m_stopEvent;
    bool m_restart = false;
    std::int64_t m_missingDeadline = 0;  // steady-clock nanoseconds; 0 while not started
};

}  // namespace qel::gui
