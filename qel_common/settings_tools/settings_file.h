#pragma once

// Opening a settings file the one safe way: once, without blocking, and checked on the open
// descriptor, so a file swapped for a FIFO, a device or a directory between the check and the
// read can neither block the reader nor pass as an empty file.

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
    // 0x8000004B when it cannot be opened, 0x8000005D when it is no regular file.
    ura::result_t Open(ura::ITracer* tracer, const std::string& path);
    // Hands the descriptor over to the caller, who closes it.
    [[nodiscard]] int Release() {
        const int fd = m_fd;
        m_fd = -1;
        return fd;
    }

private:
    int m_fd = -1;
};

}  // namespace qel::tools::detail
