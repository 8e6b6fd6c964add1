#pragma once

// A product service that answers each connection's role query and nothing else: the lookup of
// the role interface and the role call, until the role is given; every later request of that
// connection (the client's probe included) stays unanswered, as from a service whose every
// other part hangs. It runs on a thread of this process, on a socket in a folder of its own.
// Header-only; link product_service_codec.

#include <fcntl.h>
#include <poll.h>
#include <stdlib.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <atomic>
#include <cstring>
#include <filesystem>
#include <map>
#include <stdexcept>
#include <string>
#include <system_error>
#include <thread>
#include <vector>

#include "framing.h"
#include "remote/interfaces/product_info.h"

namespace vorn::test {

class RoleOnlyService {
public:
    explicit RoleOnlyService(int role = 1) : m_role(role) {
        char pattern[] = "/tmp/vorn-role-only-XXXXXX";
        if (!::mkdtemp(pattern)) throw std::runtime_error("mkdtemp failed");
        m_folder = pattern;
        m_socket = m_folder + "/control";
        m_listen = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_un address{};
        address.sun_family = AF_UNIX;
        std::strncpy(address.sun_path, m_socket.c_str(), sizeof address.sun_path - 1);
        if (m_listen < 0 || ::bind(m_listen, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
            ::listen(m_listen, 16) != 0 || ::pipe2(m_wake, O_CLOEXEC) != 0)
            throw std::runtime_error("the role-only service cannot listen");
        m_thread = std::thread([this] { Run(); });
    }
    ~RoleOnlyService() {
        m_stop = true;
        (void)!::write(m_wake[1], "x", 1);
        m_thread.join();
        for (const auto& [fd, answered] : m_peers) ::close(fd);
        ::close(m_listen);
        ::close(m_wake[0]);
        ::close(m_wake[1]);
        std::error_code ignored;
        std::filesystem::remove_all(m_folder, ignored);
    }
    RoleOnlyService(const RoleOnlyService&) = delete;
    RoleOnlyService& operator=(const RoleOnlyService&) = delete;

    [[nodiscard]] const std::string& SocketPath() const { return m_socket; }
    // Connections open now, and requests received that were left unanswered, in all.
    [[nodiscard]] int OpenConnections() const { return m_open.load(); }
    [[nodiscard]] int Unanswered() const { return m_unanswered.load(); }
    // Connections accepted so far.
    [[nodiscard]] int Accepted() const { return m_accepted.load(); }

private:
    void Run() {
        while (!m_stop) {
            std::vector<pollfd> fds{{m_wake[0], POLLIN, 0}, {m_listen, POLLIN, 0}};
            for (const auto& [fd, answered] : m_peers) fds.push_back({fd, POLLIN, 0});
            if (::poll(fds.data(), fds.size(), -1) < 0) continue;
            if (fds[1].revents & POLLIN) {
                const int peer = ::accept4(m_listen, nullptr, nullptr, SOCK_CLOEXEC);
                if (peer >= 0) {
                    m_peers[peer] = false;
                    ++m_accepted;
                    ++m_open;
                }
            }
            for (std::size_t i = 2; i < fds.size(); ++i)
                if (fds[i].revents & (POLLIN | POLLHUP | POLLERR)) Serve(fds[i].fd);
        }
    }
    // One frame of a peer; its end closes it.
    void Serve(int fd) {
        std::string body;
        Json::Value request;
        if (product_service::codec::ReadFrame(fd, body) != product_service::codec::ReadStatus::kFrame ||
            !product_service::codec::ParseDocument(body, request)) {
            ::close(fd);
            m_peers.erase(fd);
            --m_open;
            return;
        }
        bool& roleGiven = m_peers[fd];
        const bool lookup = request.isMember("lookup") && request["lookup"].asUInt() == IProductInfoProvider::iid;
        const bool roleCall = request.isMember("iface") && request["iface"].asUInt() == IProductInfoProvider::iid &&
                              request["slot"].asInt() == 3;
        if (roleGiven || !(lookup || roleCall)) {
            ++m_unanswered;
            return;
        }
        Json::Value answer(Json::objectValue);
        answer["id"] = request["id"];
        answer["result"] = 0;
        answer["out"] = Json::Value(Json::objectValue);
        if (roleCall) {
            answer["out"]["role"] = m_role;
            roleGiven = true;
        }
        const std::string frame = product_service::codec::EncodeFrame(answer);
        product_service::codec::WriteAll(fd, frame.data(), frame.size());
    }

    int m_role;
    std::string m_folder;
    std::string m_socket;
    int m_listen = -1;
    int m_wake[2] = {-1, -1};
    // The service thread's alone: each peer and whether its role was given.
    std::map<int, bool> m_peers;
    std::atomic<bool> m_stop{false};
    std::atomic<int> m_open{0};
    std::atomic<int> m_unanswered{0};
    std::atomic<int> m_accepted{0};
    std::thread m_thread;
};

}  // namespace vorn::test
