#pragma once

// Children a test starts end with the test process, however it ends. A failed assertion, an
// uncaught exception, an abort or a sanitizer report never runs the test's cleanup, and a child
// left running holds ctest's output pipe open: the failure would show only as a time-out, with
// its log lost.
//
// The kernel sends the parent-death signal when the *thread* that forked ends, not the process.
// So a child that outlives the call that made it is forked on the main thread, or, when asked
// from another thread, on a helper thread that lives as long as the process. Header only: the
// benchmarks use it too.

#include <sys/prctl.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cerrno>
#include <condition_variable>
#include <csignal>
#include <functional>
#include <mutex>
#include <thread>

namespace vorn::test {

// First thing in a child that parent forked (and again after a change of uid, which clears
// it): SIGKILL once the thread that forked ends; a parent already gone ends the child at once.
inline void DieWithParent(pid_t parent) {
    ::prctl(PR_SET_PDEATHSIG, SIGKILL);
    if (::getppid() != parent) ::_exit(127);
}

namespace detail {

inline pid_t ForkAndRun(const std::function<void()>& inChild) {
    const pid_t parent = ::getpid();
    const pid_t pid = ::fork();
    if (pid == 0) {
        DieWithParent(parent);
        inChild();
        ::_exit(127);
    }
    return pid;
}

// One thread for the life of the process that forks on request. Never freed: it may be asked
// until the very end, and a still-reachable object is no leak.
class Forker {
public:
    static Forker& Instance() {
        static Forker* forker = new Forker;
        return *forker;
    }
    pid_t Fork(const std::function<void()>& inChild) {
        std::unique_lock<std::mutex> lock(m_mutex);
        m_free.wait(lock, [this] { return m_job == nullptr; });
        m_job = &inChild;
        m_done = false;
        m_asked.notify_all();
        m_answered.wait(lock, [this] { return m_done; });
        m_job = nullptr;
        m_free.notify_one();
        errno = m_errno;
        return m_pid;
    }

private:
    Forker() {
        std::thread([this] { Run(); }).detach();
    }
    void Run() {
        std::unique_lock<std::mutex> lock(m_mutex);
        for (;;) {
            m_asked.wait(lock, [this] { return m_job != nullptr && !m_done; });
            m_pid = ForkAndRun(*m_job);
            m_errno = errno;
            m_done = true;
            m_answered.notify_all();
        }
    }

    std::mutex m_mutex;
    std::condition_variable m_asked;
    std::condition_variable m_answered;
    std::condition_variable m_free;
    const std::function<void()>* m_job = nullptr;
    bool m_done = false;
    pid_t m_pid = -1;
    int m_errno = 0;
};

}  // namespace detail

// Forks a child that runs inChild and is killed when this process ends. inChild must end in
// exec or _exit and do only what is safe in the child of a threaded process (no allocation):
// prepare what it needs before. The child's pid, or -1 with errno set.
inline pid_t ForkTied(const std::function<void()>& inChild) {
    if (::syscall(SYS_gettid) == ::getpid()) return detail::ForkAndRun(inChild);
    return detail::Forker::Instance().Fork(inChild);
}

}  // namespace vorn::test
