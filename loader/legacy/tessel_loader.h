#pragma once

#include "loader/legacy/tessel_config.h"
#include "ura/rtl/object.h"

namespace qel {

// The part of the application loader's infrastructure object that starts and stops the
// older component platform: its slots 3 to 5. The infrastructure loader handed to the
// application's Run has these slots first, so it derives from this interface.
class ITesselLoader : public ura::IObject {
public:
    virtual ura::result_t GetRootServiceLocator(ura::IServiceLocator** out) = 0;  // slot 3
    // Only the sign of the result means anything.
    virtual ura::result_t InitializeTessel(TesselConfig* config) = 0;  // slot 4
    virtual ura::result_t DeinitializeTessel() = 0;                    // slot 5

protected:
    ~ITesselLoader() = default;
};

}  // namespace qel
