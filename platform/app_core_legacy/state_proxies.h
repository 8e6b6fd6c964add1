#pragma once

// Client proxies of the application state's interfaces: policy, application settings and
// info, the cloud sandbox and pop-up switches, the backup storage and its settings.

#include <memory>

#include "remote_client.h"
#include "ura/result.h"

namespace app_core::standin {

// A proxy of iid over channel in *out, or eNoInterface when iid is none of these interfaces.
ura::result_t MakeStateProxy(ura::iid_t iid, const std::shared_ptr<Channel>& channel, void** out);

}  // namespace app_core::standin
