// A test that dies leaves no stand-in service behind: the service a test starts ends with the
// test's process, however that ends, so ctest sees the test's output close, with its log, at
// once rather than at its time limit. Each case plays the test in a child whose output is a
// pipe, as ctest runs one, and is the subreaper of what that child leaves.

#include "standin_process.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cctype>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <ostream>
#include <stdexcept>
#include <string>
#include <thread>

namespace {

using vorn::test::StandinProcess;

// Generous: a loaded two-core machine starts a sanitized service slowly. Without the fix the
// output never closes at all.
constexpr int kBoundMs = 60000;
constexpr const char* kFailureLine = "the test failed here";

enum class Ending { kAbort, kUncaughtException, kSanitizerExit, kKilled };

struct Case {
    const char* name;
    Ending ending;
    bool startedOnAThreadThatEnded;
};

const Case kCases[] = {
    {"abort", Ending::kAbort, false},
    {"uncaught exception", Ending::kUncaughtException, false},
    // A sanitizer's report ends the process with _exit, past every destructor and handler.
    {"sanitizer exit", Ending::kSanitizerExit, false},
    // As ctest's time limit ends a test.
    {"killed", Ending::kKilled, false},
    // The parent-death signal follows the thread that forked: a service started on a worker
    // that has ended must still run, and still end with the process.
    {"started on a thread that ended", Ending::kAbort, true},
};

// Names the case in ctest's list rather than its bytes.
void PrintTo(const Case& c, std::ostream* out) {
    *out << c.name;
}

// Everything the child may do: it never returns.
[[noreturn]] void PlayTest(const Case& c, int report) {
    std::unique_ptr<StandinProcess> service;
    try {
        if (c.startedOnAThreadThatEnded) {
            std::thread([&service] { service = std::make_unique<StandinProcess>(); }).join();
        } else {
            service = std::make_unique<StandinProcess>();
        }
        service->Ctl({"state"});
    } catch (const std::exception& e) {
        std::fprintf(stderr, "the service does not answer: %s\n", e.what());
        ::_exit(3);
    }
    const std::string line = std::to_string(service->Pid()) + " " + service->Folder() + "\n";
    if (::write(report, line.data(), line.size()) != static_cast<ssize_t>(line.size())) ::_exit(3);
    ::close(report);
    if (c.ending == Ending::kKilled)
        for (;;) ::pause();
    std::fprintf(stderr, "%s\n", kFailureLine);
    std::fflush(stderr);
    switch (c.ending) {
        case Ending::kAbort:
            std::abort();
        case Ending::kUncaughtException:
            // Out of a thread's function, where nothing catches it: std::terminate.
            std::thread([] { throw std::runtime_error("uncaught"); }).join();
            break;
        default:
            break;
    }
    ::_exit(1);
}

// Reads fd until its end or until the bound; false at the bound.
bool ReadToEnd(int fd, std::string& text) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(kBoundMs);
    for (;;) {
        const auto left =
            std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now()).count();
        if (left <= 0) return false;
        pollfd p{fd, POLLIN, 0};
        const int ready = ::poll(&p, 1, static_cast<int>(left));
        if (ready < 0 && errno == EINTR) continue;
        if (ready <= 0) return false;
        char buffer[4096];
        const ssize_t n = ::read(fd, buffer, sizeof buffer);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return true;
        text.append(buffer, static_cast<std::size_t>(n));
    }
}

// Waits, bounded, for a child of this process to end; its status, or -1 at the bound.
int WaitEnded(pid_t pid) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(kBoundMs);
    int status = 0;
    for (;;) {
        const pid_t reaped = ::waitpid(pid, &status, WNOHANG);
        if (reaped == pid) return status;
        if (reaped < 0 && errno != EINTR) return -1;
        if (std::chrono::steady_clock::now() >= deadline) return -1;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
}

class StandinProcessEnd : public ::testing::TestWithParam<Case> {
protected:
    // What the child leaves is reparented to this process, which can then wait for it.
    void SetUp() override { ASSERT_EQ(::prctl(PR_SET_CHILD_SUBREAPER, 1), 0); }
    void TearDown() override {
        if (m_service > 0) {
            // Left running: end it here, or it holds this test's own output too.
            ::kill(m_service, SIGKILL);
            ::waitpid(m_service, nullptr, 0);
        }
        if (m_child > 0) {
            ::kill(m_child, SIGKILL);
            ::waitpid(m_child, nullptr, 0);
        }
        std::error_code ignored;
        if (!m_folder.empty()) std::filesystem::remove_all(m_folder, ignored);
        ::prctl(PR_SET_CHILD_SUBREAPER, 0);
    }

    pid_t m_child = -1;
    pid_t m_service = -1;
    std::string m_folder;
};

TEST_P(StandinProcessEnd, TheServiceEndsWithTheTestAndTheOutputClosesAtOnce) {
    const Case& c = GetParam();
    int output[2];
    int report[2];
    ASSERT_EQ(::pipe2(output, O_CLOEXEC), 0);
    ASSERT_EQ(::pipe2(report, O_CLOEXEC), 0);
    m_child = ::fork();
    ASSERT_GE(m_child, 0);
    if (m_child == 0) {
        ::dup2(output[1], STDOUT_FILENO);
        ::dup2(output[1], STDERR_FILENO);
        ::close(output[0]);
        ::close(output[1]);
        ::close(report[0]);
        PlayTest(c, report[1]);
    }
    ::close(output[1]);
    ::close(report[1]);

    std::string reported;
    const bool reportEnded = ReadToEnd(report[0], reported);
    ::close(report[0]);
    std::string log;
    if (reported.empty()) {
        ReadToEnd(output[0], log);
        ::close(output[0]);
        FAIL() << "the child started no service (" << (reportEnded ? "ended" : "still running") << "): " << log;
    }
    const std::size_t space = reported.find(' ');
    m_service = static_cast<pid_t>(std::stol(reported.substr(0, space)));
    m_folder = reported.substr(space + 1, reported.size() - space - 2);
    if (c.ending == Ending::kKilled) ::kill(m_child, SIGKILL);

    const bool closed = ReadToEnd(output[0], log);
    ::close(output[0]);
    ASSERT_TRUE(closed) << "the test's output stayed open " << kBoundMs << " ms after the test ended: "
                        << "its service still holds it";
    const int childStatus = WaitEnded(m_child);
    ASSERT_NE(childStatus, -1) << "the test did not end";
    m_child = -1;
    if (c.ending != Ending::kKilled) {
        EXPECT_NE(log.find(kFailureLine), std::string::npos) << log;
    }

    const int serviceStatus = WaitEnded(m_service);
    ASSERT_NE(serviceStatus, -1) << "the service outlived its test";
    m_service = -1;
    EXPECT_TRUE(WIFSIGNALED(serviceStatus) && WTERMSIG(serviceStatus) == SIGKILL) << serviceStatus;
}

INSTANTIATE_TEST_SUITE_P(Endings, StandinProcessEnd, ::testing::ValuesIn(kCases),
                         [](const ::testing::TestParamInfo<Case>& info) {
                             std::string name = info.param.name;
                             for (char& ch : name)
                                 if (!std::isalnum(static_cast<unsigned char>(ch))) ch = '_';
                             return name;
                         });

}  // namespace
