#include "control_client.h"

#include <sys/socket.h>
#include <sys/time.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstring>

#include "codec.h"
#include "framing.h"

namespace product_service::codec {

int ConnectUnixSocket(const std::string& path, int timeoutMs, std::string* error) {
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    if (path.size() >= sizeof(address.sun_path)) {
        if (error) *error = "socket path too long: " + path;
        return -1;
    }
    std::memcpy(address.sun_path, path.c_str(), path.size() + 1);
    const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) {
        if (error) *error = std::string("socket: ") + std::strerror(errno);
        return -1;
    }
    // A full backlog: wait for room in the kernel's queue of connecting peers, in turn with
    // them, until the deadline (the send timeout bounds a blocking connect; EAGAIN when it
    // ran out). Trying again now and then instead lost every place freed to peers that wait
    // there, so a few peers connecting in a loop kept it out.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    int rc;
    for (;;) {
        const auto left =
            std::chrono::duration_cast<std::chrono::microseconds>(deadline - std::chrono::steady_clock::now());
        if (left.count() <= 0) {
            errno = EAGAIN;
            rc = -1;
            break;
        }
        timeval bound{static_cast<time_t>(left.count() / 1000000), static_cast<suseconds_t>(left.count() % 1000000)};
        ::setsockopt(fd, SOL_SOCKET, SO_SNDTIMEO, &bound, sizeof bound);
        rc = ::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address);
        if (rc == 0 || (errno != EINTR && errno != EAGAIN)) break;
    }
    if (rc < 0) {
        if (error) *error = "connect " + path + ": " + std::strerror(errno);
        ::close(fd);
        return -1;
    }
    // Writes on the connection are not bounded by the connect's deadline.
    const timeval unbounded{0, 0};
    ::setsockopt(fd, SOL_SOCKET, SO_SNDTIMEO, &unbounded, sizeof unbounded);
    return fd;
}

ControlAnswer ControlClient::Run(const std::vector<std::string>& command) const {
    ControlAnswer answer;
    std::string error;
    const int fd = ConnectUnixSocket(m_socketPath, 2000, &error);
    if (fd < 0) {
        answer.result = static_cast<std::int32_t>(0x80000063);  // not ready
        answer.text = error;
        return answer;
    }
    Json::Value request(Json::objectValue);
    request["id"] = 1;
    Json::Value& words = request["ctl"] = Json::Value(Json::arrayValue);
    for (const std::string& word : command) words.append(word);
    const std::string frame = EncodeFrame(request);
    std::string body;
    Json::Value document;
    if (!WriteAll(fd, frame.data(), frame.size()) || ReadFrame(fd, body) != ReadStatus::kFrame ||
        !ParseDocument(body, document)) {
        ::close(fd);
        answer.result = static_cast<std::int32_t>(0x80000040);
        answer.text = "the service closed the control connection";
        return answer;
    }
    ::close(fd);
    try {
        answer.result = Int32Of(document, "result");
        answer.text = TextOf(Member(document, "out"), "text");
    } catch (const CodecError& e) {
        answer.result = static_cast<std::int32_t>(0x80000040);
        answer.text = e.what();
    }
    return answer;
}

}  // namespace product_service::codec
