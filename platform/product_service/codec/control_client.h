#pragma once

// A connection to the service's control socket, for `ctl` and for tests:
//
//   ControlClient ctl(socketPath);
//   ControlAnswer a = ctl.Run({"latency", "IEventStorer", "4", "300"});
//   if (a.result < 0) std::cerr << a.text;

#include <cstdint>
#include <string>
#include <vector>

namespace product_service::codec {

// A connected Unix stream socket, or -1 with the reason in *error. Gives up after timeoutMs.
int ConnectUnixSocket(const std::string& path, int timeoutMs, std::string* error);

struct ControlAnswer {
    std::int32_t result = 0;
    std::string text;  // what the command printed, or why it was refused
};

class ControlClient {
public:
    explicit ControlClient(std::string socketPath) : m_socketPath(std::move(socketPath)) {}

    // One command on a connection of its own. A transport failure gives a negative result
    // and its reason.
    ControlAnswer Run(const std::vector<std::string>& command) const;

private:
    std::string m_socketPath;
};

}  // namespace product_service::codec
