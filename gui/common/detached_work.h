#pragma once

// Work that a closed page leaves behind. A page's model may go while its worker or an action
// is still inside a remote call; the GUI thread never waits for that call. The work runs on a
// thread nobody joins, holds (shared) everything it touches, and reaches its model only
// through a link the model cuts when it goes, so a late answer is dropped.
//
// The program waits for what is left only when it ends. First for the clean-up pages owe the
// service at their destruction (removing leftovers), while the connection still serves it; then
// it closes the connection, so a call still pending fails at once, and waits for the rest; one
// bound covers both, and no thread is left running into the remote client's unloading.

#include <QMetaObject>
#include <QObject>
#include <chrono>
#include <condition_variable>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <shared_mutex>
#include <type_traits>

namespace qel::gui {

// Runs job on a thread of its own that nobody joins, counted until job returns. Should no
// thread start, job runs on the caller's thread rather than being lost.
void RunDetached(std::function<void()> job);
// The same for what a page owes the service at its destruction: the program's end lets it
// finish, within its bound, before it closes the connection.
void RunDetachedCleanup(std::function<void()> job);
// As RunDetached, for a job that must never run on its caller's thread (a loop that ends only
// when told to): false, and job not run, when no thread starts.
[[nodiscard]] bool TryRunDetached(std::function<void()> job);
// Detached jobs started and not yet returned, clean-ups included.
int DetachedWorkCount();
// Waits until no detached job is left, for at most timeout; true when none is.
bool WaitForDetachedWork(std::chrono::milliseconds timeout);
// Waits until no clean-up is left, for at most timeout; true when none is.
bool WaitForDetachedCleanup(std::chrono::milliseconds timeout);

// One detached thread that runs posted jobs in the order they came. Close drops the jobs not
// yet begun and lets the thread end after the one under way, without waiting for it.
// A worker whose thread cannot start (the user's thread limit spent) never runs its loop on
// its maker's thread, where it would never return: it runs each job once, where it is posted.
class SerialWorker {
public:
    SerialWorker();
    ~SerialWorker();
    SerialWorker(const SerialWorker&) = delete;
    SerialWorker& operator=(const SerialWorker&) = delete;

    // Dropped once closed or finishing.
    void Post(std::function<void()> job);
    void Close();
    // A model's end: takes no more jobs, runs last after the job under way (the jobs not yet
    // begun first, or dropped), and lets the thread end after it; never waits. What last holds
    // it holds by counted pointer or by value.
    enum class Pending { Drop, Run };
    void Finish(std::function<void()> last, Pending pending = Pending::Drop);

private:
    struct Queue {
        std::mutex mutex;
        std::condition_variable ready;
        std::deque<std::function<void()>> jobs;
        bool closed = false;
        bool finishing = false;   // the jobs queued are the last; the loop ends once they have run
        bool threadless = false;  // no thread: jobs run where they are posted
    };
    static void Run(const std::shared_ptr<Queue>& queue);

    std::shared_ptr<Queue> m_queue;
};

// Where detached work hands its results to a model that may be gone: Post queues a call on
// the model's thread while the model lives; once Cut, it drops it. Queued calls that have not
// run when the model is deleted are dropped by Qt with the object.
template <class Model>
class ModelLink {
public:
    explicit ModelLink(Model* model) : m_model(model) {}

    // From any thread. False when the model is gone.
    template <class F>
    bool Post(F&& call) {
        std::lock_guard<std::mutex> lock(m_mutex);
        if (!m_model) return false;
        Model* model = m_model;
        QMetaObject::invokeMethod(
            model, [model, call = std::forward<F>(call)]() mutable { call(*model); }, Qt::QueuedConnection);
        return true;
    }
    // The model's destructor; returns once no Post is under way.
    void Cut() {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_model = nullptr;
    }

private:
    std::mutex m_mutex;
    Model* m_model;
};

// Lets a subscription's handler run on its model only while the model lives, and step out for
// a remote call: the model's destructor closes the gate and waits for a handler inside it, never
// for one in a call. A handler that comes back from its call to a closed gate is unwound by
// Closed, which no code on the way may catch and which must not pass a lock the model owns.
class ModelGate {
public:
    struct Closed {};

    // Event thread: runs handler while the gate is open; false when it was closed.
    template <class F>
    bool Run(F&& handler) {
        std::shared_lock<std::shared_mutex> lock(m_mutex);
        if (!m_open) return false;
        Inside inside(lock);
        try {
            handler();
        } catch (const Closed&) {
            return false;
        }
        return true;
    }
    // Within Run: call with the gate open for the destructor; elsewhere (the GUI thread) call as
    // it is. call must not touch the model.
    template <class F>
    auto Outside(F&& call) -> decltype(call()) {
        std::shared_lock<std::shared_mutex>* lock = t_inside;
        if (!lock) return call();
        lock->unlock();
        try {
            if constexpr (std::is_void_v<decltype(call())>) {
                call();
                Reenter(*lock);
            } else {
                auto result = call();
                Reenter(*lock);
                return result;
            }
        } catch (const Closed&) {
            throw;
        } catch (...) {
            if (!lock->owns_lock()) Reenter(*lock);
            throw;
        }
    }
    // The model's destructor: returns once no handler runs inside the gate.
    void Close() {
        std::unique_lock<std::shared_mutex> lock(m_mutex);
        m_open = false;
    }

private:
    struct Inside {
        explicit Inside(std::shared_lock<std::shared_mutex>& lock) : previous(t_inside) { t_inside = &lock; }
        ~Inside() { t_inside = previous; }
        std::shared_lock<std::shared_mutex>* previous;
    };
    void Reenter(std::shared_lock<std::shared_mutex>& lock) {
        lock.lock();
        if (m_open) return;
        lock.unlock();
        throw Closed{};
    }

    std::shared_mutex m_mutex;
    bool m_open = true;
    static inline thread_local std::shared_lock<std::shared_mutex>* t_inside = nullptr;
};

}  // namespace qel::gui
