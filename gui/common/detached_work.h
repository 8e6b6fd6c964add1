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
//
// Where no thread can be made (the user's thread limit spent), the work goes to the reserve
// thread the program made at its start (DetachedReserve), never to the thread that posted it:
// that is the GUI thread, which must never wait for a remote call.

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
// thread start, job runs on the reserve after what it already holds; without a reserve, on the
// caller's thread rather than being lost.
void RunDetached(std::function<void()> job);
// The same for what a page owes the service at its destruction: the program's end lets it
// finish, within its bound, before it closes the connection.
void RunDetachedCleanup(std::function<void()> job);
// As RunDetached, for a job that must never run on its caller's thread nor hold the reserve (a
// loop that ends only when told to): false, and job not run, when no thread starts.
[[nodiscard]] bool TryRunDetached(std::function<void()> job);
// Detached jobs started and not yet returned, clean-ups included.
int DetachedWorkCount();
// Waits until no detached job is left, for at most timeout; true when none is.
bool WaitForDetachedWork(std::chrono::milliseconds timeout);
// Waits until no clean-up is left, for at most timeout; true when none is.
bool WaitForDetachedCleanup(std::chrono::milliseconds timeout);

struct ReserveQueue;

// One thread made at the program's start, while one can be, for the work that later finds no
// thread of its own: detached jobs, and the jobs of serial workers that could not start theirs,
// run on it one at a time in the order they came, counted as detached work until they return.
// A job on it may wait for a slow call; what comes after it waits too, never the thread that
// posted it, and the program's end still waits for it within its bound only. Made once and kept
// until every page has gone: while one serves, another made does nothing.
class DetachedReserve {
public:
    DetachedReserve();
    // Takes no more work; what it holds still runs, and its thread ends after it. Never waits.
    ~DetachedReserve();
    DetachedReserve(const DetachedReserve&) = delete;
    DetachedReserve& operator=(const DetachedReserve&) = delete;

    // False when its thread could not be made (or another reserve serves): work that finds no
    // thread then runs where it is posted.
    [[nodiscard]] bool Serves() const { return m_queue != nullptr; }

private:
    std::shared_ptr<ReserveQueue> m_queue;
};

// One detached thread that runs posted jobs in the order they came. Close drops the jobs not
// yet begun and lets the thread end after the one under way, without waiting for it.
// A worker whose thread cannot start (the user's thread limit spent) never runs its loop on
// its maker's thread, where it would never return, nor on the reserve, which it would hold for
// its owner's life: each job takes its turn on the reserve, still one at a time and in order.
// Without a reserve each job runs once, where it is posted.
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
    // Where the jobs run: the worker's own thread, the reserve (a turn per job), or where they
    // are posted.
    enum class Runner { Thread, Reserve, Here };
    struct Queue {
        std::mutex mutex;
        std::condition_variable ready;
        std::deque<std::function<void()>> jobs;
        bool closed = false;
        bool finishing = false;  // the jobs queued are the last; the loop ends once they have run
        Runner runner = Runner::Thread;
    };
    static void Run(const std::shared_ptr<Queue>& queue);
    // Reserve: a turn that runs the first job queued; one is given for each job queued.
    static void GiveTurn(const std::shared_ptr<Queue>& queue);
    static void RunFirst(const std::shared_ptr<Queue>& queue);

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
