#pragma once

#include <cstdint>

#include "qel_common/records/policy.h"
#include "qel_common/settings_tools/policy_mandatoriness.h"  // qel.IPolicyMandatorinessProvider; the service may not offer it
#include "ura/result.h"
#include "ura/rtl/object.h"
#include "ura/types/string.h"
#include "ura/util/rtl_impl/any_struct.h"

namespace qel {

// What the policy lets the calling user do with tasks.
class IPolicyProvider : public ura::IObject {
public:
    static constexpr ura::iid_t iid = 0x64E90A4E;

    virtual ura::result_t CanBeStarted(const ura::types::string16_t& taskName, bool& allowed) = 0;  // slot 3
    virtual ura::result_t CanBeStopped(const ura::types::string16_t& taskName, bool& allowed) = 0;  // slot 4
    virtual ura::result_t Unused5() = 0;
    virtual ura::result_t Unused6() = 0;
    virtual ura::result_t Unused7() = 0;
    virtual ura::result_t Unused8() = 0;
    virtual ura::result_t GetUserTaskPermissions(bool& allowUserManageLocalTasks,
                                                 bool& allowUserManageGroupTasks) = 0;  // slot 9

protected:
    ~IPolicyProvider() = default;
};

class IPolicyManager : public ura::IObject {
public:
    static constexpr ura::iid_t iid = 0x6E7BAC6C;

    virtual ura::result_t Unused3() = 0;
    virtual ura::result_t Unused4() = 0;
    // Slot 5: 0 only while a policy is in force.
    virtual ura::result_t GetPolicy(QelPolicy& policy) = 0;
    virtual ura::result_t Unused6() = 0;
    virtual ura::result_t Unused7() = 0;
    virtual ura::result_t Unused8() = 0;
    virtual ura::result_t Unused9() = 0;
    // Slot 10: 0 and the section, or 1 when the policy has no such section.
    virtual ura::result_t GetPolicySection(const ura::types::string16_t& name, ura::any_struct_t& section) = 0;

protected:
    ~IPolicyManager() = default;
};

}  // namespace qel
