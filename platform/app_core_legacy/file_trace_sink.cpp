/*
 * Lends out heap buffers for trace records and turns each committed one into a prefixed line in a
 * numbered log file. GetRecordBuffer filters by level and allocates; CommitRecord takes the buffer
 * back, formats the line, frees the buffer and writes under the mutex. PrepareFile runs inside
 * that lock, opening the folder on the first line and moving to the next file when the size limit
 * would be passed. Once the folder or a file cannot be opened, the sink refuses new records for
 * the rest of its life.
 */
#include "file_trace_sink.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include "ura/trace/trace_stream.h"

namespace app_core::standin {
namespace {

// A lent buffer is preceded by this header, so the commit knows the record's level.
struct alignas(16) BufferHeader {
    // The two fields take 8 bytes and alignas(16) pads the header to 16, so the text behind it
    // stays 16-byte aligned when the block is.
    std::uint32_t level;
    std::uint32_t magic;
};
constexpr std::uint32_t kMagic = 0x5EC0DE11;

// Valid only for a pointer that GetRecordBuffer produced, because it steps back over the header
// placed there.
BufferHeader* HeaderOf(char* buffer) { return reinterpret_cast<BufferHeader*>(buffer) - 1; }

// Matches exact values only: 600, say, gives null, and the prefix then shows the number itself.
const char* LevelName(std::uint32_t level) {
    switch (level) {
    case 300: return "ERR";
    case 500: return "WRN";
    case 700: return "INF";
    case 800: return "DBG";
    case 1000: return "DTL";
    default: return nullptr;
    }
}

// Makes the folder and its missing parents, private to the user, and opens it. A link in
// the folder's place is refused: whoever planted it would choose where the traces go.
int OpenFolder(const std::string& folder) {
    if (folder.empty()) return -1;
    // Creates one level per slash and one at the end: "/var/log" gives "/var" at 4 and "/var/log"
    // at 8. Starting at 1 keeps a leading slash from producing an empty path.
    for (std::size_t at = 1; at <= folder.size(); ++at) {
        if (at != folder.size() && folder[at] != '/') continue;
        const std::string part = folder.substr(0, at);
        if (::mkdir(part.c_str(), 0700) != 0 && errno != EEXIST) return -1;
    }
    return ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
}

}  // namespace

std::string FormatLinePrefix(const std::string& prefix, std::uint32_t level, long threadId) {
    // %I and %p become literal text first; the rest is strftime's.
    std::string format;
    for (std::size_t i = 0; i < prefix.size(); ++i) {
        if (prefix[i] != '%' || i + 1 == prefix.size()) {
            format += prefix[i];
            continue;
        }
        const char directive = prefix[++i];
        if (directive == 'I') {
            format += std::to_string(threadId);
        } else if (directive == 'p') {
            const char* name = LevelName(level);
            format += name ? name : std::to_string(level);
        } else {
            // Both characters are consumed together, so "%%I" passes through whole and strftime
            // prints a literal "%I" instead of a thread id.
            format += '%';
            format += directive;
        }
    }
    if (format.empty()) return {};
    const std::time_t now = std::time(nullptr);
    std::tm local {};
    ::localtime_r(&now, &local);
    char text[1024];
    // strftime returns 0 when the result does not fit, which makes the prefix empty; the array's
    // content is then unspecified and is not read.
    const std::size_t length = std::strftime(text, sizeof(text), format.c_str(), &local);
    return std::string(text, length);
}

FileTraceSink::FileTraceSink(FileSinkSettings settings) : m_settings(std::move(settings)) {
    // A file name that is not a bare name could write outside the folder.
    if (m_settings.fileName.empty() || m_settings.fileName.find('/') != std::string::npos ||
        m_settings.fileName == "." || m_settings.fileName == "..")
        m_broken = true;
}

FileTraceSink::~FileTraceSink() {
    if (m_fd >= 0) ::close(m_fd);
    if (m_folderFd >= 0) ::close(m_folderFd);
}

ura::result_t FileTraceSink::GetRecordBuffer(std::uint32_t level, ura::detail::TraceRecord* record,
                                             std::uint64_t size) {
    if (!record) return ura::errors::eInvalidArgument;
    // The cap also keeps the header size plus size from wrapping around in the allocations below.
    if (size > (std::uint64_t{1} << 32)) return ura::errors::eOutOfMemory;
    if (record->buffer) {
        // Enlarging a started record keeps its text.
        BufferHeader* header = HeaderOf(record->buffer);
        // realloc carries the header along with the text, so level and magic survive a move. On
        // failure the old block stays valid and record->buffer still points to it.
        void* grown = std::realloc(header, sizeof(BufferHeader) + size);
        if (!grown) return ura::errors::eOutOfMemory;
        record->buffer = reinterpret_cast<char*>(static_cast<BufferHeader*>(grown) + 1);
        return ura::sOk;
    }
    // Smaller numbers are more severe: with a limit of 700, a record at 300 passes and one at 800
    // is refused before anything is allocated.
    if (!m_settings.enabled || level > m_settings.level) return ura::errors::eNotSupported;
    {
        // Another thread's commit can set m_broken, hence the lock; m_settings is const and is
        // read without it.
        std::lock_guard<std::mutex> lock(m_mutex);
        if (m_broken) return ura::errors::eNotSupported;
    }
    auto* header = static_cast<BufferHeader*>(std::malloc(sizeof(BufferHeader) + size));
    if (!header) return ura::errors::eOutOfMemory;
    header->level = level;
    header->magic = kMagic;
    record->buffer = reinterpret_cast<char*>(header + 1);
    return ura::sOk;
}

ura::result_t FileTraceSink::CommitRecord(char* buffer, std::uint64_t length) {
    if (!buffer) return ura::errors::eInvalidArgument;
    BufferHeader* header = HeaderOf(buffer);
    if (header->magic != kMagic) return ura::errors::eInvalidArgument;
    header->magic = 0;
    const long threadId = static_cast<long>(::syscall(SYS_gettid));
    // Built before the lock is taken, so formatting does not hold up other threads.
    std::string line = FormatLinePrefix(m_settings.linePrefix, header->level, threadId);
    // The caller must have filled length bytes, no more than the size it last asked for.
    line.append(buffer, length);
    line += '\n';
    // The buffer is consumed from here on, even if the write below fails, so the caller must not
    // use or commit it again.
    std::free(header);

    std::lock_guard<std::mutex> lock(m_mutex);
    if (!PrepareFile(line.size())) return ura::errors::eNotSupported;
    const char* data = line.data();
    std::size_t left = line.size();
    // write may accept only part of the line or be interrupted, so the loop continues from what is
    // left. Counting each piece keeps m_fileSize right even if a later piece fails.
    while (left > 0) {
        const ssize_t written = ::write(m_fd, data, left);
        if (written < 0) {
            if (errno == EINTR) continue;
            // This does not set m_broken, so the next record tries the same file again.
            return ura::ResultFromErrno(static_cast<std::uint32_t>(errno));
        }
        data += written;
        left -= static_cast<std::size_t>(written);
        m_fileSize += static_cast<std::uint64_t>(written);
    }
    return ura::sOk;
}

std::string FileTraceSink::CurrentFile() const {
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_fd >= 0 ? FilePath(m_sequence) : std::string();
}

std::string FileTraceSink::FilePath(std::uint32_t sequence) const {
    std::string path = m_settings.folder;
    if (!path.empty() && path.back() != '/') path += '/';
    return path + FileName(sequence);
}

std::string FileTraceSink::FileName(std::uint32_t sequence) const {
    return m_settings.fileName + std::to_string(sequence) + ".log";
}

// The caller holds m_mutex, as the descriptors, sequence and size all change here.
bool FileTraceSink::PrepareFile(std::uint64_t lineLength) {
    if (m_broken) return false;
    if (m_fd >= 0) {
        // With a limit of 1000 and 950 bytes written, a 50-byte line still fits and a 60-byte one
        // starts a new file. An empty file counts as not full, so a line longer than the limit is
        // written rather than causing endless new files.
        const bool full = m_settings.maxFileSize != 0 && m_fileSize != 0 &&
                          m_fileSize + lineLength > m_settings.maxFileSize;
        if (!full) return true;
        ::close(m_fd);
        m_fd = -1;
    } else if (m_folderFd < 0 && (m_folderFd = OpenFolder(m_settings.folder)) < 0) {
        m_broken = true;
        return false;
    }
    // Numbering starts at 1. With a count limit of 3, opening file 4 removes file 1.
    ++m_sequence;
    // Files are named from the folder opened once, so a later swap of the path changes nothing.
    if (m_settings.maxFileCount != 0 && m_sequence > m_settings.maxFileCount)
        ::unlinkat(m_folderFd, FileName(m_sequence - m_settings.maxFileCount).c_str(), 0);
    // Never follow a link planted in the trace folder; never hand the file to a child.
    m_fd = ::openat(m_folderFd, FileName(m_sequence).c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC | O_NOFOLLOW,
                    0600);
    if (m_fd < 0) {
        m_broken = true;
        return false;
    }
    struct stat info {};
    // The file may already exist, since numbering restarts with each sink and O_APPEND keeps old
    // content, so the size is read instead of assumed to be 0.
    m_fileSize = ::fstat(m_fd, &info) == 0 ? static_cast<std::uint64_t>(info.st_size) : 0;
    return true;
}

}  // namespace app_core::standin
