#pragma once

// The client's proxies for the task manager and the policy provider, rows of the remote
// locator's proxy table.

#include <memory>

#include "ura/result.h"

namespace app_core::standin {

class Channel;

ura::result_t MakeTaskManagerProxy(const std::shared_ptr<Channel>& channel, void** out);
ura::result_t MakePolicyProviderProxy(const std::shared_ptr<Channel>& channel, void** out);

}  // namespace app_core::standin
