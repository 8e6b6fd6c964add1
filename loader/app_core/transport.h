#pragma once

// The transport of the root service locator: opened by fetching the host, closed through
// its control interface when the application ends.

#include "ura/result.h"
#include "ura/rtl/object.h"

namespace app_core::transport {

class ITransportHost : public ura::IObject {
public:
    static constexpr ura::iid_t iid = 0xB807F8E2;

protected:
    ~ITransportHost() = default;
};

// Asked of the host with QueryInterface.
class ITransportControl : public ura::IObject {
public:
    static constexpr ura::iid_t iid = 0xFE614BF3;

    // Slot 3: closes the transport; a second call does nothing.
    virtual ura::result_t Stop() = 0;

protected:
    ~ITransportControl() = default;
};

}  // namespace app_core::transport
