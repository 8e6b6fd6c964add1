#include "settings_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>

#include "qel_common/filesystem/long_path.h"
#include "qel_common/settings_tools/settings_tools.h"
#include "ura/trace/trace.h"

namespace qel::tools::detail {

SettingsFile::~SettingsFile() {
    if (m_fd != -1) ::close(m_fd);
}

ura::result_t SettingsFile::Open(ura::ITracer* tracer, const std::string& path) {
    // The path is examined first so that a missing path keeps its own code.
    struct stat status {};
    const ura::result_t checked = LStatLongPath(path.c_str(), &status);
    if (ura::Failed(checked)) {
        URA_TRACE_FAILED_RESULT(tracer, "ura::filesystem::IsFile(fileName)", checked);
        return checked;
    }
    LongPathResolver resolver;
    int fd = -1;
    const bool resolved = ura::Succeeded(resolver.Open(path.c_str()));
    if (resolved) fd = ::openat(resolver.DirFd(), resolver.Name(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    // A link that dangles or loops cannot be opened, yet it is no file that cannot be read: it
    // leads to no regular file at all.
    struct stat target {};
    if (fd == -1 && resolved && S_ISLNK(status.st_mode) &&
        (::fstatat(resolver.DirFd(), resolver.Name(), &target, 0) != 0 || !S_ISREG(target.st_mode))) {
        URA_TRACE_TO(tracer, ura::kTraceError, "Not a regular file: " << path);
        return ura::errors::eInvalidType;
    }
    if (fd == -1) {
        URA_TRACE_TO(tracer, ura::kTraceError, "Cannot open file" << path);
        return ura::errors::eUnspecified;
    }
    // What counts is what was opened, not what the path named a moment before.
    struct stat opened {};
    if (::fstat(fd, &opened) != 0 || !S_ISREG(opened.st_mode)) {
        ::close(fd);
        URA_TRACE_TO(tracer, ura::kTraceError, "Not a regular file: " << path);
        return ura::errors::eInvalidType;
    }
    // Refused before a byte is read: what parsing a file costs grows with its size.
    if (static_cast<std::uint64_t>(opened.st_size) > kMaxChangeFileSize) {
        ::close(fd);
        URA_TRACE_TO(tracer, ura::kTraceError,
                     "File too large: " << path << " has " << opened.st_size << " bytes, at most " << kMaxChangeFileSize
                                        << " are read");
        return ura::errors::eUnspecified;
    }
    m_fd = fd;
    m_size = static_cast<std::uint64_t>(opened.st_size);
    return ura::sOk;
}

bool SettingsFile::ReadAll(std::string& text) const {
    text.resize(static_cast<std::size_t>(m_size));
    std::size_t done = 0;
    while (done < text.size()) {
        const ssize_t n = ::pread(m_fd, &text[done], text.size() - done, static_cast<off_t>(done));
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) return false;
        if (n == 0) break;  // shorter now than when it was opened
        done += static_cast<std::size_t>(n);
    }
    text.resize(done);
    return true;
}

FileStreamBuffer::int_type FileStreamBuffer::underflow() {
    if (gptr() < egptr()) return traits_type::to_int_type(*gptr());
    if (m_failed || m_offset >= m_limit) return traits_type::eof();
    const auto wanted = static_cast<std::size_t>(std::min<std::uint64_t>(kBufferSize, m_limit - m_offset));
    ssize_t n;
    do {
        n = ::pread(m_fd, m_buffer.get(), wanted, static_cast<off_t>(m_offset));
    } while (n < 0 && errno == EINTR);
    if (n <= 0) {
        m_failed = n < 0;
        return traits_type::eof();
    }
    m_offset += static_cast<std::uint64_t>(n);
    setg(m_buffer.get(), m_buffer.get(), m_buffer.get() + n);
    return traits_type::to_int_type(*gptr());
}

std::uint64_t ChangeFileWorkBudget(std::uint64_t fileSize) {
    return std::max<std::uint64_t>(3 * fileSize, kMinChangeFileWork);
}

namespace {

// The heap a text of this size takes: none inside the string, else at least the string's first
// heap capacity, and its NUL.
std::uint64_t TextHeap(std::uint64_t size) {
    using Text = ura::types::string8_t;
    if (size <= Text::kInlineCapacity) return 0;
    return HeapBlock(std::max<std::uint64_t>(size, Text::kFirstHeapCapacity) + 1);
}

}  // namespace

std::uint64_t ChangeCost(std::uint64_t nameSize, std::uint64_t valueSize) {
    return sizeof(qel::settings::SettingChange) + TextHeap(nameSize) + TextHeap(valueSize);
}

}  // namespace qel::tools::detail
