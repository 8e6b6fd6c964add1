#include "ura/threads/event.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

namespace {

timespec MonotonicNowPlus(long seconds) {
    timespec now{};
    clock_gettime(CLOCK_MONOTONIC, &now);
    now.tv_sec += seconds;
    return now;
}

// Polls the flag: a deadline already past never blocks.
bool IsSignalled(ura::Event& event) { return event.WaitUntil(MonotonicNowPlus(0)) == ura::sOk; }

// Two Sets before one Wait must not count twice, and the Wait consumes the signal.
TEST(Event, AutoResetSetTwiceLetsExactlyOneWaitThrough) {
    ura::Event event;
    ASSERT_EQ(event.Create(true), ura::sOk);
    EXPECT_FALSE(IsSignalled(event));
    event.Set();
    event.Set();
    event.Wait();
    EXPECT_FALSE(IsSignalled(event));
}

TEST(Event, ManualResetStaysSetUntilReset) {
    ura::Event event;
    ASSERT_EQ(event.Create(false), ura::sOk);
    event.Set();
    event.Wait();
    event.Wait();
    EXPECT_TRUE(IsSignalled(event));
    EXPECT_TRUE(IsSignalled(event));
    event.Reset();
    EXPECT_EQ(event.WaitUntil(MonotonicNowPlus(0)), ura::errors::eTimeout);
}

// A manual-reset Set must wake every waiter, not just one (the test would hang).
TEST(Event, ManualResetSetWakesAllWaiters) {
    ura::Event event;
    ASSERT_EQ(event.Create(false), ura::sOk);
    std::atomic<int> passed{0};
    std::vector<std::thread> waiters;
    for (int i = 0; i < 4; ++i)
        waiters.emplace_back([&] {
            event.Wait();
            ++passed;
        });
    event.Set();
    for (auto& waiter : waiters) waiter.join();
    EXPECT_EQ(passed.load(), 4);
}

// Each auto-reset Set releases one waiter and leaves the event cleared behind it.
TEST(Event, AutoResetSetReleasesOneWaiterPerSet) {
    ura::Event event;
    ura::Event passedOne;
    ASSERT_EQ(event.Create(true), ura::sOk);
    ASSERT_EQ(passedOne.Create(true), ura::sOk);
    std::atomic<int> passed{0};
    std::vector<std::thread> waiters;
    for (int i = 0; i < 3; ++i)
        waiters.emplace_back([&] {
            event.Wait();
            ++passed;
            passedOne.Set();
        });
    for (int i = 1; i <= 3; ++i) {
        event.Set();
        passedOne.Wait();
        EXPECT_FALSE(IsSignalled(event)) << "signal left after release " << i;
    }
    for (auto& waiter : waiters) waiter.join();
    EXPECT_EQ(passed.load(), 3);
}

// The deadline is on the monotonic clock: read as wall-clock time an hour of uptime
// lies in 1970, and the wait would time out at once instead of seeing the Set.
TEST(Event, TimedWaitTakesAMonotonicDeadline) {
    ura::Event event;
    ASSERT_EQ(event.Create(true), ura::sOk);
    std::thread setter([&] { event.Set(); });
    EXPECT_EQ(event.WaitUntil(MonotonicNowPlus(3600)), ura::sOk);
    setter.join();
}

}  // namespace
