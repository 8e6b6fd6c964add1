#include "qel_common/lock_file.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <fstream>
#include <iterator>
#include <sstream>

#include "ura/exceptions/exceptions.h"

namespace {

std::string ErrorText(int err) {
    char buffer[256];
    // The GNU form returns the text, which may or may not be in buffer.
    return ::strerror_r(err, buffer, sizeof(buffer));
}

[[noreturn]] void ThrowResult(ura::result_t code, const std::string& message) {
    throw ura::CheckResultFailedException(URA_SOURCE_LOCATION, code) << message.c_str();
}

// How often a start opens the path again after a holder replaced the file under its lock.
constexpr int kOpenTurns = 100;

}  // namespace

LockFile::LockFile(const std::string& path, bool doNotThrowWhenHeld) : m_path(path) {
    // Each turn past the first follows a holder that removed the file and let it go meanwhile.
    for (int turn = 0;; ++turn) {
        if (Open()) break;
        // Only holders coming and going as fast as this one opens could keep it turning.
        if (turn == kOpenTurns)
            ThrowResult(ura::errors::eUnspecified,
                        "Cannot acquire lock for " + m_path + ": the file kept being replaced");
    }

    if (!m_locked) {
        if (!doNotThrowWhenHeld) {
            Release();
            ThrowResult(ura::errors::eAlreadyDone,
                        "Another instance of this program is already running. Flock:" + m_path);
        }
        return;
    }

    try {
        const std::string pid = std::to_string(::getpid());
        if (::ftruncate(m_fd, 0) != 0)
            throw ura::CheckFailedException(URA_SOURCE_LOCATION) << ("Failed to truncate " + m_path).c_str();
        const ssize_t written = ::pwrite(m_fd, pid.data(), pid.size(), 0);
        if (written < 0 || static_cast<std::size_t>(written) < pid.size())
            ThrowResult(ura::errors::eUnspecified, "Failed to write to " + m_path);
        m_pidLength = pid.size();
        ::fdatasync(m_fd);
    } catch (...) {
        Release();
        throw;
    }
}

