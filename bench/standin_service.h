#pragma once

// What every benchmark needs of the stand-in service: a private one in a temporary folder,
// its control commands, a connection to it as the program makes one, and the figures'
// percentiles and the process's memory.

#include <fcntl.h>
#include <json/reader.h>
#include <json/value.h>
#include <poll.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <csignal>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <string>
#include <system_error>
#include <vector>

#include "control_client.h"
#include "loader/app_core/remoting.h"
#include "remote_client.h"
#include "tests/support/tied_child.h"

namespace vorn::bench {

inline double Percentile(std::vector<double> values, double p) {
    if (values.empty()) return 0;
    std::sort(values.begin(), values.end());
    const std::size_t index = std::min(values.size() - 1, static_cast<std::size_t>(p * (values.size() - 1) + 0.5));
    return values[index];
}

// A line of a process's /proc status in kB (or a count), such as "VmRSS:" (resident now),
// "VmHWM:" (peak) or "Threads:"; this process's without a pid, and 0 where there is none.
inline long ProcessStatusKb(const char* key, pid_t pid = 0) {
    std::ifstream status(pid == 0 ? std::string("/proc/self/status") : "/proc/" + std::to_string(pid) + "/status");
    std::string line;
    while (std::getline(status, line))
        if (line.rfind(key, 0) == 0) return std::strtol(line.c_str() + std::strlen(key), nullptr, 10);
    return 0;
}
inline long RssKb() {
    return ProcessStatusKb("VmRSS:");
}
inline long PeakRssKb() {
    return ProcessStatusKb("VmHWM:");
}

class StandinService {
public:
    // Starts program with the scenario on a socket in a fresh folder; returns once it listens
    // (the service writes a line then).
    StandinService(const char* program, const char* scenario) {
        char pattern[] = "/tmp/vorn-bench-XXXXXX";
        if (!::mkdtemp(pattern)) throw std::runtime_error("mkdtemp");
        m_folder = pattern;
        m_socket = m_folder + "/control";
        int out[2];
        if (::pipe2(out, O_CLOEXEC) != 0) throw std::runtime_error("pipe");
        const std::string state = m_folder + "/state";
        // Ends with the benchmark, however that ends.
        m_pid = test::ForkTied([&] {
            ::dup2(out[1], STDOUT_FILENO);
            ::execl(program, program, "serve", "--scenario", scenario, "--socket", m_socket.c_str(), "--state",
                    state.c_str(), static_cast<char*>(nullptr));
        });
        if (m_pid < 0) throw std::runtime_error("fork");
        ::close(out[1]);
        char c = 0;
        pollfd p{out[0], POLLIN, 0};
        while (::poll(&p, 1, 20000) == 1 && ::read(out[0], &c, 1) == 1 && c != '\n') {
        }
        ::close(out[0]);
        if (c != '\n') throw std::runtime_error("the service did not start");
    }
    ~StandinService() {
        if (m_pid > 0) {
            if (product_service::codec::ControlClient(m_socket).Run({"stop"}).result < 0) ::kill(m_pid, SIGKILL);
            ::waitpid(m_pid, nullptr, 0);
        }
        std::error_code ignored;
        std::filesystem::remove_all(m_folder, ignored);
    }
    StandinService(const StandinService&) = delete;
    StandinService& operator=(const StandinService&) = delete;

    // A control command's answer; a refused command throws.
    std::string Ctl(const std::vector<std::string>& words) const {
        const auto answer = product_service::codec::ControlClient(m_socket).Run(words);
        if (answer.result < 0) throw std::runtime_error("ctl: " + answer.text);
        return answer.text;
    }
    // Events the service has stored, and so published, so far.
    [[nodiscard]] std::uint64_t PublishedEvents() const {
        Json::Value state;
        std::istringstream text(Ctl({"state"}));
        text >> state;
        return state["events"]["count"].asUInt64();
    }
    [[nodiscard]] const std::string& socket() const { return m_socket; }
    [[nodiscard]] pid_t pid() const { return m_pid; }

private:
    std::string m_folder;
    std::string m_socket;
    pid_t m_pid = -1;
};

// The program's side of a connection to the service: its factory, the connection and the
// remote locator, released in that reverse order.
struct ServiceConnection {
    ura::objptr_t<IRemoteConnectionFactory> factory;
    ura::objptr_t<IRemoteConnection> connection;
    ura::objptr_t<ura::IServiceLocator> remote;
};

// Connects through the loader library's factory, as the program does; throws when it cannot.
inline ServiceConnection Connect(const StandinService& service) {
    ServiceConnection result;
    if (app_core::standin::CreateRemoteConnectionFactory(ura::AsOut(result.factory.Ref())) < 0)
        throw std::runtime_error("no connection factory");
    ura::remoting::ConnectionSettings settings;
    settings.endpoint = service.socket().c_str();
    if (result.factory->CreateRemoteRpc(utils::MakeAnyptr(settings), result.connection.Ref()) < 0)
        throw std::runtime_error("no connection");
    if (result.connection->GetServiceLocator(result.remote.Ref()) < 0) throw std::runtime_error("no remote locator");
    return result;
}

}  // namespace vorn::bench
