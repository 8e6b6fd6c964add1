#pragma once

#include <cstddef>
#include <string>

// One instance per user: an advisory flock on a per-user file that holds the holder's pid.
// The lock goes away by itself when the holder dies.
class LockFile {
public:
    // Opens (creating it private) and tries to lock. When the lock is held elsewhere this
    // throws unless doNotThrowWhenHeld; IsLocked() then tells which case it was.
    // A path that is a symbolic link, not a regular file, or not owned by the user is refused.
    // The lock taken is on the file the path names once it is taken: a holder that removed the
    // file and let it go between the open and the lock leaves this one opening the path again.
    LockFile(const std::string& path, bool doNotThrowWhenHeld);
    ~LockFile();

    LockFile(const LockFile&) = delete;
    LockFile& operator=(const LockFile&) = delete;

    [[nodiscard]] bool IsLocked() const noexcept { return m_locked; }
    // The pid the holder wrote; throws std::invalid_argument / std::out_of_range ("stoi").
    [[nodiscard]] int ReadPid() const;
    // The file's first line, read through the descriptor already open (never by path again).
    void ReadLine(std::string& out) const;
    // The holder's state for a later start, on the line after its pid. Fixed width, so a
    // shorter state never keeps the tail of a longer one; only the holder writes it.
    void WriteState(const std::string& state) noexcept;
    // The holder's state as a later start reads it; empty when none was written.
    [[nodiscard]] std::string ReadState() const;
    // For a start that found the lock held: whether the holder has let it go since.
    [[nodiscard]] bool IsReleased() const noexcept;
    // For a holder whose process ends at once, with no destructor run: the file is removed as
    // the release removes it, and the lock goes with the process.
    void RemoveBeforeEnd() noexcept;

private:
    // One open and lock of the path; false when the lock was granted on a file the path no
    // longer names (nothing is then held or open).
    bool Open();
    void Release() noexcept;

    int m_fd = -1;
    std::string m_path;
    bool m_locked = false;
    bool m_removed = false;       // by RemoveBeforeEnd(): the path may name another holder's file now
    std::size_t m_pidLength = 0;  // what the holder wrote before its state line
};

namespace qel::tools {
// Whether pid may be told to show its window: a process above 1 whose real user is uid.
[[nodiscard]] bool IsProcessOfUser(int pid, unsigned uid, const std::string& procRoot = "/proc");
// Whether pid is another instance of this program: a process of uid (as above) whose executable
// is the one this process runs (same device and inode), or, after an update replaced that file,
// the same path marked " (deleted)". A pid planted in the lock file that runs anything else
// must not be signalled.
[[nodiscard]] bool IsInstanceOfThisProgram(int pid, unsigned uid, const std::string& procRoot = "/proc");
// Whether pid, above 1, has gone or is going: no such process, or a process of uid that is a
// zombie or whose exit has begun. Such a holder no longer shows which program it ran (its
// executable has left its process entry) and lets its lock go once its last thread has ended.
[[nodiscard]] bool IsProcessGoing(int pid, unsigned uid, const std::string& procRoot = "/proc");
}  // namespace qel::tools
