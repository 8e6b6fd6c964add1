#pragma once

// The product's application loader library: finding it, creating the loader, and the records
// handed to its RunApplication (service configuration, run options, dump settings).

#include <sys/types.h>

#include <string>

#include "loader/app_core/application_loader.h"
#include "loader/app_core/records.h"
#include "ura/result.h"
#include "ura/types/string.h"

namespace qel {
class IFilesystem;
namespace settings {
struct AppSettings;
}
}  // namespace qel

namespace qel::loader {

constexpr std::uint32_t kNamedSinkId = 0x50BCFEFB;
constexpr char kTraceLinePrefix[] = "%Y.%m.%d %X\t%I\t%p\t";

// Opens the loader library in the product's library directory and creates the loader. The
// caller owns what comes back in both outputs, also when the code is a failure.
ura::result_t CreateApplicationLoader(void** libraryHandle, app_core::loader::IApplicationLoader** loader);
// The same from libraryDirectory (ending in '/').
ura::result_t CreateApplicationLoader(const std::string& libraryDirectory, void** libraryHandle,
                                      app_core::loader::IApplicationLoader** loader);

// The file of a module: a directory part in front of its last '/' stays, "lib" + name + ".so".
std::string ModuleFileName(const std::string& moduleName);

ServiceConfig MakeDefaultServiceConfig();
// The trace file sink from the settings' trace level, folder and limits.
ServiceConfig MakeServiceConfig(const settings::AppSettings& settings, const std::string& componentName);
ServiceConfig MakeNamedServiceConfig(std::int32_t traceLevelIndex, const ura::types::string16_t& name);
// Trace level of a trace level index: 1 300, 2 1000, 3 700, anything else 0.
std::int32_t TraceLevelOfIndex(std::int32_t traceLevelIndex);

void SetRunOptions(RunOptions& options);

// Reads the dump configuration, names the dumps after the running executable and makes their
// directory (the user's own for every user but root) private.
ura::result_t PrepareDumpSettings(IFilesystem* fs, bool coreDumps, DumpSettings& out);
// The same with the configuration file, the user and the folder of users' dump directories given.
ura::result_t PrepareDumpSettings(IFilesystem* fs, bool coreDumps, DumpSettings& out, const std::string& vornIni,
                                  uid_t uid, const std::string& userDumpsRoot);

// Creates the directory with its parents; something else in the way is moved aside to
// path + ".bak." + six random characters first.
ura::result_t EnsureDirectory(IFilesystem* fs, const ura::types::string8_t& path);
// EnsureDirectory, then owner (real user and group) and mode 0700 through a descriptor of the
// directory itself, opened without following a link.
ura::result_t EnsurePrivateDirectory(IFilesystem* fs, const ura::types::string8_t& path);


}  // namespace qel::loader
