#pragma once

#include <pthread.h>

#include <atomic>
#include <cstdint>
#include <new>

#include "ura/result.h"
#include "ura/rtl/noncopyable.h"
#include "ura/threads/event.h"

namespace ura {

// Body of a framework thread; the thread deletes it after Run returns.
class ThreadRunnableBase {
public:
    virtual int Run() = 0;
    virtual ~ThreadRunnableBase() = default;
};

namespace detail {

template <class Object, class R, class Fn>
class ThreadRunnableMemFn;

// Calls an int-returning member function of an object held by reference.
template <class T>
class ThreadRunnableMemFn<T&, int, int (T::*)()> final : public ThreadRunnableBase, private NonCopyable {
public:
    ThreadRunnableMemFn(int (T::*fn)(), T& object) noexcept : m_fn(fn), m_object(object) {}
    int Run() override { return (m_object.*m_fn)(); }

private:
    int (T::*m_fn)();
    T& m_object;
};

// Shared by the thread and its handle; whichever of the two is done last frees it.
struct ThreadState {
    Event completion;  // manual reset; set once the body has returned
    ThreadRunnableBase* body;
    std::atomic<std::int32_t> shared;  // 1 while both sides hold the block
    pthread_t id;
    std::uint8_t joinable;
};

void* thread_main(void* state);

}  // namespace detail

// Handle of one framework thread. Destroying the handle joins the thread.
class Thread : NonCopyable {
public:
    Thread() noexcept = default;
    ~Thread();

    // Starts a thread that runs (object.*fn)() once; object must outlive it.
    // Returns 0 or the mapped pthread error; on failure nothing is left allocated.
    template <class T>
    result_t Create(int (T::*fn)(), T& object) noexcept {
        auto* body = new (std::nothrow) detail::ThreadRunnableMemFn<T&, int, int (T::*)()>(fn, object);
        if (!body) return errors::eOutOfMemory;
        return Start(body);
    }

    // Takes ownership of body, also when starting fails. A handle starts one thread only:
    // a second start returns 0x80000040.
    result_t Start(ThreadRunnableBase* body) noexcept;

    // Waits until the body has returned; its value is discarded. No-op without a thread.
    void Join() noexcept;

    [[nodiscard]] bool IsStarted() const noexcept { return m_state != nullptr; }

private:
    detail::ThreadState* m_state = nullptr;
};

}  // namespace ura
