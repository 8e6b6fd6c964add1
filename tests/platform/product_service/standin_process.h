#pragma once

// A real vorn-standin-service for one test: its own socket and state in a temporary folder
// that uid 65534 can reach, started from the build tree and stopped (or killed) by the test.

#include <sys/types.h>

#include <string>
#include <vector>

#include "control_client.h"

namespace vorn::test {

class StandinProcess {
public:
    // Starts the service on a scenario name or file and waits (bounded) until it listens.
    // Throws std::runtime_error when it does not come up.
    // keepLog: what the service writes to its standard error goes to a file the test reads
    // with Log(), instead of to the test's own.
    explicit StandinProcess(const std::string& scenario = "empty", bool keepLog = false);
    ~StandinProcess();
    StandinProcess(const StandinProcess&) = delete;
    StandinProcess& operator=(const StandinProcess&) = delete;

    [[nodiscard]] const std::string& SocketPath() const { return m_socket; }
    [[nodiscard]] const std::string& Folder() const { return m_folder; }
    [[nodiscard]] pid_t Pid() const { return m_pid; }
    // What the service wrote to its standard error so far (keepLog), every start included.
    [[nodiscard]] std::string Log() const;
    // One control command; throws when the service refuses it.
    std::string Ctl(const std::vector<std::string>& command) const;
    product_service::codec::ControlAnswer TryCtl(const std::vector<std::string>& command) const;
    // The service holds a subscription of that receiver: the events it sends from now on reach it.
    [[nodiscard]] bool Subscribed(const std::string& receiver) const;

    void Kill();  // SIGKILL, then reaped
    // SIGTERM, then its wait status once it ended; -1 when it had to be killed (bounded).
    int Stop();
    // Again, on the same socket and state. One started before and not reaped yet (one still
    // ending after `ctl stop`, or held) is ended first: it holds the state folder until it is gone.
    void Start();
    // SIGSTOP and SIGCONT: a hung service whose socket still takes connections and bytes.
    // Pause returns once the process has stopped: true, or false when it had ended already.
    bool Pause();
    void Resume();

private:
    std::string m_scenario;
    bool m_keepLog = false;
    std::string m_folder;
    std::string m_socket;
    pid_t m_pid = -1;
};

}  // namespace vorn::test
