#pragma once

// Path texts, link readers and files opened as another process sees them.

#include <cstdint>

#include "qel_common/filesystem/path_string.h"
#include "ura/result.h"

namespace qel::tools {

// "/" and "a" give "", "/a" gives "/", "a/b/" gives "a/b", "a//b" gives "a/".
string8_t GetParentPath(const string8_t& path);
// The text after the last '/'; the whole path when it has none.
string8_t GetPathFileName(const string8_t& path);
// True when path lies below directory (not the directory itself).
bool IsInsideDirectory(const string8_t& directory, const string8_t& path);

ura::result_t ReadLink(const string8_t& linkPath, string8_t& target);
ura::result_t GetDescriptorPath(int fd, string8_t& path);
// Throws std::runtime_error "cannot read /proc/self/exe".
string8_t GetExecutablePath();

// The process view. A holder is an int owned by the caller: -1 or an open
// descriptor; a new value replaces (and closes) the old one. Paths are resolved
// inside the process's root: '..', absolute links and a leading '/' never leave it.
ura::result_t OpenProcessRoot(std::uint32_t pid, int& holder);
ura::result_t OpenProcessCwd(std::uint32_t pid, int& holder);
// The directory that holds path, or the working directory for a bare name.
ura::result_t OpenProcessParentDirectory(std::uint32_t pid, const string16_t& path, int& directoryHolder);
// The directory as above and the file itself, both left in the caller's holders. Only a
// regular file is opened: a pipe, socket, device or directory there fails at once.
ura::result_t OpenProcessFile(std::uint32_t pid, const string16_t& path, int& directoryHolder, int& fileHolder);

namespace detail {
// Opens path (any length) below rootFd as if rootFd were '/'. System-call style:
// a descriptor or -1 with errno.
int OpenInRoot(int rootFd, const string8_t& path, int flags);
// The fallback where the kernel cannot resolve in a root: links are refused.
int OpenInRootWithoutKernelHelp(int rootFd, const string8_t& path, int flags);

// The process view on a UTF-8 path.
ura::result_t OpenProcessParentDirectoryUtf8(std::uint32_t pid, const string8_t& path, int& directoryHolder);
ura::result_t OpenProcessFileUtf8(std::uint32_t pid, const string8_t& path, int& directoryHolder, int& fileHolder);
}  // namespace detail

}  // namespace qel::tools
