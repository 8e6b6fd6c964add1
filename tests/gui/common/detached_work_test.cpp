// Work that closed pages leave behind: the serial worker a page makes, and the program's end
// waiting for what the pages owe the service.

#include "gui/common/detached_work.h"

#include <gtest/gtest.h>
#include <sys/resource.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <string>
#include <system_error>
#include <thread>
#include <vector>

#include "run_as_nobody.h"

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

}  // namespace
