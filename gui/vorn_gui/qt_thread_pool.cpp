#include "gui/vorn_gui/qt_thread_pool.h"

#include <QThread>
#include <QThreadPool>
#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>

namespace qel::gui {

namespace {

// The pool serves the parts of a picture's conversion, which the GUI thread waits for; more
// threads than these buy it little and hold the user's threads for nothing.
constexpr int kMostPoolThreads = 4;
// How long the start waits for the pool's threads to run: reached only when one did not start.
constexpr std::chrono::seconds kStartBound{5};

// Holds each made thread in its first job until every thread has been asked for, so each job
// takes a thread of its own rather than one that has finished.
struct StartGate {
    std::mutex mutex;
    std::condition_variable changed;
    int running = 0;
    bool open = false;
};

}  // namespace

bool KeepQtPoolThreads() {
    QThreadPool* pool = QThreadPool::globalInstance();
    const int count = std::clamp(QThread::idealThreadCount(), 1, kMostPoolThreads);
    // A thread that never expires is never made again. A thread that could not start stays
    // counted as busy and holds its place: at this limit the pool never makes another either.
    pool->setExpiryTimeout(-1);
    pool->setMaxThreadCount(count);
    auto gate = std::make_shared<StartGate>();
    for (int i = 0; i < count; ++i) {
        pool->start([gate] {
            std::unique_lock<std::mutex> lock(gate->mutex);
            ++gate->running;
            gate->changed.notify_all();
            gate->changed.wait(lock, [&gate] { return gate->open; });
        });
    }
    std::unique_lock<std::mutex> lock(gate->mutex);
    gate->open = true;
    gate->changed.notify_all();
    // One that could not start holds its place for good, and the application's end waits for the
    // pool to be idle: every one must run.
    return gate->changed.wait_for(lock, kStartBound, [&gate, count] { return gate->running == count; });
}

}  // namespace qel::gui
