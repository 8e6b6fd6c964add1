/*
 * Keeps one flag under a mutex and lets threads sleep on a condition variable until it is raised.
 * Set raises the flag, Reset lowers it, and both wait methods test it in a loop, so a spurious
 * wake-up goes back to sleep. In auto-reset mode the waiter that gets through lowers the flag
 * itself.
 */
#include "ura/threads/event.h"

#include <cerrno>

namespace ura {

namespace {
result_t FromPthread(int err) noexcept { return ResultFromErrno(static_cast<std::uint32_t>(err)); }

class Lock {
public:
    explicit Lock(pthread_mutex_t& mutex) noexcept : m_mutex(mutex) { pthread_mutex_lock(&m_mutex); }
    ~Lock() { pthread_mutex_unlock(&m_mutex); }
    Lock(const Lock&) = delete;
    Lock& operator=(const Lock&) = delete;

private:
    pthread_mutex_t& m_mutex;
};
}  // namespace

Event::~Event() {
    if (m_conditionPtr) pthread_cond_destroy(m_conditionPtr);
    pthread_mutex_destroy(&m_mutex);
}

result_t Event::Create(bool autoReset) noexcept {
    m_autoReset = autoReset ? 1 : 0;
    m_signalled = 0;
    pthread_condattr_t attributes;
    int err = pthread_condattr_init(&attributes);
    if (err != 0) return FromPthread(err);
    err = pthread_condattr_setclock(&attributes, CLOCK_MONOTONIC);
    if (err == 0) err = pthread_cond_init(&m_condition, &attributes);
    pthread_condattr_destroy(&attributes);
    if (err != 0) return FromPthread(err);
    m_conditionPtr = &m_condition;
    return sOk;
}

void Event::Set() noexcept {
    Lock lock(m_mutex);
    // The flag does not count: two Set calls before a wait let one auto-reset waiter through.
    m_signalled = 1;
    if (m_autoReset)
        pthread_cond_signal(m_conditionPtr);
    else
        pthread_cond_broadcast(m_conditionPtr);
}

void Event::Reset() noexcept {
    Lock lock(m_mutex);
    m_signalled = 0;
}

void Event::Wait() noexcept {
    Lock lock(m_mutex);
    while (!m_signalled) pthread_cond_wait(m_conditionPtr, &m_mutex);
    if (m_autoReset) m_signalled = 0;
}

result_t Event::WaitUntil(const timespec& deadline) noexcept {
    Lock lock(m_mutex);
    while (!m_signalled) {
        // A Set can land between the timeout and the mutex being retaken, so the flag decides and
        // such a late signal still returns sOk.
        if (pthread_cond_timedwait(m_conditionPtr, &m_mutex, &deadline) == ETIMEDOUT && !m_signalled)
            return errors::eTimeout;
    }
    if (m_autoReset) m_signalled = 0;
    return sOk;
}

}  // namespace ura
