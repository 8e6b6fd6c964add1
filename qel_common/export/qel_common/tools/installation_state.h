#pragma once

// The product's installation on this machine: installation state, pending upgrade, container
// marker, kernel modules and the product's executables. Every call looks at the files anew.
// The overloads that take a path exist for tests; the short forms use the product's paths.

#include <optional>
#include <string>
#include <vector>

#include "qel_common/types/enumerations.h"
#include "ura/result.h"
#include "ura/types/string.h"

namespace qel::tools {

struct UpgradeInfo {
    std::string version;
    std::string restartCommand;
};

// From the links install-current/-upgrade/-previous/-failed and upgrade.ini in productVarDir
// (the product's /var/opt/ornaveld/vorn/, with or without a trailing '/').
types::UpgradeState::Type GetUpgradeState();
types::UpgradeState::Type GetUpgradeState(const std::string& productVarDir);

// Top-level "Version" and "RestartCommand" of upgrade.ini; empty when the file is absent.
// A file that exists but cannot be read as INI text throws the INI reader's error.
std::optional<UpgradeInfo> ReadUpgradeInfo();
std::optional<UpgradeInfo> ReadUpgradeInfo(const std::string& upgradeIniPath);

bool IsContainerEnvironment();
bool IsContainerEnvironment(const std::string& markerPath);

// 0 when a line of the file begins with prefix, 1 when none does, 0x80010102 when it cannot be opened.
ura::result_t FindLineStartingWith(const std::string& prefix, const char* path);

// Whether "/proc/modules" lists exactly this module (the whole name, not a prefix of it).
ura::result_t IsKernelModuleLoaded(const std::string& moduleName);
ura::result_t IsKernelModuleLoaded(const std::string& moduleName, const char* modulesPath);
bool IsRedirfsLoaded();

// UTF-16 path (relative to the current directory) on proc, usbdevfs or sysfs: 0; elsewhere 1.
ura::result_t IsVirtualFileSystem(const ura::types::string16_t& path);

// Whether path is the same file (device and inode, links followed) as one of the group's
// installed executables.
bool IsVornExecutable(const ura::types::string8_t& path);
bool IsVornControlExecutable(const ura::types::string8_t& path);
bool IsVornGuiExecutable(const ura::types::string8_t& path);
bool IsGorletExecutable(const ura::types::string8_t& path);
bool IsHxagentExecutable(const ura::types::string8_t& path);
bool IsProductExecutable(const ura::types::string8_t& path);
// The rule of the group tests over any list, tried in order.
bool IsSameAsAny(const ura::types::string8_t& path, const std::vector<ura::types::string8_t>& candidates);

}  // namespace qel::tools
