#pragma once

// The loader library's remote-procedure client: a factory on the root locator makes
// connections to the product service, each of which hands out the service's locator.

#include <cstddef>
#include <cstdint>

#include "loader/app_core/anyptr.h"
#include "ura/result.h"
#include "ura/rtl/object.h"
#include "ura/types/string.h"

namespace ura::remoting {

struct ConnectionSettings {
    static constexpr std::uint32_t kTypeId = 0xBDE88FDA;

    std::uint32_t field0 = 0;
    std::uint8_t field4 = 0;
    std::uint32_t field8 = 0;
    std::uint8_t field12 = 0;
    std::uint32_t field16 = 0;
    ura::types::string8_t endpoint;  // a local socket path
};

static_assert(sizeof(ConnectionSettings) == 72);
static_assert(offsetof(ConnectionSettings, field4) == 4 && offsetof(ConnectionSettings, field8) == 8 &&
              offsetof(ConnectionSettings, field12) == 12 && offsetof(ConnectionSettings, field16) == 16 &&
              offsetof(ConnectionSettings, endpoint) == 24);

}  // namespace ura::remoting

class IRemoteConnection : public ura::IObject {
public:
    static constexpr ura::iid_t iid = 0x4B0C6F1D;  // ours; connections are made, not looked up

    virtual ura::result_t Unused3() = 0;  // slot 3
    // Slot 4: a new reference to the service's locator; fails once the connection is lost.
    virtual ura::result_t GetServiceLocator(ura::IServiceLocator** locator) = 0;
    virtual ura::result_t Unused5() = 0;  // slot 5
    virtual ura::result_t Unused6() = 0;  // slot 6
    // Slot 7: ends the connection; pending and later calls fail at once.
    virtual ura::result_t Close() = 0;

protected:
    ~IRemoteConnection() = default;
};

class IRemoteConnectionFactory : public ura::IObject {
public:
    static constexpr ura::iid_t iid = 0x8003A97E;

    // Slot 3: settings holds a ura::remoting::ConnectionSettings.
    virtual ura::result_t CreateRemoteRpc(const utils::anyptr_t& settings, IRemoteConnection** connection) = 0;

protected:
    ~IRemoteConnectionFactory() = default;
};
