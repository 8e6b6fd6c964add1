#include "standin_process.h"

#include <poll.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <filesystem>
#include <stdexcept>

namespace vorn::test {

StandinProcess::StandinProcess(const std::string& scenario) : m_scenario(scenario) {
    char pattern[] = "/tmp/vorn-standin-XXXXXX";
    if (!::mkdtemp(pattern)) throw std::runtime_error("mkdtemp failed");
    m_folder = pattern;
    // Reachable by the uid 65534 clients of the role tests.
    ::chmod(m_folder.c_str(), 0755);
    m_socket = m_folder + "/control";
    Start();
}

StandinProcess::~StandinProcess() {
    if (m_pid > 0) {
        ::kill(m_pid, SIGCONT);  // a paused service would never see the SIGTERM
        ::kill(m_pid, SIGTERM);
        int status;
        while (::waitpid(m_pid, &status, 0) < 0 && errno == EINTR) {
        }
    }
    std::error_code ignored;
    std::filesystem::remove_all(m_folder, ignored);
}

void StandinProcess::Start() {
    int out[2];
    if (::pipe(out) != 0) throw std::runtime_error("pipe failed");
    m_pid = ::fork();
    if (m_pid < 0) throw std::runtime_error("fork failed");
    if (m_pid == 0) {
        ::dup2(out[1], STDOUT_FILENO);
        ::close(out[0]);
        ::close(out[1]);
        const std::string state = m_folder + "/state";
        ::execl(VORN_STANDIN_SERVICE, VORN_STANDIN_SERVICE, "serve", "--scenario", m_scenario.c_str(), "--socket",
                m_socket.c_str(), "--state", state.c_str(), static_cast<char*>(nullptr));
        ::_exit(127);
    }
    ::close(out[1]);
    // The service writes its first line once it listens.
    char c = 0;
    bool ready = false;
    for (;;) {
        pollfd p{out[0], POLLIN, 0};
        if (::poll(&p, 1, 60000) <= 0) break;  // a seeded scenario under a loaded machine takes a while
        if (::read(out[0], &c, 1) != 1) break;
        if (c == '\n') {
            ready = true;
            break;
        }
    }
    ::close(out[0]);
    if (!ready) throw std::runtime_error("the stand-in service did not start");
}

void StandinProcess::Kill() {
    if (m_pid <= 0) return;
    ::kill(m_pid, SIGKILL);
    int status;
    while (::waitpid(m_pid, &status, 0) < 0 && errno == EINTR) {
    }
    m_pid = -1;
}

void StandinProcess::Pause() {
    if (m_pid <= 0) return;
    ::kill(m_pid, SIGSTOP);
    // Returns once it has stopped, so nothing sent after this is answered.
    int status;
    while (::waitpid(m_pid, &status, WUNTRACED) < 0 && errno == EINTR) {
    }
}

void StandinProcess::Resume() {
    if (m_pid > 0) ::kill(m_pid, SIGCONT);
}

product_service::codec::ControlAnswer StandinProcess::TryCtl(const std::vector<std::string>& command) const {
    return product_service::codec::ControlClient(m_socket).Run(command);
}

std::string StandinProcess::Ctl(const std::vector<std::string>& command) const {
    const auto answer = TryCtl(command);
    if (answer.result < 0) throw std::runtime_error("ctl refused: " + answer.text);
    return answer.text;
}

}  // namespace vorn::test
