/*
 * Implements path-level file operations as static-style calls that turn errno and Boost error
 * codes into ura::result_t. Type queries answer in three ways: sOk for yes, sFalse for no, and an
 * error when the entry could not be examined. Status queries go through StatusOf or BoostStatus,
 * which take the caller's wish to follow links or not. Directory creation and tree removal first
 * normalize the path with tools::NormalizePath. Removal and renaming are then handed to the tools
 * functions, so their rules on links and existing targets apply here too.
 */
#include "qel_common/filesystem/filesystem.h"

#include <unistd.h>

#include <boost/filesystem.hpp>
#include <cerrno>
#include <new>
#include <string_view>

#include "qel_common/filesystem/long_path.h"
#include "qel_common/filesystem/remove_tree.h"

namespace qel {

namespace {

namespace bfs = boost::filesystem;
using tools::string8_t;

ura::result_t FromErrno(int err) {
    return ura::ResultFromErrno(static_cast<std::uint32_t>(err));
}
// The error value is read as an errno number, which is what Boost.Filesystem reports on POSIX
// systems.
ura::result_t FromError(const boost::system::error_code& error) {
    return ura::ResultFromErrno(static_cast<std::uint32_t>(error.value()));
}

// Status as the caller asked: stat on the whole path, or lstat through the long-path rule.
ura::result_t StatusOf(const string8_t& path, struct stat* status, bool follow) {
    if (follow) return ::stat(path.c_str(), status) == 0 ? ura::sOk : FromErrno(errno);
    return tools::LStatLongPath(path.c_str(), status);
}

// Two codes count as absence, so that callers can tell "nothing there" from failures such as a
// denied lookup.
bool IsMissing(ura::result_t result) {
    return result == ura::errors::eFileNotFound || result == ura::errors::ePathNotFound;
}

// Boost reports a missing entry as a status type; make it an error like any other.
ura::result_t BoostStatus(const string8_t& path, bool follow, bfs::file_status& status) {
    boost::system::error_code error;
    const bfs::path p(path.c_str());
    // symlink_status describes the link itself, status what it points to; a dangling link
    // therefore counts as missing only when follow is set.
    status = follow ? bfs::status(p, error) : bfs::symlink_status(p, error);
    if (error) return FromError(error);
    if (status.type() == bfs::file_not_found) return ura::errors::eFileNotFound;
    if (status.type() == bfs::status_error) return ura::errors::eUnspecified;
    return ura::sOk;
}

}  // namespace

ura::result_t Filesystem::IsDirectory(const string8_t& path, bool follow) {
    struct stat status {};
    const ura::result_t result = StatusOf(path, &status, follow);
    // A missing entry comes back as the error here, not as sFalse; sFalse means the entry exists
    // but is something else.
    if (ura::Failed(result)) return result;
    return S_ISDIR(status.st_mode) ? ura::sOk : ura::sFalse;
}

ura::result_t Filesystem::IsSymlink(const string8_t& path) {
    bfs::file_status status;
    const ura::result_t result = BoostStatus(path, false, status);
    if (ura::Failed(result)) return result;
    return status.type() == bfs::symlink_file ? ura::sOk : ura::sFalse;
}

// Looks at the entry itself without following it, so a dangling link exists. Absence is turned
// into sFalse, while other failures are passed on because they leave the question open.
ura::result_t Filesystem::Exists(const string8_t& path) {
    struct stat status {};
    const ura::result_t result = tools::LStatLongPath(path.c_str(), &status);
    if (ura::Succeeded(result)) return ura::sOk;
    return IsMissing(result) ? ura::sFalse : result;
}

ura::result_t Filesystem::CreateDirectory(const string8_t& path) {
    return ::mkdir(path.c_str(), 0777) == 0 ? ura::sOk : FromErrno(errno);
}

// Works in two passes: shorten the path until something exists, then add one component at a time
// and create it. For "/a/b/c" with only "/a" present, the first pass tries "/a/b/c", "/a/b" and
// "/a", and the second creates "/a/b" and then "/a/b/c". Directories made before a failure are
// left in place.
ura::result_t Filesystem::CreateDirectories(const string8_t& path) {
    if (path.empty()) return ura::errors::eInvalidArgument;
    string8_t normal;
    try {
        // Normalizing first removes "." and ".." steps, so "a/../b" creates "b" alone and never
        // "a".
        normal = tools::NormalizePath(path);
    } catch (const std::bad_alloc&) {
        return ura::errors::eOutOfMemory;
    }
    const std::string_view whole(normal.data(), normal.size());

    // Find the longest existing prefix; links to directories on the way count as directories.
    std::string candidate(whole);
    for (;;) {
        struct stat status {};
        const ura::result_t result = tools::LStatLongPath(candidate.c_str(), &status);
        if (ura::Failed(result)) {
            if (!IsMissing(result)) return result;
            const std::size_t slash = candidate.rfind('/');
            // A relative path with no existing component ends with an empty prefix; the second
            // pass then starts at its first component.
            if (slash == std::string::npos) {
                candidate.clear();
                break;
            }
            // Cutting "/a" at its slash would give an empty string, so the root keeps its one
            // character and remains absolute.
            candidate.resize(slash == 0 ? 1 : slash);
            continue;
        }
        if (S_ISDIR(status.st_mode)) break;
        struct stat target {};
        // lstat reported a link, so stat is asked about its target. A file, or a link that leads
        // to no directory, blocks the way and ends the call.
        if (S_ISLNK(status.st_mode) && ::stat(candidate.c_str(), &target) == 0 && S_ISDIR(target.st_mode)) break;
        return ura::errors::eInvalidPathName;
    }

    std::string prefix = candidate;
    do {
        // The prefix grows past the separators and then to the end of the next name: "/a" of
        // "/a/b/c" becomes "/a/b". When the whole path already existed there is nothing to add,
        // and the body just checks it once.
        if (prefix.size() < whole.size()) {
            std::size_t end = prefix.size();
            while (end < whole.size() && whole[end] == '/') ++end;
            while (end < whole.size() && whole[end] != '/') ++end;
            prefix.assign(whole.data(), end);
        }
        struct stat status {};
        // In this do-while loop, continue jumps to the size test at the bottom, so it ends the
        // loop once the whole path is done.
        if (ura::Succeeded(tools::LStatLongPath(prefix.c_str(), &status)) && S_ISDIR(status.st_mode)) continue;
        if (::mkdir(prefix.c_str(), 0777) == 0) continue;
        // Saved at once, because the LStatLongPath call below may overwrite errno.
        const int err = errno;
        if (err != EEXIST) return FromErrno(err);
        // Someone else may have made it in between; only a directory will do.
        if (ura::Failed(tools::LStatLongPath(prefix.c_str(), &status)) || !S_ISDIR(status.st_mode))
            return ura::errors::eAlreadyExists;
    } while (prefix.size() < whole.size());
    return ura::sOk;
}

ura::result_t Filesystem::RemoveAll(const string8_t& path) {
    // Measured up to the first NUL, as NormalizePath reads it, so a string that starts with NUL is
    // refused as empty too.
    const std::string_view cut(path.c_str());
    if (cut.empty()) return ura::errors::eInvalidArgument;
    string8_t normal;
    try {
        normal = tools::NormalizePath(path);
    } catch (const std::bad_alloc&) {
        return ura::errors::eOutOfMemory;
    }
    return tools::RemoveTree(normal);
}

bool Filesystem::EndsWithSlash(const string8_t& path) {
    return !path.empty() && path.back() == '/';
}

string8_t& Filesystem::AppendSlash(string8_t& path) {
    if (path.empty() || path.back() != '/') path.push_back('/');
    return path;
}

string8_t& Filesystem::RemoveTrailingSlash(string8_t& path) {
    // Takes off one slash at most: "a//" becomes "a/", and "/" becomes empty.
    if (!path.empty() && path.back() == '/') path.resize(path.size() - 1);
    return path;
}

ura::result_t Filesystem::Rename(const string8_t& from, const string8_t& to) {
    return tools::RenameNoReplace(from, to);
}

ura::result_t Filesystem::GetStat(const string8_t& path, struct stat* status, bool follow) {
    return StatusOf(path, status, follow);
}

ura::result_t Filesystem::GetOwner(const string8_t& path, uid_t* user, gid_t* group, bool follow) {
    struct stat status {};
    const ura::result_t result = StatusOf(path, &status, follow);
    // The outputs are written only after success; on failure the caller's variables keep their
    // values.
    if (ura::Failed(result)) return result;
    *user = status.st_uid;
    *group = status.st_gid;
    return ura::sOk;
}

ura::result_t Filesystem::SetOwner(const string8_t& path, uid_t user, gid_t group, bool follow) {
    // chown changes the target of a link, lchown the link itself. As POSIX defines it, an id of -1
    // leaves that owner or group unchanged.
    const int rc = follow ? ::chown(path.c_str(), user, group) : ::lchown(path.c_str(), user, group);
    return rc == 0 ? ura::sOk : FromErrno(errno);
}

ura::result_t Filesystem::GetPermissions(const string8_t& path, std::uint32_t* permissions, bool follow) {
    bfs::file_status status;
    const ura::result_t result = BoostStatus(path, follow, status);
    if (ura::Failed(result)) return result;
    *permissions = static_cast<std::uint32_t>(status.permissions());
    return ura::sOk;
}

ura::result_t Filesystem::SetPermissions(const string8_t& path, std::uint32_t permissions) {
    boost::system::error_code error;
    bfs::permissions(bfs::path(path.c_str()), static_cast<bfs::perms>(permissions), error);
    return error ? FromError(error) : ura::sOk;
}

// Resolves links and dots against the current directory, which requires the path to exist. The
// output is emptied on each error return, so a stale value cannot be taken for a result.
ura::result_t Filesystem::GetCanonicalPath(const string8_t& path, std::string& canonical) {
    boost::system::error_code error;
    const bfs::path current = bfs::current_path(error);
    if (error) {
        canonical.clear();
        return FromError(error);
    }
    bfs::path resolved = bfs::canonical(bfs::path(path.c_str()), current, error);
    canonical = std::move(resolved).string();
    if (error) {
        canonical.clear();
        return FromError(error);
    }
    return ura::sOk;
}

}  // namespace qel
