#pragma once

#include "loader/legacy/iobj.h"
#include "ura/rtl/object.h"

// Hands out the older component platform's root object once the platform runs.
class IGrootProvider : public ura::IObject {
public:
    static constexpr ura::iid_t iid = 0xEF9425BB;

    // Slot 3: stores the root object's handle in *root; only the sign of the result counts.
    virtual ura::result_t GetRoot(hOBJECT* root) = 0;

protected:
    ~IGrootProvider() = default;
};
