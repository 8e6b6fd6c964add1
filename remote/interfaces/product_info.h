#pragma once

#include <cstdint>

#include "ura/result.h"
#include "ura/rtl/object.h"

// The caller's role: bits of administrator 1, user 2, auditor 4; 0 is no role.
class IProductInfoProvider : public ura::IObject {
public:
    static constexpr ura::iid_t iid = 0xAA26645F;

    virtual ura::result_t GetCurrentUserRole(std::int32_t& role) = 0;  // slot 3

protected:
    ~IProductInfoProvider() = default;
};
