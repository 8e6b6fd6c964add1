// One stand-in service per state folder. A second service on a folder that one serves, is
// starting on or is still ending on decides before it touches anything: it is refused at once,
// names the folder, and leaves the first one's store, state and socket as they were. Whichever
// takes the folder first serves; the folder is free again once its service is gone, however it
// ended; a service on another folder is no rival.

#include <fcntl.h>
#include <gtest/gtest.h>
#include <json/reader.h>
#include <json/value.h>
#include <poll.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "tests/qel_common/filesystem/fs_test_util.h"

#include "control_client.h"
#include "standin_process.h"
#include "tied_child.h"

namespace {

namespace codec = product_service::codec;
using vorn::test::StandinProcess;

// A loaded two-core machine starts and ends a sanitized service slowly; a bound only ends a
// failing wait.
constexpr int kBoundMs = 60000;

// A service started by hand on a folder and socket of the test's choosing, its standard output
// and error read by the test. Killed and reaped with the object, if still there.
class Served {
public:
    // heldBeforeStart: stopped (SIGSTOP) before it runs the service at all, until Resume.
    Served(const std::string& state, const std::string& socket, const std::vector<std::string>& more = {},
           bool heldBeforeStart = false) {
        std::vector<std::string> words = {VORN_STANDIN_SERVICE, "serve", "--socket", socket, "--state", state};
        words.insert(words.end(), more.begin(), more.end());
        std::vector<char*> argv;
        for (std::string& word : words) argv.push_back(word.data());
        argv.push_back(nullptr);
        int out[2];
        if (::pipe2(out, O_CLOEXEC) != 0) throw std::runtime_error("pipe failed");
        m_pid = vorn::test::ForkTied([&] {
            ::dup2(out[1], STDOUT_FILENO);
            ::dup2(out[1], STDERR_FILENO);
            if (heldBeforeStart) ::raise(SIGSTOP);
            ::execv(argv[0], argv.data());
        });
        ::close(out[1]);
        m_out = out[0];
        if (m_pid < 0) throw std::runtime_error("fork failed");
        if (heldBeforeStart) {
            int status = 0;
            while (::waitpid(m_pid, &status, WUNTRACED) < 0 && errno == EINTR) {
            }
            if (!WIFSTOPPED(status)) throw std::runtime_error("the held service did not stop");
        }
    }
    ~Served() {
        if (m_pid > 0) {
            ::kill(m_pid, SIGKILL);
            Reap();
        }
        if (m_out >= 0) ::close(m_out);
    }
    Served(const Served&) = delete;
    Served& operator=(const Served&) = delete;

    [[nodiscard]] pid_t Pid() const { return m_pid; }
    [[nodiscard]] const std::string& Output() const { return m_output; }
    // SIGSTOP: true once it has stopped, false when it had ended before.
    bool Hold() {
        ::kill(m_pid, SIGSTOP);
        int status = 0;
        while (::waitpid(m_pid, &status, WUNTRACED) < 0 && errno == EINTR) {
        }
        if (WIFSTOPPED(status)) return true;
        m_pid = -1;
        m_status = status;
        return false;
    }
    void Resume() const { ::kill(m_pid, SIGCONT); }

    // Reads until the service says it serves (true) or its output ends (false).
    bool Serving() {
        while (m_output.find(": serving") == std::string::npos)
            if (!Read()) return false;
        return true;
    }
    // The wait status once the service ended; its output read to the end.
    int Ended() {
        while (Read()) {
        }
        return Reap();
    }

private:
    bool Read() {
        pollfd ready{m_out, POLLIN, 0};
        if (::poll(&ready, 1, kBoundMs) != 1) throw std::runtime_error("the service said nothing for 60 s");
        char buffer[512];
        const ssize_t got = ::read(m_out, buffer, sizeof buffer);
        if (got > 0) m_output.append(buffer, static_cast<std::size_t>(got));
        return got > 0;
    }
    int Reap() {
        if (m_pid <= 0) return m_status;
        while (::waitpid(m_pid, &m_status, 0) < 0 && errno == EINTR) {
        }
        m_pid = -1;
        return m_status;
    }

