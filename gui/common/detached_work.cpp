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
};

// Never destroyed: a detached thread may still count down while the process exits.
Counter& DetachedCounter() {
    static auto* counter = new Counter;
    return *counter;
}

void CountDown() {
    Counter& counter = DetachedCounter();
    std::lock_guard<std::mutex> lock(counter.mutex);
    if (--counter.running == 0) counter.idle.notify_all();
}

}  // namespace

void RunDetached(std::function<void()> job) {
    Counter& counter = DetachedCounter();
    {
        std::lock_guard<std::mutex> lock(counter.mutex);
        ++counter.running;
    }
    auto shared = std::make_shared<std::function<void()>>(std::move(job));
    try {
        std::thread([shared] {
            try {
                (*shared)();
            } catch (...) {
                // Each job catches what it expects; nothing may end the process from here.
            }
            // What the job captured goes before the count does, so a waiter finds it released.
            *shared = nullptr;
            CountDown();
        }).detach();
    } catch (const std::system_error&) {
        (*shared)();
        *shared = nullptr;
        CountDown();
    }
}

int DetachedWorkCount() {
    Counter& counter = DetachedCounter();
    std::lock_guard<std::mutex> lock(counter.mutex);
    return counter.running;
}

bool WaitForDetachedWork(std::chrono::milliseconds timeout) {
    Counter& counter = DetachedCounter();
    std::unique_lock<std::mutex> lock(counter.mutex);
    return counter.idle.wait_for(lock, timeout, [&counter] { return counter.running == 0; });
}

SerialWorker::SerialWorker() : m_queue(std::make_shared<Queue>()) {
    RunDetached([queue = m_queue] { Run(queue); });
}

SerialWorker::~SerialWorker() {
    Close();
}

void SerialWorker::Post(std::function<void()> job) {
    {
        std::lock_guard<std::mutex> lock(m_queue->mutex);
        if (m_queue->closed) return;
        m_queue->jobs.push_back(std::move(job));
    }
    m_queue->ready.notify_one();
}

void SerialWorker::Close() {
    std::deque<std::function<void()>> dropped;
    {
        std::lock_guard<std::mutex> lock(m_queue->mutex);
        m_queue->closed = true;
        dropped.swap(m_queue->jobs);
    }
    m_queue->ready.notify_one();
    // Destroyed outside the lock: a job may hold the last reference to this worker's owner.
    dropped.clear();
}

void SerialWorker::Run(const std::shared_ptr<Queue>& queue) {
    for (;;) {
        std::function<void()> job;
        {
            std::unique_lock<std::mutex> lock(queue->mutex);
            queue->ready.wait(lock, [&queue] { return queue->closed || !queue->jobs.empty(); });
            if (queue->closed) return;
            job = std::move(queue->jobs.front());
            queue->jobs.pop_front();
        }
        try {
            job();
        } catch (...) {
            // Each job catches what it expects; the worker goes on with the next one.
        }
    }
}

}  // namespace qel::gui
