// Preloaded into a program run from outside: while the file named by VORN_NO_THREADS_FLAG exists,
// no thread can be made in it, as when the user's thread limit is spent (which binds neither root
// nor a program that has already made its threads). Under the sanitizer it comes after its
// runtime, whose own pthread_create calls the next one: this.
#define _GNU_SOURCE
#include <dlfcn.h>
#include <errno.h>
#include <pthread.h>
#include <stdlib.h>
#include <unistd.h>

int pthread_create(pthread_t* thread, const pthread_attr_t* attributes, void* (*routine)(void*), void* argument) {
    typedef int (*Create)(pthread_t*, const pthread_attr_t*, void* (*)(void*), void*);
    static Create next;
    if (!next) next = (Create)dlsym(RTLD_NEXT, "pthread_create");
    const char* flag = getenv("VORN_NO_THREADS_FLAG");
    if (flag && access(flag, F_OK) == 0) return EAGAIN;
    return next(thread, attributes, routine, argument);
}
