// Work that closed pages leave behind: the serial worker a page makes, the program's end
// waiting for what the pages owe the service, and the reserve thread that takes the work once
// no thread can be made.

#include "gui/common/detached_work.h"

#include <gtest/gtest.h>
#include <sys/resource.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <memory>
#include <mutex>
#include <string>
#include <system_error>
#include <thread>
#include <vector>

#include "run_as_nobody.h"
#include "thread_switch.h"

using vorn::test::g_noThreads;

namespace {

using std::chrono::milliseconds;
using std::chrono::steady_clock;

enum Failure : std::int64_t {
    kLimitNotSet = -1,
    kThreadStillStarts = -2,
    kJobsNotRun = -3,
    kJobRunAfterClose = -4,
};

// A page's worker made where no thread can start (the user's thread limit spent) ran its loop
// on the thread that made it, for good: the settings and reports pages froze the window as
// they opened. Each job now runs once where it is posted, and the maker goes on at once.
TEST(SerialWorker, WithoutAThreadRunsEachJobWhereItIsPosted) {
    const auto answer = vorn::test::RunAsNobody(
        []() -> std::int64_t {
            // Root ignores the limit; uid 65534 does not.
            const rlimit spent{0, 0};
            if (::setrlimit(RLIMIT_NPROC, &spent) != 0) return kLimitNotSet;
            try {
                std::thread([] {}).join();
                return kThreadStillStarts;
            } catch (const std::system_error&) {
            }
            const auto start = steady_clock::now();
            int ran = 0;
            bool afterClose = false;
            {
                qel::gui::SerialWorker worker;
                worker.Post([&ran] { ++ran; });
                worker.Post([&ran] { ran += 10; });
                if (ran != 11) return kJobsNotRun;
                worker.Close();
                worker.Post([&afterClose] { afterClose = true; });
            }
            if (afterClose) return kJobRunAfterClose;
            return std::chrono::duration_cast<milliseconds>(steady_clock::now() - start).count();
        },
        std::chrono::seconds(60), "the worker's maker to return");
    if (!answer) GTEST_SKIP() << "cannot run as uid 65534 here: the thread limit binds only an unprivileged user";
    ASSERT_NE(*answer, kLimitNotSet) << "the thread limit could not be lowered";
    ASSERT_NE(*answer, kThreadStillStarts) << "a thread still started under the spent limit";
    ASSERT_NE(*answer, kJobsNotRun) << "the posted jobs did not run where they were posted";
    ASSERT_NE(*answer, kJobRunAfterClose) << "a job posted after Close ran";
    EXPECT_LE(*answer, 1000) << "making and using the worker took " << *answer << " ms";
}

// A page's end hands its worker the last job (ending its subscription) and goes on at once: the
// job under way keeps running, the last one runs after it, on the worker, and the worker's thread
// then ends. The jobs not yet begun are dropped or run first, as the page asks.
struct FinishCase {
    const char* name;
    qel::gui::SerialWorker::Pending pending;
    std::vector<std::string> expected;
};

// The row's name in the test's listing, not its bytes.
void PrintTo(const FinishCase& c, std::ostream* out) {
    *out << c.name;
}

class SerialWorkerFinish : public ::testing::TestWithParam<FinishCase> {};

TEST_P(SerialWorkerFinish, RunsTheLastJobAfterTheOneUnderWayWithoutWaiting) {
    const FinishCase& row = GetParam();
    const int before = qel::gui::DetachedWorkCount();
    auto ran = std::make_shared<std::vector<std::string>>();
    auto gate = std::make_shared<std::pair<std::mutex, std::condition_variable>>();
    auto state = std::make_shared<int>(0);  // 1: the first job began; 2: it may end
    {
        qel::gui::SerialWorker worker;
        worker.Post([ran, gate, state] {
            std::unique_lock<std::mutex> lock(gate->first);
            *state = 1;
            gate->second.notify_all();
            gate->second.wait(lock, [&] { return *state == 2; });
            ran->push_back("under way");
        });
        worker.Post([ran, gate] {
            std::lock_guard<std::mutex> lock(gate->first);
            ran->push_back("pending");
        });
        {
            std::unique_lock<std::mutex> lock(gate->first);
            ASSERT_TRUE(gate->second.wait_for(lock, std::chrono::seconds(30), [&] { return *state == 1; }))
                << "the first job never began";
        }
        worker.Finish(
            [ran, gate] {
                std::lock_guard<std::mutex> lock(gate->first);
                ran->push_back("last");
            },
            row.pending);
        worker.Post([ran, gate] {
            std::lock_guard<std::mutex> lock(gate->first);
            ran->push_back("after finish");
        });
        worker.Close();  // the owner's destructor: must not drop the last job
    }
    {
        std::lock_guard<std::mutex> lock(gate->first);
        EXPECT_TRUE(ran->empty()) << "the owner waited for the job under way";
        *state = 2;
    }
    gate->second.notify_all();
    const auto deadline = steady_clock::now() + std::chrono::seconds(30);
    while (qel::gui::DetachedWorkCount() > before && steady_clock::now() < deadline)
        std::this_thread::sleep_for(milliseconds(5));
    ASSERT_EQ(qel::gui::DetachedWorkCount(), before) << "the worker's thread did not end after its last job";
    std::lock_guard<std::mutex> lock(gate->first);
    EXPECT_EQ(*ran, row.expected);
}

INSTANTIATE_TEST_SUITE_P(
    Pending, SerialWorkerFinish,
    ::testing::Values(FinishCase{"dropped", qel::gui::SerialWorker::Pending::Drop, {"under way", "last"}},
                      FinishCase{"run", qel::gui::SerialWorker::Pending::Run, {"under way", "pending", "last"}}),
    [](const ::testing::TestParamInfo<FinishCase>& info) { return std::string(info.param.name); });

// What a waiting helper allows a step that takes a moment on a loaded machine: it only ends a
// failing wait.
constexpr std::chrono::seconds kBound{30};

// No thread can be made while it lives.
class ThreadsFail {
public:
    ThreadsFail() { g_noThreads = true; }
    ~ThreadsFail() { g_noThreads = false; }
    ThreadsFail(const ThreadsFail&) = delete;
    ThreadsFail& operator=(const ThreadsFail&) = delete;

