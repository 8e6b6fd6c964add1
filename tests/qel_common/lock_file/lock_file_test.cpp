#include "qel_common/lock_file.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <memory>
#include <string>

#include "run_as_nobody.h"
#include "tied_child.h"
#include "ura/exceptions/exceptions.h"
#include "ura/exceptions/report.h"
#include "ura/text/conversions.h"

// What another process does right before this one's next flock, once; set by a test.
std::function<void()> g_beforeFlock;

extern "C" int __real_flock(int fd, int operation);
extern "C" int __wrap_flock(int fd, int operation) {
    if (g_beforeFlock) {
        // Taken first: what it does may lock and unlock files itself.
        const std::function<void()> before = std::move(g_beforeFlock);
        g_beforeFlock = nullptr;
        before();
    }
    return __real_flock(fd, operation);
}

namespace {

std::string Slurp(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

struct Failure {
    ura::result_t result = 0;
    std::string message;
};

template <class F>
Failure Catch(F&& body) {
    try {
        body();
    } catch (const ura::Exception& e) {
        return {ura::detail::get_exception_result(e), ura::text::ConvertUtf16ToStdString(e.message())};
    }
    return {};
}

class LockFileTest : public ::testing::Test {
protected:
    void SetUp() override {
        char pattern[] = "/tmp/lock_file_test.XXXXXX";
        ASSERT_NE(::mkdtemp(pattern), nullptr);
        m_dir = pattern;
        m_path = m_dir + "/.vorn-gui-1000.pid";
    }
    void TearDown() override { std::system(("rm -rf '" + m_dir + "'").c_str()); }

    std::string m_dir;
    std::string m_path;
};

TEST_F(LockFileTest, HolderWritesItsPidPrivatelyAndRemovesTheFile) {
    {
        LockFile lock(m_path, true);
        ASSERT_TRUE(lock.IsLocked());
        EXPECT_EQ(Slurp(m_path), std::to_string(::getpid())) << "pid without a line end";
        struct stat info {};
        ASSERT_EQ(::stat(m_path.c_str(), &info), 0);
        EXPECT_EQ(info.st_mode & 0777, 0600u);
    }
    EXPECT_NE(::access(m_path.c_str(), F_OK), 0);
}

TEST_F(LockFileTest, SecondInstanceReadsTheHoldersPidAndLeavesTheFile) {
    LockFile first(m_path, true);
    {
        LockFile second(m_path, true);
        EXPECT_FALSE(second.IsLocked());
        EXPECT_EQ(second.ReadPid(), ::getpid());
    }
    EXPECT_EQ(Slurp(m_path), std::to_string(::getpid())) << "the second instance must not touch the file";

    const Failure held = Catch([&] { LockFile third(m_path, false); });
    EXPECT_EQ(static_cast<std::uint32_t>(held.result), 0x80000067u);
    EXPECT_EQ(held.message, "Another instance of this program is already running. Flock:" + m_path);
}

TEST_F(LockFileTest, StaleFileOfADeadHolderIsTakenOver) {
    std::ofstream(m_path) << "999999 garbage\nmore";
    ::chmod(m_path.c_str(), 0600);
    LockFile lock(m_path, true);
    EXPECT_TRUE(lock.IsLocked());
    EXPECT_EQ(Slurp(m_path), std::to_string(::getpid()));
}

TEST_F(LockFileTest, PidsThatAreNoNumberThrowStoi) {
    LockFile first(m_path, true);
    std::ofstream(m_path, std::ios::trunc) << "  \t";
    LockFile second(m_path, true);
    EXPECT_THROW((void)second.ReadPid(), std::invalid_argument);
    std::ofstream(m_path, std::ios::trunc) << "99999999999";
    EXPECT_THROW((void)second.ReadPid(), std::out_of_range);
    std::ofstream(m_path, std::ios::trunc) << " 42abc\n7";
    EXPECT_EQ(second.ReadPid(), 42);
}

// A later start reads how the holder stands (a show request carried out, or ending) from the
// line after the pid; a shorter state must not keep the tail of a longer one, and the pid stays
// readable. It also sees the holder let the lock go, which is when an ending holder is replaced.
TEST_F(LockFileTest, LaterStartReadsTheHoldersStateAndSeesItLetGo) {
    auto first = std::make_unique<LockFile>(m_path, true);
    ASSERT_TRUE(first->IsLocked());
    LockFile second(m_path, true);
    ASSERT_FALSE(second.IsLocked());
    EXPECT_EQ(second.ReadState(), "") << "no state before the holder writes one";
    for (const std::string state : {"shown 12345", "ending", "shown 7"}) {
        first->WriteState(state);
        EXPECT_EQ(second.ReadState(), state);
        EXPECT_EQ(second.ReadPid(), ::getpid()) << "after state " << state;
    }
    second.WriteState("shown 99");
    EXPECT_EQ(second.ReadState(), "shown 7") << "only the holder writes its state";
    EXPECT_FALSE(second.IsReleased());
    first.reset();
    EXPECT_TRUE(second.IsReleased());
}

// A holder whose process ends at once (a quit not carried out in time) removes its file first, as
// its release would; the file was left behind. The lock stays until the process ends, and should
// the holder's release still run, it leaves alone the file a later start has made since.
TEST_F(LockFileTest, FileRemovedBeforeAnAbruptEndIsNotRemovedAgain) {
    auto first = std::make_unique<LockFile>(m_path, true);
    ASSERT_TRUE(first->IsLocked());
    LockFile opened(m_path, true);
    ASSERT_FALSE(opened.IsLocked());
    first->RemoveBeforeEnd();
    EXPECT_NE(::access(m_path.c_str(), F_OK), 0) << "the file stays after its removal";
    EXPECT_FALSE(opened.IsReleased()) << "the lock went before the process";
    first->RemoveBeforeEnd();

    LockFile next(m_path, true);
    ASSERT_TRUE(next.IsLocked()) << "a later start makes a file of its own";
    first.reset();
    EXPECT_EQ(Slurp(m_path), std::to_string(::getpid())) << "the later holder's file was removed";
    EXPECT_TRUE(opened.IsReleased());
}

// A start that opened the file right before its holder removed it and let it go took the lock on
// the removed file: a later start made a new file at the path and locked that one too, and two
// instances ran. The lock is taken on the file the path names, whether the path is then free or
// already taken by a third start. A holder that has removed the file and not let it go yet holds
// no lock the path names: the start found it held, on a file no later start would see.
TEST_F(LockFileTest, HolderLeavingBetweenOpenAndLockLeavesOneHolder) {
    struct Case {
        const char* name;
        bool replaced;  // a third start took the path before the waiting one locked
        bool removedOnly;  // the holder removed the file and still holds it
    };
    for (const Case c : {Case{"the holder left", false, false},
                         Case{"the holder left and another took its place", true, false},
                         Case{"the holder removed the file and has not let it go", false, true}}) {
        SCOPED_TRACE(c.name);
        auto holder = std::make_unique<LockFile>(m_path, true);
        ASSERT_TRUE(holder->IsLocked());
        std::unique_ptr<LockFile> third;
        g_beforeFlock = [&] {
            if (c.removedOnly) {
                ::unlink(m_path.c_str());
                return;
            }
            holder.reset();
            if (c.replaced) third = std::make_unique<LockFile>(m_path, true);
        };
        auto waiting = std::make_unique<LockFile>(m_path, true);
        ASSERT_FALSE(g_beforeFlock) << "the holder never left between the open and the lock";
        ASSERT_EQ(third != nullptr, c.replaced);
        const int holders = int(waiting->IsLocked()) + int(third && third->IsLocked());
        EXPECT_EQ(holders, 1) << "waiting: " << waiting->IsLocked() << ", third: " << (third && third->IsLocked());
        EXPECT_EQ(::access(m_path.c_str(), F_OK), 0) << "the path names no file: the lock is on a removed one";
        EXPECT_FALSE(LockFile(m_path, true).IsLocked()) << "a later start took the lock as well";
        if (!waiting->IsLocked()) {
            EXPECT_EQ(waiting->ReadPid(), ::getpid()) << "the waiting start reads its holder";
        }
        waiting.reset();
        third.reset();
        // Its own removal is done; what is left of it is the unlock.
        holder.reset();
        ::unlink(m_path.c_str());
    }
}

// A file planted at the path must never be followed, locked or written.
TEST_F(LockFileTest, PlantedFilesAreRefused) {
    const std::string target = m_dir + "/target";
    std::ofstream(target) << "keep";
    ASSERT_EQ(::symlink(target.c_str(), m_path.c_str()), 0);
    Failure link = Catch([&] { LockFile lock(m_path, true); });
    EXPECT_EQ(static_cast<std::uint32_t>(link.result), 0x8000004Bu);
    EXPECT_EQ(link.message.rfind("Could not open pid: " + m_path + ": ", 0), 0u) << link.message;
    EXPECT_EQ(Slurp(target), "keep");
    ::unlink(m_path.c_str());

    ASSERT_EQ(::mkdir(m_path.c_str(), 0700), 0);
    EXPECT_NE(Catch([&] { LockFile lock(m_path, true); }).result, 0) << "a directory is no lock file";
    ::rmdir(m_path.c_str());

    if (::geteuid() == 0) {
        std::ofstream(m_path) << "1";
        ASSERT_EQ(::chown(m_path.c_str(), 65534, 65534), 0);
        const Failure foreign = Catch([&] { LockFile lock(m_path, true); });
        EXPECT_EQ(static_cast<std::uint32_t>(foreign.result), 0x8000004Bu);
        EXPECT_EQ(Slurp(m_path), "1");
    }
}

// A refused file used to be reported with whatever errno an earlier call had left ("No such file
// or directory"); the message must say why it was refused.
TEST_F(LockFileTest, RefusalsSayWhy) {
    struct Case {
        const char* name;
        std::function<bool(const std::string&)> plant;
        const char* reason;
    };
    const Case cases[] = {
        {"a FIFO", [](const std::string& path) { return ::mkfifo(path.c_str(), 0600) == 0; }, "not a regular file"},
        {"owned by another user",
         [](const std::string& path) {
             std::ofstream(path) << "1";
             return ::geteuid() == 0 && ::chown(path.c_str(), 65534, 65534) == 0;
         },
         "owned by another user"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ::unlink(m_path.c_str());
        if (!c.plant(m_path)) continue;  // another user's file needs root
        errno = ENOENT;
        const Failure refused = Catch([&] { LockFile lock(m_path, true); });
        EXPECT_EQ(static_cast<std::uint32_t>(refused.result), 0x8000004Bu);
        EXPECT_EQ(refused.message, "Could not open pid: " + m_path + ": " + c.reason);
    }
}

TEST_F(LockFileTest, UnwritableFolderFailsWithTheSystemText) {
    ASSERT_EQ(::chmod(m_dir.c_str(), 0555), 0);
    const std::string path = m_path;
    const auto outcome = vorn::test::RunAsNobody([path]() -> std::int64_t {
        const Failure f = Catch([&] { LockFile lock(path, true); });
        const bool textOk = f.message == "Could not open pid: " + path + ": Permission denied";
        return textOk ? f.result : 1;
    });
    if (!outcome) GTEST_SKIP() << "cannot run as another user here";
    EXPECT_EQ(static_cast<std::uint32_t>(*outcome), 0x8000004Bu);
}

TEST(IsProcessOfUser, OnlyRealProcessesOfTheUserAboveOne) {
    const unsigned uid = ::getuid();
    struct Case {
        int pid;
        unsigned uid;
        bool expected;
    };
    const Case cases[] = {
        {::getpid(), uid, true}, {::getpid(), uid + 1, false}, {0, uid, false}, {-1, uid, false},
        {1, 0, false},           {0x7FFFFFFF, uid, false},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(qel::tools::IsProcessOfUser(c.pid, c.uid), c.expected) << c.pid << " " << c.uid;
    }
}

// A child process that waits until it is killed; gone with the object.
class Child {
public:
    // prepare runs in the child; the parent waits until it has finished (or exec has replaced the
    // child's program, which closes the pipe's close-on-exec end).
    explicit Child(const std::function<void()>& prepare) {
        int fds[2];
        if (::pipe2(fds, O_CLOEXEC) != 0) return;
        const pid_t parent = ::getpid();
        m_pid = ::fork();
        if (m_pid == 0) {
            vorn::test::DieWithParent(parent);
            ::close(fds[0]);
            prepare();
            vorn::test::DieWithParent(parent);  // again: a change of uid in prepare clears it
            ::close(fds[1]);
            for (;;) ::pause();
        }
        ::close(fds[1]);
        char byte;
        while (::read(fds[0], &byte, 1) < 0 && errno == EINTR) {
        }
        ::close(fds[0]);
    }
    ~Child() {
        if (m_pid <= 0) return;
        ::kill(m_pid, SIGKILL);
        ::waitpid(m_pid, nullptr, 0);
    }
    Child(const Child&) = delete;
    Child& operator=(const Child&) = delete;
    [[nodiscard]] int Pid() const { return m_pid; }

private:
    int m_pid = -1;
};

// A pid planted in the lock file used to be signalled when it was any process of the user: only
// a process that runs this very program is another instance.
TEST(IsInstanceOfThisProgram, OnlyProcessesRunningThisProgram) {
    const unsigned uid = ::getuid();
    Child sameProgram([] {});
    Child otherProgram([] { ::execl("/bin/sleep", "sleep", "600", static_cast<char*>(nullptr)); });
    ASSERT_GT(sameProgram.Pid(), 0);
    ASSERT_GT(otherProgram.Pid(), 0);
    struct Case {
        const char* name;
        int pid;
        bool expected;
    };
    const Case cases[] = {
        {"this process", ::getpid(), true},
        {"a child running this program", sameProgram.Pid(), true},
        {"a process of the user running another program", otherProgram.Pid(), false},
        {"init", 1, false},
        {"no process", 0x7FFFFFFF, false},
    };
    for (const Case& c : cases) EXPECT_EQ(qel::tools::IsInstanceOfThisProgram(c.pid, uid), c.expected) << c.name;

    if (::geteuid() == 0) {
        Child stranger([] { (void)!::setuid(65534); });
        EXPECT_FALSE(qel::tools::IsInstanceOfThisProgram(stranger.Pid(), uid)) << "this program run by another user";
    }
}

// A start that found its holder killed a moment before (its executable already gone from its
// process entry, the lock not yet let go) took it for a stranger and gave up without a window.
// A holder that has gone or is going is waited for; a live process, a stranger's or a pid that
// is no process's is not.
TEST(IsProcessGoing, GoneZombieOrExitingProcessesOfTheUser) {
    const unsigned uid = ::getuid();
    const pid_t zombie = ::fork();
    if (zombie == 0) ::_exit(0);
    ASSERT_GT(zombie, 0);
    // A zombie until reaped below; its entry says so once it has exited.
    siginfo_t info{};
    ASSERT_EQ(::waitid(P_PID, static_cast<id_t>(zombie), &info, WEXITED | WNOWAIT), 0);
    const pid_t reaped = ::fork();
    if (reaped == 0) ::_exit(0);
    ASSERT_GT(reaped, 0);
    ASSERT_EQ(::waitpid(reaped, nullptr, 0), reaped);
    Child live([] {});
    struct Case {
        const char* name;
        int pid;
        unsigned uid;
        bool expected;
    };
    const Case cases[] = {
        {"this process", ::getpid(), uid, false},
        {"a live child", live.Pid(), uid, false},
        {"a zombie child", zombie, uid, true},
        {"another user's zombie", zombie, uid + 1, false},
        {"a reaped child", reaped, uid, true},
        {"init", 1, uid, false},
        {"pid 0", 0, uid, false},
        {"a negative pid", -5, uid, false},
    };
    for (const Case& c : cases) EXPECT_EQ(qel::tools::IsProcessGoing(c.pid, c.uid), c.expected) << c.name;
    ::waitpid(zombie, nullptr, 0);
}

// The exit's first step is only seen in the process entry's flags; the name before them may
// hold what looks like fields.
TEST_F(LockFileTest, ProcessWhoseExitHasBegunIsGoing) {
    const std::string proc = m_dir + "/proc";
    const unsigned uid = ::getuid();
    ASSERT_EQ(::mkdir(proc.c_str(), 0700), 0);
    const auto plant = [&](int pid, const std::string& stat, unsigned owner) {
        const std::string dir = proc + "/" + std::to_string(pid);
        ASSERT_EQ(::mkdir(dir.c_str(), 0700), 0);
        std::ofstream(dir + "/status") << "Name:\tvorn-gui\nUid:\t" << owner << "\t" << owner << "\n";
        std::ofstream(dir + "/stat") << pid << " " << stat << "\n";
    };
    // Fields after the name: state, parent, group, session, terminal, its group, flags (PF_EXITING 4).
    plant(100, "(vorn-gui) R 1 100 100 0 -1 4194564 0 0", uid);
    plant(101, "(vorn-gui) S 1 101 101 0 -1 4194560 0 0", uid);
    plant(102, "(a) Z 1 2 3 0 -1 0) S 1 102 102 0 -1 4194560 0 0", uid);
    plant(103, "(vorn-gui) R 1 103 103 0 -1 4194564 0 0", uid + 1);
    plant(104, "(vorn-gui) X 1 104 104 0 -1 0 0 0", uid);
    plant(106, "(a\nb) R 1 106 106 0 -1 4194564 0 0", uid);
    EXPECT_TRUE(qel::tools::IsProcessGoing(100, uid, proc)) << "its exit has begun";
    EXPECT_FALSE(qel::tools::IsProcessGoing(101, uid, proc)) << "a sleeping process";
    EXPECT_FALSE(qel::tools::IsProcessGoing(102, uid, proc)) << "a name that reads like a zombie's line";
    EXPECT_FALSE(qel::tools::IsProcessGoing(103, uid, proc)) << "another user's";
    EXPECT_TRUE(qel::tools::IsProcessGoing(104, uid, proc)) << "dead";
    EXPECT_TRUE(qel::tools::IsProcessGoing(105, uid, proc)) << "no entry";
    EXPECT_TRUE(qel::tools::IsProcessGoing(106, uid, proc)) << "a name with a line break, its exit begun";
}

// After an update the running instance's executable is the replaced file, which the process
// tree names with " (deleted)"; it still counts, and only for our own path.
TEST_F(LockFileTest, InstanceOfAReplacedExecutableStillCounts) {
    const std::string proc = m_dir + "/proc";
    const std::string program = m_dir + "/vorn-gui";
    std::ofstream(program) << "new";
    const unsigned uid = ::getuid();
    const auto plant = [&](int pid, const std::string& exe, unsigned owner) {
        const std::string dir = proc + "/" + std::to_string(pid);
        ASSERT_EQ(::mkdir(dir.c_str(), 0700), 0);
        std::ofstream(dir + "/status") << "Name:\tvorn-gui\nUid:\t" << owner << "\t" << owner << "\n";
        ASSERT_EQ(::symlink(exe.c_str(), (dir + "/exe").c_str()), 0);
    };
    ASSERT_EQ(::mkdir(proc.c_str(), 0700), 0);
    ASSERT_EQ(::mkdir((proc + "/self").c_str(), 0700), 0);
    ASSERT_EQ(::symlink(program.c_str(), (proc + "/self/exe").c_str()), 0);
    plant(100, program + " (deleted)", uid);
    plant(101, m_dir + "/other (deleted)", uid);
    plant(102, program + " (deleted)", uid + 1);
    plant(103, program, uid);
    EXPECT_TRUE(qel::tools::IsInstanceOfThisProgram(100, uid, proc));
    EXPECT_FALSE(qel::tools::IsInstanceOfThisProgram(101, uid, proc)) << "another replaced program";
    EXPECT_FALSE(qel::tools::IsInstanceOfThisProgram(102, uid, proc)) << "another user";
    EXPECT_TRUE(qel::tools::IsInstanceOfThisProgram(103, uid, proc)) << "the same file";
}

}  // namespace
