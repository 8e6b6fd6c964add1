/*
 * Runs a heap-allocated body on a new pthread and shares one malloc'd state block between that
 * thread and its handle. Start builds the block, thread_main runs and deletes the body, and the
 * handle's destructor joins before giving up its share.
 */
#include "ura/threads/thread.h"

#include <cstdlib>

namespace ura {

namespace detail {
namespace {

void DestroyState(ThreadState* state) noexcept {
    state->~ThreadState();
    std::free(state);
}

}  // namespace

void* thread_main(void* argument) {
    auto* state = static_cast<ThreadState*>(argument);
    const int result = state->body->Run();
    delete state->body;
    state->body = nullptr;
    state->completion.Set();
    // Each side swaps in 0: the first reads 1 and leaves the block alone, the second reads 0 and
    // frees it. Set comes earlier because the block may be gone after this swap.
    if (state->shared.exchange(0, std::memory_order_acq_rel) == 0) DestroyState(state);
    return reinterpret_cast<void*>(static_cast<std::intptr_t>(result));
}

}  // namespace detail

result_t Thread::Start(ThreadRunnableBase* body) noexcept {
    // Overwriting the state would leak the first thread and its block.
    if (m_state) {
        delete body;
        return errors::eUnexpected;
    }
    void* memory = std::malloc(sizeof(detail::ThreadState));
    if (!memory) {
        delete body;
        return errors::eOutOfMemory;
    }
    auto* state = new (memory) detail::ThreadState{};
    state->body = body;
    state->shared.store(1, std::memory_order_relaxed);
    state->joinable = 1;
    result_t r = state->completion.Create(false);
    if (Succeeded(r)) {
        const int err = pthread_create(&state->id, nullptr, detail::thread_main, state);
        if (err == 0) {
            m_state = state;
            return sOk;
        }
        r = ResultFromErrno(static_cast<std::uint32_t>(err));
    }
    // No thread exists here, so the block is freed without the swap.
    detail::DestroyState(state);
    delete body;
    return r;
}

void Thread::Join() noexcept {
    if (!m_state || !m_state->joinable) return;
    pthread_join(m_state->id, nullptr);
    m_state->joinable = 0;
}

Thread::~Thread() {
    if (!m_state) return;
    Join();
    if (m_state->shared.exchange(0, std::memory_order_acq_rel) == 0) detail::DestroyState(m_state);
}

}  // namespace ura
