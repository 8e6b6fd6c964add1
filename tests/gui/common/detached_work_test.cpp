// Work that closed pages leave behind: the serial worker a page makes, and the program's end
// waiting for what the pages owe the service.

#include "gui/common/detached_work.h"

#include <gtest/gtest.h>
#include <sys/resource.h>

#include <atomic>
#include <chrono>
#include <system_error>
#include <thread>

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

}  // namespace
