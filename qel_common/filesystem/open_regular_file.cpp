/*
 * Opens a file for reading and hands it out only if it is a regular file, wrapped in a move-only
 * style owner that closes it. Failures come back as an empty FileDescriptor together with the
 * error code.
 */
#include "qel_common/filesystem/open_regular_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

namespace qel::tools {

FileDescriptor& FileDescriptor::operator=(FileDescriptor&& other) noexcept {
    if (this != &other) {
        // The temporary takes over the old descriptor and closes it at the end of this block,
        // after the new one has been moved in.
        FileDescriptor old(m_fd);
        m_fd = other.release();
    }
    return *this;
}

FileDescriptor::~FileDescriptor() {
    if (m_fd >= 0) ::close(m_fd);
}

int FileDescriptor::release() noexcept {
    const int fd = m_fd;
    m_fd = -1;
    return fd;
}

FileDescriptor OpenRegularFileForReading(const char* path, std::error_code& error) {
    error.clear();
    if (!path) {
        error = std::make_error_code(std::errc::invalid_argument);
        return {};
    }
    // Without O_NONBLOCK, opening a pipe that has no writer would block before its type could be
    // checked.
    FileDescriptor file(::open(path, O_RDONLY | O_NONBLOCK | O_CLOEXEC));
    if (!file) {
        error = std::error_code(errno, std::generic_category());
        return {};
    }
    struct stat status {};
    // The check uses the open descriptor, not the path, so it describes the very file that is
    // returned even if the name changes meanwhile.
    if (::fstat(file.get(), &status) != 0) {
        error = std::error_code(errno, std::generic_category());
        return {};
    }
    if (!S_ISREG(status.st_mode)) {
        error = std::make_error_code(S_ISDIR(status.st_mode) ? std::errc::is_a_directory : std::errc::invalid_argument);
        return {};
    }
    return file;
}

}  // namespace qel::tools
