/*
 * Cleans paths as text and gives access to paths too long to pass to the kernel in one piece.
 * LongPathResolver opens such a path directory by directory until the rest is short enough,
 * leaving a directory descriptor and a short name for an *at call. LStatLongPath shows the
 * intended use: open the resolver, check the result, then pass DirFd and Name on while the
 * resolver is still alive.
 */
#include "qel_common/filesystem/long_path.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <new>
#include <string_view>
#include <vector>

namespace qel::tools {

namespace {

// One more than the longest direct path, leaving room for the final NUL or for the slash right
// after a piece of full length.
constexpr std::size_t kWindow = kMaxDirectPathLength + 1;

bool IsDotDot(std::string_view c) {
    return c == "..";
}

}  // namespace

// Works on the text alone and does not consult the disk. "/a/./b//../c" becomes "/a/c", "/.."
// stays at "/", "../x" keeps its "..", and "a/.." becomes ".". Empty input stays empty.
string8_t NormalizePath(const string8_t& path) {
    const std::string_view text(path.c_str());
    if (text.empty()) return string8_t();
    const bool absolute = text.front() == '/';

    std::vector<std::string_view> kept;
    std::size_t pos = 0;
    bool first = true;
    // The bound includes text.size(), so the piece after a final slash is visited as an empty
    // component and skipped; pos then moves past the end and stops the loop.
    while (pos <= text.size()) {
        std::size_t end = text.find('/', pos);
        if (end == std::string_view::npos) end = text.size();
        const std::string_view component = text.substr(pos, end - pos);
        pos = end + 1;
        if (component.empty()) continue;
        const bool isFirst = first;
        first = false;
        if (component == ".") {
            // A leading "." of a relative path stays, so "./a" keeps meaning "here".
            if (isFirst && !absolute) kept.push_back(component);
            continue;
        }
        if (IsDotDot(component)) {
            // A ".." cancels a real name before it. After a kept "." or another ".." there is no
            // name to cancel, so a relative path records it and an absolute one drops it.
            if (!kept.empty() && kept.back() != "." && !IsDotDot(kept.back())) {
                kept.pop_back();
            } else if (!absolute) {
                kept.push_back(component);
            }
            continue;
        }
        kept.push_back(component);
    }

    string8_t result;
    if (absolute) result.push_back('/');
    for (std::size_t i = 0; i < kept.size(); ++i) {
        if (i > 0) result.push_back('/');
        result.append(kept[i].data(), kept[i].size());
    }
    if (result.empty()) result = ".";
    return result;
}

LongPathResolver::~LongPathResolver() {
    if (m_dirFd >= 0) ::close(m_dirFd);
}

// Call once per resolver, since the descriptor field is overwritten at the start. A short path is
// not copied: m_path points at the caller's string, which must outlive the resolver's use.
ura::result_t LongPathResolver::Open(const char* path) {
    const std::size_t length = std::strlen(path);
    // AT_FDCWD is negative, so the tests for m_dirFd >= 0 never close it, and relative paths start
    // at the current directory.
    m_dirFd = AT_FDCWD;
    if (length <= kMaxDirectPathLength) {
        m_path = path;
        return ura::sOk;
    }

    m_buffer.reset(new (std::nothrow) char[kWindow]);
    if (!m_buffer) return ura::errors::eOutOfMemory;

    std::size_t offset = 0;
    for (;;) {
        const std::size_t windowLength = std::min(kWindow, length - offset);
        std::memcpy(m_buffer.get(), path + offset, windowLength);
        std::size_t cut = windowLength;
        while (cut > 0 && m_buffer[cut - 1] != '/') --cut;
        // No slash in the window means a single component is longer than a direct path may be, so
        // there is no point at which to cut.
        if (cut == 0) {
            m_buffer.reset();
            return ura::errors::eFileNotFound;
        }
        const std::size_t prefixLength = cut - 1;
        m_buffer[prefixLength] = '\0';

        // As a directory: a prefix naming a pipe or a device fails with ENOTDIR instead of blocking.
        const int fd = ::openat(m_dirFd, m_buffer.get(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        if (fd < 0) {
            const int err = errno;
            m_buffer.reset();
            return ura::ResultFromErrno(static_cast<std::uint32_t>(err));
        }
        // Closed only after the next directory is open, because openat above resolves against it.
        if (m_dirFd >= 0) ::close(m_dirFd);
        m_dirFd = fd;

        offset += prefixLength + 1;
        // A run of '/' across the cut would turn the next piece into an absolute path
        // resolved from the root; the surplus separators mean nothing, so skip them.
        while (offset < length && path[offset] == '/') ++offset;

        if (length - offset <= kMaxDirectPathLength) {
            // The count includes the terminating NUL, so at most kMaxDirectPathLength + 1 bytes
            // are copied, exactly kWindow.
            std::memcpy(m_buffer.get(), path + offset, length - offset + 1);
            if (m_buffer[0] == '\0') {
                // "dir/" cut at its own end names the directory itself.
                m_buffer[0] = '.';
                m_buffer[1] = '\0';
            }
            m_path = nullptr;
            return ura::sOk;
        }
    }
}

ura::result_t LStatLongPath(const char* path, struct stat* status) {
    LongPathResolver resolver;
    const ura::result_t opened = resolver.Open(path);
    if (ura::Failed(opened)) return opened;
    if (::fstatat(resolver.DirFd(), resolver.Name(), status, AT_SYMLINK_NOFOLLOW) != 0)
        return ura::ResultFromErrno(static_cast<std::uint32_t>(errno));
    return ura::sOk;
}

}  // namespace qel::tools
