#include "gui/common/detached_work.h"

#include <system_error>
#include <thread>
#include <utility>

namespace qel::gui {

namespace {

struct Counter {
    std::mutex mutex;
    std::condition_variable idle;
    int running = 0;
    int cleanups = 0;  // of running, those the program's end lets finish before it closes
};

// Never destroyed: a detached thread may still count down while the process exits.
Counter& DetachedCounter() {
    static auto* counter = new Counter;
    return *counter;
}

void CountDown(bool cleanup) {
    Counter& counter = DetachedCounter();
    std::lock_guard<std::mutex> lock(counter.mutex);
    --counter.running;
    if (cleanup) --counter.cleanups;
    counter.idle.notify_all();
}

// Starts job on a detached thread, counted; false when no thread starts (job then has not run
// and is not counted).
bool StartDetached(const std::shared_ptr<std::function<void()>>& job, bool cleanup) {
    Counter& counter = DetachedCounter();
    {
        std::lock_guard<std::mutex> lock(counter.mutex);
        ++counter.running;
        if (cleanup) ++counter.cleanups;
    }
    try {
        // The thread holds the job (and all the job holds) until it has returned.
        std::thread([job, cleanup] {
            try {
                (*job)();
            } catch (...) {
                // Each job catches what it expects; nothing may end the process from here.
            }
            // What the job captured goes before the count does, so a waiter finds it released.
            *job = nullptr;
            CountDown(cleanup);
        }).detach();
        return true;
    } catch (const std::system_error&) {
        CountDown(cleanup);
        return false;
    }
}

void RunDetached(std::function<void()> job, bool cleanup) {
    auto shared = std::make_shared<std::function<void()>>(std::move(job));
    if (StartDetached(shared, cleanup)) return;
    // No thread: run here rather than lose the job.
    try {
        (*shared)();
    } catch (...) {
    }
}

bool WaitUntil(std::chrono::milliseconds timeout, bool (*done)(const Counter&)) {
    Counter& counter = DetachedCounter();
    std::unique_lock<std::mutex> lock(counter.mutex);
    return counter.idle.wait_for(lock, timeout, [&counter, done] { return done(counter); });
}

}  // namespace

void RunDetached(std::function<void()> job) {
    RunDetached(std::move(job), false);
}

void RunDetachedCleanup(std::function<void()> job) {
    RunDetached(std::move(job), true);
}

bool TryRunDetached(std::function<void()> job) {
    return StartDetached(std::make_shared<std::function<void()>>(std::move(job)), false);
}

int DetachedWorkCount() {
    Counter& counter = DetachedCounter();
    std::lock_guard<std::mutex> lock(counter.mutex);
    return counter.running;
}

bool WaitForDetachedWork(std::chrono::milliseconds timeout) {
    return WaitUntil(timeout, [](const Counter& counter) { return counter.running == 0; });
}

bool WaitForDetachedCleanup(std::chrono::milliseconds timeout) {
    return WaitUntil(timeout, [](const Counter& counter) { return counter.cleanups == 0; });
}

SerialWorker::SerialWorker() : m_queue(std::make_shared<Queue>()) {
    // The loop holds the queue (shared) and nothing of the owner; what a job holds is the job's.
    const auto loop = std::make_shared<std::function<void()>>([queue = m_queue] { Run(queue); });
    if (!StartDetached(loop, false)) m_queue->threadless = true;
}

SerialWorker::~SerialWorker() {
    Close();
}

void SerialWorker::Post(std::function<void()> job) {
    {
        std::lock_guard<std::mutex> lock(m_queue->mutex);
        if (m_queue->closed || m_queue->finishing) return;
        if (!m_queue->threadless) {
            m_queue->jobs.push_back(std::move(job));
            m_queue->ready.notify_one();
            return;
        }
    }
    // Without a thread the job runs here, once, outside the lock: it may post again.
    try {
        job();
    } catch (...) {
        // Each job catches what it expects.
    }
}

void SerialWorker::Close() {
    std::deque<std::function<void()>> dropped;
    {
        std::lock_guard<std::mutex> lock(m_queue->mutex);
        // Finishing: the last job ends the loop; closing now would drop it.
        if (m_queue->finishing) return;
        m_queue->closed = true;
        dropped.swap(m_queue->jobs);
    }
    m_queue->ready.notify_one();
    // Destroyed outside the lock: a job may hold the last reference to this worker's owner.
    dropped.clear();
}

void SerialWorker::Finish(std::function<void()> last, Pending pending) {
    std::deque<std::function<void()>> dropped;
    bool here = false;
    {
        std::lock_guard<std::mutex> lock(m_queue->mutex);
        if (m_queue->closed || m_queue->finishing) return;
        m_queue->finishing = true;
        here = m_queue->threadless;
        if (!here) {
            if (pending == Pending::Drop) dropped.swap(m_queue->jobs);
            if (last) m_queue->jobs.push_back(std::move(last));
            m_queue->ready.notify_one();
        }
    }
    // Destroyed outside the lock, as in Close.
    dropped.clear();
    if (!here || !last) return;
    // Without a thread every job has run already; the last one runs here.
    try {
        last();
    } catch (...) {
    }
}

void SerialWorker::Run(const std::shared_ptr<Queue>& queue) {
    for (;;) {
        std::function<void()> job;
        {
            std::unique_lock<std::mutex> lock(queue->mutex);
            queue->ready.wait(lock, [&queue] { return queue->closed || queue->finishing || !queue->jobs.empty(); });
            if (queue->closed || queue->jobs.empty()) return;
            job = std::move(queue->jobs.front());
            queue->jobs.pop_front();
        }
        try {
            job();
        } catch (...) {
            // Each job catches what it expects; the worker goes on with the next one.
        }
        // What the job held goes before the loop looks again (it may hold the worker's owner).
        job = nullptr;
    }
}

}  // namespace qel::gui
