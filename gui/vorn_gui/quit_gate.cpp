/*
 * Three phases behind one mutex decide what becomes of a request to quit: it is remembered before
 * the loop, posted to the application while the loop runs and ignored afterwards. Open and Close
 * move the phase, RequestQuit acts on it, and since each holds the lock throughout, a post cannot
 * overlap the moment the application pointer is cleared.
 */
#include "gui/vorn_gui/quit_gate.h"

#include <QCoreApplication>
#include <QMetaObject>

#include <mutex>

namespace qel::gui {

namespace {

enum class Phase { BeforeLoop, Running, AfterLoop };

struct GateState {
    std::mutex mutex;
    Phase phase = Phase::BeforeLoop;
    QCoreApplication* application = nullptr;  // set while the loop runs
    bool pending = false;
};

// Built at the first call, whichever thread makes it; the language guarantees that concurrent
// first calls construct it once.
GateState& State() {
    static GateState state;
    return state;
}

// Posting is safe from any thread while the application exists; Close takes the same lock
// before the application can go.
void PostQuit(QCoreApplication* application) {
    // Queued, because callers hold the gate's mutex: the call returns at once and quit runs later
    // on the application's own thread.
    QMetaObject::invokeMethod(application, &QCoreApplication::quit, Qt::QueuedConnection);
}

}  // namespace

void QuitGate::Open(QCoreApplication* application) {
    GateState& state = State();
    std::lock_guard<std::mutex> lock(state.mutex);
    // A null application changes nothing: the phase stays and a pending request is kept for a
    // later Open.
    if (application == nullptr) return;
    state.phase = Phase::Running;
    state.application = application;
    if (state.pending) {
        state.pending = false;
        PostQuit(application);
    }
}

void QuitGate::Close() {
    GateState& state = State();
    std::lock_guard<std::mutex> lock(state.mutex);
    state.phase = Phase::AfterLoop;
    state.application = nullptr;
    state.pending = false;
}

void QuitGate::RequestQuit() {
    GateState& state = State();
    std::lock_guard<std::mutex> lock(state.mutex);
    switch (state.phase) {
        case Phase::BeforeLoop:
            state.pending = true;
            break;
        case Phase::Running:
            PostQuit(state.application);
            break;
        case Phase::AfterLoop:
            break;
    }
}

void QuitGate::Reset() {
    GateState& state = State();
    std::lock_guard<std::mutex> lock(state.mutex);
    state.phase = Phase::BeforeLoop;
    state.application = nullptr;
    state.pending = false;
}

bool QuitGate::IsQuitPending() {
    GateState& state = State();
    std::lock_guard<std::mutex> lock(state.mutex);
    return state.pending;
}

}  // namespace qel::gui
