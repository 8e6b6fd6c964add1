#pragma once

// Stand-in for the product's process manager: describes processes of this machine from procfs.
// Tests link it; the program reaches the real one through its service locator.

#include <string>

#include "qel_common/tools/process_manager.h"
#include "ura/rtl/object.h"

namespace vorn::standin {

// procRoot is where the processes' folders are read ("/proc" by default).
ura::objptr_t<qel::IProcessManager> MakeProcessManager(const std::string& procRoot = "/proc");

}  // namespace vorn::standin
