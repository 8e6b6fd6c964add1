/*
 * Answers each question with a fresh round trip: GetRemoteInterfaceImpl takes the current remote
 * locator, looks up the interface on it, and the service is then asked. IsUnderPolicy,
 * IsQRBUnderPolicy and GetPolicyType share ReadPolicy and let its exceptions through. The other
 * two functions catch everything and fold a failure into their result. No state is kept between
 * calls, so two answers in a row may come from different policies.
 */
#include "gui/common/policy.h"

#include "gui/common/remote_interface.h"
#include "qel_common/records/policy.h"
#include "qel_common/records/task_settings.h"
#include "remote/interfaces/policy.h"
#include "ura/text/conversions.h"
#include "ura/util/rtl_impl/anyptr_helpers.h"

namespace qel::gui::policy {

namespace {

constexpr const char* kQrbSection = "QrbSettings";
constexpr const char* kUseQrb = "UseQRB";

// The policy in force, or false when GetPolicy answers anything but 0.
bool ReadPolicy(QelPolicy& policy) {
    // The fetch raises when the lookup fails, and nothing here catches it. False therefore means
    // that the service was asked and gave no policy, not that it was out of reach.
    const ura::objptr_t<IPolicyManager> manager = GetRemoteInterfaceImpl(static_cast<IPolicyManager*>(nullptr));
    return manager->GetPolicy(policy) == ura::sOk;
}

}  // namespace

ura::result_t IsUserManageTasksAllowed(bool& allowUserManageLocalTasks, bool& allowUserManageGroupTasks) {
    URA_TRACE(ura::kTraceDebug, "result_t qel::gui::policy::IsUserManageTasksAllowed(bool&, bool&)"
                                    << "(..., ...)");
    try {
        const ura::objptr_t<IPolicyProvider> provider = GetRemoteInterfaceImpl(static_cast<IPolicyProvider*>(nullptr));
        if (!provider) return ura::errors::eUnspecified;
        return provider->GetUserTaskPermissions(allowUserManageLocalTasks, allowUserManageGroupTasks);
    } catch (...) {
        // Callers preset the flags and look at the result.
        return ura::errors::eUnspecified;
    }
}

bool IsUnderPolicy() {
    URA_TRACE(ura::kTraceDebug, "bool qel::gui::policy::IsUnderPolicy()"
                                    << "()");
    QelPolicy policy;
    return ReadPolicy(policy);
}

bool IsQRBUnderPolicy() {
    URA_TRACE(ura::kTraceDebug, "bool qel::gui::policy::IsQRBUnderPolicy()"
                                    << "()");
    QelPolicy policy;
    if (!ReadPolicy(policy)) return false;
    ura::types::string16_t key = ura::text::Cast<ura::types::string16_t>(std::string(kQrbSection));
    key += u".";
    key += ura::text::Cast<ura::types::string16_t>(std::string(kUseQrb));
    // A whole entry must equal the joined key, so a policy that lists just "QrbSettings" does not
    // count as locking the setting.
    for (const auto& name : policy.lockedSettings)
        if (name.compare(key) == 0) return true;
    return false;
}

std::int32_t GetPolicyType() {
    URA_TRACE(ura::kTraceDebug, "qel::QelPolicy::PolicyType qel::gui::policy::GetPolicyType()"
                                    << "()");
    QelPolicy policy;
    // A policy whose own type is 0 gives the same answer as no policy; IsUnderPolicy tells the two
    // apart.
    return ReadPolicy(policy) ? policy.policyType : 0;
}

bool IsAEPLockedByPolicy() {
    URA_TRACE(ura::kTraceDebug, "bool qel::gui::policy::IsAEPLockedByPolicy()");
    try {
        const ura::objptr_t<IPolicyManager> manager = GetRemoteInterfaceImpl(static_cast<IPolicyManager*>(nullptr));
        URA_TRACE(ura::kTraceDebug, "Getting SystemWatcher policy section");
        ura::any_struct_t section;
        const ura::result_t result = manager->GetPolicySection(u"SystemWatcherSettings", section);
        // A missing section is an ordinary answer, so it is handled before the general check,
        // which would trace it as a warning.
        if (result == ura::sFalse) {
            URA_TRACE(ura::kTraceDebug, "There is not the policy section");
            return false;
        }
        if (result != ura::sOk) {
            URA_TRACE(ura::kTraceWarning, "Internal error " << static_cast<std::int32_t>(result)
                                                            << " when getting SystemWatcher policy section ");
            return false;
        }
        URA_TRACE(ura::kTraceDebug, "Got section with SerId " << (section.meta() ? section.meta()->id : 0));
        // Reached only after sOk. The checked cast raises on a section of another type, and the
        // handler below turns that into false.
        const settings::SystemWatcherSettings watcher =
            *ura::anyptr_cast_checked<settings::SystemWatcherSettings>(section);
        URA_TRACE(ura::kTraceDebug,
                  "SystemWatcher policy useAep.mandatory is " << (watcher.useAep.mandatory ? "1" : "0"));
        return watcher.useAep.mandatory;
    } catch (...) {
        URA_TRACE(ura::kTraceError, "IsAEPLockedByPolicy"
                                        << "Exception while getting SystemWatcher policy settings");
        return false;
    }
}

}  // namespace qel::gui::policy
