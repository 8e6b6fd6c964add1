#pragma once

// Opening a file that is read as a whole (settings files, change files, inputs of remote
// actions). The check is made on the open descriptor, never on the path before the open, so a
// file swapped for a FIFO, a device or a directory between a check and the read can neither
// block the reader nor be read.

#include <system_error>

namespace qel::tools {

// A descriptor closed when its owner goes.
class FileDescriptor {
public:
    FileDescriptor() noexcept = default;
    explicit FileDescriptor(int fd) noexcept : m_fd(fd) {}
    FileDescriptor(FileDescriptor&& other) noexcept : m_fd(other.release()) {}
    FileDescriptor& operator=(FileDescriptor&& other) noexcept;
    FileDescriptor(const FileDescriptor&) = delete;
    FileDescriptor& operator=(const FileDescriptor&) = delete;
    ~FileDescriptor();

    [[nodiscard]] int get() const noexcept { return m_fd; }
    [[nodiscard]] bool valid() const noexcept { return m_fd >= 0; }
    explicit operator bool() const noexcept { return valid(); }
    // Hands the descriptor to the caller, who closes it.
    [[nodiscard]] int release() noexcept;

private:
    int m_fd = -1;
};

// Opens path once with O_RDONLY | O_NONBLOCK | O_CLOEXEC and keeps it only when fstat on that
// descriptor finds a regular file; a symbolic link to a regular file is followed. O_NONBLOCK
// keeps the open of a FIFO without a writer from blocking; a regular file reads as usual.
// On failure the descriptor is invalid and error says why: the open's errno, EISDIR for a
// directory, EINVAL for any other file that is not regular.
FileDescriptor OpenRegularFileForReading(const char* path, std::error_code& error);

}  // namespace qel::tools
