#pragma once

// The product service's qel.IPolicyMandatorinessProvider: which top-level settings nodes a
// whole-file change must keep. Declared here, below the settings update that asks it; the
// service's interface set re-exports it.

#include <cstdint>

#include "ura/rtl/object.h"
#include "ura/types/string.h"

namespace qel {

class IPolicyMandatorinessProvider : public ura::IObject {
public:
    static constexpr ura::iid_t iid = 0xA2ED91A7;

    // Slot 3: true keeps the node.
    virtual bool IsMandatory(std::uint32_t settingsId, const ura::types::string8_t& nodeName) = 0;

protected:
    ~IPolicyMandatorinessProvider() = default;
};

}  // namespace qel
