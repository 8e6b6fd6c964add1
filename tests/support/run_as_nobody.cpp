#include "run_as_nobody.h"

#include <grp.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <stdexcept>

#include "tied_child.h"

namespace vorn::test {

namespace {
constexpr int kCannotDrop = 77;
constexpr uid_t kNobody = 65534;
}  // namespace

std::optional<std::int64_t> RunAsNobody(const std::function<std::int64_t()>& body) {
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
    std::int64_t value = 0;
    ssize_t got;
    do {
        got = ::read(fds[0], &value, sizeof(value));
    } while (got < 0 && errno == EINTR);
    ::close(fds[0]);
    int status = 0;
    while (::waitpid(child, &status, 0) < 0 && errno == EINTR) {
    }
    if (WIFEXITED(status) && WEXITSTATUS(status) == kCannotDrop) return std::nullopt;
    if (got != static_cast<ssize_t>(sizeof(value))) throw std::runtime_error("child died without an answer");
    return value;
}

}  // namespace vorn::test
