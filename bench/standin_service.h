#pragma once

// What every benchmark needs of the stand-in service: a private one in a temporary folder,
// its control commands, and percentiles of the figures.

#include <poll.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <csignal>
#include <filesystem>
#include <stdexcept>
#include <string>
#include <system_error>
#include <vector>

#include "control_client.h"

namespace vorn::bench {

inline double Percentile(std::vector<double> values, double p) {
    if (values.empty()) return 0;
    std::sort(values.begin(), values.end());
    const std::size_t index = std::min(values.size() - 1, static_cast<std::size_t>(p * (values.size() - 1) + 0.5));
    return values[index];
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
        if (::pipe(out) != 0) throw std::runtime_error("pipe");
        m_pid = ::fork();
        if (m_pid == 0) {
            ::dup2(out[1], STDOUT_FILENO);
            ::close(out[0]);
            const std::string state = m_folder + "/state";
            ::execl(program, program, "serve", "--scenario", scenario, "--socket", m_socket.c_str(), "--state",
                    state.c_str(), static_cast<char*>(nullptr));
            ::_exit(127);
        }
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
    [[nodiscard]] const std::string& socket() const { return m_socket; }
    [[nodiscard]] pid_t pid() const { return m_pid; }

private:
    std::string m_folder;
    std::string m_socket;
    pid_t m_pid = -1;
};

}  // namespace vorn::bench
