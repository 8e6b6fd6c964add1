#pragma once

// Questions about the management policy in force. Each call asks the service again; nothing is
// cached, so a policy change shows at the next call.

#include <cstdint>

#include "ura/result.h"

namespace qel::gui::policy {

// The service's answer; 0x8000004B without a connection or interface, flags then untouched.
ura::result_t IsUserManageTasksAllowed(bool& allowUserManageLocalTasks, bool& allowUserManageGroupTasks);

// These three throw without a connection ("No connection to product") or interface.
bool IsUnderPolicy();
// Whether the policy locks "QrbSettings.UseQRB" (exact, case-sensitive).
bool IsQRBUnderPolicy();
// qel::QelPolicy::PolicyType: 0 without a policy.
std::int32_t GetPolicyType();

// Whether the policy's SystemWatcher section makes useAep mandatory. Never throws: no section,
// a failed call, no connection and a section of another type all give false.
bool IsAEPLockedByPolicy();

}  // namespace qel::gui::policy
