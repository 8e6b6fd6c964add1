#include "gui/vorn_gui/instance_state.h"

#include <chrono>
#include <mutex>
#include <thread>

#include "qel_common/lock_file.h"

namespace qel::gui::instance_state {

namespace {

struct State {
    std::mutex mutex;
    LockFile* lock = nullptr;
    unsigned long shown = 0;
    bool ending = false;
};

State& Instance() {
    static State state;
    return state;
}

}  // namespace

void Attach(LockFile* lock) noexcept {
    State& state = Instance();
    std::lock_guard<std::mutex> guard(state.mutex);
    state.lock = lock;
    state.shown = 0;
    state.ending = false;
}

void Shown() noexcept {
    State& state = Instance();
    std::lock_guard<std::mutex> guard(state.mutex);
    if (state.ending) return;
    ++state.shown;
    if (!state.lock) return;
    try {
        state.lock->WriteState("shown " + std::to_string(state.shown));
    } catch (...) {
        // Without the line the start that asked waits out its bound, then exits as before.
    }
}

void EndingNow() noexcept {
    State& state = Instance();
    // A state change holds the mutex for a write to the file; a thread stuck there is not
    // waited for beyond a moment.
    for (int turn = 0; turn < 200; ++turn) {
        std::unique_lock<std::mutex> guard(state.mutex, std::try_to_lock);
        if (guard.owns_lock()) {
            if (state.lock) state.lock->RemoveBeforeEnd();
            return;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
}

void Ending() noexcept {
    State& state = Instance();
    std::lock_guard<std::mutex> guard(state.mutex);
    if (state.ending) return;
    state.ending = true;
    if (state.lock) state.lock->WriteState(kEnding);
}

}  // namespace qel::gui::instance_state