bool LockFile::Open() {
    // No link is followed and the descriptor is not inherited by anything we start.
    m_fd = ::open(m_path.c_str(), O_RDWR | O_CREAT | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (m_fd == -1) {
        const int err = errno;
        ThrowResult(ura::errors::eUnspecified, "Could not open pid: " + m_path + ": " + ErrorText(err));
    }
    struct stat info {};
    std::string refusal;
    if (::fstat(m_fd, &info) != 0)
        refusal = ErrorText(errno);
    else if (!S_ISREG(info.st_mode))
        refusal = "not a regular file";
    else if (info.st_uid != ::geteuid())
        refusal = "owned by another user";
    if (!refusal.empty()) {
        ::close(m_fd);
        m_fd = -1;
        ThrowResult(ura::errors::eUnspecified, "Could not open pid: " + m_path + ": " + refusal);
    }

    if (::flock(m_fd, LOCK_EX | LOCK_NB) == 0) {
        m_locked = true;
    } else if (errno != EWOULDBLOCK) {
        const int err = errno;
        Release();
        ThrowResult(ura::ResultFromErrno(static_cast<std::uint32_t>(err)),
                    "Cannot acquire lock for " + m_path + ": " + ErrorText(err));
    }

    // A holder removes the file before it unlocks it: a lock granted on a file the path no longer
    // names is on a removed file, which the next start would not see, and one refused there is
    // held by a holder that is leaving. The path is looked at without following a link.
    struct stat named {};
    if (::lstat(m_path.c_str(), &named) == 0 && named.st_dev == info.st_dev && named.st_ino == info.st_ino) return true;
    // Not Release: the path is not ours to remove.
    if (m_locked) ::flock(m_fd, LOCK_UN);
    m_locked = false;
    ::close(m_fd);
    m_fd = -1;
    return false;
}

LockFile::~LockFile() {
    Release();
}

void LockFile::RemoveBeforeEnd() noexcept {
    if (!m_locked || m_removed) return;
    ::unlink(m_path.c_str());
    m_removed = true;
}

void LockFile::Release() noexcept {
    // Removed before it is unlocked, so a new instance that opens the path creates a fresh file.
    if (m_locked) {
        if (!m_removed) ::unlink(m_path.c_str());
        ::flock(m_fd, LOCK_UN);
        m_locked = false;
    }
    if (m_fd != -1) {
        ::close(m_fd);
        m_fd = -1;
    }
}

void LockFile::ReadLine(std::string& out) const {
    out.clear();
    if (m_fd == -1) ThrowResult(ura::errors::eUnspecified, "Cannot reopen " + m_path + ": " + ErrorText(EBADF));
    char buffer[64];
    off_t offset = 0;
    for (;;) {
        const ssize_t n = ::pread(m_fd, buffer, sizeof(buffer), offset);
        if (n < 0) {
            if (errno == EINTR) continue;
            const int err = errno;
            ThrowResult(ura::errors::eUnspecified, "Cannot reopen " + m_path + ": " + ErrorText(err));
        }
        if (n == 0) return;
        for (ssize_t i = 0; i < n; ++i) {
            if (buffer[i] == '\n') return;
            out.push_back(buffer[i]);
        }
        offset += n;
        // A pid never needs more; a planted huge file must not be read whole.
        if (out.size() > 4096) return;
    }
}

namespace {

// The state line's width: a pid line never changes, so each state overwrites the last in place.
constexpr std::size_t kStateWidth = 23;

}  // namespace

void LockFile::WriteState(const std::string& state) noexcept {
    if (!m_locked) return;
    char line[kStateWidth + 2];
    std::memset(line, ' ', sizeof(line));
    line[0] = '\n';
    std::memcpy(line + 1, state.data(), std::min(state.size(), kStateWidth));
    line[sizeof(line) - 1] = '\n';
    // One write: a reader sees the old state or the new one, or a line it does not know and
    // reads again.
    (void)::pwrite(m_fd, line, sizeof(line), static_cast<off_t>(m_pidLength));
}

std::string LockFile::ReadState() const {
    if (m_fd == -1) return {};
    char buffer[64];
    ssize_t n = 0;
    do {
        n = ::pread(m_fd, buffer, sizeof(buffer), 0);
    } while (n < 0 && errno == EINTR);
    if (n <= 0) return {};
    const std::string text(buffer, static_cast<std::size_t>(n));
    const std::size_t start = text.find('\n');
    if (start == std::string::npos) return {};
    const std::size_t end = text.find('\n', start + 1);
    if (end == std::string::npos) return {};
    std::string state = text.substr(start + 1, end - start - 1);
    state.erase(state.find_last_not_of(' ') + 1);
    return state;
}

bool LockFile::IsReleased() const noexcept {
    if (m_fd == -1 || m_locked) return false;
    // A shared lock is granted only once nobody holds the exclusive one; it is given back at once.
    if (::flock(m_fd, LOCK_SH | LOCK_NB) != 0) return false;
    ::flock(m_fd, LOCK_UN);
    return true;
}

int LockFile::ReadPid() const {
    std::string line;
    ReadLine(line);
    return std::stoi(line);
}

namespace qel::tools {

bool IsProcessOfUser(int pid, unsigned uid, const std::string& procRoot) {
    if (pid <= 1) return false;
    std::ifstream status(procRoot + "/" + std::to_string(pid) + "/status");
    std::string line;
    while (std::getline(status, line)) {
        if (line.compare(0, 4, "Uid:") != 0) continue;
        std::istringstream fields(line.substr(4));
        unsigned realUid = 0;
        if (!(fields >> realUid)) return false;
        return realUid == uid;
    }
    return false;
}

namespace {

std::string ReadLink(const std::string& path) {
    char target[4096];
    const ssize_t length = ::readlink(path.c_str(), target, sizeof(target));
    if (length <= 0 || static_cast<std::size_t>(length) >= sizeof(target)) return {};
    return std::string(target, static_cast<std::size_t>(length));
}

}  // namespace

bool IsInstanceOfThisProgram(int pid, unsigned uid, const std::string& procRoot) {
    if (!IsProcessOfUser(pid, uid, procRoot)) return false;
    const std::string theirs = procRoot + "/" + std::to_string(pid) + "/exe";
    const std::string ours = procRoot + "/self/exe";
    struct stat theirFile {};
    struct stat ourFile {};
    if (::stat(theirs.c_str(), &theirFile) == 0 && ::stat(ours.c_str(), &ourFile) == 0 &&
        theirFile.st_dev == ourFile.st_dev && theirFile.st_ino == ourFile.st_ino)
        return true;
    // An instance started before an update runs the replaced file, which the kernel names so.
    const std::string ourPath = ReadLink(ours);
    return !ourPath.empty() && ReadLink(theirs) == ourPath + " (deleted)";
}

bool IsProcessGoing(int pid, unsigned uid, const std::string& procRoot) {
    if (pid <= 1) return false;
    const std::string entry = procRoot + "/" + std::to_string(pid);
    const auto gone = [&entry] {
        struct stat info {};
        return ::lstat(entry.c_str(), &info) != 0 && errno == ENOENT;
    };
    std::ifstream stat(entry + "/stat");
    // Whole: the name may hold a line break of its own.
    const std::string line{std::istreambuf_iterator<char>(stat), std::istreambuf_iterator<char>()};
    if (line.empty()) return gone();
    // The name in parentheses may hold spaces and parentheses of its own: the fields follow the
    // last closing one.
    const std::size_t name = line.rfind(')');
    if (name == std::string::npos) return false;
    std::istringstream fields(line.substr(name + 1));
    char state = 0;
    long long parent = 0, group = 0, session = 0, terminal = 0, terminalGroup = 0;
    unsigned long long flags = 0;
    if (!(fields >> state >> parent >> group >> session >> terminal >> terminalGroup >> flags)) return false;
    // The kernel's PF_EXITING: set as the exit begins, before the executable and the files go.
    constexpr unsigned long long kExiting = 0x4;
    const bool going = state == 'Z' || state == 'X' || (flags & kExiting) != 0;
    // Reaped since its line was read: gone.
    return going && (IsProcessOfUser(pid, uid, procRoot) || gone());
}

}  // namespace qel::tools
