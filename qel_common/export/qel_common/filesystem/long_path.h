#pragma once

// Lexical path normal form, and the resolver that lets a descriptor-relative
// system call reach a path longer than the kernel's limit.

#include <sys/stat.h>

#include <memory>

#include "qel_common/filesystem/path_string.h"
#include "ura/result.h"

namespace qel::tools {

// Longest path handed to a system call unchanged; also the window size less one.
constexpr std::size_t kMaxDirectPathLength = 4095;

// Resolves '.', '..' and repeated or trailing '/' by rule, without asking the
// file system. The path is taken up to its first NUL byte.
string8_t NormalizePath(const string8_t& path);

// Turns a path into (directory descriptor, remaining name) for one
// descriptor-relative call. A path of at most 4095 bytes passes through with
// AT_FDCWD; a longer one is walked window by window from the current directory.
// Lives on the caller's stack for one call; the caller's text must outlive it.
class LongPathResolver {
public:
    LongPathResolver() = default;
    ~LongPathResolver();
    LongPathResolver(const LongPathResolver&) = delete;
    LongPathResolver& operator=(const LongPathResolver&) = delete;

    // Call once. On failure Name() must not be used.
    ura::result_t Open(const char* path);

    [[nodiscard]] int DirFd() const { return m_dirFd; }
    [[nodiscard]] const char* Name() const { return m_buffer ? m_buffer.get() : m_path; }

private:
    const char* m_path = nullptr;
    std::unique_ptr<char[]> m_buffer;
    int m_dirFd = -1;
};

// fstatat with AT_SYMLINK_NOFOLLOW through the resolver.
ura::result_t LStatLongPath(const char* path, struct stat* status);

}  // namespace qel::tools