    [[nodiscard]] static bool Hold() {
        try {
            std::thread([] {}).detach();
            return false;
        } catch (const std::system_error&) {
            return true;
        }
    }
};

// A flag others wait for, under its own mutex.
class Flag {
public:
    void Set() {
        {
            std::lock_guard<std::mutex> lock(m_mutex);
            m_set = true;
        }
        m_changed.notify_all();
    }
    [[nodiscard]] bool IsSet() {
        std::lock_guard<std::mutex> lock(m_mutex);
        return m_set;
    }
    bool WaitFor(std::chrono::milliseconds bound) {
        std::unique_lock<std::mutex> lock(m_mutex);
        return m_changed.wait_for(lock, bound, [this] { return m_set; });
    }

private:
    std::mutex m_mutex;
    std::condition_variable m_changed;
    bool m_set = false;
};

// What the main page's model keeps for the work off the GUI thread: its worker, and the job under
// way that its detached end waits for before it ends the subscription.
struct PageCore {
    qel::gui::SerialWorker worker;
    std::mutex mutex;
    std::condition_variable jobDone;
    bool jobRunning = false;
    Flag jobBegan;
    Flag answered;  // the slow call the job is in
    Flag ended;     // the page's detached end has run
    std::thread::id endedOn;
};

// Quitting where no thread could be made ran the main page's detached end on the GUI thread: it
// waited there for the page's refresh, held in a slow task-list read, and the quit took 20 s, far
// past the end's bound. The end now waits on the reserve made at the start, the GUI thread goes on
// at once, and the program's bounded wait returns even while the reserve still waits.
TEST(DetachedReserve, APagesEndNeverWaitsOnItsMakersThreadForTheJobUnderWay) {
    const qel::gui::DetachedReserve reserve;
    ASSERT_TRUE(reserve.Serves()) << "no reserve thread could be made";
    auto core = std::make_shared<PageCore>();
    core->worker.Post([core] {
        {
            std::lock_guard<std::mutex> lock(core->mutex);
            core->jobRunning = true;
        }
        core->jobBegan.Set();
        core->answered.WaitFor(std::chrono::hours(1));
        {
            std::lock_guard<std::mutex> lock(core->mutex);
            core->jobRunning = false;
        }
        core->jobDone.notify_all();
    });
    ASSERT_TRUE(core->jobBegan.WaitFor(kBound)) << "the page's job never began";
    // Answers the call should the page's end wait for it here, so that the test reports.
    Flag returned;
    std::atomic<bool> fired{false};
    std::thread watchdog([&] {
        if (returned.WaitFor(kBound)) return;
        fired = true;
        core->answered.Set();
    });
    bool failing = false;
    {
        const ThreadsFail fail;
        failing = ThreadsFail::Hold();
        // The model's destructor, on the GUI thread.
        core->worker.Close();
        qel::gui::RunDetached([core] {
            std::unique_lock<std::mutex> lock(core->mutex);
            core->jobDone.wait(lock, [&core] { return !core->jobRunning; });
            core->endedOn = std::this_thread::get_id();
            lock.unlock();
            core->ended.Set();
        });
        returned.Set();
    }
    watchdog.join();
    ASSERT_TRUE(failing) << "a thread still started with thread creation failing";
    ASSERT_FALSE(fired) << "the page's end waited on its maker's thread for the job's call: it returned only once "
                           "the call was answered "
                        << kBound.count() << " s later";
    EXPECT_FALSE(core->ended.IsSet()) << "the page's end ran before the job under way had ended";
    // The program's end: its bounded wait returns while the reserve is held, and finds work left.
    EXPECT_FALSE(qel::gui::WaitForDetachedWork(std::chrono::milliseconds(20)))
        << "the wait found no work left while the page's end still waited";
    core->answered.Set();
    ASSERT_TRUE(qel::gui::WaitForDetachedWork(kBound)) << "the page's end never ran after its job";
    EXPECT_TRUE(core->ended.IsSet());
    EXPECT_NE(core->endedOn, std::this_thread::get_id());
}

// What finds no thread runs on the reserve, in the order it came and one job at a time, counted
// as detached work (clean-ups as clean-ups), never on the thread that posted it; a worker made
// without a thread keeps its order, drops what Close and Finish drop, and the reserve's owner
// going never waits and never loses what the reserve holds.
TEST(DetachedReserve, RunsWhatFindsNoThreadInOrderOneAtATime) {
    auto reserve = std::make_unique<qel::gui::DetachedReserve>();
    ASSERT_TRUE(reserve->Serves()) << "no reserve thread could be made";
    struct Record {
        std::mutex mutex;
        std::vector<std::string> ran;
        std::vector<std::thread::id> on;
        int inside = 0;
        bool overlapped = false;
    };
    auto record = std::make_shared<Record>();
    const auto job = [record](const std::string& name) {
        return [record, name] {
            {
                std::lock_guard<std::mutex> lock(record->mutex);
                record->overlapped = record->overlapped || record->inside++ != 0;
                record->ran.push_back(name);
                record->on.push_back(std::this_thread::get_id());
            }
            std::this_thread::yield();
            std::lock_guard<std::mutex> lock(record->mutex);
            --record->inside;
        };
    };
    auto release = std::make_shared<Flag>();
    const int before = qel::gui::DetachedWorkCount();
    {
        const ThreadsFail fail;
        ASSERT_TRUE(ThreadsFail::Hold()) << "a thread still started with thread creation failing";
        // The first holds the reserve until released: everything after it queues. Run where it
        // was posted, it must not wait for what only this thread does.
        qel::gui::RunDetached([record, release, first = job("detached"), poster = std::this_thread::get_id()] {
            if (std::this_thread::get_id() != poster) release->WaitFor(std::chrono::hours(1));
            first();
        });
        qel::gui::RunDetachedCleanup(job("clean-up"));
        qel::gui::SerialWorker kept;
        kept.Post(job("kept 1"));
        kept.Post(job("kept 2"));
        kept.Finish(job("kept last"), qel::gui::SerialWorker::Pending::Run);
        qel::gui::SerialWorker closed;
        closed.Post(job("closed pending"));
        closed.Close();
        qel::gui::SerialWorker dropping;
        dropping.Post(job("dropped pending"));
        dropping.Finish(job("dropping last"), qel::gui::SerialWorker::Pending::Drop);
        {
            std::lock_guard<std::mutex> lock(record->mutex);
            EXPECT_TRUE(record->ran.empty()) << "a job ran on the thread that posted it: " << record->ran.front();
        }
        EXPECT_FALSE(qel::gui::WaitForDetachedCleanup(std::chrono::milliseconds(0)))
            << "the clean-up waiting on the reserve was not counted as one";
        EXPECT_GT(qel::gui::DetachedWorkCount(), before) << "the work waiting on the reserve was not counted";
    }
    // The owner goes with work still queued: it does not wait, and the work still runs.
    reserve.reset();
    release->Set();
    ASSERT_TRUE(qel::gui::WaitForDetachedWork(kBound)) << "the reserve never ran what it held";
    std::lock_guard<std::mutex> lock(record->mutex);
    EXPECT_EQ(record->ran,
              (std::vector<std::string>{"detached", "clean-up", "kept 1", "kept 2", "kept last", "dropping last"}));
    EXPECT_FALSE(record->overlapped) << "two jobs ran on the reserve at once";
    for (const std::thread::id& on : record->on) {
        EXPECT_NE(on, std::this_thread::get_id()) << "a job ran on the thread that posted it";
        EXPECT_EQ(on, record->on.front()) << "the jobs ran on more than the one reserve thread";
    }
}

// A reserve made where no thread can be made already serves nothing: the work then runs where it
// is posted, as before there was a reserve, and is never lost.
TEST(DetachedReserve, NotMadeLeavesTheWorkWhereItIsPosted) {
    const ThreadsFail fail;
    ASSERT_TRUE(ThreadsFail::Hold()) << "a thread still started with thread creation failing";
    const qel::gui::DetachedReserve reserve;
    EXPECT_FALSE(reserve.Serves());
    std::vector<std::string> ran;
    qel::gui::RunDetached([&ran] { ran.push_back("detached"); });
    qel::gui::SerialWorker worker;
    worker.Post([&ran] { ran.push_back("posted"); });
    worker.Finish([&ran] { ran.push_back("last"); });
    EXPECT_EQ(ran, (std::vector<std::string>{"detached", "posted", "last"}));
}

// The process may end while the reserve is still in a job that waits (the program's end gives up
// on it past its bound): what the job and the reserve hold is neither leaked nor freed under
// them. The sanitizers report either at the exit.
TEST(DetachedReserveDeathTest, TheProcessEndsCleanlyWithTheReserveBusy) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(
        {
            const qel::gui::DetachedReserve reserve;
            if (!reserve.Serves()) std::_Exit(3);
            auto never = std::make_shared<Flag>();
            auto held = std::make_shared<std::vector<std::string>>(1000, std::string(64, 'x'));
            {
                const ThreadsFail fail;
                // Run where it was posted, it would never return.
                qel::gui::RunDetached([never, held, poster = std::this_thread::get_id()] {
                    if (std::this_thread::get_id() == poster) std::_Exit(5);
                    never->WaitFor(std::chrono::hours(1));
                });
                qel::gui::SerialWorker worker;
                worker.Post([held] { held->push_back("after the held one"); });
                if (qel::gui::WaitForDetachedWork(std::chrono::milliseconds(20))) std::_Exit(4);
            }
            std::exit(0);
        },
        ::testing::ExitedWithCode(0), "");
}

}  // namespace
