/*
 * Opens, inspects, reads, writes and removes files by paths that may be too long for one system
 * call. The path functions hand a short path relative to the working directory straight to the
 * kernel; other paths go through WalkPathAt, which descends directory by directory and runs the
 * final operation on what is left. Errors travel in errno up to the point where a function turns
 * them into a result code, so cleanup on the way must keep errno. The forms without a directory
 * descriptor pass AT_FDCWD to the "At" forms. Reading and writing whole files builds on these, and
 * the last part handles the marker text that stands in for an overlong path.
 */
#include "qel_common/filesystem/file_helpers.h"

#include <fcntl.h>
#include <sys/statfs.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <fstream>
#include <sstream>
#include <string_view>

#include "qel_common/filesystem/long_path.h"
#include "ura/text/conversions.h"

namespace qel::tools {

namespace {

ura::result_t FromErrno(int err) {
    return ura::ResultFromErrno(static_cast<std::uint32_t>(err));
}

// Closes fd without disturbing the errno the caller is about to report.
void CloseKeepingErrno(int fd) {
    const int err = errno;
    ::close(fd);
    errno = err;
}

// A descriptor other than AT_FDCWD takes the walk even for a short path, because the direct calls
// behind this test resolve against the working directory and would ignore dirFd.
bool IsDirect(int dirFd, std::size_t length) {
    return dirFd == AT_FDCWD && length <= kMaxDirectPathLength;
}

int Walk(int dirFd, const string8_t& path, const std::function<int(int, const char*)>& op) {
    return WalkPathAt(dirFd, path.c_str(), path.size(), op);
}

constexpr long kProcMagic = 0x9FA0;
constexpr long kUsbDevFsMagic = 0x9FA2;
constexpr long kSysFsMagic = 0x62656572;

// sOk means yes and sFalse means no, so callers must tell these two apart; a failed statfs never
// gets here and is reported as an error code.
ura::result_t ClassifyFileSystem(const struct statfs& info) {
    const long type = static_cast<long>(info.f_type);
    return (type == kProcMagic || type == kUsbDevFsMagic || type == kSysFsMagic) ? ura::sOk : ura::sFalse;
}

// A path-only descriptor of what the rest names: no open of the file itself,
// so a pipe cannot block and a device driver is not called.
int OpenPathOnly(int dirFd, const char* rest) {
    return ::openat(dirFd, rest, O_PATH | O_CLOEXEC);
}

}  // namespace

// Cuts the path at separators into pieces within the limit and opens each piece relative to the
// one before. With a limit of 8, "aaa/bbb/ccc" (11 characters) is cut after the second slash:
// "aaa/bbb" is opened as a directory, offset becomes 8, and op gets that descriptor with "ccc".
// Returns op's result, or -1 with errno set when the walk itself fails. The descriptor given to op
// is valid only during the call.
int WalkPathAt(int dirFd, const char* path, std::size_t length, const std::function<int(int, const char*)>& op) {
    int current = dirFd;
    std::size_t offset = 0;
    // Closes only directories opened by the walk; dirFd stays the caller's. It keeps errno, so it
    // may run between a failing call and the return that reports it.
    auto release = [&] {
        if (current != dirFd) CloseKeepingErrno(current);
    };
    for (;;) {
        if (length - offset <= kMaxDirectPathLength) {
            // "dir/" cut at its own end names the directory itself.
            const std::string rest =
                offset > 0 && offset == length ? std::string(".") : std::string(path + offset, length - offset);
            const int result = op(current, rest.c_str());
            release();
            return result;
        }
        // Looks back from the limit for the last separator that fits, so a component is never
        // split. The cut counts that separator, and the piece below leaves it out.
        std::size_t cut = kMaxDirectPathLength;
        while (cut > 0 && path[offset + cut - 1] != '/') --cut;
        // No separator within the limit means a single component is longer than the limit, and no
        // further cutting can help.
        if (cut == 0) {
            release();
            errno = ENAMETOOLONG;
            return -1;
        }
        const std::string piece(path + offset, cut - 1);
        // The next directory is opened relative to the current one, which therefore must stay open
        // until this call has returned.
        const int next = ::openat(current, piece.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        release();
        if (next < 0) return -1;
        current = next;
        offset += cut;
        // Surplus separators would make the next piece absolute and leave dirFd's tree.
        while (offset < length && path[offset] == '/') ++offset;
    }
}

// The flags reach the last component unchanged, so O_NOFOLLOW guards that one alone, and mode
// matters only when the flags create a file. Close-on-exec is the caller's choice.
int OpenAt(int dirFd, const string8_t& path, int flags, mode_t mode) {
    if (IsDirect(dirFd, path.size())) return ::openat(AT_FDCWD, path.c_str(), flags, mode);
    return Walk(dirFd, path, [&](int fd, const char* rest) { return ::openat(fd, rest, flags, mode); });
}

int OpenDirectoryAt(int dirFd, const string8_t& path) {
    return OpenAt(dirFd, path, O_RDONLY | O_DIRECTORY | O_CLOEXEC, 0);
}

// Follows a symbolic link in the last component; LStatAt describes the link itself.
int StatAt(int dirFd, const string8_t& path, struct stat* status) {
    if (IsDirect(dirFd, path.size())) return ::stat(path.c_str(), status);
    return Walk(dirFd, path, [&](int fd, const char* rest) { return ::fstatat(fd, rest, status, 0); });
}

int LStatAt(int dirFd, const string8_t& path, struct stat* status) {
    if (IsDirect(dirFd, path.size())) return ::lstat(path.c_str(), status);
    return Walk(dirFd, path,
                [&](int fd, const char* rest) { return ::fstatat(fd, rest, status, AT_SYMLINK_NOFOLLOW); });
}

ura::result_t IsVirtualFileSystem(int dirFd, const string8_t& path) {
    struct statfs info {};
    int rc;
    if (IsDirect(dirFd, path.size())) {
        rc = ::statfs(path.c_str(), &info);
    } else {
        rc = Walk(dirFd, path, [&](int fd, const char* rest) {
            const int file = OpenPathOnly(fd, rest);
            if (file < 0) return -1;
            const int result = ::fstatfs(file, &info);
            CloseKeepingErrno(file);
            return result;
        });
    }
    if (rc != 0) return FromErrno(errno);
    return ClassifyFileSystem(info);
}

ssize_t LGetXattrAt(int dirFd, const string8_t& path, const char* name, void* buffer, std::size_t size) {
    if (IsDirect(dirFd, path.size())) return ::lgetxattr(path.c_str(), name, buffer, size);
    // Kept outside the callback because Walk returns an int, while the length is an ssize_t. It
    // stays -1 when the walk fails before reaching the file, with errno telling why.
    ssize_t length = -1;
    Walk(dirFd, path, [&](int fd, const char* rest) {
        const int file = OpenPathOnly(fd, rest);
        if (file < 0) return -1;
        // Attributes cannot be read from a path-only descriptor itself; its procfs
        // name reaches the same inode without opening it.
        char procName[64];
        std::snprintf(procName, sizeof(procName), "/proc/self/fd/%d", file);
        length = ::getxattr(procName, name, buffer, size);
        CloseKeepingErrno(file);
        return length < 0 ? -1 : 0;
    });
    return length;
}

// Follows the access() convention despite its name: 0 means the directory can be written and
// searched, -1 means not, with the reason in errno. An exception, such as a failed allocation,
// also becomes -1, with EINVAL.
int IsParentDirWritableAt(int dirFd, const string8_t& path) {
    try {
        const std::string_view text(path.data(), path.size());
        const std::size_t slash = text.rfind('/');
        // "/a/b" gives "/a"; for "/a" the slash is at 0 and one character is kept, so the parent
        // is "/" and not an empty string.
        const string8_t parent =
            slash == std::string_view::npos ? string8_t() : string8_t(path.data(), slash == 0 ? 1 : slash);
        if (dirFd == AT_FDCWD && parent.size() <= kMaxDirectPathLength) return ::access(parent.c_str(), W_OK | X_OK);
        return Walk(dirFd, parent,
                    [](int fd, const char* rest) { return ::faccessat(fd, rest, W_OK | X_OK, AT_EACCESS); });
    } catch (...) {
        errno = EINVAL;
        return -1;
    }
}

// Removes a symbolic link itself, not its target, and refuses directories because no AT_REMOVEDIR
// is passed.
ura::result_t RemoveFileAt(int dirFd, const string8_t& path) {
    int rc;
    if (IsDirect(dirFd, path.size()))
        rc = ::unlinkat(AT_FDCWD, path.c_str(), 0);
    else
        rc = Walk(dirFd, path, [](int fd, const char* rest) { return ::unlinkat(fd, rest, 0); });
    return rc == 0 ? ura::sOk : FromErrno(errno);
}

int Stat(const string8_t& path, struct stat* status) {
    return StatAt(AT_FDCWD, path, status);
}
int LStat(const string8_t& path, struct stat* status) {
    return LStatAt(AT_FDCWD, path, status);
}
ura::result_t IsVirtualFileSystem(const string8_t& path) {
    return IsVirtualFileSystem(AT_FDCWD, path);
}
ssize_t LGetXattr(const string8_t& path, const char* name, void* buffer, std::size_t size) {
    return LGetXattrAt(AT_FDCWD, path, name, buffer, size);
}
int IsParentDirWritable(const string8_t& path) {
    return IsParentDirWritableAt(AT_FDCWD, path);
}
ura::result_t RemoveFile(const string8_t& path) {
    return RemoveFileAt(AT_FDCWD, path);
}

// Leaves info untouched on failure, and never sets fileSystemType; GetFileStatInfoWithFsType adds
// that.
ura::result_t GetFileStatInfo(int fd, FileStatInfo& info) {
    struct stat status {};
    if (::fstat(fd, &status) != 0) return FromErrno(errno);
    info.device = status.st_dev;
    info.inode = status.st_ino;
    info.linkCount = static_cast<std::uint32_t>(status.st_nlink);
    info.mode = status.st_mode;
    info.modificationTime = status.st_mtim.tv_sec;
    info.modificationTimeNs = status.st_mtim.tv_nsec;
    info.changeTime = status.st_ctim.tv_sec;
    info.changeTimeNs = status.st_ctim.tv_nsec;
    info.size = status.st_size;
    info.ownerUid = status.st_uid;
    return ura::sOk;
}

// When only the file system query fails, info already holds the new stat fields although an error
// is returned.
ura::result_t GetFileStatInfoWithFsType(int fd, FileStatInfo& info) {
    const ura::result_t result = GetFileStatInfo(fd, info);
    if (ura::Failed(result)) return result;
    struct statfs fsInfo {};
    if (::fstatfs(fd, &fsInfo) != 0) return FromErrno(errno);
    info.fileSystemType = static_cast<std::int64_t>(fsInfo.f_type);
    return ura::sOk;
}

// One write may take only part of the data: if 6 of 10 bytes go out, the next call starts at byte
// 6 with 4 left. After an error, a leading part of the buffer may already be in the file.
ura::result_t WriteAll(int fd, const byte_vector_t& buffer) {
    const std::uint8_t* data = buffer.data();
    const std::size_t length = buffer.size();
    std::size_t written = 0;
    while (written < length) {
        const ssize_t n = ::write(fd, data + written, length - written);
        if (n < 0) {
            if (errno == EINTR || errno == EAGAIN) continue;
            return FromErrno(errno);
        }
        written += static_cast<std::size_t>(n);
    }
    return ura::sOk;
}

namespace {
// Reads the flags first so that other descriptor flags survive, and skips the second call when the
// bit is already as wanted.
bool ChangeCloseOnExec(int fd, bool set) {
    const int flags = ::fcntl(fd, F_GETFD);
    if (flags == -1) return false;
    if (((flags & FD_CLOEXEC) != 0) == set) return true;
    return ::fcntl(fd, F_SETFD, set ? (flags | FD_CLOEXEC) : (flags & ~FD_CLOEXEC)) != -1;
}

// Reads up to size bytes from the start of the file. A failed open leaves out unchanged; after a
// later error it may already be resized and partly filled, so its content must not be used.
template <class Buffer>
ura::result_t ReadInto(const string8_t& path, Buffer& out, std::uint64_t size) {
    const int fd = OpenAt(AT_FDCWD, path, O_RDONLY, 0);
    if (fd < 0) return FromErrno(errno);
    struct Closer {
        int fd;
        ~Closer() { CloseKeepingErrno(fd); }
    } closer{fd};

    // The size is fixed here: bytes appended later are not read, and a file that reports size 0,
    // as many in procfs do, gives an empty buffer.
    if (size == kWholeFile) {
        struct stat status {};
        if (::fstat(fd, &status) != 0) return FromErrno(errno);
        size = static_cast<std::uint64_t>(status.st_size);
    }
    out.resize(static_cast<std::size_t>(size));
    std::size_t count = 0;
    while (count < size) {
        const ssize_t n = ::read(fd, reinterpret_cast<char*>(out.data()) + count, size - count);
        if (n < 0) {
            if (errno == EINTR || errno == EAGAIN) continue;
            return FromErrno(errno);
        }
        // An early end is no error: with 100 bytes asked and 40 present, out shrinks to 40 and the
        // call succeeds.
        if (n == 0) {
            out.resize(count);
            break;
        }
        count += static_cast<std::size_t>(n);
    }
    return ura::sOk;
}
}  // namespace

bool SetCloseOnExec(int fd) {
    return ChangeCloseOnExec(fd, true);
}
bool ClearCloseOnExec(int fd) {
    return ChangeCloseOnExec(fd, false);
}

ura::result_t ReadFileContents(const string8_t& path, byte_vector_t& out, std::uint64_t size) {
    return ReadInto(path, out, size);
}

ura::result_t ReadFileContents(const string8_t& path, std::string& out, std::uint64_t size) {
    return ReadInto(path, out, size);
}

// Reads until the end of the stream without asking for a size, which suits files that report none.
// The path goes to the stream as it is, without the walk for long paths. If the open fails, out is
// unchanged.
std::error_code ReadFileViaStream(const string8_t& path, std::string& out) {
    // The stream reports a failed open only as a flag, so the cause is taken from errno, cleared
    // here to keep an older value out.
    errno = 0;
    std::ifstream stream(path.c_str(), std::ios::in | std::ios::binary);
    if (!stream.is_open()) return std::error_code(errno, std::generic_category());
    std::ostringstream text;
    text << stream.rdbuf();
    std::string content = text.str();
    out.swap(content);
    return std::error_code(0, std::system_category());
}

// Writes "<path>.tmp", flushes it, removes the old file and renames the new one into place. A
// target still present after the removal makes the call fail. The temporary name is fixed, so two
// writers of the same path would disturb each other.
ura::result_t WriteFileViaTemp(const string8_t& path, const byte_vector_t& buffer) {
    string8_t temporary = path;
    temporary.append(".tmp");

    // A stale temporary file (or a link planted under its name) goes first; the
    // exclusive, non-following create then never writes through a link.
    RemoveFile(temporary);
    // Mode 0444, less the umask, leaves the finished file read-only; the descriptor can still
    // write, since the mode is checked only at later opens.
    const int fd = OpenAt(AT_FDCWD, temporary, O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW, 0444);
    if (fd < 0) {
        // Converted before the cleanup, whose own unlink may overwrite errno.
        const ura::result_t result = FromErrno(errno);
        RemoveFile(temporary);
        return result;
    }

    ura::result_t result = ura::sOk;
    try {
        result = WriteAll(fd, buffer);
        // The data must reach the disk before the rename gives it the final name.
        if (ura::Succeeded(result) && ::fsync(fd) != 0) result = FromErrno(errno);
        // Close runs even after a failed write, but its error counts only when nothing failed
        // earlier.
        if (::close(fd) != 0 && ura::Succeeded(result)) result = FromErrno(errno);
        if (ura::Succeeded(result)) {
            errno = 0;
            // On a first write this fails because there is no target. That is harmless: only a
            // path that still exists below turns the saved error into the result.
            const ura::result_t removed = RemoveFile(path);
            const int removeErrno = errno;
            struct stat status {};
            result = LStatLongPath(temporary.c_str(), &status);
            if (ura::Succeeded(result) && ura::Succeeded(LStatLongPath(path.c_str(), &status))) {
                // Still there: the removal's failure, or someone made it anew since.
                result = ura::Failed(removed) ? FromErrno(removeErrno) : ura::errors::eAlreadyExists;
            }
            if (ura::Succeeded(result) && ::rename(temporary.c_str(), path.c_str()) != 0) result = FromErrno(errno);
        }
    } catch (...) {
        RemoveFile(temporary);
        throw;
    }
    if (ura::Failed(result)) RemoveFile(temporary);
    return result;
}

// Both numbers are needed, as an inode is unique only within its device. Links are followed. False
// also covers a path that cannot be examined, so it does not prove that the files differ.
bool IsSameFile(const string8_t& first, const string8_t& second) {
    struct stat a {};
    struct stat b {};
    if (StatAt(AT_FDCWD, first, &a) != 0 || StatAt(AT_FDCWD, second, &b) != 0) return false;
    return a.st_dev == b.st_dev && a.st_ino == b.st_ino;
}

// The mask drops the permission bits: 0100644 leaves S_IFREG and falls to the default, File.
// SymbolicLink can come only from a mode read without following links.
types::FileObjectType::Type ModeToFileObjectType(mode_t mode) {
    using Kind = types::FileObjectType;
    switch (mode & S_IFMT) {
        case S_IFDIR:
            return Kind::Directory;
        case S_IFCHR:
            return Kind::CharacterDevice;
        case S_IFBLK:
            return Kind::BlockDevice;
        case S_IFIFO:
            return Kind::NamedPipe;
        case S_IFLNK:
            return Kind::SymbolicLink;
        case S_IFSOCK:
            return Kind::Socket;
        default:
            return Kind::File;
    }
}

int ClassifyTypeIdWord(std::uint32_t word) {
    switch (word) {
        case 0x8940E804u:
        case 0x00529C9Au:
        case 0x58B0B24Cu:
            return 2;
        case 0xD716CC51u:
        case 0xEA0395B2u:
        case 0xB731E6B2u:
            return 1;
        default:
            return 0;
    }
}

namespace {
// Built during static initialisation, the narrow one first.
const string8_t gMarker8 = "<PATH IS TOO LONG>";
// Must spell the same text as the narrow marker, so that both IsPathTooLongText overloads
// recognise the same prefix.
const string16_t gMarker16 = u"<PATH IS TOO LONG>";
}  // namespace

const string8_t& PathTooLongMarker::Narrow() {
    return gMarker8;
}
const string16_t& PathTooLongMarker::Wide() {
    return gMarker16;
}

// Device 2049 and inode 17 give "<PATH IS TOO LONG> (device: 2049, inode: 17)". The marker must
// stay in front, because IsPathTooLongText tests the beginning of the text.
string8_t MakePathTooLongText(std::uint64_t device, std::uint64_t inode) {
    std::ostringstream text;
    text << gMarker8.c_str() << " (device: " << device << ", inode: " << inode << ")";
    return string8_t(text.str());
}

// The size test comes first because std::equal reads as many characters from text as the marker
// has, 18. Whatever follows the marker is ignored, so the bare marker matches too.
bool IsPathTooLongText(const string8_t& text) {
    return text.size() >= gMarker8.size() && std::equal(gMarker8.begin(), gMarker8.end(), text.begin());
}

bool IsPathTooLongText(const string16_t& text) {
    return text.size() >= gMarker16.size() && std::equal(gMarker16.begin(), gMarker16.end(), text.begin());
}

// The range is half-open, and end must not lie before begin, or the difference would turn into a
// huge length.
string8_t Utf16ToUtf8(const char16_t* begin, const char16_t* end) {
    return string8_t(ura::text::ConvertUtf16ToStdString(begin, static_cast<std::size_t>(end - begin)));
}

}  // namespace qel::tools
