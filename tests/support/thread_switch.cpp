#include "thread_switch.h"

#include <dlfcn.h>
#include <pthread.h>

#include <cerrno>

namespace vorn::test {

std::atomic<bool> g_noThreads{false};
std::atomic<int> g_threadsLeft{-1};

}  // namespace vorn::test

// Every thread of the process is made here while g_noThreads is unset and threads are left: the
// executable's definition comes before the sanitizer's and the C library's, which it calls.
extern "C" int pthread_create(pthread_t* thread, const pthread_attr_t* attributes, void* (*routine)(void*),
                              void* argument) {
    using Create = int (*)(pthread_t*, const pthread_attr_t*, void* (*)(void*), void*);
    static const auto next = reinterpret_cast<Create>(::dlsym(RTLD_NEXT, "pthread_create"));
    if (vorn::test::g_noThreads.load()) return EAGAIN;
    int left = vorn::test::g_threadsLeft.load();
    while (left >= 0) {
        if (left == 0) return EAGAIN;
        if (vorn::test::g_threadsLeft.compare_exchange_weak(left, left - 1)) break;
    }
    return next(thread, attributes, routine, argument);
}
