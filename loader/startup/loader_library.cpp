/*
 * Prepares the loader library, the service configurations and the dump settings that start-up
 * needs. Service configurations are returned by value, each built on a default whose module path
 * is computed once per process. Dump preparation reads the dump keys from the configuration file,
 * chooses a directory by user and then makes it private. Directories are created through the
 * filesystem interface, while owner and mode are set with system calls on an open descriptor.
 */
#include "loader/startup/loader_library.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <mutex>

#include "loader/startup/config_reader.h"
#include "qel_common/filesystem/i_filesystem.h"
#include "qel_common/filesystem/path_tools.h"
#include "qel_common/product_paths.h"
#include "qel_common/records/app_settings.h"
#include "qel_common/tools/generated_names.h"
#include "ura/system/module.h"
#include "ura/text/conversions.h"

namespace qel::loader {

namespace {

constexpr char kServicesModuleName[] = "armature_services";
// PrepareDumpSettings fills in %exe and %version; %d and %p are passed on unchanged.
constexpr char kDumpFileNamePattern[] = "%exe_%version_%d_%p.dmp";
constexpr std::int32_t kMaxDumpFiles = 10;
constexpr std::uint64_t kMaxMinFreeDiskSpaceMb = 0xFFFFFFFFFFEull;

ura::types::string8_t ToString8(const std::string& text) { return ura::types::string8_t(text.data(), text.size()); }

void ReplaceFirst(std::string& text, const std::string& what, const std::string& with) {
    const auto at = text.find(what);
    if (at != std::string::npos) text.replace(at, what.size(), with);
}

}  // namespace

// The prefix belongs to the last path component: "a/b" gives "a/libb.so", and a name without a
// slash only gains "lib" and ".so".
std::string ModuleFileName(const std::string& moduleName) {
    const auto slash = moduleName.rfind('/');
    const std::string directory = slash == std::string::npos ? std::string() : moduleName.substr(0, slash + 1);
    const std::string base = slash == std::string::npos ? moduleName : moduleName.substr(slash + 1);
    return directory + "lib" + base + ".so";
}

// The directory is joined without a separator, so it must end in '/' or be empty.
ura::result_t CreateApplicationLoader(const std::string& libraryDirectory, void** libraryHandle,
                                      app_core::loader::IApplicationLoader** loader) {
    const ura::types::string16_t path =
        ura::text::ConvertUtf8ToUtf16(libraryDirectory + ModuleFileName(app_core::loader::kLoaderModuleName));
    // The factory returns an untyped pointer, so this check ties the cast below to the interface
    // ID: if the two ever differ, the build fails instead of the cast going wrong.
    static_assert(app_core::loader::IApplicationLoader::iid == ura::detail::kModuleObjectIid);
    return ura::detail::LoadModuleObjectFactory(libraryHandle, path.c_str(), reinterpret_cast<void**>(loader));
}

ura::result_t CreateApplicationLoader(void** libraryHandle, app_core::loader::IApplicationLoader** loader) {
    return CreateApplicationLoader(qel::tools::ProductLibDir(), libraryHandle, loader);
}

ServiceConfig MakeDefaultServiceConfig() {
    static std::once_flag once;
    static ura::types::string16_t* modulePath = nullptr;
    // If computing the path throws, call_once leaves the flag unset and the next call tries again.
    // The string is never deleted, so it remains usable during static destruction.
    std::call_once(once, [] {
        modulePath = new ura::types::string16_t(
            ura::text::ConvertUtf8ToUtf16(qel::tools::ProductLibDir() + ModuleFileName(kServicesModuleName)));
    });
    ServiceConfig config;
    config.servicesModulePath = *modulePath;
    config.traceLinePrefix = kTraceLinePrefix;
    return config;
}

// Levels rise with detail as 300, 700 and 1000. None and unknown indexes share 0, which is why
// callers set enabled separately.
std::int32_t TraceLevelOfIndex(std::int32_t traceLevelIndex) {
    switch (traceLevelIndex) {
    case types::TraceLevel::NotDetailed: return 300;
    case types::TraceLevel::Detailed: return 1000;
    case types::TraceLevel::MediumDetailed: return 700;
    default: return 0;
    }
}

ServiceConfig MakeServiceConfig(const settings::AppSettings& settings, const std::string& componentName) {
    FileSinkConfig sink;
    sink.level = TraceLevelOfIndex(settings.TraceLevel);
    sink.enabled = settings.TraceLevel != types::TraceLevel::None;
    sink.fileName = ura::text::ConvertUtf8ToUtf16(qel::tools::MakePidSuffixedName(componentName));
    sink.folder = settings.TraceFolder;
    // The shift converts mebibytes to bytes: 5 becomes 5242880.
    sink.maxFileSize = settings.TraceMaxFileSize << 20;
    sink.maxFileCount = settings.TraceMaxFileCount;
    ServiceConfig config = MakeDefaultServiceConfig();
    config.fileSink = std::move(sink);
    return config;
}

// Fills namedSink where MakeServiceConfig fills fileSink; the other sink stays as the default
// configuration has it.
ServiceConfig MakeNamedServiceConfig(std::int32_t traceLevelIndex, const ura::types::string16_t& name) {
    NamedSinkConfig sink;
    sink.level = TraceLevelOfIndex(traceLevelIndex);
    sink.enabled = traceLevelIndex != types::TraceLevel::None;
    sink.name = name;
    sink.sinkId = kNamedSinkId;
    ServiceConfig config = MakeDefaultServiceConfig();
    config.namedSink = std::move(sink);
    return config;
}

void SetRunOptions(RunOptions& options) { options.value = 1; }

ura::result_t EnsureDirectory(IFilesystem* fs, const ura::types::string8_t& path) {
    const ura::result_t result = fs->CreateDirectories(path);
    // Only these two results lead to moving the existing entry aside; success and every other
    // failure return at once.
    if (result != ura::errors::eAlreadyExists && result != ura::errors::eInvalidPathName) return result;
    // With the slash kept, "/a/b/" would give "/a/b/.bak.x", a name inside the directory being
    // moved; trimmed, it gives the sibling "/a/b.bak.x". The random suffix keeps earlier backups
    // from being hit.
    ura::types::string8_t trimmed = path;
    while (fs->EndsWithSlash(trimmed)) fs->RemoveTrailingSlash(trimmed);
    const std::string aside = std::string(trimmed.data(), trimmed.size()) + ".bak." +
                              qel::tools::GenerateRandomString(6);
    // When the move fails, the caller gets the original creation error, not that of the rename.
    if (ura::Failed(fs->Rename(trimmed, ToString8(aside)))) return result;
    return fs->CreateDirectories(path);
}

ura::result_t EnsurePrivateDirectory(IFilesystem* fs, const ura::types::string8_t& path) {
    const ura::result_t created = EnsureDirectory(fs, path);
    if (ura::Failed(created)) return created;
    // Owner and mode go through the directory's own descriptor, so a link swapped in at the
    // path after the creation is never followed.
    // A trailing '/' would make the kernel follow a final link despite O_NOFOLLOW.
    std::string text(path.data(), path.size());
    while (text.size() > 1 && text.back() == '/') text.pop_back();
    const int fd = ::open(text.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    // A final link or anything but a directory makes the open fail, so owner and mode are left
    // untouched.
    if (fd == -1) return ura::ResultFromErrno(static_cast<std::uint32_t>(errno));
    ura::result_t result = ura::sOk;
    // The mode is changed only once the owner is right. errno is converted before close can
    // overwrite it.
    if (::fchown(fd, ::getuid(), ::getgid()) != 0)
        result = ura::ResultFromErrno(static_cast<std::uint32_t>(errno));
    else if (::fchmod(fd, 0700) != 0)
        result = ura::ResultFromErrno(static_cast<std::uint32_t>(errno));
    ::close(fd);
    return result;
}

ura::result_t PrepareDumpSettings(IFilesystem* fs, bool coreDumps, DumpSettings& out, const std::string& vornIni,
                                  uid_t uid, const std::string& userDumpsRoot) {
    DumpConfig config;
    // Faults in the file are swallowed by this call, so config then holds the defaults plus
    // whatever was read.
    ReadDumpConfig(vornIni, config);

    std::string pattern = kDumpFileNamePattern;
    const ura::types::string8_t executable = qel::tools::GetExecutablePath();
    const std::string exe(executable.data(), executable.size());
    // Keeps only the part after the last slash, or the whole path when there is none:
    // "/x/bin/tool" gives "tool".
    ReplaceFirst(pattern, "%exe", exe.substr(exe.rfind('/') == std::string::npos ? 0 : exe.rfind('/') + 1));
    ReplaceFirst(pattern, "%version", kProductVersion);

    out.directory = config.coreDumpsPath;
    out.fileNamePattern = ToString8(pattern);
    out.maxDumpFiles = kMaxDumpFiles;
    // Shifting by 20 turns mebibytes into bytes, 1024 into 1073741824, but drops the top bits of a
    // huge value. Amounts beyond the limit therefore get a fixed maximum instead of wrapping to a
    // small number.
    out.minFreeDiskSpace = config.minFreeDiskSpaceMb > kMaxMinFreeDiskSpaceMb ? 0xFFFFFFFFFFF00000ull
                                                                              : config.minFreeDiskSpaceMb << 20;
    out.value1 = 0;
    // Taken from the parameter, not from config.coreDumps, so the caller's decision holds whatever
    // the file says.
    out.coreDumpsEnabled = coreDumps;
    out.flagB = true;
    // Ordinary users never use the configured path: user 1000 gets userDumpsRoot followed by
    // "1000", and only root keeps config.coreDumpsPath.
    if (uid != 0) out.directory = ToString8(userDumpsRoot + std::to_string(uid));
    // out is already complete at this point, so it holds the settings even when preparing the
    // directory fails; the caller has to check the result.
    return EnsurePrivateDirectory(fs, out.directory);
}

ura::result_t PrepareDumpSettings(IFilesystem* fs, bool coreDumps, DumpSettings& out) {
    return PrepareDumpSettings(fs, coreDumps, out, ProductConfigFiles().vornIni, ::getuid(),
                               qel::tools::ProductCommonDir() + "dumps-user/");
}

}  // namespace qel::loader
