#include <gtest/gtest.h>
#include <sys/resource.h>

#include <atomic>
#include <csignal>
#include <cstdlib>

#include "map_service_locator.h"
#include "qel_common/tools/process_tools.h"
#include "recording_tracer.h"

namespace {

// Runs in the death test's child: the call must not come back.
void DieWithoutHandler() {
    // The sanitizer's own SEGV handler would report and exit instead; no core file either.
    std::signal(SIGSEGV, SIG_DFL);
    const rlimit noCore{0, 0};
    ::setrlimit(RLIMIT_CORE, &noCore);
    vorn::test::RecordingTracer tracer;
    vorn::test::MapServiceLocator locator;
    locator.Add(ura::ITracer::iid, &tracer);
    (void)WriteDumpAndDie(&locator);
    std::_Exit(0);
}

// Nothing handles the signal: its default action must end the process (no file of our own).
TEST(WriteDumpAndDieDeathTest, UnhandledSignalEndsTheProcess) {
    EXPECT_EXIT(DieWithoutHandler(), ::testing::KilledBySignal(SIGSEGV), "");
}

std::atomic<int> g_signals{0};
std::atomic<std::size_t> g_linesAtSignal{0};
vorn::test::RecordingTracer* g_tracer = nullptr;

extern "C" void CountSignal(int) {
    ++g_signals;
    g_linesAtSignal = g_tracer ? g_tracer->LineCount() : 0;
}

// A crash handler that returns: the call comes back with 0, its one line written before the
// signal, and the tracer it took released again. Without a tracer it only raises.
TEST(WriteDumpAndDie, HandledSignalReturnsAfterTheLine) {
    struct sigaction action {};
    struct sigaction previous {};
    action.sa_handler = CountSignal;
    sigemptyset(&action.sa_mask);
    ASSERT_EQ(::sigaction(SIGSEGV, &action, &previous), 0);

    for (const bool withTracer : {true, false}) {
        SCOPED_TRACE(withTracer ? "with a tracer" : "without a tracer");
        vorn::test::RecordingTracer tracer;
        vorn::test::MapServiceLocator locator;
        if (withTracer) locator.Add(ura::ITracer::iid, &tracer);
        g_tracer = &tracer;
        g_signals = 0;
        EXPECT_EQ(WriteDumpAndDie(&locator), ura::sOk);
        EXPECT_EQ(g_signals.load(), 1);
        EXPECT_EQ(g_linesAtSignal.load(), withTracer ? 1u : 0u);
        const auto lines = tracer.Lines();
        ASSERT_EQ(lines.size(), withTracer ? 1u : 0u);
        if (withTracer) {
            EXPECT_EQ(lines[0].level, 800u);
            EXPECT_EQ(lines[0].text, "WriteDumpAndDie() ");
            // Only the locator's own reference is left.
            EXPECT_EQ(tracer.AddRef(), 2u);
            tracer.Release();
        }
        g_tracer = nullptr;
    }
    ::sigaction(SIGSEGV, &previous, nullptr);
}

}  // namespace
