#pragma once

#include <atomic>

namespace vorn::test {

// While set, no thread can be made in this process, as when the user's thread limit is spent
// (which binds neither root nor a process that has already made its threads). A test that
// uses it compiles thread_switch.cpp into its executable, whose pthread_create then decides.
extern std::atomic<bool> g_noThreads;

}  // namespace vorn::test
