#pragma once

#include <atomic>

namespace vorn::test {

// While set, no thread can be made in this process, as when the user's thread limit is spent
// (which binds neither root nor a process that has already made its threads). A test that
// uses it compiles thread_switch.cpp into its executable, whose pthread_create then decides.
extern std::atomic<bool> g_noThreads;
// While g_noThreads is unset, how many threads can still be made; below 0, any number. Each
// thread made takes one, as the user's thread limit comes nearer.
extern std::atomic<int> g_threadsLeft;

}  // namespace vorn::test
