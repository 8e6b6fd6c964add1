// Makes Qt's mutex calls visible to AddressSanitizer. Qt's own code is not instrumented, so a
// QMutex locked or unlocked inside freed memory (a model deleted while a thread still holds its
// lock) goes unseen, or crashes much later. Compiled into a test executable, these definitions
// take the place of Qt's for every call the executable makes: each reads the mutex's first byte
// from instrumented code, which reports a freed mutex at the call that touched it, then does
// what Qt's own would. Each thread also counts the locks it holds, so a test can see a lock held
// where none may be (qmutex_shim.h).
//
// Not part of vorn_test_support: a test opts in by naming this file among its sources.

#include "qmutex_shim.h"

#include <dlfcn.h>

#include <QMutex>
#include <cstdio>
#include <cstdlib>

namespace {

template <class Function>
Function Real(const char* name) {
    void* found = ::dlsym(RTLD_NEXT, name);
    if (!found) {
        std::fprintf(stderr, "qmutex_shim: Qt's %s is not found\n", name);
        std::abort();
    }
    return reinterpret_cast<Function>(found);
}

void Touch(const QMutex* mutex) {
    (void)*reinterpret_cast<const volatile char*>(mutex);
}

thread_local int t_held = 0;

}  // namespace

int vorn::test::QMutexesHeldByThisThread() {
    return t_held;
}

void QMutex::lock() QT_MUTEX_LOCK_NOEXCEPT {
    static const auto real = Real<void (*)(QMutex*)>("_ZN6QMutex4lockEv");
    Touch(this);
    real(this);
    ++t_held;
}

bool QMutex::tryLock(int timeout) QT_MUTEX_LOCK_NOEXCEPT {
    static const auto real = Real<bool (*)(QMutex*, int)>("_ZN6QMutex7tryLockEi");
    Touch(this);
    const bool locked = real(this, timeout);
    if (locked) ++t_held;
    return locked;
}

void QMutex::unlock() noexcept {
    static const auto real = Real<void (*)(QMutex*)>("_ZN6QMutex6unlockEv");
    Touch(this);
    --t_held;
    real(this);
}
