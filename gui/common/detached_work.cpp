#include "gui/common/detached_work.h"

#include <system_error>
#include <thread>
#include <utility>

namespace qel::gui {

// The reserve's jobs, shared by its owner, its thread and the counter. Guarded by its mutex.
struct ReserveQueue {
    struct Job {
        std::shared_ptr<std::function<void()>> run;
        bool cleanup = false;
    };
    std::mutex mutex;
    std::condition_variable ready;
    std::deque<Job> jobs;
    bool closed = false;  // takes no more; the thread ends once the jobs queued have run
};

namespace {

// Each job catches what it expects; whatever else it throws ends the job, never the thread
// or the process that runs it.
void RunCaught(const std::function<void()>& job) {
    try {
        job();
    } catch (...) {
    }
}

struct Counter {
    std::mutex mutex;
    std::condition_variable idle;
    int running = 0;
    int cleanups = 0;  // of running, those the program's end lets finish before it closes
    // Where work that finds no thread goes; none while no reserve serves.
    std::shared_ptr<ReserveQueue> reserve;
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
            RunCaught(*job);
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

// Queues job on the reserve, counted until it returns; false when there is no reserve (job then
// has not run and is not counted).
bool QueueOnReserve(const std::shared_ptr<std::function<void()>>& job, bool cleanup) {
    Counter& counter = DetachedCounter();
    std::shared_ptr<ReserveQueue> reserve;
    {
        std::lock_guard<std::mutex> lock(counter.mutex);
        if (!counter.reserve) return false;
        reserve = counter.reserve;
        // Counted before it is queued: a waiter never finds it neither queued nor counted.
        ++counter.running;
        if (cleanup) ++counter.cleanups;
    }
    {
        std::lock_guard<std::mutex> lock(reserve->mutex);
        if (!reserve->closed) {
            reserve->jobs.push_back({job, cleanup});
            reserve->ready.notify_one();
            return true;
        }
    }
    CountDown(cleanup);
    return false;
}

bool HasReserve() {
    Counter& counter = DetachedCounter();
    std::lock_guard<std::mutex> lock(counter.mutex);
    return counter.reserve != nullptr;
}

// The reserve's thread: holds the queue (shared), and each job until it has returned.
void RunReserve(const std::shared_ptr<ReserveQueue>& reserve) {
    for (;;) {
        ReserveQueue::Job job;
        {
            std::unique_lock<std::mutex> lock(reserve->mutex);
            reserve->ready.wait(lock, [&reserve] { return reserve->closed || !reserve->jobs.empty(); });
            if (reserve->jobs.empty()) return;
            job = std::move(reserve->jobs.front());
            reserve->jobs.pop_front();
        }
        RunCaught(*job.run);
        // What the job captured goes before the count does, so a waiter finds it released.
        *job.run = nullptr;
        job.run.reset();
        CountDown(job.cleanup);
    }
}

void RunDetached(std::function<void()> job, bool cleanup) {
    auto shared = std::make_shared<std::function<void()>>(std::move(job));
    if (StartDetached(shared, cleanup)) return;
    // No thread of its own: on the reserve, never here, where the caller (the GUI thread) would
    // wait for whatever the job waits for.
    if (QueueOnReserve(shared, cleanup)) return;
    // No reserve either: run here rather than lose the job.
    RunCaught(*shared);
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

DetachedReserve::DetachedReserve() {
    if (HasReserve()) return;
    auto queue = std::make_shared<ReserveQueue>();
    try {
        std::thread([queue] { RunReserve(queue); }).detach();
    } catch (const std::system_error&) {
        return;
    }
    Counter& counter = DetachedCounter();
    {
        std::lock_guard<std::mutex> lock(counter.mutex);
        if (!counter.reserve) {
            counter.reserve = queue;
            m_queue = std::move(queue);
            return;
        }
    }
    // Another was made meanwhile: this thread ends at once.
    {
        std::lock_guard<std::mutex> lock(queue->mutex);
        queue->closed = true;
    }
    queue->ready.notify_one();
}

DetachedReserve::~DetachedReserve() {
    if (!m_queue) return;
    Counter& counter = DetachedCounter();
    {
        std::lock_guard<std::mutex> lock(counter.mutex);
        if (counter.reserve == m_queue) counter.reserve.reset();
    }
    {
        std::lock_guard<std::mutex> lock(m_queue->mutex);
        m_queue->closed = true;
    }
    m_queue->ready.notify_one();
}

SerialWorker::SerialWorker() : m_queue(std::make_shared<Queue>()) {
    // The loop holds the queue (shared) and nothing of the owner; what a job holds is the job's.
    const auto loop = std::make_shared<std::function<void()>>([queue = m_queue] { Run(queue); });
    if (!StartDetached(loop, false)) m_queue->runner = HasReserve() ? Runner::Reserve : Runner::Here;
}

SerialWorker::~SerialWorker() {
    Close();
}

void SerialWorker::Post(std::function<void()> job) {
    bool reserve = false;
    {
        std::lock_guard<std::mutex> lock(m_queue->mutex);
        if (m_queue->closed || m_queue->finishing) return;
        if (m_queue->runner == Runner::Thread) {
            m_queue->jobs.push_back(std::move(job));
            m_queue->ready.notify_one();
            return;
        }
        reserve = m_queue->runner == Runner::Reserve;
        if (reserve) m_queue->jobs.push_back(std::move(job));
    }
    if (reserve) {
        GiveTurn(m_queue);
        return;
    }
    // Without a thread or a reserve the job runs here, once, outside the lock: it may post again.
    RunCaught(job);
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
    bool turn = false;
    {
        std::lock_guard<std::mutex> lock(m_queue->mutex);
        if (m_queue->closed || m_queue->finishing) return;
        m_queue->finishing = true;
        here = m_queue->runner == Runner::Here;
        if (!here) {
            if (pending == Pending::Drop) dropped.swap(m_queue->jobs);
            turn = last && m_queue->runner == Runner::Reserve;
            if (last) m_queue->jobs.push_back(std::move(last));
            m_queue->ready.notify_one();
        }
    }
    // Destroyed outside the lock, as in Close.
    dropped.clear();
    // The last job is queued as a posted one is, and takes a turn as one does.
    if (turn) GiveTurn(m_queue);
    if (!here || !last) return;
    // Without a thread every job has run already; the last one runs here.
    RunCaught(last);
}

void SerialWorker::GiveTurn(const std::shared_ptr<Queue>& queue) {
    // Holds the queue (shared) and nothing of the owner, as the loop does.
    if (QueueOnReserve(std::make_shared<std::function<void()>>([queue] { RunFirst(queue); }), false)) return;
    // The reserve has gone (it is kept until every page has): the turn is taken here.
    RunFirst(queue);
}

void SerialWorker::RunFirst(const std::shared_ptr<Queue>& queue) {
    std::function<void()> job;
    {
        std::lock_guard<std::mutex> lock(queue->mutex);
        if (queue->closed || queue->jobs.empty()) return;
        job = std::move(queue->jobs.front());
        queue->jobs.pop_front();
    }
    RunCaught(job);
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
        RunCaught(job);
        // What the job held goes before the loop looks again (it may hold the worker's owner).
        job = nullptr;
    }
}

}  // namespace qel::gui
