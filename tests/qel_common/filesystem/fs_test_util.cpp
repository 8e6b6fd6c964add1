/*
 * Gives the filesystem tests a scratch directory, a temporary change of working directory, and
 * helpers that build, write, read and look up entries in deep trees. Deep trees are handled one
 * component at a time from a directory descriptor, so the length limit on a path given to one call
 * is not reached. Failures in set-up throw, while clean-up ignores errors because it runs in
 * destructors. Descriptors change owner on the way: EmptyDirectory closes the one it is given, and
 * OpenChainEnd leaves its result for the caller to close.
 */
#include "fs_test_util.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <stdexcept>
#include <vector>

namespace vorn::test {

namespace {

// Empties the directory open at fd, depth first, by descriptor only.
void EmptyDirectory(int fd) {
    // On success the stream owns fd and closedir closes it; after a failure fd must be closed by
    // hand.
    DIR* dir = ::fdopendir(fd);
    if (!dir) {
        ::close(fd);
        return;
    }
    // Names are collected before the first removal, since POSIX does not say what readdir returns
    // for entries that change during the scan.
    std::vector<std::string> names;
    while (dirent* entry = ::readdir(dir)) {
        const std::string name = entry->d_name;
        if (name != "." && name != "..") names.push_back(name);
    }
    for (const std::string& name : names) {
        struct stat status {};
        // Without AT_SYMLINK_NOFOLLOW a link to a directory would look like a directory instead of
        // being unlinked.
        if (::fstatat(::dirfd(dir), name.c_str(), &status, AT_SYMLINK_NOFOLLOW) != 0) continue;
        if (S_ISDIR(status.st_mode)) {
            ::fchmodat(::dirfd(dir), name.c_str(), 0700, 0);
            // The recursive call takes over child. This level stays open meanwhile, so descriptor
            // use grows with depth.
            const int child = ::openat(::dirfd(dir), name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
            if (child >= 0) EmptyDirectory(child);
            ::unlinkat(::dirfd(dir), name.c_str(), AT_REMOVEDIR);
        } else {
            ::unlinkat(::dirfd(dir), name.c_str(), 0);
        }
    }
    ::closedir(dir);
}

int OpenChainEnd(const std::string& base, const std::string& relative) {
    int fd = ::open(base.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    std::size_t pos = 0;
    while (fd >= 0 && pos < relative.size()) {
        std::size_t end = relative.find('/', pos);
        if (end == std::string::npos) end = relative.size();
        const std::string name = relative.substr(pos, end - pos);
        pos = end + 1;
        if (name.empty()) continue;
        // O_PATH needs no read permission on the directory. With O_NOFOLLOW a link is opened as
        // itself, so the next step through it fails; next is then -1, which ends the loop and is
        // returned.
        const int next = ::openat(fd, name.c_str(), O_PATH | O_NOFOLLOW | O_CLOEXEC);
        ::close(fd);
        fd = next;
    }
    return fd;
}

}  // namespace

TempDir::TempDir() {
    // mkdtemp writes the chosen name over the X's, so this must be a writable array.
    char pattern[] = "/tmp/vorn-fs-XXXXXX";
    if (!::mkdtemp(pattern)) throw std::runtime_error("mkdtemp failed");
    m_path = pattern;
    ::chmod(m_path.c_str(), 0755);
}

TempDir::~TempDir() {
    const int fd = ::open(m_path.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd >= 0) EmptyDirectory(fd);
    ::rmdir(m_path.c_str());
}

ScopedChdir::ScopedChdir(const std::string& dir) : m_previous(::open(".", O_RDONLY | O_DIRECTORY | O_CLOEXEC)) {
    if (::chdir(dir.c_str()) != 0) throw std::runtime_error("chdir failed");
}

ScopedChdir::~ScopedChdir() {
    if (m_previous >= 0) {
        (void)::fchdir(m_previous);
        ::close(m_previous);
    }
}

std::string MakeDirectoryChain(const std::string& base, std::size_t length, char fill) {
    if (length < base.size() + 2) throw std::invalid_argument("chain too short");
    std::size_t left = length - base.size();  // each component costs '/' + name
    std::string relative;
    int fd = ::open(base.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    while (left > 0) {
        // With 202 bytes left, a 200-byte name would leave one byte, so the name becomes 199 bytes
        // and the last round gets '/' plus one byte.
        std::size_t nameLength = left - 1 > 200 ? 200 : left - 1;
        // Never leave a remainder of one byte: that would be a '/' with no name.
        if (left - 1 - nameLength == 1) nameLength -= 1;
        const std::string name(nameLength, fill);
        // EEXIST is accepted so that a second chain with the same fill can share its first
        // directories.
        if (::mkdirat(fd, name.c_str(), 0755) != 0 && errno != EEXIST) throw std::runtime_error("mkdirat failed");
        const int next = ::openat(fd, name.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        ::close(fd);
        if (next < 0) throw std::runtime_error("openat failed");
        fd = next;
        if (!relative.empty()) relative += '/';
        relative += name;
        left -= nameLength + 1;
    }
    ::close(fd);
    return relative;
}

void WriteTextFile(const std::string& path, const std::string& text) {
    const std::size_t slash = path.rfind('/');
    const std::string dir = slash == std::string::npos ? "." : (slash == 0 ? "/" : path.substr(0, slash));
    const std::string name = slash == std::string::npos ? path : path.substr(slash + 1);
    // A whole path of 4096 bytes or more would fail with ENAMETOOLONG, so long directories are
    // walked from the root instead.
    const int dirFd = dir.size() > 4000 ? OpenChainEnd("/", dir) : ::open(dir.c_str(), O_PATH | O_CLOEXEC);
    if (dirFd < 0) throw std::runtime_error("cannot open " + dir);
    const int fd = ::openat(dirFd, name.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    ::close(dirFd);
    if (fd < 0) throw std::runtime_error("cannot create " + path);
    const bool ok = ::write(fd, text.data(), text.size()) == static_cast<ssize_t>(text.size());
    ::close(fd);
    if (!ok) throw std::runtime_error("cannot write " + path);
}

std::string ReadTextFile(const std::string& path) {
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return "<missing>";
    std::string text;
    char buffer[256];
    ssize_t n;
    while ((n = ::read(fd, buffer, sizeof(buffer))) > 0) text.append(buffer, static_cast<std::size_t>(n));
    ::close(fd);
    return text;
}

bool EntryExists(const std::string& path) {
    const std::size_t slash = path.rfind('/');
    const std::string dir = slash == std::string::npos ? "." : (slash == 0 ? "/" : path.substr(0, slash));
    const std::string name = slash == std::string::npos ? path : path.substr(slash + 1);
    const int dirFd = dir[0] == '/' ? OpenChainEnd("/", dir) : OpenChainEnd(".", dir);
    if (dirFd < 0) return false;
    struct stat status {};
    // A dangling link counts as existing. False covers any failure, including a path that passes
    // through a linked directory, which the walk does not follow.
    const bool found = ::fstatat(dirFd, name.c_str(), &status, AT_SYMLINK_NOFOLLOW) == 0;
    ::close(dirFd);
    return found;
}

}  // namespace vorn::test
