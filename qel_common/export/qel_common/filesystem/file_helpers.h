#pragma once

// File operations on descriptors and descriptor-relative calls that reach paths
// longer than the kernel's limit from any directory descriptor.

#include <sys/stat.h>

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <functional>
#include <string>
#include <system_error>

#include "qel_common/filesystem/path_string.h"
#include "qel_common/types/enumerations.h"
#include "ura/result.h"

namespace qel::tools {

// Walks a path from dirFd in pieces of at most 4095 bytes, opening each piece as
// a directory, and runs op on the last directory and the rest of the path.
// System-call style: op's result, or -1 with errno when a piece fails. dirFd is never closed.
int WalkPathAt(int dirFd, const char* path, std::size_t length, const std::function<int(int, const char*)>& op);

// Group 1: descriptor-relative calls (AT_FDCWD for the current directory).
int OpenAt(int dirFd, const string8_t& path, int flags, mode_t mode);
int OpenDirectoryAt(int dirFd, const string8_t& path);
int StatAt(int dirFd, const string8_t& path, struct stat* status);
int LStatAt(int dirFd, const string8_t& path, struct stat* status);
// 0 for proc, usbdevfs and sysfs, 1 for any other file system.
ura::result_t IsVirtualFileSystem(int dirFd, const string8_t& path);
ssize_t LGetXattrAt(int dirFd, const string8_t& path, const char* name, void* buffer, std::size_t size);
// 0 when the parent directory of path may be written and searched; -1 and errno otherwise.
int IsParentDirWritableAt(int dirFd, const string8_t& path);
ura::result_t RemoveFileAt(int dirFd, const string8_t& path);

int Stat(const string8_t& path, struct stat* status);
int LStat(const string8_t& path, struct stat* status);
ura::result_t IsVirtualFileSystem(const string8_t& path);
ssize_t LGetXattr(const string8_t& path, const char* name, void* buffer, std::size_t size);
int IsParentDirWritable(const string8_t& path);
ura::result_t RemoveFile(const string8_t& path);

// Group 2: open descriptors.
struct FileStatInfo {
    std::uint64_t device = 0;
    std::uint64_t inode = 0;
    std::uint32_t linkCount = 0;
    std::uint32_t mode = 0;
    std::int64_t fileSystemType = 0;
    std::int64_t modificationTime = 0;
    std::int64_t modificationTimeNs = 0;
    std::int64_t changeTime = 0;
    std::int64_t changeTimeNs = 0;
    std::int64_t size = 0;
    std::uint32_t ownerUid = 0;
};

ura::result_t GetFileStatInfo(int fd, FileStatInfo& info);
ura::result_t GetFileStatInfoWithFsType(int fd, FileStatInfo& info);
// Writes every byte, retrying EINTR and EAGAIN.
ura::result_t WriteAll(int fd, const byte_vector_t& buffer);
bool SetCloseOnExec(int fd);
bool ClearCloseOnExec(int fd);

// Group 3: whole files. A size of all ones reads what fstat reports.
constexpr std::uint64_t kWholeFile = ~std::uint64_t{0};
ura::result_t ReadFileContents(const string8_t& path, byte_vector_t& out, std::uint64_t size);
ura::result_t ReadFileContents(const string8_t& path, std::string& out, std::uint64_t size);
std::error_code ReadFileViaStream(const string8_t& path, std::string& out);
// Replaces the file through path + ".tmp": written, flushed to disk, then renamed over it.
ura::result_t WriteFileViaTemp(const string8_t& path, const byte_vector_t& buffer);

// Group 4: file identity.
bool IsSameFile(const string8_t& first, const string8_t& second);
// The file kind of a mode's type bits; File for an unknown type.
types::FileObjectType::Type ModeToFileObjectType(mode_t mode);
int ClassifyTypeIdWord(std::uint32_t word);
// Classifies a record by its first 32-bit member: 2, 1 or 0.
template <class Record>
int ClassifyTypeId(const Record& record) {
    static_assert(sizeof(Record) >= sizeof(std::uint32_t));
    std::uint32_t word;
    std::memcpy(&word, &record, sizeof(word));
    return ClassifyTypeIdWord(word);
}

// Stands for a file whose path is too long to show: "<PATH IS TOO LONG>" both ways.
struct PathTooLongMarker {
    static const string8_t& Narrow();
    static const string16_t& Wide();
};
string8_t MakePathTooLongText(std::uint64_t device, std::uint64_t inode);
bool IsPathTooLongText(const string8_t& text);
bool IsPathTooLongText(const string16_t& text);

// Group 5: path encoding. A valid surrogate pair becomes one 4-byte sequence; the
// escape units 0xD880-0xD8FF become the raw bytes they stand for; any other lone
// surrogate becomes U+FFFD, so a UTF-16 path cannot smuggle in '/', '.' or NUL.
string8_t Utf16ToUtf8(const char16_t* begin, const char16_t* end);

}  // namespace qel::tools
