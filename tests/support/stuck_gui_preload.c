// Preloaded into a program run from outside: while the file named by VORN_STUCK_GUI_FLAG exists,
// the program's main thread (its GUI thread) stops at its next wait for events and stays there
// until the file is gone, as a GUI thread caught in a wait that never ends. Once it is held, the
// file named by the flag's path and ".held" exists. Under the sanitizer it comes after its
// runtime, whose poll calls the next one: this.
#define _GNU_SOURCE
#include <dlfcn.h>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <stdio.h>
#include <stdlib.h>
#include <time.h>
#include <unistd.h>

static void HoldWhileFlagged(void) {
    const char* flag = getenv("VORN_STUCK_GUI_FLAG");
    if (!flag || gettid() != getpid() || access(flag, F_OK) != 0) return;
    char held[4096];
    snprintf(held, sizeof held, "%s.held", flag);
    int fd = open(held, O_WRONLY | O_CREAT | O_CLOEXEC, 0600);
    if (fd >= 0) close(fd);
    const struct timespec pause = {0, 10 * 1000 * 1000};
    while (access(flag, F_OK) == 0) nanosleep(&pause, NULL);
}

int poll(struct pollfd* fds, nfds_t count, int timeout) {
    typedef int (*Poll)(struct pollfd*, nfds_t, int);
    static Poll next;
    if (!next) next = (Poll)dlsym(RTLD_NEXT, "poll");
    HoldWhileFlagged();
    return next(fds, count, timeout);
}

int ppoll(struct pollfd* fds, nfds_t count, const struct timespec* timeout, const sigset_t* mask) {
    typedef int (*Ppoll)(struct pollfd*, nfds_t, const struct timespec*, const sigset_t*);
    static Ppoll next;
    if (!next) next = (Ppoll)dlsym(RTLD_NEXT, "ppoll");
    HoldWhileFlagged();
    return next(fds, count, timeout, mask);
}
