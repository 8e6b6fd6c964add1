/*
 * Deletes directory trees without recursion and renames entries without replacing existing ones.
 * RemoveTree keeps a DirectoryStack whose levels each hold an open stream, its current entry and
 * the name used in the parent. Descend goes down while the current entry is a directory; the main
 * loop then unlinks what is no directory, advances, and removes directories as they run out. Work
 * inside the tree uses descriptors and single names, so depth does not lengthen the paths given to
 * the kernel.
 */
#include "qel_common/filesystem/remove_tree.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <utility>

#include "qel_common/filesystem/long_path.h"

namespace qel::tools {

namespace {

ura::result_t FromErrno(int err) {
    return ura::ResultFromErrno(static_cast<std::uint32_t>(err));
}

bool IsDotOrDotDot(const char* name) {
    return name[0] == '.' && (name[1] == '\0' || (name[1] == '.' && name[2] == '\0'));
}

// O_NOFOLLOW makes opening fail if the name has become a link, so the walk stays in the tree it
// started in.
constexpr int kOpenDirectoryFlags = O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC;

// Makes a stream of an open directory descriptor; closes the descriptor when that fails.
DIR* StreamOf(int fd) {
    // A failed openat can be passed straight in; its errno is left as it was.
    if (fd < 0) return nullptr;
    DIR* dir = ::fdopendir(fd);
    if (!dir) {
        const int err = errno;
        ::close(fd);
        errno = err;
    }
    return dir;
}

// Reads the next entry; null with errno 0 at the end, null with errno set on a read error.
dirent* ReadEntry(DIR* dir) {
    // readdir returns null both at the end and on error and leaves errno alone at the end, so it
    // has to be cleared beforehand.
    errno = 0;
    return ::readdir(dir);
}

}  // namespace

// The entry pointer belongs to the stream, so both move together, and the source is emptied to
// keep its destructor from closing the stream.
DirectoryLevel::DirectoryLevel(DirectoryLevel&& other) noexcept
    : m_dir(std::exchange(other.m_dir, nullptr)),
      m_entry(std::exchange(other.m_entry, nullptr)),
      m_name(std::move(other.m_name)) {}

DirectoryLevel::~DirectoryLevel() {
    if (m_dir) ::closedir(m_dir);
}

void DirectoryStack::Push(DirectoryLevel&& level) {
    m_entries.push_back(std::move(level));
    ++m_depth;
}

void DirectoryStack::Pop() {
    m_entries.pop_back();
    --m_depth;
}

// Enters the directory named by the top level's current entry, which must not be null. False means
// there is nothing to enter: no directory, "." or "..", or one that could not be opened or read. A
// pushed level has its first entry loaded, as the next call expects.
bool DirectoryStack::Descend() {
    DirectoryLevel& top = Top();
    const int parentFd = ::dirfd(top.m_dir);
    const char* name = top.m_entry->d_name;

    struct stat status {};
    if (::fstatat(parentFd, name, &status, AT_SYMLINK_NOFOLLOW) != 0) return false;
    if (!S_ISDIR(status.st_mode)) return false;  // links included: never followed
    // Both are directories, but entering them would visit the same level again or climb out of the
    // tree.
    if (IsDotOrDotDot(name)) return false;

    DirectoryLevel child;
    child.m_name = name;
    child.m_dir = StreamOf(::openat(parentFd, name, kOpenDirectoryFlags));
    if (!child.m_dir) return false;
    child.m_entry = ReadEntry(child.m_dir);
    if (!child.m_entry) return false;
    Push(std::move(child));
    return true;
}

// Puts one slash between the parts: "a" and "b" give "a/b", "/" and "b" give "/b". An empty base
// gets none, so the result stays relative.
string8_t& AppendPathComponent(string8_t& base, const string8_t& name) {
    if (name.empty()) return base;
    if (!base.empty() && base.back() != '/') base.push_back('/');
    base.append(name);
    return base;
}

// Removes a link as a link, leaving its target alone, and otherwise requires a directory: a
// regular file fails with ENOTDIR. Failed removals inside the tree do not stop the walk; what they
// leave behind makes the final removal of the root fail, and that result is returned.
ura::result_t RemoveTree(const string8_t& path) {
    const char* root = path.c_str();

    struct stat status {};
    if (ura::Succeeded(LStatLongPath(root, &status)) && S_ISLNK(status.st_mode)) {
        LongPathResolver resolver;
        const ura::result_t opened = resolver.Open(root);
        if (ura::Failed(opened)) return opened;
        return ::unlinkat(resolver.DirFd(), resolver.Name(), 0) == 0 ? ura::sOk : FromErrno(errno);
    }

    DirectoryStack stack;
    {
        DirectoryLevel level;
        {
            LongPathResolver resolver;
            const ura::result_t opened = resolver.Open(root);
            if (ura::Failed(opened)) return opened;
            // Not following: a root that turned into a link since the status query is not entered.
            level.m_dir = StreamOf(::openat(resolver.DirFd(), resolver.Name(), kOpenDirectoryFlags));
        }
        if (!level.m_dir) return FromErrno(errno);
        level.m_entry = ReadEntry(level.m_dir);
        if (!level.m_entry) return errno == 0 ? ura::errors::eNotFound : FromErrno(errno);
        stack.Push(std::move(level));
    }

    for (bool walking = true; walking;) {
        // Goes down to the first entry that cannot be entered. With "d/g" below the root, this
        // enters "d" and stops at its current entry.
        while (stack.Descend()) {
        }

        DirectoryLevel& top = stack.Top();
        const int dirFd = ::dirfd(top.m_dir);
        const char* name = top.m_entry->d_name;
        if (::fstatat(dirFd, name, &status, AT_SYMLINK_NOFOLLOW) != 0) return FromErrno(errno);
        // Directories are skipped here: "." and ".." must stay, and a subdirectory is removed from
        // its parent once its own listing is exhausted.
        if (!S_ISDIR(status.st_mode)) ::unlinkat(dirFd, name, 0);

        // Advance; an exhausted directory is closed and removed from its parent.
        for (;;) {
            DirectoryLevel& current = stack.Top();
            current.m_entry = ReadEntry(current.m_dir);
            if (current.m_entry) break;
            // A read error ends the walk instead of passing for the end of the directory; the
            // final removal then reports whether anything is left.
            if (errno != 0) {
                walking = false;
                break;
            }
            // Taken before Pop destroys the level. The root level has no name, but the stack is
            // empty by then and the loop ends before the name is used.
            const string8_t finished = std::move(current.m_name);
            stack.Pop();
            if (stack.Empty()) {
                walking = false;
                break;
            }
            ::unlinkat(::dirfd(stack.Top().m_dir), finished.c_str(), AT_REMOVEDIR);
        }
    }

    while (!stack.Empty()) stack.Pop();
    // The root is resolved afresh because the earlier resolver closed its parent descriptor when
    // its block ended.
    LongPathResolver resolver;
    const ura::result_t opened = resolver.Open(root);
    if (ura::Failed(opened)) return opened;
    return ::unlinkat(resolver.DirFd(), resolver.Name(), AT_REMOVEDIR) == 0 ? ura::sOk : FromErrno(errno);
}

namespace detail {

ura::result_t RenamePathsNoReplace(const char* source, const char* destination) {
    // With RENAME_NOREPLACE the kernel checks and renames in one step and answers EEXIST if the
    // destination is there.
    if (::renameat2(AT_FDCWD, source, AT_FDCWD, destination, RENAME_NOREPLACE) == 0) return ura::sOk;
    const int err = errno;
    // File systems without the flag answer EINVAL; the caller's existence check stands in.
    if (err != EINVAL && err != ENOSYS && err != EOPNOTSUPP) return FromErrno(err);
    return ::rename(source, destination) == 0 ? ura::sOk : FromErrno(errno);
}

}  // namespace detail

// Checks both ends before renaming. Any failure to examine the source is reported as
// ePathNotFound. Links are not followed, so a dangling link at the destination also counts as
// existing.
ura::result_t RenameNoReplace(const string8_t& source, const string8_t& destination) {
    struct stat status {};
    if (ura::Failed(LStatLongPath(source.c_str(), &status))) return ura::errors::ePathNotFound;
    if (ura::Succeeded(LStatLongPath(destination.c_str(), &status))) return ura::errors::eAlreadyExists;
    return detail::RenamePathsNoReplace(source.c_str(), destination.c_str());
}

}  // namespace qel::tools
