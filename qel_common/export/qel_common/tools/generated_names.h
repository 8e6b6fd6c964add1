#pragma once

// Random names, pid-suffixed name prefixes, and the thinning of old log files.

#include <cstddef>
#include <string>

#include "ura/result.h"
#include "ura/types/string.h"

namespace qel::tools {

// count characters of [a-zA-Z0-9] from the system's random device.
std::string GenerateRandomString(std::size_t count);

// name, ".", the process id, ".".
std::string MakePidSuffixedName(const std::string& name);

// Whether a file name (no directory) is a log file of prefix: prefix "." digits "." any ".log".
// The prefix is matched literally.
bool IsLogFileName(const std::string& prefix, const std::string& fileName);

// Removes the oldest log files of prefix in directory (not below it) until at most maxFiles
// remain; files dated in the future go first. 0 after removing, 1 when nothing needed removing,
// or the code of the failure (removals made before it stand).
ura::result_t RemoveOldLogFiles(const ura::types::string8_t& directory, const std::string& prefix, std::size_t maxFiles);

}  // namespace qel::tools
