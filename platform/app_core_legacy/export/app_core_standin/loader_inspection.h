#pragma once

// Offered by the stand-in loader's root service locator only: lets a test application see
// what the loader received and keeps. The product's loader has no such interface.

#include <cstdint>

#include "loader/app_core/application_loader.h"
#include "loader/app_core/records.h"
#include "ura/rtl/object.h"

namespace app_core::standin {

class ILoaderInspection : public ura::IObject {
public:
    static constexpr ura::iid_t iid = 0x7D3E5A91;

    // The loader's copies of the records given to RunApplication; null for a record that was not given.
    virtual const qel::loader::ServiceConfig* GetServiceConfig() = 0;
    virtual const qel::loader::RunOptions* GetRunOptions() = 0;
    virtual const qel::loader::DumpSettings* GetDumpSettings() = 0;
    virtual const qel::loader::AppParameters* GetAppParameters() = 0;
    // Copies the record kept by InitializeServiceManager into out; false while none is kept.
    virtual bool GetServiceManagerConfig(app_core::loader::ServiceManagerConfig* out) = 0;
    // The last state reported and how many reports came.
    virtual app_core::loader::application_state::Type GetLastState(std::uint32_t* reports) = 0;
    // Whether the transport has been stopped through its control.
    virtual bool IsTransportStopped() = 0;

protected:
    ~ILoaderInspection() = default;
};

}  // namespace app_core::standin
