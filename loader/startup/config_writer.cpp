/*
 * Replaces the INI configuration in one step and renders dump and watchdog settings as text that
 * the reading side can parse. A modification loads the file into a tree, passes it to the caller's
 * modifier and, if that reports a change, writes the whole tree to a temporary file, syncs it and
 * renames it over the original. One mutex spans the sequence, so threads of the process neither
 * lose each other's changes nor collide on the temporary file. The helpers that put values touch
 * only the tree, so nothing reaches the disk until the tree is written.
 */
#include "loader/startup/config_writer.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <mutex>
#include <sstream>

#include <boost/filesystem/operations.hpp>
#include <boost/property_tree/ini_parser.hpp>

#include "ura/exceptions/report.h"
#include "ura/trace/trace.h"

namespace qel::loader {

namespace {

// Relies on the GNU strerror_r, which returns the message and may leave the buffer unused; the
// POSIX variant returns an int and would not compile here.
std::string ErrorText(int err) {
    char buffer[256];
    return ::strerror_r(err, buffer, sizeof(buffer));
}

std::mutex& ModifyMutex() {
    static std::mutex mutex;
    return mutex;
}

// Writes all of text to fd and flushes it to the disk; false with errno set when any of it failed.
bool WriteAllAndSync(int fd, const std::string& text) {
    std::size_t done = 0;
    while (done < text.size()) {
        const ssize_t n = ::write(fd, text.data() + done, text.size() - done);
        if (n < 0 && errno == EINTR) continue;
        // A result of zero sets no errno and would otherwise repeat forever, so it is treated as
        // an I/O error.
        if (n <= 0) {
            if (n == 0) errno = EIO;
            return false;
        }
        done += static_cast<std::size_t>(n);
    }
    // Data accepted by write may still be only in the cache, and some errors first appear when it
    // is flushed.
    return ::fsync(fd) == 0;
}

}  // namespace

void PutString(Tree& tree, const char* key, const std::string& value) {
    // Uses the same separator as the reader. put replaces an existing value and creates a missing
    // section.
    tree.put(Tree::path_type(key, '.'), value);
}

void PutBool(Tree& tree, const char* key, bool value) { PutString(tree, key, value ? "yes" : "no"); }

std::string MemoryRestartPolicyToString(const MemoryLimit& limit) {
    using Policy = types::MemoryRestartPolicy;
    const std::string percent = std::to_string(static_cast<unsigned>(limit.percent));
    const std::string size = std::to_string(limit.sizeMb);
    switch (limit.policy) {
    case Policy::Off: return "off";
    case Policy::Auto: return "auto";
    case Policy::Percent: return percent + "%";
    case Policy::Size: return size + "MB";
    case Policy::Lowest: return "lowest/" + percent + "%/" + size + "MB";
    case Policy::Highest: return "highest/" + percent + "%/" + size + "MB";
    // An unknown policy becomes empty text, which ParseMemoryRestartPolicy reads back as the
    // default limit.
    default: return {};
    }
}

void WriteDumpConfig(Tree& tree, const DumpConfig& config) {
    PutBool(tree, "General.CoreDumps", config.coreDumps);
    PutString(tree, "General.CoreDumpsPath", std::string(config.coreDumpsPath.data(), config.coreDumpsPath.size()));
    PutString(tree, "General.ScanMemoryLimit", std::to_string(config.scanMemoryLimit));
    PutString(tree, "Watchdog.MaxMemory", MemoryRestartPolicyToString(config.maxMemory));
    PutString(tree, "Watchdog.MaxRestartCount", std::to_string(config.maxRestartCount));
    // Stored in whole minutes, as the reader expects: 150000 ms becomes "2m", so a part below a
    // minute does not survive a round trip.
    PutString(tree, "Watchdog.StartupTimeout", std::to_string(config.startupTimeoutMs / 60000) + "m");
    PutBool(tree, "Watchdog.TrackProductCrashes", config.trackProductCrashes);
    if (config.trackProductCrashes) PutString(tree, "Watchdog.WarnAfter_#_crash", "10");
}

ura::result_t ModifyVornIni(const std::string& vornIni, const IniModifier& modifier, ura::ITracer* tracer) {
    URA_TRACE_TO(tracer, ura::kTraceDebug, "result_t qel::loader::ModifyVornIni(const IniModifier&, ura::ITracer*)");
    // Held while the modifier runs, so a modifier must not call ModifyVornIni itself: std::mutex
    // cannot be locked twice by one thread.
    std::lock_guard<std::mutex> lock(ModifyMutex());
    // The temporary file lies beside the target because rename works only within one filesystem.
    const std::string temporary = vornIni + ".tmp";
    try {
        URA_TRACE_TO(tracer, ura::kTraceDebug, "Reading ini file: " << vornIni);
        Tree tree;
        // A missing file gives an empty tree, so the modifier then builds the configuration from
        // nothing.
        ReadVornIniTree(vornIni, tree);
        if (!modifier(tree)) {
            URA_TRACE_TO(tracer, ura::kTraceDebug, "No need to modify ini file");
            return ura::sFalse;
        }
        URA_TRACE_TO(tracer, ura::kTraceDebug, "Writing ini file: " << temporary);
        std::ostringstream text;
        // Rendering to memory first means that a failure here leaves the disk untouched. The tree
        // holds no comments, so those in the old file are not carried over.
        boost::property_tree::ini_parser::write_ini(text, tree);
        const int fd = ::open(temporary.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
        if (fd < 0)
            throw boost::filesystem::filesystem_error(
                "Cannot open", temporary, boost::system::error_code(errno, boost::system::system_category()));
        // The mode given to open is reduced by the umask and ignored for a leftover temporary
        // file; this sets it in both cases.
        if (::fchmod(fd, 0644) != 0) {
            const int err = errno;
            ::close(fd);
            throw boost::filesystem::filesystem_error("Cannot set permissions", temporary,
                                                      boost::system::error_code(err, boost::system::system_category()));
        }
        // Only a file known to be whole on the disk may replace the configuration: a full disk
        // must not leave a truncated vorn.ini behind.
        const bool written = WriteAllAndSync(fd, text.str());
        // Saved at once because close may overwrite errno.
        const int writeErr = errno;
        // close stands first in the condition so that the descriptor is released even after a
        // failed write; its own error also prevents the replacement.
        if (::close(fd) != 0 || !written) {
            const int err = written ? errno : writeErr;
            ::unlink(temporary.c_str());
            URA_TRACE_TO(tracer, ura::kTraceError, "Cannot write " << temporary << ": " << ErrorText(err));
            return ura::errors::eUnspecified;
        }
        URA_TRACE_TO(tracer, ura::kTraceDebug,
                     "Renaming ini file " << temporary << " to "
                                          << "vorn.ini");
        if (std::rename(temporary.c_str(), vornIni.c_str()) != 0) {
            const int err = errno;
            URA_TRACE_TO(tracer, ura::kTraceError,
                         "Cannot rename " << temporary << " to " << "vorn.ini" << ": " << ErrorText(err));
            return ura::errors::eUnspecified;
        }
        return ura::sOk;
    } catch (...) {
        // Exceptions from the parser, the modifier or the throws above become a result code here.
        return ura::ReportCurrentException(tracer, "ModifyVornIni");
    }
}

ura::result_t ModifyVornIni(const IniModifier& modifier, ura::ITracer* tracer) {
    return ModifyVornIni(ProductConfigFiles().vornIni, modifier, tracer);
}

}  // namespace qel::loader
