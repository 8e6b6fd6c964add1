#pragma once

// Whether the files a process maps, and every directory above them, belong to root and are not
// writable by group or others. Neither function keeps state between calls.

#include <cstdint>
#include <vector>

#include "ura/result.h"
#include "ura/rtl/object.h"
#include "ura/types/string.h"

namespace qel::process_manager {

// Checks one file path from the file up to "/". The path is normalised lexically first; on
// return it names the element at which the check stopped, or is empty when every one passed.
// Only the tracer is taken from the locator.
ura::result_t ValidatePermissions(ura::IServiceLocator* sl, ura::types::string8_t& path);

// Runs ValidatePermissions on every selected file mapping of the process. 0x80000066 when at
// least one path is vulnerable; vulnPaths then lists them in ascending byte order. vulnPaths
// is replaced only when the maps could be read.
ura::result_t CheckProcessPermissionsByPid(ura::IServiceLocator* sl, std::int32_t pid,
                                           std::vector<ura::types::string8_t>& vulnPaths);

}  // namespace qel::process_manager
