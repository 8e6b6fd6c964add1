/*
 * Checks whether the files a process has mapped, and the directories above them, can be changed by
 * anyone but root. Validate walks from a file up to "/" and wants each element owned by root and
 * not writable by group or others; for a symbolic link it also has CheckTargetParents walk up from
 * the real target. ValidatePermissions offers this for one path, and CheckProcessPermissionsByPid
 * runs it over the mappings that the procfs parser returns. The path string goes both ways through
 * these helpers: it enters as the path to check and leaves naming the element that failed, or
 * empty on success.
 */
#include "process_manager/check_process_permissions.h"

#include <sys/stat.h>

#include <boost/filesystem/operations.hpp>
#include <boost/system/error_code.hpp>
#include <cerrno>
#include <cstring>
#include <set>
#include <string>

#include "loader/app_core/procfs.h"
#include "ura/rtl/objclient.h"
#include "ura/trace/trace.h"
#include "ura/trace/tracer_of.h"

namespace qel::process_manager {

namespace {

constexpr const char* kUnit = "process_manager/check_process_permissions";
constexpr const char kDeleted[] = " (deleted)";
// sizeof counts the terminating null as well; without it the suffix is 10 characters long.
constexpr std::size_t kDeletedLength = sizeof(kDeleted) - 1;

using ura::TracerOf;

// Relies on the GNU strerror_r, which returns the text and may point to a static string instead of
// filling the buffer. The POSIX variant returns an int and would not compile here.
std::string ErrnoText(int error) {
    char buffer[256] = {};
    return strerror_r(error, buffer, sizeof(buffer));
}

// Lexical normalisation: no file-system access.
std::string Normalise(const std::string& path) {
    // An empty path must stay empty, or the end of the function would turn it into ".".
    if (path.empty()) return path;
    const bool absolute = path[0] == '/';
    std::vector<std::string> kept;
    std::size_t pos = 0;
    // The bound includes path.size() so that the last part is handled too; pos then moves past the
    // end and stops the loop. "/usr/lib/../bin//x" keeps usr and lib, drops lib at "..", skips the
    // empty part and gives "/usr/bin/x".
    while (pos <= path.size()) {
        const std::size_t slash = path.find('/', pos);
        const std::size_t end = slash == std::string::npos ? path.size() : slash;
        std::string part = path.substr(pos, end - pos);
        pos = end + 1;
        if (part.empty() || part == ".") continue;
        if (part == "..") {
            // At the root of an absolute path ".." has nothing to remove and is dropped, so
            // "/../a" gives "/a". A relative path has to keep its leading ".." parts.
            if (!kept.empty() && kept.back() != "..")
                kept.pop_back();
            else if (!absolute)
                kept.push_back(part);
            continue;
        }
        kept.push_back(std::move(part));
    }
    std::string out = absolute ? "/" : "";
    for (std::size_t i = 0; i < kept.size(); ++i) {
        if (i > 0) out += '/';
        out += kept[i];
    }
    if (out.empty()) out = ".";
    return out;
}

// Expects a normalised absolute path: "/usr/lib" gives "/usr" and "/usr" gives "/". The parent of
// "/" is "/" again and a name without a slash gives itself, so a loop over parents must start from
// an absolute path and stop at the root.
std::string ParentOf(const std::string& element) {
    const std::size_t slash = element.rfind('/');
    return slash == 0 ? std::string("/") : element.substr(0, slash);
}

// The directories above a link's real target: root-owned, not writable by group or others.
// Stops at the first failing one and leaves it in element.
ura::result_t CheckTargetParents(ura::ITracer* tracer, const std::string& link, std::string& element) {
    // With a null buffer realpath allocates the result, which has to be freed here. All links are
    // resolved in it, so the lstat calls below see the real directories.
    char* resolved = ::realpath(link.c_str(), nullptr);
    if (!resolved) {
        // errno is saved at once, because building the trace message may change it.
        const int error = errno;
        URA_TRACE_TO(tracer, ura::kTraceWarning,
                     "ValidatePermissions"
                         << ": "
                         << "realpath() error. Path: '" << link << "'. Details:'" << ErrnoText(error));
        return ura::ResultFromErrno(error);
    }
    std::string dir(resolved);
    ::free(resolved);
    // The parent is taken before the check, so the target itself is left to the caller and "/" is
    // still checked before the loop ends: for "/opt/a/lib.so" the order is "/opt/a", "/opt", "/".
    while (dir != "/") {
        dir = ParentOf(dir);
        struct stat info {};
        if (::lstat(dir.c_str(), &info) != 0) {
            const int error = errno;
            element = dir;
            URA_TRACE_TO(tracer, ura::kTraceWarning,
                         "ValidatePermissions"
                             << ": "
                             << "lstat() error. Path: '" << dir << "'. Details:'" << ErrnoText(error));
            return ura::ResultFromErrno(error);
        }
        if (info.st_uid != 0) {
            element = dir;
            URA_TRACE_TO(tracer, ura::kTraceWarning,
                         "ValidatePermissions"
                             << ": "
                             << "Non root owner of: '" << dir
                             << "'. Owner's uid: " << static_cast<unsigned>(info.st_uid));
            // Validate returns the same code for a foreign owner, and CheckProcessPermissionsByPid
            // compares with it to count the path as vulnerable. The value must stay the same in
            // all these places.
            return ura::MakeResult(0x80000106);
        }
        // Octal 022 covers the write bits of group and others: 0755 passes, 0775 leaves 020 and
        // fails. A sticky directory with mode 01777 fails as well.
        if (info.st_mode & 022) {
            element = dir;
            URA_TRACE_TO(tracer, ura::kTraceWarning,
                         "ValidatePermissions"
                             << ": "
                             << "Has write by others permission: " << dir);
            return ura::errors::eInvalidState;
        }
        if (!S_ISDIR(info.st_mode)) {
            element = dir;
            URA_TRACE_TO(tracer, ura::kTraceWarning,
                         "ValidatePermissions"
                             << ": "
                             << "Is not a directory: " << dir);
            return ura::errors::eInvalidType;
        }
    }
    return ura::sOk;
}

ura::result_t Validate(ura::ITracer* tracer, std::string& element) {
    element = Normalise(element);
    // The walk ends only at "/", which a relative path never reaches: the parent of "a" is "a"
    // again.
    if (element.empty() || element[0] != '/') {
        URA_TRACE_TO(tracer, ura::kTraceWarning,
                     "ValidatePermissions"
                         << ": "
                         << "Path is not absolute: " << element);
        return ura::errors::eInvalidPathName;
    }
    // Only the starting element has to be a regular file; each one above it has to be a directory.
    bool first = true;
    for (;;) {
        struct stat info {};
        if (::lstat(element.c_str(), &info) != 0) {
            const int error = errno;
            // Linux appends this suffix to the mapped path of an unlinked file. It is cut only
            // after lstat finds no such name, so a file really called that is checked as it is.
            // "/usr/lib/a.so (deleted)" is retried as "/usr/lib/a.so", which may be a new file put
            // in its place. Each retry shortens the path, so the retries come to an end.
            if (first && error == ENOENT && element.size() >= kDeletedLength &&
                element.compare(element.size() - kDeletedLength, kDeletedLength, kDeleted) == 0) {
                element.resize(element.size() - kDeletedLength);
                continue;
            }
            URA_TRACE_TO(tracer, ura::kTraceWarning,
                         "ValidatePermissions"
                             << ": "
                             << "lstat() error. Path: '" << element << "'. Details:'" << ErrnoText(error));
            return ura::ResultFromErrno(error);
        }
        // lstat does not follow links, so for a link this is the owner of the link itself; the
        // owner of the target is checked separately below.
        if (info.st_uid != 0) {
            URA_TRACE_TO(tracer, ura::kTraceWarning,
                         "ValidatePermissions"
                             << ": "
                             << "Non root owner of: '" << element
                             << "'. Owner's uid: " << static_cast<unsigned>(info.st_uid));
            return ura::MakeResult(0x80000106);
        }
        const bool isLink = S_ISLNK(info.st_mode);
        if (isLink) {
            struct stat target {};
            // Follows the whole chain to the final target; a dangling link ends the check here
            // with an error.
            if (::stat(element.c_str(), &target) != 0) {
                const int error = errno;
                URA_TRACE_TO(tracer, ura::kTraceWarning,
                             "ValidatePermissions"
                                 << ": "
                                 << "stat() error. Path: '" << element << "'. Details:'" << ErrnoText(error));
                return ura::ResultFromErrno(error);
            }
            if (target.st_uid != 0) {
                boost::system::error_code ec;
                // Reads the text of the link only to name it in the trace; element keeps the path
                // of the link for the caller.
                const boost::filesystem::path text = boost::filesystem::read_symlink(element, ec);
                if (ec) {
                    URA_TRACE_TO(tracer, ura::kTraceWarning,
                                 "ValidatePermissions"
                                     << ": "
                                     << "Error while resolving symlink: " << ec.message());
                    return ura::ResultFromErrno(static_cast<std::uint32_t>(ec.value()));
                }
                URA_TRACE_TO(tracer, ura::kTraceWarning,
                             "ValidatePermissions"
                                 << ": "
                                 << "Non root owner of: '" << text.string()
                                 << "'. Owner's uid: " << static_cast<unsigned>(target.st_uid));
                return ura::MakeResult(0x80000106);
            }
            // On Linux a link's own mode is 0777 and would always fail the write test. With the
            // target's mode in its place, both the write test and the type test below judge the
            // target.
            info.st_mode = target.st_mode;
        }
        if (info.st_mode & 022) {
            URA_TRACE_TO(tracer, ura::kTraceWarning,
                         "ValidatePermissions"
                             << ": "
                             << "Has write by others permission: " << element);
            return ura::errors::eInvalidState;
        }
        if (first ? !S_ISREG(info.st_mode) : !S_ISDIR(info.st_mode)) {
            URA_TRACE_TO(tracer, ura::kTraceWarning,
                         "ValidatePermissions"
                             << ": " << (first ? "Is not a regular file: " : "Is not a directory: ") << element);
            return ura::errors::eInvalidType;
        }
        // A root-owned link into a folder that others may write is no safer than the folder.
        if (isLink) {
            // The copy is needed because element is also the output: the link name must not change
            // while the callee still uses it. On success element is untouched, and the walk goes
            // on above the link's own location.
            const ura::result_t r = CheckTargetParents(tracer, std::string(element), element);
            if (URA_FAILED(r)) return r;
        }
        if (element == "/") {
            // The root is the last element to pass; an empty path tells the caller that nothing
            // failed.
            element.clear();
            return ura::sOk;
        }
        element = ParentOf(element);
        first = false;
    }
}

std::string Join(const std::set<std::string>& paths) {
    std::string out;
    for (const std::string& p : paths) {
        if (!out.empty()) out += ", ";
        out += p;
    }
    return out;
}

}  // namespace

// On failure path is replaced by the failing element, which may be a directory far above the file
// or one above a link's target. On success it comes back empty, so a caller that still needs the
// original must keep a copy.
ura::result_t ValidatePermissions(ura::IServiceLocator* sl, ura::types::string8_t& path) {
    const ura::objptr_t<ura::ITracer> tracer = TracerOf(sl);
    std::string element(path.data(), path.size());
    const ura::result_t r = Validate(tracer.get(), element);
    path.assign(element.data(), element.size());
    return r;
}

// Returns eProhibited when at least one mapping has an element with a foreign owner or open write
// permission, and sOk otherwise. Other failures of a single path are only traced and do not change
// the result. If the parser or the maps cannot be had, that error is returned and vulnPaths keeps
// its old content.
ura::result_t CheckProcessPermissionsByPid(ura::IServiceLocator* sl, std::int32_t pid,
                                           std::vector<ura::types::string8_t>& vulnPaths) {
    ura::objptr_t<ura::ITracer> tracer = TracerOf(sl);
    URA_TRACE_TO(tracer.get(), ura::kTraceDebug,
                 "CheckProcessPermissionsByPid"
                     << "() "
                     << "pid=" << pid);
    ura::objptr_t<procfs::IParser> proc;
    ura::result_t r = ura::GetInterface(sl, procfs::CLSID_LocalProcParser, proc.Ref());
    if (URA_FAILED(r)) {
        URA_TRACE_TO(
            tracer.get(), ura::kTraceError,
            (ura::detail::CheckFailure{kUnit, 126, "ura::GetInterface(sl, procfs::CLSID_LocalProcParser, proc.Ref())",
                                       "URA_SUCCEEDED(_result)"})
                << "result = " << ura::detail::AsResultText(r) << "Cannot get procfs::IParser interface");
        return r;
    }
    procfs::procfsMaps procfsMaps;
    r = proc->GetMaps(pid, &procfsMaps);
    if (URA_FAILED(r)) {
        URA_TRACE_TO(tracer.get(), ura::kTraceError,
                     (ura::detail::CheckFailure{kUnit, 130, "proc->GetMaps(pid, procfsMaps)", "URA_SUCCEEDED(_result)"})
                         << "result = " << ura::detail::AsResultText(r)
                         << "Cannot get peer process /proc/<PID>/maps content");
        return r;
    }
    std::set<std::string> vulnerable;
    for (auto& [key, record] : procfsMaps) {
        (void)key;
        if (!record || record->mapNumber == 0 || (record->mapFlags & 0xF0) == 0) continue;
        // A path that fills the whole array has no terminating null, so the length is limited to
        // the array size.
        const std::string mapped(record->mapPath.data(), ::strnlen(record->mapPath.data(), record->mapPath.size()));
        std::string element = mapped;
        const ura::result_t check = Validate(tracer.get(), element);
        if (URA_SUCCEEDED(check)) {
            // With its flags cleared, the filter above would skip this record if another key led
            // to it too. A path that could not be checked keeps its flags.
            record->mapFlags = 0;
        } else if (check == ura::MakeResult(0x80000106) || check == ura::errors::eInvalidState) {
            URA_TRACE_TO(tracer.get(), ura::kTraceWarning,
                         "CheckProcessPermissionsByPid"
                             << ": "
                             << "Non-admin write permissions of " << element << " as part of " << mapped);
            // The failing element is recorded, not the mapped file, and the set merges duplicates:
            // two libraries in a writable "/opt/x" give one entry, "/opt/x". The set also keeps
            // the list sorted.
            vulnerable.insert(element);
            record->mapFlags = 0;
        } else {
            URA_TRACE_TO(tracer.get(), ura::kTraceWarning,
                         "CheckProcessPermissionsByPid"
                             << ": "
                             << "Check permissions for path " << element << " as part of " << mapped
                             << " failed with status: " << ura::detail::AsResultText(check));
        }
    }
    r = vulnerable.empty() ? ura::sOk : ura::errors::eProhibited;
    std::vector<ura::types::string8_t> listed;
    listed.reserve(vulnerable.size());
    for (const std::string& p : vulnerable) listed.emplace_back(p.data(), p.size());
    // The list is built aside and swapped in, so the caller's vector is replaced as a whole, and
    // an exception while filling the list leaves it as it was.
    vulnPaths.swap(listed);
    URA_TRACE_TO(tracer.get(), ura::kTraceDebug,
                 "CheckProcessPermissionsByPid"
                     << "() <- " << ura::detail::AsResultText(r) << " "
                     << "vulnPaths="
                     << "[" << Join(vulnerable) << "]");
    return r;
}

}  // namespace qel::process_manager
