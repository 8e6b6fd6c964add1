#include "run_as_nobody.h"

#include <grp.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <stdexcept>

#include "tied_child.h"

namespace vorn::test {

namespace {

constexpr int kCannotDrop = 77;
constexpr uid_t kNobody = 65534;

// Waits for the child's answer on fd until the deadline, when there is one; false once it passed.
bool AwaitAnswer(int fd, const std::optional<std::chrono::steady_clock::time_point>& deadline) {
    if (!deadline) return true;
    for (;;) {
        const auto left =
            std::chrono::duration_cast<std::chrono::milliseconds>(*deadline - std::chrono::steady_clock::now());
        if (left.count() <= 0) return false;
        pollfd ready{fd, POLLIN, 0};
        const int n = ::poll(&ready, 1, static_cast<int>(left.count()));
        if (n > 0) return true;
        if (n < 0 && errno != EINTR) throw std::runtime_error("poll failed");
    }
}

std::optional<std::int64_t> Run(const std::function<std::int64_t()>& body,
                                const std::optional<std::chrono::steady_clock::time_point>& deadline,
                                const std::string& awaited) {
    // Any other user may own what the body must be denied: its answer would prove nothing.
    if (::geteuid() != 0 && ::geteuid() != kNobody) return std::nullopt;
    int fds[2];
    if (::pipe(fds) != 0) throw std::runtime_error("pipe failed");
    // The caller waits for the child on this thread, so the thread outlives it.
    const pid_t parent = ::getpid();
    const pid_t child = ::fork();
    if (child < 0) throw std::runtime_error("fork failed");
    if (child == 0) {
        ::close(fds[0]);
        if (::geteuid() == 0 && (::setgroups(0, nullptr) != 0 || ::setgid(kNobody) != 0 || ::setuid(kNobody) != 0)) {
            ::_exit(kCannotDrop);
        }
        // Set after the change of uid, which clears it.
        DieWithParent(parent);
        std::int64_t value = 0;
        try {
            value = body();
        } catch (...) {
            ::_exit(1);
        }
        const bool sent = ::write(fds[1], &value, sizeof(value)) == static_cast<ssize_t>(sizeof(value));
        ::_exit(sent ? 0 : 1);
    }
    ::close(fds[1]);
    const bool answered = AwaitAnswer(fds[0], deadline);
    std::int64_t value = 0;
    ssize_t got = 0;
    if (answered) {
        do {
            got = ::read(fds[0], &value, sizeof(value));
        } while (got < 0 && errno == EINTR);
    } else {
        ::kill(child, SIGKILL);
    }
    ::close(fds[0]);
    int status = 0;
    while (::waitpid(child, &status, 0) < 0 && errno == EINTR) {
    }
    if (!answered) throw std::runtime_error("the child never answered: it waited for " + awaited);
    if (WIFEXITED(status) && WEXITSTATUS(status) == kCannotDrop) return std::nullopt;
    if (got != static_cast<ssize_t>(sizeof(value))) throw std::runtime_error("child died without an answer");
    return value;
}

}  // namespace

std::optional<std::int64_t> RunAsNobody(const std::function<std::int64_t()>& body) {
    return Run(body, std::nullopt, std::string());
}

std::optional<std::int64_t> RunAsNobody(const std::function<std::int64_t()>& body, std::chrono::milliseconds bound,
                                        const std::string& awaited) {
    return Run(body, std::chrono::steady_clock::now() + bound, awaited);
}

}  // namespace vorn::test
