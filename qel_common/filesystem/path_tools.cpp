/*
 * Splits and compares paths as text, reads links under /proc, and opens files as another process
 * would name them. For the last task the process's root is opened from procfs, and a relative path
 * is first joined to the position of its working directory below that root. The result is resolved
 * by OpenInRoot, which keeps ".." and links within the root, using openat2 or a walk by
 * components. Opened descriptors are stored in the caller's int holders: a new value closes the
 * one it replaces, and -1 marks failure.
 */
#include "qel_common/filesystem/path_tools.h"

#include <dirent.h>
#include <fcntl.h>
#include <linux/openat2.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <stdexcept>
#include <string_view>
#include <utility>
#include <vector>

#include "qel_common/filesystem/file_helpers.h"
#include "qel_common/filesystem/long_path.h"
#include "qel_common/filesystem/wildcard.h"

namespace qel::tools {

namespace {

constexpr std::size_t kLinkBuffer = 4096;
constexpr ura::result_t kNameTooLongForDescriptor = ura::MakeResult(0xAD280004);

std::string_view View(const string8_t& text) {
    return {text.data(), text.size()};
}

// Lets cleanup run on an error path without hiding the errno that the caller is about to read.
void CloseKeepingErrno(int fd) {
    const int err = errno;
    ::close(fd);
    errno = err;
}

// Stores value in a caller's holder, closing the descriptor it replaces.
void Store(int& holder, int value) {
    // Storing the same number again must not close it, or the holder would be left with a dead
    // descriptor.
    if (holder == value) return;
    const int old = holder;
    holder = value;
    if (old != -1) ::close(old);
}

// Owns one descriptor for the length of a call.
class Descriptor {
public:
    explicit Descriptor(int fd = -1) : m_fd(fd) {}
    ~Descriptor() {
        if (m_fd >= 0) CloseKeepingErrno(m_fd);
    }
    // Leaves -1 in the source so that one object closes the descriptor; the vector of Descriptors
    // needs this move when it grows.
    Descriptor(Descriptor&& other) noexcept : m_fd(std::exchange(other.m_fd, -1)) {}
    Descriptor& operator=(Descriptor&&) = delete;
    [[nodiscard]] int Get() const { return m_fd; }
    // Gives up ownership: the destructor then closes nothing and the caller must.
    int Release() { return std::exchange(m_fd, -1); }
    void Reset(int fd) {
        if (m_fd >= 0) ::close(m_fd);
        m_fd = fd;
    }

private:
    int m_fd;
};

// Device and inode together identify a file; inode numbers alone repeat across file systems.
bool SameFile(const struct stat& a, const struct stat& b) {
    return a.st_dev == b.st_dev && a.st_ino == b.st_ino;
}

// Opens a link such as "/proc/42/cwd" as a directory, for pid 42 and a root of "/proc/". The
// number is appended directly, so the procfs root string must end with a slash.
int OpenProcessEntry(std::uint32_t pid, const char* entry) {
    const std::string& root = GetProcfsRoot().Get();
    char number[16];
    std::snprintf(number, sizeof(number), "%u", pid);
    std::string path = root;
    path += number;
    path += '/';
    path += entry;
    return ::openat(AT_FDCWD, path.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
}

// The name under which dirFd's directory sits in parentFd, found by device and inode.
bool FindNameIn(int parentFd, const struct stat& child, std::string& name) {
    // Opening "." again gives the listing its own read position and a descriptor that closedir can
    // take, while parentFd stays open for the caller.
    const int listFd = ::openat(parentFd, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (listFd < 0) return false;
    DIR* dir = ::fdopendir(listFd);
    if (!dir) {
        ::close(listFd);
        return false;
    }
    bool found = false;
    while (dirent* entry = ::readdir(dir)) {
        if (std::strcmp(entry->d_name, ".") == 0 || std::strcmp(entry->d_name, "..") == 0) continue;
        struct stat status {};
        // Links are not followed, so a link to the child directory cannot be mistaken for its real
        // name.
        if (::fstatat(parentFd, entry->d_name, &status, AT_SYMLINK_NOFOLLOW) == 0 && SameFile(status, child)) {
            name = entry->d_name;
            found = true;
            break;
        }
    }
    ::closedir(dir);
    return found;
}

// Where the directory open at dirFd lies below rootFd, as a relative path ("" for
// the root itself). Fails with ENOENT when it does not lie below it at all.
bool PathBelowRoot(int rootFd, int dirFd, std::string& relative) {
    struct stat root {};
    if (::fstat(rootFd, &root) != 0) return false;
    std::vector<std::string> names;
    Descriptor current(::openat(dirFd, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (current.Get() < 0) return false;
    for (;;) {
        struct stat here {};
        if (::fstat(current.Get(), &here) != 0) return false;
        if (SameFile(here, root)) break;
        Descriptor parent(::openat(current.Get(), "..", O_RDONLY | O_DIRECTORY | O_CLOEXEC));
        if (parent.Get() < 0) return false;
        struct stat up {};
        if (::fstat(parent.Get(), &up) != 0) return false;
        std::string name;
        // At the top of the tree ".." leads back to the same directory, so the root was not met
        // and climbing further would loop forever. A parent that does not list the child ends the
        // search in the same way.
        if (SameFile(up, here) || !FindNameIn(parent.Get(), here, name)) {
            errno = ENOENT;
            return false;
        }
        names.push_back(std::move(name));
        // The parent becomes the current directory; Release keeps its destructor from closing the
        // descriptor that current now holds.
        current.Reset(parent.Release());
    }
    relative.clear();
    for (auto it = names.rbegin(); it != names.rend(); ++it) {
        if (!relative.empty()) relative += '/';
        relative += *it;
    }
    return true;
}

// Without the kernel's in-root resolution: one component at a time, '..' held at
// the root, links refused.
int OpenInRootByComponents(int rootFd, std::string_view path, int flags) {
    std::vector<std::string> components;
    std::size_t pos = 0;
    while (pos <= path.size()) {
        std::size_t end = path.find('/', pos);
        if (end == std::string_view::npos) end = path.size();
        const std::string_view part = path.substr(pos, end - pos);
        pos = end + 1;
        if (part.empty() || part == ".") continue;
        if (part == "..") {
            // With nothing left to remove, ".." is ignored, which holds the path at the root:
            // "../a/./b/../c" becomes "a" and "c".
            if (!components.empty()) components.pop_back();
            continue;
        }
        components.emplace_back(part);
    }
    // '..' is resolved lexically above, so a link can never have been met on the way.
    std::vector<Descriptor> chain;
    int current = rootFd;
    for (std::size_t i = 0; i + 1 < components.size(); ++i) {
        // O_PATH needs no read permission on the directories passed through, and O_NOFOLLOW with
        // O_DIRECTORY makes a link fail here.
        const int next = ::openat(current, components[i].c_str(), O_PATH | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
        if (next < 0) return -1;
        chain.emplace_back(next);
        current = next;
    }
    // A path that reduces to nothing, such as "" or "a/..", names the root itself.
    const char* last = components.empty() ? "." : components.back().c_str();
    return ::openat(current, last, flags | O_NOFOLLOW);
}

}  // namespace

// "/a/b" gives "/a" and "/a" gives "/", while "/" and a bare name give an empty string. A trailing
// slash counts as the last separator, so "/a/" gives "/a".
string8_t GetParentPath(const string8_t& path) {
    const std::string_view text = View(path);
    const std::size_t slash = text.rfind('/');
    if (slash == std::string_view::npos) return string8_t();
    if (text.size() == 1) return string8_t();
    return string8_t(path.data(), slash == 0 ? 1 : slash);
}

// Without a slash the whole path is the name; a path that ends in a slash has an empty one.
string8_t GetPathFileName(const string8_t& path) {
    const std::string_view text = View(path);
    const std::size_t slash = text.rfind('/');
    if (slash == std::string_view::npos) return path;
    return string8_t(path.data() + slash + 1, text.size() - slash - 1);
}

// Compares text without touching the disk. The directory itself does not count as inside.
bool IsInsideDirectory(const string8_t& directory, const string8_t& path) {
    const std::string_view dir = View(directory);
    const std::string_view text(path.c_str());
    if (text.empty()) return false;
    std::string prefix(dir);
    // The slash ends the last component, so that "/data" does not claim "/database/x". An empty
    // directory becomes "/", which matches absolute paths.
    if (prefix.empty() || prefix.back() != '/') prefix += '/';
    if (text.compare(0, prefix.size(), prefix) != 0) return false;
    return View(path) != dir;
}

ura::result_t ReadLink(const string8_t& linkPath, string8_t& target) {
    char buffer[kLinkBuffer];
    const ssize_t length = ::readlink(linkPath.c_str(), buffer, sizeof(buffer));
    if (length < 0) return ura::ResultFromErrno(static_cast<std::uint32_t>(errno));
    // readlink writes no terminating NUL, so the string is built from the returned length.
    target = string8_t(buffer, static_cast<std::size_t>(length));
    return ura::sOk;
}

// Asks procfs for the name behind an open descriptor. The path is assigned only on success, and a
// name that is too long gets its own result code so callers can tell it from other failures.
ura::result_t GetDescriptorPath(int fd, string8_t& path) {
    char name[kLinkBuffer];
    std::snprintf(name, sizeof(name), "/proc/self/fd/%d", fd);
    char buffer[kLinkBuffer];
    const ssize_t length = ::readlink(name, buffer, sizeof(buffer));
    if (length < 0) {
        if (errno == ENAMETOOLONG) return kNameTooLongForDescriptor;
        return ura::ResultFromErrno(static_cast<std::uint32_t>(errno));
    }
    try {
        path = string8_t(buffer, static_cast<std::size_t>(length));
    } catch (const std::bad_alloc&) {
        return ura::errors::eUnspecified;
    }
    return ura::sOk;
}

string8_t GetExecutablePath() {
    char buffer[kLinkBuffer] = {};
    const ssize_t length = ::readlink("/proc/self/exe", buffer, sizeof(buffer));
    if (length < 1) throw std::runtime_error("cannot read /proc/self/exe");
    return string8_t(buffer, static_cast<std::size_t>(length));
}

// The holder must contain -1 or a descriptor it owns. It is replaced on failure as well: the old
// descriptor is closed and the holder becomes -1.
ura::result_t OpenProcessRoot(std::uint32_t pid, int& holder) {
    Store(holder, OpenProcessEntry(pid, "root"));
    return holder >= 0 ? ura::sOk : ura::errors::eUnspecified;
}

ura::result_t OpenProcessCwd(std::uint32_t pid, int& holder) {
    Store(holder, OpenProcessEntry(pid, "cwd"));
    return holder >= 0 ? ura::sOk : ura::errors::eUnspecified;
}

namespace detail {

// Tries openat2 for paths short enough to pass whole. Longer ones, kernels without the call, and
// lookups still raced after eight attempts go to the component walk. The two differ on links: the
// kernel follows them within the root, the walk refuses them.
int OpenInRoot(int rootFd, const string8_t& path, int flags) {
    const std::string_view text = View(path);
    if (text.size() <= kMaxDirectPathLength) {
        // Zeroed because the kernel rejects openat2 requests whose unused fields carry values.
        struct open_how how {};
        how.flags = static_cast<std::uint64_t>(flags);
        // RESOLVE_IN_ROOT makes absolute links and ".." count from rootFd. RESOLVE_NO_MAGICLINKS
        // refuses procfs links that jump straight to an open object, possibly outside that root.
        how.resolve = RESOLVE_IN_ROOT | RESOLVE_NO_MAGICLINKS;
        const char* name = text.empty() ? "." : path.c_str();
        for (int attempt = 0; attempt < 8; ++attempt) {
            const long fd = ::syscall(SYS_openat2, rootFd, name, &how, sizeof(how));
            if (fd >= 0) return static_cast<int>(fd);
            // EAGAIN: a rename or mount raced the lookup; ENOSYS and E2BIG: no such call here.
            if (errno == EAGAIN) continue;
            // Other errors are real answers about this path, such as a missing file, so the slower
            // walk is not tried.
            if (errno != ENOSYS && errno != E2BIG) return -1;
            break;
        }
    }
    return OpenInRootByComponents(rootFd, text, flags);
}

// Enters the component walk directly, whatever the kernel supports.
int OpenInRootWithoutKernelHelp(int rootFd, const string8_t& path, int flags) {
    return OpenInRootByComponents(rootFd, View(path), flags);
}

}  // namespace detail

namespace {

// The process's root and, for a relative path, where its working directory lies
// below that root.
bool OpenProcessBase(std::uint32_t pid, bool absolute, Descriptor& root, std::string& base) {
    int rootFd = -1;
    if (ura::Failed(OpenProcessRoot(pid, rootFd))) return false;
    root.Reset(rootFd);
    base.clear();
    // An absolute path starts at the root, so the base stays empty and the working directory is
    // not needed.
    if (absolute) return true;
    int cwdFd = -1;
    if (ura::Failed(OpenProcessCwd(pid, cwdFd))) return false;
    const Descriptor cwd(cwdFd);
    // Fails when the working directory does not lie below the root, since no in-root path could
    // then describe it.
    return PathBelowRoot(root.Get(), cwd.Get(), base);
}

// Another process's tree may hold a pipe or a device under any name: the open must
// not wait for a writer, and only a regular file is handed out, in blocking mode.
int OpenRegularFile(int fd) {
    if (fd < 0) return -1;
    // Takes ownership of fd, so each failure below closes it, while the errno set there survives.
    Descriptor file(fd);
    struct stat status {};
    if (::fstat(file.Get(), &status) != 0) return -1;
    if (!S_ISREG(status.st_mode)) {
        errno = S_ISDIR(status.st_mode) ? EISDIR : EINVAL;
        return -1;
    }
    const int flags = ::fcntl(file.Get(), F_GETFL);
    // O_NONBLOCK was needed just for opening; clearing it gives the caller ordinary blocking
    // reads.
    if (flags < 0 || ::fcntl(file.Get(), F_SETFL, flags & ~O_NONBLOCK) != 0) return -1;
    return file.Release();
}

// Adds a slash only between two non-empty parts, so an empty base does not turn the rest into an
// absolute path and an empty rest gives the base alone.
string8_t JoinBelow(const std::string& base, std::string_view rest) {
    std::string joined = base;
    if (!joined.empty() && !rest.empty()) joined += '/';
    joined.append(rest.data(), rest.size());
    return string8_t(joined);
}

}  // namespace

namespace detail {

// Opens the directory that holds the last component. "/etc/hosts" opens "etc" below the process's
// root; "hosts", with the working directory at "srv", opens "srv". For "/hosts" both parts are
// empty, and OpenInRoot opens the root itself.
ura::result_t OpenProcessParentDirectoryUtf8(std::uint32_t pid, const string8_t& path, int& directoryHolder) {
    std::string_view text = View(path);
    const bool absolute = !text.empty() && text.front() == '/';
    if (absolute) text.remove_prefix(1);
    Descriptor root;
    std::string base;
    if (!OpenProcessBase(pid, absolute, root, base)) return ura::errors::eUnspecified;

    const std::size_t slash = text.rfind('/');
    std::string_view directory;
    if (slash != std::string_view::npos) directory = text.substr(0, slash == 0 ? 1 : slash);
    const int fd = detail::OpenInRoot(root.Get(), JoinBelow(base, directory), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    Store(directoryHolder, fd);
    return directoryHolder >= 0 ? ura::sOk : ura::errors::eUnspecified;
}

// Fills two holders: the parent directory first, then the file. If the parent fails, fileHolder is
// left untouched; if the file fails, directoryHolder keeps the open parent. When the last
// component is a link, the file may lie in a different directory from the one returned.
ura::result_t OpenProcessFileUtf8(std::uint32_t pid, const string8_t& path, int& directoryHolder, int& fileHolder) {
    if (ura::Failed(OpenProcessParentDirectoryUtf8(pid, path, directoryHolder))) return ura::errors::eUnspecified;
    std::string_view text = View(path);
    const std::size_t slash = text.rfind('/');
    const std::string_view name = slash == std::string_view::npos ? text : text.substr(slash + 1);
    int fd = -1;
    // A path ending in a slash names no file. The holder is still updated below, so it ends as -1
    // rather than keeping an older file.
    if (name.empty()) {
        errno = ENOENT;
    } else {
        // Resolved from the root as a whole, so a link in the last place stays inside it too.
        const bool absolute = !text.empty() && text.front() == '/';
        if (absolute) text.remove_prefix(1);
        Descriptor root;
        std::string base;
        if (OpenProcessBase(pid, absolute, root, base))
            fd = OpenRegularFile(
                detail::OpenInRoot(root.Get(), JoinBelow(base, text), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY));
    }
    Store(fileHolder, fd);
    return fileHolder >= 0 ? ura::sOk : ura::errors::eUnspecified;
}

}  // namespace detail

// The path arrives as UTF-16 and is converted to the UTF-8 form that the lookup works on.
ura::result_t OpenProcessParentDirectory(std::uint32_t pid, const string16_t& path, int& directoryHolder) {
    return detail::OpenProcessParentDirectoryUtf8(pid, Utf16ToUtf8(path.data(), path.data() + path.size()),
                                                  directoryHolder);
}

ura::result_t OpenProcessFile(std::uint32_t pid, const string16_t& path, int& directoryHolder, int& fileHolder) {
    return detail::OpenProcessFileUtf8(pid, Utf16ToUtf8(path.data(), path.data() + path.size()), directoryHolder,
                                       fileHolder);
}

}  // namespace qel::tools
