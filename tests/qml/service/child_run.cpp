/*
 * Starts a program with its output and errors on two pipes, and gathers both while it runs so that
 * a full pipe cannot hold it up. The loop in RunChild first asks whether the child has ended, then
 * whether its time is up, and only then sleeps in poll until there is output to drain. Pipe owns
 * the descriptors and closes what is left of them on every return.
 */
#include "child_run.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstring>

extern char** environ;

namespace vorn::test {
namespace {

struct Pipe {
    int read = -1;
    int write = -1;
    Pipe() {
        int ends[2];
        // Close-on-exec leaves the child only the copies made as its stdout and stderr. When this
        // fails both ends stay -1, which RunChild checks.
        if (::pipe2(ends, O_CLOEXEC) != 0) return;
        read = ends[0];
        write = ends[1];
        // Only our end waits for nothing: the child's stdio expects a blocking one.
        ::fcntl(read, F_SETFL, ::fcntl(read, F_GETFL) | O_NONBLOCK);
    }
    ~Pipe() {
        CloseRead();
        CloseWrite();
    }
    Pipe(const Pipe&) = delete;
    Pipe& operator=(const Pipe&) = delete;
    void CloseRead() {
        if (read >= 0) ::close(read);
        read = -1;
    }
    void CloseWrite() {
        if (write >= 0) ::close(write);
        write = -1;
    }
    // Appends what the pipe holds now; closes our end once the writers' ends are all closed.
    void Drain(std::string& to) {
        char buffer[16384];
        while (read >= 0) {
            const ssize_t n = ::read(read, buffer, sizeof buffer);
            if (n > 0) {
                to.append(buffer, static_cast<size_t>(n));
            } else if (n < 0 && errno == EINTR) {
                continue;
            } else {
                // An empty pipe (EAGAIN) stays open for the next call; the end of the data or a
                // real error closes it, and poll is no longer given it.
                if (n == 0 || (errno != EAGAIN && errno != EWOULDBLOCK)) CloseRead();
                return;
            }
        }
    }
};

}  // namespace

ChildRun RunChild(const std::vector<std::string>& words, int timeoutMs) {
    ChildRun run;
    if (words.empty()) {
        run.err = "no program to run";
        return run;
    }
    Pipe out;
    Pipe err;
    if (out.read < 0 || err.read < 0) {
        run.err = std::string("no pipe: ") + std::strerror(errno);
        return run;
    }

    posix_spawn_file_actions_t actions;
    ::posix_spawn_file_actions_init(&actions);
    ::posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
    ::posix_spawn_file_actions_adddup2(&actions, out.write, STDOUT_FILENO);
    ::posix_spawn_file_actions_adddup2(&actions, err.write, STDERR_FILENO);
    posix_spawnattr_t attributes;
    ::posix_spawnattr_init(&attributes);
    // Blocked and ignored signals outlast an exec. The child starts with none blocked and SIGPIPE
    // at its default, so a writer whose reader has gone is ended by it, whatever this process has
    // set.
    sigset_t none;
    sigemptyset(&none);
    sigset_t defaults;
    sigemptyset(&defaults);
    sigaddset(&defaults, SIGPIPE);
    ::posix_spawnattr_setsigmask(&attributes, &none);
    ::posix_spawnattr_setsigdefault(&attributes, &defaults);
    ::posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF);

    std::vector<char*> argv;
    for (const std::string& word : words) argv.push_back(const_cast<char*>(word.c_str()));
    argv.push_back(nullptr);
    pid_t pid = -1;
    const int failed = ::posix_spawnp(&pid, argv[0], &actions, &attributes, argv.data(), environ);
    ::posix_spawnattr_destroy(&attributes);
    ::posix_spawn_file_actions_destroy(&actions);
    // While we held a write end the pipe would never report its end, and the child's exit would
    // not wake poll.
    out.CloseWrite();
    err.CloseWrite();
    // posix_spawnp returns its error number, so the text comes from that and not from errno.
    if (failed != 0) {
        run.err = "cannot start " + words[0] + ": " + std::strerror(failed);
        return run;
    }
    run.started = true;

    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    int status = 0;
    for (;;) {
        const pid_t ended = ::waitpid(pid, &status, WNOHANG);
        if (ended == pid) {
            // Everything it wrote is in the pipes now; what its own children write later is not ours.
            out.Drain(run.out);
            err.Drain(run.err);
            run.finished = true;
            run.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
            return run;
        }
        // ECHILD, for one, when SIGCHLD is ignored or another wait took the child: its exit status
        // is lost, so finished stays false.
        if (ended < 0 && errno != EINTR) {
            run.err += std::string("its end was not ours to wait for: ") + std::strerror(errno);
            return run;
        }
        const auto left =
            std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
        // Whole milliseconds count, so 0.4 ms left is none. The child was looked at just before:
        // one that has ended by then is finished, not late.
        if (left.count() <= 0) {
            ::kill(pid, SIGKILL);
            // Reaps the killed child, which would stay a zombie otherwise; a signal to us only
            // repeats the wait.
            while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
            }
            out.Drain(run.out);
            err.Drain(run.err);
            run.err += "no end in " + std::to_string(timeoutMs) + " ms";
            return run;
        }
        pollfd fds[2];
        nfds_t count = 0;
        for (const Pipe* pipe : {&out, &err}) {
            if (pipe->read >= 0) fds[count++] = pollfd{pipe->read, POLLIN, 0};
        }
        // Its output wakes us, and so does its end, which closes the pipes; a child that closes
        // them first and runs on, or leaves them to its own children, is looked at again soon.
        const int wait = static_cast<int>(std::min<long long>(left.count(), count > 0 ? 100 : 1));
        // A pipe whose writers have gone wakes poll too (POLLHUP), and Drain then closes it. Both
        // can be drained whichever is ready, as their reads do not block. On a timeout or an
        // interrupted poll the loop just looks at the child again.
        if (::poll(fds, count, wait) > 0) {
            out.Drain(run.out);
            err.Drain(run.err);
        }
    }
}

}  // namespace vorn::test
