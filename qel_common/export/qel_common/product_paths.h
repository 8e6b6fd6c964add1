#pragma once

// Every fixed path of the product comes from here, built from one compile-time root
// (VORN_PRODUCT_ROOT: empty in a real install, a stage folder in the demo and test builds).
//
//   LockFile lock(qel::tools::LockFilePath(getuid()), true);
//   const std::string ini = qel::tools::ProductPath("/var/opt/ornaveld/vorn/common/vorn.ini");

#include <cstdint>
#include <string>

namespace qel::tools {

// The root itself, without a trailing '/'; empty in a real install.
const std::string& ProductRoot();

// The root followed by the product's own absolute path (which starts with '/').
std::string ProductPath(const char* fixedPath);
std::string ProductPath(const std::string& fixedPath);

// Folders, each ending with '/'.
std::string ProductOptDir();       // /opt/ornaveld/vorn/
std::string ProductLibDir();       // /opt/ornaveld/vorn/libarm64/
std::string ProductVarDir();       // /var/opt/ornaveld/vorn/
std::string ProductCommonDir();    // /var/opt/ornaveld/vorn/common/
std::string ProductLogDir();       // /var/log/ornaveld/vorn/
std::string ProductUserLogDir();   // /var/log/ornaveld/vorn-user/

std::string ControlSocketPath();                 // /var/run/bl4control
std::string LockFilePath(std::uint32_t uid);     // /tmp/.vorn-gui-<uid>.pid

}  // namespace qel::tools
