/*
 * Answers questions about the installation by looking at the file system: links and an ini file in
 * the product's var directory give the upgrade state, a marker file tells a container, a line
 * prefix in the modules list tells a loaded module, and comparison with fixed paths tells the
 * product's own programs. Several questions come in two forms, one that takes the path and one
 * that fills in the default and calls the first. Default paths are built on first use and kept in
 * function-local statics, while the file system is asked again on each call.
 */
#include "qel_common/tools/installation_state.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <boost/property_tree/ini_parser.hpp>
#include <boost/property_tree/ptree.hpp>
#include <fstream>
#include <locale>

#include "qel_common/filesystem/file_helpers.h"
#include "qel_common/filesystem/long_path.h"
#include "qel_common/product_paths.h"

namespace qel::tools {

namespace {

constexpr char kProcModules[] = "/proc/modules";
constexpr std::size_t kLinkBufferSize = 4096;

std::string Join(const std::string& directory, const char* name) {
    if (!directory.empty() && directory.back() == '/') return directory + name;
    return directory + "/" + name;
}

// The status is that of the link itself, so a link whose target is gone still counts. A failed
// lookup counts as no link.
bool IsLink(const std::string& path) {
    struct stat status {};
    return LStatLongPath(path.c_str(), &status) == ura::sOk && S_ISLNK(status.st_mode);
}

bool Exists(const std::string& path) {
    struct stat status {};
    return LStatLongPath(path.c_str(), &status) == ura::sOk;
}

// On failure the target is left as it was; the caller must look at the result first.
bool ReadTarget(const std::string& path, std::string& target) {
    char buffer[kLinkBufferSize];
    const ssize_t length = ::readlink(path.c_str(), buffer, sizeof(buffer));
    if (length < 0) return false;
    // readlink writes no terminating zero, so only the returned length tells where the target
    // ends.
    target.assign(buffer, static_cast<std::size_t>(length));
    return true;
}

// The directory ends in a slash, so Join adds none of its own.
const std::string& VarDir() {
    static const std::string kDir = ProductVarDir();
    return kDir;
}

std::vector<ura::types::string8_t> MakeList(std::initializer_list<const char*> fixedPaths) {
    std::vector<ura::types::string8_t> list;
    for (const char* fixed : fixedPaths) list.emplace_back(ProductPath(fixed));
    return list;
}

}  // namespace

// The state is not stored as a value anywhere: it is worked out from which links exist, so the
// order of the checks decides between states. The links are looked at one after another, not as
// one snapshot, and a call made while they are being changed can see a mixture.
types::UpgradeState::Type GetUpgradeState(const std::string& productVarDir) {
    using State = types::UpgradeState;
    const std::string current = Join(productVarDir, "install-current");
    // Has to be a link: a plain file or directory of this name also gives NotInstalled.
    if (!IsLink(current)) return State::NotInstalled;
    // The ini file outranks the three other links, which are not even looked at when it exists.
    if (Exists(Join(productVarDir, "upgrade.ini"))) return State::UpgradeWithRenaming;

    const bool upgrade = IsLink(Join(productVarDir, "install-upgrade"));
    const std::string previousPath = Join(productVarDir, "install-previous");
    const bool previous = IsLink(previousPath);
    const bool failed = IsLink(Join(productVarDir, "install-failed"));

    // Without install-failed the two other links decide alone: both give Upgrade, only
    // install-upgrade gives PackageReconfigured, only install-previous gives Start, neither gives
    // Installed.
    if (!failed) {
        if (upgrade && previous) return State::Upgrade;
        if (upgrade) return State::PackageReconfigured;
        if (previous) return State::Start;
        return State::Installed;
    }
    if (!previous) return upgrade ? State::RolledBack : State::RollingBack;

    std::string currentTarget;
    std::string previousTarget;
    // Both were links a moment ago, so a failure here means that one changed or could not be read
    // since.
    if (!ReadTarget(current, currentTarget) || !ReadTarget(previousPath, previousTarget)) return State::NotInstalled;
    // The targets are compared as text and not resolved. If both links say "a", the current one
    // already points back at the previous installation and the result is UpgradeFailed; "b"
    // against "a" gives StartFailed.
    return currentTarget == previousTarget ? State::UpgradeFailed : State::StartFailed;
}

types::UpgradeState::Type GetUpgradeState() { return GetUpgradeState(VarDir()); }

std::optional<UpgradeInfo> ReadUpgradeInfo(const std::string& upgradeIniPath) {
    struct stat status {};
    // A missing file is an ordinary answer, so it is sorted out before read_ini, which throws when
    // it cannot open or parse a file. That exception still reaches the caller for a file that
    // exists but is malformed.
    if (LStatLongPath(upgradeIniPath.c_str(), &status) != ura::sOk) return std::nullopt;
    boost::property_tree::ptree tree;
    boost::property_tree::ini_parser::read_ini(upgradeIniPath, tree, std::locale());
    UpgradeInfo info;
    // A missing key gives an empty string and not an error, so the caller cannot tell it from a
    // key with no value.
    info.version = tree.get<std::string>("Version", "");
    info.restartCommand = tree.get<std::string>("RestartCommand", "");
    return info;
}

std::optional<UpgradeInfo> ReadUpgradeInfo() { return ReadUpgradeInfo(Join(VarDir(), "upgrade.ini")); }

bool IsContainerEnvironment(const std::string& markerPath) {
    struct stat status {};
    // The marker's content does not matter and a link is not followed. Any failure, a denied
    // directory included, reads as no container.
    return fstatat(AT_FDCWD, markerPath.c_str(), &status, AT_SYMLINK_NOFOLLOW) == 0;
}

bool IsContainerEnvironment() {
    static const std::string kMarker = ProductPath("/var/opt/ornaveld/vorn/private/.containerenv");
    return IsContainerEnvironment(kMarker);
}

// Has three outcomes: eFileNotFound when the file cannot be opened for whatever reason, sOk at the
// first matching line, and sFalse when the file was read without a match. Callers that want a yes
// or no must compare with sOk.
ura::result_t FindLineStartingWith(const std::string& prefix, const char* path) {
    std::ifstream file(path);
    if (!file.is_open()) return ura::errors::eFileNotFound;
    std::string line;
    while (std::getline(file, line))
        if (line.compare(0, prefix.size(), prefix) == 0 && line.size() >= prefix.size()) return ura::sOk;
    return ura::sFalse;
}

ura::result_t IsKernelModuleLoaded(const std::string& moduleName, const char* modulesPath) {
    // A line is the module's name and a blank: the blank keeps "redirfs" from matching "redirfs_x".
    return FindLineStartingWith(moduleName + " ", modulesPath);
}

ura::result_t IsKernelModuleLoaded(const std::string& moduleName) { return IsKernelModuleLoaded(moduleName, kProcModules); }

// An unreadable modules list gives the same false as a module that is not there.
bool IsRedirfsLoaded() { return IsKernelModuleLoaded("redirfs") == ura::sOk; }

ura::result_t IsVirtualFileSystem(const ura::types::string16_t& path) {
    const string8_t narrow = Utf16ToUtf8(path.data(), path.data() + path.size());
    return IsVirtualFileSystem(AT_FDCWD, narrow);
}

bool IsSameAsAny(const ura::types::string8_t& path, const std::vector<ura::types::string8_t>& candidates) {
    for (const auto& candidate : candidates)
        if (IsSameFile(path, candidate)) return true;
    return false;
}

bool IsVornExecutable(const ura::types::string8_t& path) {
    // The list is built on the first call and kept; the comparison itself is made anew each time.
    static const auto kPaths = MakeList({"/opt/ornaveld/vorn/libexec/vorn"});
    return IsSameAsAny(path, kPaths);
}

bool IsVornControlExecutable(const ura::types::string8_t& path) {
    static const auto kPaths = MakeList({"/opt/ornaveld/vorn/bin/vorn-control"});
    return IsSameAsAny(path, kPaths);
}

bool IsVornGuiExecutable(const ura::types::string8_t& path) {
    static const auto kPaths = MakeList({"/opt/ornaveld/vorn/libexec/vorn-gui"});
    return IsSameAsAny(path, kPaths);
}

bool IsGorletExecutable(const ura::types::string8_t& path) {
    static const auto kPaths = MakeList({"/opt/ornaveld/gorlet/bin/gorlet", "/opt/ornaveld/gorlet/bin/categories_checker",
                                         "/opt/ornaveld/gorlet/bin/ac_interpreters_test_urs"});
    return IsSameAsAny(path, kPaths);
}

bool IsHxagentExecutable(const ura::types::string8_t& path) {
    static const auto kPaths = MakeList({"/opt/ornaveld/hxagent64/sbin/hxagent"});
    return IsSameAsAny(path, kPaths);
}

bool IsProductExecutable(const ura::types::string8_t& path) {
    // Stops at the first group that matches, so a path outside the product costs a comparison with
    // every candidate.
    return IsVornExecutable(path) || IsVornControlExecutable(path) || IsVornGuiExecutable(path) ||
           IsGorletExecutable(path) || IsHxagentExecutable(path);
}

}  // namespace qel::tools
