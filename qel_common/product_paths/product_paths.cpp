/*
 * Puts the root chosen at build time in front of the fixed paths the product uses. Everything goes
 * through ProductPath, which joins by plain concatenation, so a fixed path must begin with a
 * slash.
 */
#include "qel_common/product_paths.h"

// Only this unit sees the root, so no other unit can build a product path of its own.
#ifndef VORN_PRODUCT_ROOT
#define VORN_PRODUCT_ROOT ""
#endif

namespace qel::tools {

const std::string& ProductRoot() {
    static const std::string kRoot = [] {
        // Trailing slashes are dropped because the fixed paths bring their own: "/srv/x//" becomes
        // "/srv/x", and "/opt" then gives "/srv/x/opt".
        std::string root = VORN_PRODUCT_ROOT;
        while (!root.empty() && root.back() == '/') root.pop_back();
        return root;
    }();
    return kRoot;
}

std::string ProductPath(const char* fixedPath) { return ProductRoot() + fixedPath; }
std::string ProductPath(const std::string& fixedPath) { return ProductRoot() + fixedPath; }

// The directories keep a trailing slash, so a file name can be appended directly.
std::string ProductOptDir() { return ProductPath("/opt/ornaveld/vorn/"); }
std::string ProductLibDir() { return ProductPath("/opt/ornaveld/vorn/libarm64/"); }
std::string ProductVarDir() { return ProductPath("/var/opt/ornaveld/vorn/"); }
std::string ProductCommonDir() { return ProductPath("/var/opt/ornaveld/vorn/common/"); }
std::string ProductLogDir() { return ProductPath("/var/log/ornaveld/vorn/"); }
std::string ProductUserLogDir() { return ProductPath("/var/log/ornaveld/vorn-user/"); }

std::string ControlSocketPath() { return ProductPath("/var/run/bl4control"); }
// One file per user: uid 1000 gives "/tmp/.vorn-gui-1000.pid" under the root.
std::string LockFilePath(std::uint32_t uid) { return ProductPath("/tmp/.vorn-gui-" + std::to_string(uid) + ".pid"); }

}  // namespace qel::tools
