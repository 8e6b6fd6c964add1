#pragma once

// Work that a closed page leaves behind. A page's model may go while its worker or an action
// is still inside a remote call; the GUI thread never waits for that call. The work runs on a
// thread nobody joins, holds (shared) everything it touches, and reaches its model only
// through a link the model cuts when it goes, so a late answer is dropped.
//
// The program waits for what is left only when it ends, after the connection is closed: a
// call still pending then fails at once, and no thread is left running into the remote
// client's unloading.

#include <QMetaObject>
#include <QObject>
#include <chrono>
#include <condition_variable>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>

namespace qel::gui {

// Runs job on a thread of its own that nobody joins, counted until job returns. Should no
// thread start, job runs on the caller's thread rather than being lost.
void RunDetached(std::function<void()> job);
// Detached jobs started and not yet returned.
int DetachedWorkCount();
// Waits until no detached job is left, for at most timeout; true when none is.
bool WaitForDetachedWork(std::chrono::milliseconds timeout);

// One detached thread that runs posted jobs in the order they came. Close drops the jobs not
// yet begun and lets the thread end after the one under way, without waiting for it.
class SerialWorker {
public:
    SerialWorker();
    ~SerialWorker();
    SerialWorker(const SerialWorker&) = delete;
    SerialWorker& operator=(const SerialWorker&) = delete;

    // Dropped once closed.
    void Post(std::function<void()> job);
    void Close();

private:
    struct Queue {
        std::mutex mutex;
        std::condition_variable ready;
        std::deque<std::function<void()>> jobs;
        bool closed = false;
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

}  // namespace qel::gui
