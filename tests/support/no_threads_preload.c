// Preloaded into a program run from outside: while the file named by VORN_NO_THREADS_FLAG exists,
// no thread can be made in it, as when the user's thread limit is spent (which binds neither root
// nor a program that has already made its threads). While the file named by
// VORN_NO_QT_THREADS_FLAG exists, only the threads made through Qt fail (QThread::start, in Qt's
// core library, is among the callers), as when the limit is reached just after the program's
// own first ones. Under the sanitizer it comes after its runtime, whose own pthread_create calls
// the next one: this.
#define _GNU_SOURCE
#include <dlfcn.h>
#include <errno.h>
#include <execinfo.h>
#include <pthread.h>
#include <stdlib.h>
#include <string.h>
#include <unistd.h>

// Whether a caller of this call lies in Qt's core library: QThread::start, directly or under the
// sanitizer's own pthread_create.
static int MadeThroughQt(void) {
    void* callers[8];
    const int count = backtrace(callers, 8);
    for (int i = 1; i < count; ++i) {
        Dl_info where;
        if (dladdr(callers[i], &where) && where.dli_fname && strstr(where.dli_fname, "libQt5Core")) return 1;
    }
    return 0;
}

int pthread_create(pthread_t* thread, const pthread_attr_t* attributes, void* (*routine)(void*), void* argument) {
    typedef int (*Create)(pthread_t*, const pthread_attr_t*, void* (*)(void*), void*);
    static Create next;
    if (!next) next = (Create)dlsym(RTLD_NEXT, "pthread_create");
    const char* flag = getenv("VORN_NO_THREADS_FLAG");
    if (flag && access(flag, F_OK) == 0) return EAGAIN;
    const char* qtFlag = getenv("VORN_NO_QT_THREADS_FLAG");
    if (qtFlag && access(qtFlag, F_OK) == 0 && MadeThroughQt()) return EAGAIN;
    return next(thread, attributes, routine, argument);
}
