// The stand-in service's state folder against what others leave in it: each entry that is not
// the service's own plain file or folder is refused (the service does not start, names it, and
// changes nothing), the service's own ones are tightened, and no file outside the folder ever
// changes. Entries of another uid are planted by uid 65534.

#include <dirent.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <string>
#include <tuple>
#include <vector>

#include "control_client.h"
#include "tests/qel_common/filesystem/fs_test_util.h"
#include "run_as_nobody.h"
#include "tied_child.h"

namespace {

mode_t ModeOf(const std::string& path) {
    struct stat info {};
    return ::lstat(path.c_str(), &info) == 0 ? info.st_mode & 07777 : 0;
}

struct Outcome {
    bool started = false;
    std::string output;
    std::map<std::string, mode_t> modes;  // of the state's folder and files while it served
};

// Runs the service on state until it serves (then stops it) or gives up.
Outcome Serve(const std::string& state, const std::string& socket) {
    int out[2];
    if (::pipe2(out, O_CLOEXEC) != 0) throw std::runtime_error("pipe failed");
    const pid_t pid = vorn::test::ForkTied([&] {
        ::dup2(out[1], STDOUT_FILENO);
        ::dup2(out[1], STDERR_FILENO);
        ::execl(VORN_STANDIN_SERVICE, VORN_STANDIN_SERVICE, "serve", "--scenario", "empty", "--socket", socket.c_str(),
                "--state", state.c_str(), static_cast<char*>(nullptr));
    });
    if (pid < 0) throw std::runtime_error("fork failed");
    ::close(out[1]);
    Outcome outcome;
    const auto read = [&] {
        char buffer[512];
        pollfd ready{out[0], POLLIN, 0};
        if (::poll(&ready, 1, 60000) != 1) throw std::runtime_error("the service said nothing for 60 s");
        const ssize_t got = ::read(out[0], buffer, sizeof buffer);
        if (got > 0) outcome.output.append(buffer, static_cast<std::size_t>(got));
        return got > 0;
    };
    while (!outcome.started && read()) outcome.started = outcome.output.find(": serving") != std::string::npos;
    if (outcome.started) {
        // The write-ahead log and its index go at a clean stop.
        product_service::codec::ControlClient(socket).Run({"inject", "ThreatDetected"});
        for (const char* name : {"", "/events.db", "/events.db-wal", "/events.db-shm", "/events.db-journal"})
            outcome.modes[name] = ModeOf(state + name);
        product_service::codec::ControlClient(socket).Run({"stop"});
        while (read()) {
        }
    }
    ::close(out[0]);
    int status = 0;
    while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    return outcome;
}

// What a change to an entry would change: its kind and mode, owner, links, size, content's
// time and the time of its last change of any kind.
using EntryState = std::tuple<mode_t, uid_t, nlink_t, off_t, long, long, long, long>;

std::map<std::string, EntryState> Entries(const std::string& folder) {
    std::map<std::string, EntryState> entries;
    const auto note = [&](const std::string& path) {
        struct stat info {};
        if (::lstat(path.c_str(), &info) == 0)
            entries[path] = {info.st_mode,        info.st_uid,          info.st_nlink,       info.st_size,
                             info.st_mtim.tv_sec, info.st_mtim.tv_nsec, info.st_ctim.tv_sec, info.st_ctim.tv_nsec};
    };
    note(folder);
    if (DIR* dir = ::opendir(folder.c_str())) {
        while (const dirent* entry = ::readdir(dir))
            if (std::string(entry->d_name) != "." && std::string(entry->d_name) != "..")
                note(folder + "/" + entry->d_name);
        ::closedir(dir);
    }
    return entries;
}

void MakeFile(const std::string& path, mode_t mode, const char* content = "") {
    std::ofstream(path) << content;
    ::chmod(path.c_str(), mode);
}

// Only root can act as another uid here; uid 65534 itself would plant its own entries.
bool AnotherUid() {
    return ::geteuid() == 0;
}

// A file made by uid 65534 with mode; false when this process cannot act as another uid.
bool MakeFileAsNobody(const std::string& path, mode_t mode) {
    if (!AnotherUid()) return false;
    const auto made = vorn::test::RunAsNobody([&]() -> std::int64_t {
        const int fd = ::open(path.c_str(), O_CREAT | O_EXCL | O_WRONLY, 0600);
        return fd >= 0 && ::fchmod(fd, mode) == 0 && ::close(fd) == 0 ? 0 : errno;
    });
    if (made && *made != 0) throw std::runtime_error("uid 65534 could not make " + path);
    return made.has_value();
}

// Plants an entry in or for base/state, with base/outside holding the files it may point at; false
// when it needs another uid and this process cannot act as one.
using Plant = std::function<bool(const std::string& state, const std::string& outside)>;

struct Row {
    const char* name;
    Plant plant;
    const char* refusal;  // what the refusal names; null when the service starts and tightens
    bool slash = false;   // the folder named with a final slash
};

bool OwnFolder(const std::string& state, mode_t mode) {
    ::mkdir(state.c_str(), 0700);
    return ::chmod(state.c_str(), mode) == 0;
}

Plant LinkTo(const char* name, const char* target) {
    return [=](const std::string& state, const std::string& outside) {
        return OwnFolder(state, 0700) && ::symlink((outside + "/" + target).c_str(), (state + "/" + name).c_str()) == 0;
    };
}

class StateFolder : public ::testing::Test {
protected:
    void SetUp() override {
        // uid 65534 plants in it.
        ::chmod(m_base.c_str(), 0777);
    }
    // A fresh state folder's place, and files of this uid beside it that another user may read,
    // as /etc/passwd is (root's own when run as root).
    void Fresh() {
        std::error_code ignored;
        std::filesystem::remove_all(m_base + "/state", ignored);
        std::filesystem::remove_all(m_base + "/outside", ignored);
        ASSERT_EQ(::mkdir((m_base + "/outside").c_str(), 0755), 0);
        ::chmod((m_base + "/outside").c_str(), 0755);
        MakeFile(m_base + "/outside/victim", 0644, "root:x:0:0:root:/root:/bin/sh\n");
        ASSERT_EQ(::mkdir((m_base + "/outside/folder").c_str(), 0755), 0);
        ::chmod((m_base + "/outside/folder").c_str(), 0755);
    }
    const vorn::test::TempDir m_folder;
    const std::string m_base = m_folder.Path();
};

// Guards the store against a state folder that follows links and trusts what it finds.
TEST_F(StateFolder, PlantedEntriesAreRefusedAndTheServicesOwnAreTightened) {
    const Row rows[] = {
        {"a folder of another uid at 0700",
         [](const std::string& state, const std::string&) {
             return AnotherUid() && vorn::test::RunAsNobody([&]() -> std::int64_t {
                                        return ::mkdir(state.c_str(), 0700);
                                    }) == std::optional<std::int64_t>(0);
         },
         "belongs to uid 65534"},
        {"a link in the folder's place",
         [](const std::string& state, const std::string& outside) {
             return ::symlink((outside + "/folder").c_str(), state.c_str()) == 0;
         },
         "is a link"},
        {"a link in the folder's place, named with a final slash",
         [](const std::string& state, const std::string& outside) {
             return ::symlink((outside + "/folder").c_str(), state.c_str()) == 0;
         },
         "is a link", true},
        {"a link to nothing in the folder's place",
         [](const std::string& state, const std::string& outside) {
             return ::symlink((outside + "/nothing").c_str(), state.c_str()) == 0;
         },
         "is a link"},
        {"a database of another uid at 0666 in the service's folder at 0777",
         [](const std::string& state, const std::string&) {
             return OwnFolder(state, 0777) && MakeFileAsNobody(state + "/events.db", 0666);
         },
         "events.db belongs to uid 65534"},
        {"a journal of another uid",
         [](const std::string& state, const std::string&) {
             return OwnFolder(state, 0777) && MakeFileAsNobody(state + "/events.db-journal", 0600);
         },
         "events.db-journal belongs to uid 65534"},
        {"a database with a second name outside",
         [](const std::string& state, const std::string& outside) {
             OwnFolder(state, 0700);
             MakeFile(state + "/events.db", 0600);
             return ::link((state + "/events.db").c_str(), (outside + "/events.db").c_str()) == 0;
         },
         "events.db has 2 hard links"},
        {"a write-ahead log that is a second name of a file outside",
         [](const std::string& state, const std::string& outside) {
             return OwnFolder(state, 0700) &&
                    ::link((outside + "/victim").c_str(), (state + "/events.db-wal").c_str()) == 0;
         },
         "events.db-wal has 2 hard links"},
        {"a database that is a link", LinkTo("events.db", "victim"), "events.db is a link"},
        {"a write-ahead log that is a link", LinkTo("events.db-wal", "victim"), "events.db-wal is a link"},
        {"a shared-memory file that is a link", LinkTo("events.db-shm", "victim"), "events.db-shm is a link"},
        {"a journal that is a link", LinkTo("events.db-journal", "victim"), "events.db-journal is a link"},
        {"a shared-memory file that is a folder",
         [](const std::string& state, const std::string&) {
             return OwnFolder(state, 0700) && ::mkdir((state + "/events.db-shm").c_str(), 0700) == 0;
         },
         "events.db-shm is not a regular file"},
        {"a write-ahead log that is a pipe",
         [](const std::string& state, const std::string&) {
             return OwnFolder(state, 0700) && ::mkfifo((state + "/events.db-wal").c_str(), 0600) == 0;
         },
         "events.db-wal is not a regular file"},
        {"the service's own folder and database left open",
         [](const std::string& state, const std::string&) {
             OwnFolder(state, 0777);
             MakeFile(state + "/events.db", 0666);
             return true;
         },
         nullptr},
    };
    const std::string state = m_base + "/state";
    const std::string outside = m_base + "/outside";
    const std::string socket = m_base + "/control";
    std::vector<std::string> skipped;
    for (const Row& row : rows) {
        ASSERT_NO_FATAL_FAILURE(Fresh());
        if (!row.plant(state, outside)) {
            skipped.push_back(row.name);
            continue;
        }
        const auto outsideBefore = Entries(outside);
        const auto stateBefore = Entries(state);
        const Outcome outcome = Serve(row.slash ? state + "/" : state, socket);
        EXPECT_EQ(Entries(outside), outsideBefore) << row.name << ": a file outside the state folder changed";
        if (row.refusal) {
            EXPECT_FALSE(outcome.started) << row.name << ": the service started on it";
            EXPECT_NE(outcome.output.find(row.refusal), std::string::npos) << row.name << ": " << outcome.output;
            EXPECT_NE(outcome.output.find("not starting"), std::string::npos) << row.name << ": " << outcome.output;
            EXPECT_EQ(Entries(state), stateBefore) << row.name << ": the refused folder changed";
        } else {
            EXPECT_TRUE(outcome.started) << row.name << ": " << outcome.output;
            const std::map<std::string, mode_t> tightened = {{"", 0700},
                                                             {"/events.db", 0600},
                                                             {"/events.db-wal", 0600},
                                                             {"/events.db-shm", 0600},
                                                             {"/events.db-journal", 0}};  // 0: absent
            EXPECT_EQ(outcome.modes, tightened) << row.name;
        }
    }
    if (!skipped.empty()) {
        std::string names;
        for (const std::string& name : skipped) names += "\n  " + name;
        GTEST_SKIP() << "cannot act as uid 65534 (not root): rows not run:" << names;
    }
}

}  // namespace
