#pragma once

// Opening a settings file the one safe way: once, without blocking, and checked on the open
// descriptor, so a file swapped for a FIFO, a device or a directory between the check and the
// read can neither block the reader nor pass as an empty file. What reading it may cost is
// bounded by the size it had when it was opened.

#include <cstddef>
#include <cstdint>
#include <memory>
#include <streambuf>
#include <string>

#include "ura/result.h"
#include "ura/trace/tracer.h"

namespace qel::tools::detail {

class SettingsFile {
public:
    SettingsFile() = default;
    ~SettingsFile();
    SettingsFile(const SettingsFile&) = delete;
    SettingsFile& operator=(const SettingsFile&) = delete;

    // 0 with the file open; otherwise traced at level 300 and: the path check's failure,
    // 0x8000004B when it cannot be opened or is larger than kMaxChangeFileSize, 0x8000005D when
    // it is no regular file.
    ura::result_t Open(ura::ITracer* tracer, const std::string& path);
    // The whole file as it was opened (no more than its size then) into text; false when a read
    // fails.
    bool ReadAll(std::string& text) const;

    [[nodiscard]] int Fd() const { return m_fd; }
    // The size of the opened file when it was opened.
    [[nodiscard]] std::uint64_t Size() const { return m_size; }

private:
    int m_fd = -1;
    std::uint64_t m_size = 0;
};

// The opened file from its first byte as a stream, no further than `limit` bytes, so a file that
// grows while it is read costs no more than it did when opened. Reads by position: two buffers
// on one descriptor do not disturb each other. The descriptor stays its owner's.
class FileStreamBuffer final : public std::streambuf {
public:
    FileStreamBuffer(int fd, std::uint64_t limit) : m_fd(fd), m_limit(limit), m_buffer(new char[kBufferSize]) {}
    FileStreamBuffer(const FileStreamBuffer&) = delete;
    FileStreamBuffer& operator=(const FileStreamBuffer&) = delete;

    // Whether a read failed; the stream then simply ended early.
    [[nodiscard]] bool Failed() const { return m_failed; }

protected:
    int_type underflow() override;

private:
    static constexpr std::size_t kBufferSize = 64 * 1024;

    int m_fd;
    std::uint64_t m_limit;
    std::uint64_t m_offset = 0;
    bool m_failed = false;
    std::unique_ptr<char[]> m_buffer;
};

// What reading one change file may hold at once (its text, the parser's own records, the
// changes made from it): three times the file's size, and never less than what the names bound
// already lets a small file ask for.
std::uint64_t ChangeFileWorkBudget(std::uint64_t fileSize);

// Bytes the heap takes for a block of n bytes: n and the allocator's 8-byte header, in 16-byte
// steps, 32 at least.
constexpr std::uint64_t HeapBlock(std::uint64_t n) {
    const std::uint64_t block = (n + 8 + 15) / 16 * 16;
    return block < 32 ? 32 : block;
}

// What one change of these texts holds: its record, and a heap block for each text too long to
// sit inside the record.
std::uint64_t ChangeCost(std::uint64_t nameSize, std::uint64_t valueSize);

}  // namespace qel::tools::detail
