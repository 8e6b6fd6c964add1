#pragma once

// Reading and changing the application settings the settings and statistics pages show.
// Nothing is caught here: failures reach the caller as exceptions (or, for the sandbox, codes).

#include "qel_common/types/enumerations.h"
#include "ura/result.h"

namespace qel::gui::app_settings {

// 0 while the cloud sandbox is active; a failed lookup or call gives its code, traced.
// Throws "No connection to product".
ura::result_t IsCloundSandboxActive();

// Throws "Cannot read application settings" with the service's code.
qel::types::QrbUsage::Type GetQRBState();

// One change "UseQRB" = the usage's name; throws "Cannot change QRB state" with the service's
// code, or the enumeration error (before anything is sent) for a value without a name.
void ChangeQRBState(qel::types::QrbUsage::Type usage);

}  // namespace qel::gui::app_settings
