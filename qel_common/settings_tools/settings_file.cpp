#include "settings_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "qel_common/filesystem/long_path.h"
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
    m_fd = fd;
    return ura::sOk;
}

}  // namespace qel::tools::detail