    pid_t m_pid = -1;
    int m_status = -1;
    int m_out = -1;
    std::string m_output;
};

bool RefusedAsHeld(int status, const std::string& output, const std::string& state) {
    return WIFEXITED(status) && WEXITSTATUS(status) == 2 && output.find(state) != std::string::npos &&
           output.find("not starting") != std::string::npos && output.find(": serving") == std::string::npos;
}

Json::Value State(const std::string& socket) {
    const codec::ControlAnswer answer = codec::ControlClient(socket).Run({"state"});
    if (answer.result < 0) throw std::runtime_error("state refused: " + answer.text);
    Json::Value state;
    if (!Json::Reader().parse(answer.text, state)) throw std::runtime_error("state is not JSON");
    return state;
}

struct Store {
    std::uint64_t count;
    std::uint64_t lastId;
    bool operator==(const Store& other) const { return count == other.count && lastId == other.lastId; }
};
std::ostream& operator<<(std::ostream& out, const Store& store) {
    return out << store.count << " events, last id " << store.lastId;
}
Store StoreOf(const std::string& socket) {
    const Json::Value state = State(socket);
    return {state["events"]["count"].asUInt64(), state["events"]["lastId"].asUInt64()};
}

// Three events injected after the store was left alone: each is stored under the next id.
void ExpectInjectsStored(const std::string& socket, const Store& before) {
    for (int i = 0; i < 3; ++i) {
        const codec::ControlAnswer answer = codec::ControlClient(socket).Run({"inject", "ThreatDetected"});
        EXPECT_EQ(answer.result, 0) << "inject " << i + 1 << ": " << answer.text;
    }
    EXPECT_EQ(StoreOf(socket), (Store{before.count + 3, before.lastId + 3}));
}

ino_t InodeOf(const std::string& path) {
    struct stat info {};
    return ::lstat(path.c_str(), &info) == 0 ? info.st_ino : 0;
}

// The process that holds the folder's lock (from /proc/locks, which taking it would change), or 0.
pid_t Holder(const std::string& folder) {
    struct stat info {};
    if (::stat(folder.c_str(), &info) != 0) return 0;
    char device[64];
    std::snprintf(device, sizeof device, "%02x:%02x:%lu", major(info.st_dev), minor(info.st_dev),
                  static_cast<unsigned long>(info.st_ino));
    std::ifstream locks("/proc/locks");
    std::string line;
    while (std::getline(locks, line)) {
        std::istringstream words(line);
        std::string number, kind, mode, access, pid, where;
        words >> number >> kind;
        if (kind == "->") continue;  // a process waiting for it
        words >> mode >> access >> pid >> where;
        if (kind == "FLOCK" && access == "WRITE" && where == device) return static_cast<pid_t>(std::stol(pid));
    }
    return 0;
}

// The issue's cases: a demo reset beside a running service, and the plain second start.
struct BesideRow {
    const char* name;
    const char* first;
    std::vector<std::string> second;
};

void PrintTo(const BesideRow& row, std::ostream* out) {
    *out << row.name;
}

class StateLockBeside : public ::testing::TestWithParam<BesideRow> {};

// Guards the running service's store against a second service on its folder: the second one
// opened the store, emptied and seeded it, and only then found the socket answering, so the
// first one's events were gone and its next ones failed with "UNIQUE constraint failed".
TEST_P(StateLockBeside, ASecondServiceIsRefusedAndLeavesTheFirstsStoreStateAndSocket) {
    const BesideRow& row = GetParam();
    StandinProcess first(row.first, true);
    first.Ctl({"clock", "stepped"});  // the demo's scan adds no event meanwhile
    first.Ctl({"inject", "ThreatDetected"});
    first.Ctl({"role", "4242", "4"});
    const std::string state = first.Folder() + "/state";
    const Store before = StoreOf(first.SocketPath());
    const Json::Value tasksBefore = State(first.SocketPath())["tasks"];
    const ino_t socketBefore = InodeOf(first.SocketPath());

    Served second(state, first.SocketPath(), row.second);
    EXPECT_FALSE(second.Serving()) << second.Output();
    const int status = second.Ended();
    EXPECT_TRUE(RefusedAsHeld(status, second.Output(), state)) << "status " << status << ": " << second.Output();

    EXPECT_EQ(InodeOf(first.SocketPath()), socketBefore) << "the first one's socket was replaced";
    EXPECT_EQ(StoreOf(first.SocketPath()), before) << "the first one's store changed";
    const Json::Value after = State(first.SocketPath());
    EXPECT_EQ(after["tasks"], tasksBefore);
    EXPECT_EQ(after["roles"]["4242"].asInt(), 4);
    ExpectInjectsStored(first.SocketPath(), before);
    EXPECT_EQ(first.Log().find("UNIQUE"), std::string::npos) << first.Log();
}

INSTANTIATE_TEST_SUITE_P(Rows, StateLockBeside,
                         ::testing::Values(BesideRow{"demo_reset_beside_ok", "ok", {"--scenario", "demo", "--reset"}},
                                           BesideRow{
                                               "empty_reset_beside_demo", "demo", {"--scenario", "empty", "--reset"}},
                                           BesideRow{"empty_beside_empty", "empty", {"--scenario", "empty"}}),
                         [](const auto& info) { return std::string(info.param.name); });

// A folder of the test's own, with a socket path beside it.
class StateLock : public ::testing::Test {
protected:
    const vorn::test::TempDir m_folder;
    const std::string m_base = m_folder.Path();
    const std::string m_state = m_base + "/state";
    const std::string m_socket = m_base + "/control";
};

// Guards a service that comes second to the folder although it was started first: held before
// it looked at the folder, it must not reset the store of the one that took the folder
// meanwhile.
TEST_F(StateLock, AServiceHeldBeforeItTookTheFolderIsRefusedOnceAnotherServesIt) {
    Served first(m_state, m_socket, {"--scenario", "empty", "--reset"}, true);
    Served second(m_state, m_socket, {"--scenario", "empty"});
    ASSERT_TRUE(second.Serving()) << second.Output();
    ASSERT_EQ(codec::ControlClient(m_socket).Run({"inject", "ThreatDetected"}).result, 0);
    const Store before = StoreOf(m_socket);

    first.Resume();
    EXPECT_FALSE(first.Serving()) << first.Output();
    const int status = first.Ended();
    EXPECT_TRUE(RefusedAsHeld(status, first.Output(), m_state)) << "status " << status << ": " << first.Output();
    EXPECT_EQ(StoreOf(m_socket), before) << "the serving one's store changed";
    ExpectInjectsStored(m_socket, before);
}

// Guards a service that has taken the folder and not served yet (its scenario not read): a
// second one refused, the first one then serves as if alone.
TEST_F(StateLock, AServiceStartedWhileTheFirstHoldsTheFolderAndStillStartsIsRefused) {
    // The first one's scenario is a pipe: it waits for it, the folder taken, until the test writes it.
    const std::string scenario = m_base + "/scenario.json";
    ASSERT_EQ(::mkfifo(scenario.c_str(), 0600), 0);
    Served first(m_state, m_socket, {"--scenario", scenario});
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(kBoundMs);
    while (Holder(m_state) != first.Pid() && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    ASSERT_EQ(Holder(m_state), first.Pid()) << "the first one did not take its folder before it read its scenario";

    Served second(m_state, m_socket, {"--scenario", "empty", "--reset"});
    EXPECT_FALSE(second.Serving()) << second.Output();
    const int status = second.Ended();
    EXPECT_TRUE(RefusedAsHeld(status, second.Output(), m_state)) << "status " << status << ": " << second.Output();

    {
        // Open for writing while the first one waits to read it, never blocking if it does not.
        const int fd = ::open(scenario.c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC);
        ASSERT_GE(fd, 0) << "the first one does not wait for its scenario: " << std::strerror(errno);
        const std::string text = R"({"description": "written by the test"})";
        ASSERT_EQ(::write(fd, text.data(), text.size()), static_cast<ssize_t>(text.size()));
        ::close(fd);
    }
    ASSERT_TRUE(first.Serving()) << first.Output();
    ExpectInjectsStored(m_socket, {0, 0});
}

// Guards a service still ending: it holds its folder until it is gone, so a second one with
// --reset is refused and the store it leaves is the next one's. ctl stop and SIGTERM end it
// alike.
class StateLockEnding : public StateLock, public ::testing::WithParamInterface<const char*> {};

TEST_P(StateLockEnding, AServiceStartedWhileTheFirstStillEndsIsRefusedAndTheStoreGoesOn) {
    const std::string how = GetParam();
    Store left{};
    // The first one is held (SIGSTOP) once its end was asked for; one that ended before it could
    // be held is started again, on the same folder.
    bool held = false;
    for (int round = 0; round < 5 && !held; ++round) {
        Served first(m_state, m_socket, {"--scenario", "empty"});
        ASSERT_TRUE(first.Serving()) << first.Output();
        ASSERT_EQ(codec::ControlClient(m_socket).Run({"inject", "ThreatDetected"}).result, 0);
        left = StoreOf(m_socket);
        if (how == "ctl stop")
            ASSERT_EQ(codec::ControlClient(m_socket).Run({"stop"}).result, 0);
        else
            ::kill(first.Pid(), SIGTERM);
        held = first.Hold();
        if (!held) continue;

        Served second(m_state, m_socket, {"--scenario", "empty", "--reset"});
        EXPECT_FALSE(second.Serving()) << second.Output();
        const int refused = second.Ended();
        EXPECT_TRUE(RefusedAsHeld(refused, second.Output(), m_state))
            << "status " << refused << ": " << second.Output();
        first.Resume();
        const int ended = first.Ended();
        EXPECT_TRUE(WIFEXITED(ended) && WEXITSTATUS(ended) == 0) << "status " << ended << ": " << first.Output();
    }
    ASSERT_TRUE(held) << "the first one ended each time before it could be held";

    Served next(m_state, m_socket, {"--scenario", "empty"});
    ASSERT_TRUE(next.Serving()) << next.Output();
    EXPECT_EQ(StoreOf(m_socket), left) << "the store the first one left is not the next one's";
    ExpectInjectsStored(m_socket, left);
}

INSTANTIATE_TEST_SUITE_P(Ends, StateLockEnding, ::testing::Values("ctl stop", "SIGTERM"), [](const auto& info) {
    return std::string(info.param) == "ctl stop" ? std::string("ctl_stop") : std::string("sigterm");
});

// Guards the lock's end: it goes with the process, so a service killed with SIGKILL, which
// cleans nothing up, leaves its folder to the next one, store and all.
TEST_F(StateLock, AKilledServicesFolderServesTheNextOne) {
    Served first(m_state, m_socket, {"--scenario", "empty"});
    ASSERT_TRUE(first.Serving()) << first.Output();
    ASSERT_EQ(codec::ControlClient(m_socket).Run({"inject", "ThreatDetected"}).result, 0);
    const Store left = StoreOf(m_socket);
    ::kill(first.Pid(), SIGKILL);
    first.Ended();

    Served next(m_state, m_socket, {"--scenario", "empty"});
    ASSERT_TRUE(next.Serving()) << next.Output();
    EXPECT_EQ(StoreOf(m_socket), left);
    ExpectInjectsStored(m_socket, left);
}

// Guards the tests' own helper against the lock: a start on the folder of a service still
// ending waits for it to be gone rather than fail.
TEST(StateLockHelper, AStartWhileTheServiceBeforeStillEndsWaitsForIt) {
    StandinProcess service;
    bool held = false;
    for (int round = 0; round < 5 && !held; ++round) {
        if (round > 0) service.Start();
        service.Ctl({"inject", "ThreatDetected"});
        service.Ctl({"stop"});
        held = service.Pause();  // its end held: it keeps the folder
    }
    ASSERT_TRUE(held) << "the service ended each time before it could be held";
    const std::string state = service.Folder() + "/state";
    EXPECT_NE(Holder(state), 0);
    service.Start();
    const Store store = StoreOf(service.SocketPath());
    EXPECT_GE(store.count, 1u);
    ExpectInjectsStored(service.SocketPath(), store);
}

// Guards the legitimate twin: a service on another folder serves beside the first one on its
// own socket; on the first one's socket it is refused by the socket's answer, the first one's
// socket kept.
TEST_F(StateLock, AServiceOnAnotherFolderServesBesideOnItsOwnSocketOnly) {
    Served first(m_state, m_socket, {"--scenario", "empty"});
    ASSERT_TRUE(first.Serving()) << first.Output();
    ASSERT_EQ(codec::ControlClient(m_socket).Run({"inject", "ThreatDetected"}).result, 0);
    const Store before = StoreOf(m_socket);
    const ino_t socketBefore = InodeOf(m_socket);

    const std::string otherSocket = m_base + "/other-control";
    Served twin(m_base + "/other-state", otherSocket, {"--scenario", "empty", "--reset"});
    ASSERT_TRUE(twin.Serving()) << twin.Output();
    ExpectInjectsStored(otherSocket, {0, 0});

    Served sameSocket(m_base + "/third-state", m_socket, {"--scenario", "empty", "--reset"});
    EXPECT_FALSE(sameSocket.Serving()) << sameSocket.Output();
    const int status = sameSocket.Ended();
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 2) << "status " << status << ": " << sameSocket.Output();
    EXPECT_NE(sameSocket.Output().find("a service already answers on " + m_socket), std::string::npos)
        << sameSocket.Output();
    EXPECT_EQ(InodeOf(m_socket), socketBefore);
    ExpectInjectsStored(m_socket, before);
}

}  // namespace
