#pragma once

#include <pthread.h>
#include <time.h>

#include <cstdint>

#include "ura/result.h"
#include "ura/rtl/noncopyable.h"

namespace ura {

// Wake-up event over a mutex and a condition variable on the monotonic clock.
// Auto reset: Set wakes one waiter and that waiter consumes the signal.
// Manual reset: Set wakes every waiter and the event stays set until Reset.
// Create must succeed before any other call.
class Event : NonCopyable {
public:
    Event() noexcept = default;
    ~Event();

    // Returns 0 or the mapped error of the failing pthread call.
    result_t Create(bool autoReset) noexcept;

    void Set() noexcept;
    void Reset() noexcept;
    void Wait() noexcept;
    // deadline is absolute on CLOCK_MONOTONIC. 0 when signalled, errors::eTimeout when the
    // deadline passed first; a deadline already past only tests the flag.
    result_t WaitUntil(const timespec& deadline) noexcept;

private:
    pthread_mutex_t m_mutex = PTHREAD_MUTEX_INITIALIZER;
    pthread_cond_t m_condition;
    // Null until m_condition exists; the destructor destroys it only when set.
    pthread_cond_t* m_conditionPtr = nullptr;
    std::uint8_t m_autoReset = 0;
    std::uint8_t m_signalled = 0;
};

}  // namespace ura
