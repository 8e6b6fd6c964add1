#pragma once

// The tracer of the root service locator: writes each committed record as one line, behind
// the configured prefix, to a file in the trace folder. Thread-safe: a line is written with
// one call under a lock, so lines of several threads never mix.

#include <cstdint>
#include <mutex>
#include <string>

#include "ura/rtl/object_factory.h"
#include "ura/trace/tracer.h"

namespace app_core::standin {

struct FileSinkSettings {
    bool enabled = false;
    std::uint32_t level = 0;          // lines at this level or a smaller one are written
    std::string folder;               // UTF-8
    std::string fileName;             // bare name; files are fileName + sequence number + ".log"
    std::string linePrefix;           // strftime text, plus %I (thread id) and %p (level name)
    std::uint64_t maxFileSize = 0;    // bytes; 0 means no limit
    std::uint32_t maxFileCount = 0;   // 0 means no limit
};

class FileTraceSink : public ura::ITracer {
public:
    using interfaces = ura::InterfaceList<ura::ITracer>;

    explicit FileTraceSink(FileSinkSettings settings);
    virtual ~FileTraceSink();
    FileTraceSink(const FileTraceSink&) = delete;
    FileTraceSink& operator=(const FileTraceSink&) = delete;

    ura::result_t GetRecordBuffer(std::uint32_t level, ura::detail::TraceRecord* record, std::uint64_t size) override;
    ura::result_t CommitRecord(char* buffer, std::uint64_t length) override;

    // The file being written, or empty before the first line.
    [[nodiscard]] std::string CurrentFile() const;

private:
    // Opens the next file when none is open or the line would pass the size limit; removes
    // the file that falls out of the count limit. False when no file can be written.
    bool PrepareFile(std::uint64_t lineLength);
    std::string FilePath(std::uint32_t sequence) const;
    std::string FileName(std::uint32_t sequence) const;

    const FileSinkSettings m_settings;
    mutable std::mutex m_mutex;
    int m_folderFd = -1;  // the trace folder, opened on the first line
    int m_fd = -1;
    std::uint32_t m_sequence = 0;
    std::uint64_t m_fileSize = 0;
    bool m_broken = false;  // the folder or a file could not be made; stay quiet from then on
};

// Expands the line prefix for one line.
std::string FormatLinePrefix(const std::string& prefix, std::uint32_t level, long threadId);

}  // namespace app_core::standin
