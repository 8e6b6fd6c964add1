#include "standin_process.h"

#include <fcntl.h>
#include <json/reader.h>
#include <json/value.h>
#include <poll.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <stdexcept>
#include <thread>

#include "tied_child.h"

namespace vorn::test {

namespace {

// How long a service has to end after SIGTERM before it is killed: it flushes its store.
constexpr auto kStopWait = std::chrono::seconds(30);

void Reap(pid_t pid) {
    int status;
    while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
}

}  // namespace

StandinProcess::StandinProcess(const std::string& scenario, bool keepLog)
    : m_scenario(scenario), m_keepLog(keepLog) {
    char pattern[] = "/tmp/vorn-standin-XXXXXX";
    if (!::mkdtemp(pattern)) throw std::runtime_error("mkdtemp failed");
    m_folder = pattern;
    // Reachable by the uid 65534 clients of the role tests.
    ::chmod(m_folder.c_str(), 0755);
    m_socket = m_folder + "/control";
    Start();
}

StandinProcess::~StandinProcess() {
    Stop();
    std::error_code ignored;
    std::filesystem::remove_all(m_folder, ignored);
}

int StandinProcess::Stop() {
    if (m_pid <= 0) return -1;
    ::kill(m_pid, SIGCONT);  // a paused service would never see the SIGTERM
    ::kill(m_pid, SIGTERM);
    // Bounded: a service that hangs on its way out must not hang the test with it.
    const auto deadline = std::chrono::steady_clock::now() + kStopWait;
    int status = -1;
    pid_t reaped;
    while (((reaped = ::waitpid(m_pid, &status, WNOHANG)) == 0 || (reaped < 0 && errno == EINTR)) &&
           std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    if (reaped == 0 || (reaped < 0 && errno == EINTR)) {
        ::kill(m_pid, SIGKILL);
        Reap(m_pid);
        status = -1;
    }
    m_pid = -1;
    return status;
}

void StandinProcess::Start() {
    // A service refuses a state folder another one holds, until that one is gone.
    Stop();
    int out[2];
    // Close-on-exec: another child started meanwhile must not keep this one's line open.
    if (::pipe2(out, O_CLOEXEC) != 0) throw std::runtime_error("pipe failed");
    const std::string state = m_folder + "/state";
    // Ends with the test, however the test ends (see tied_child.h).
    const std::string log = m_folder + "/service.log";
    m_pid = ForkTied([&] {
        ::dup2(out[1], STDOUT_FILENO);
        if (m_keepLog) {
            const int fd = ::open(log.c_str(), O_WRONLY | O_CREAT | O_APPEND, 0600);
            if (fd >= 0 && fd != STDERR_FILENO) {
                ::dup2(fd, STDERR_FILENO);
                ::close(fd);
            }
        }
        ::execl(VORN_STANDIN_SERVICE, VORN_STANDIN_SERVICE, "serve", "--scenario", m_scenario.c_str(), "--socket",
                m_socket.c_str(), "--state", state.c_str(), static_cast<char*>(nullptr));
    });
    if (m_pid < 0) {
        ::close(out[0]);
        ::close(out[1]);
        throw std::runtime_error("fork failed");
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
    if (!ready) {
        Kill();
        throw std::runtime_error("the stand-in service did not start");
    }
}

std::string StandinProcess::Log() const {
    std::ifstream file(m_folder + "/service.log");
    return std::string(std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>());
}

void StandinProcess::Kill() {
    if (m_pid <= 0) return;
    ::kill(m_pid, SIGKILL);
    Reap(m_pid);
    m_pid = -1;
}

bool StandinProcess::Pause() {
    if (m_pid <= 0) return false;
    ::kill(m_pid, SIGSTOP);
    // Returns once it has stopped, so nothing sent after this is answered.
    int status = 0;
    while (::waitpid(m_pid, &status, WUNTRACED) < 0 && errno == EINTR) {
    }
    if (WIFSTOPPED(status)) return true;
    m_pid = -1;  // ended before, and reaped now
    return false;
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

bool StandinProcess::Subscribed(const std::string& receiver) const {
    Json::Value state;
    if (!Json::Reader().parse(Ctl({"state"}), state)) throw std::runtime_error("state is not JSON");
    for (const Json::Value& subscription : state["subscriptions"])
        if (subscription["receiver"].asString() == receiver) return true;
    return false;
}

}  // namespace vorn::test
