#include "gui/vorn_gui/signal_disposition.h"

#include <gtest/gtest.h>

#include <csignal>
#include <string>

#include "recording_tracer.h"

namespace {

extern "C" void SomeoneElsesHandler(int) {}
extern "C" void OurHandler(int) {}

// Someone else's handler used to be replaced without a word; the replacement must be reported
// (the set-up stops there), while the default and ignore dispositions are ours to replace.
TEST(SetSignalDisposition, PreviousHandlerDecidesTheResult) {
    struct Case {
        const char* name;
        int signum;
        void (*before)(int);
        ura::result_t result;
        const char* trace;  // the end of the level-300 line; null: no line
    };
    const Case cases[] = {
        {"default before", SIGUSR2, SIG_DFL, ura::sOk, nullptr},
        {"ignored before", SIGUSR2, SIG_IGN, ura::sOk, nullptr},
        {"a handler function before", SIGUSR2, SomeoneElsesHandler, ura::errors::eUnspecified,
         "result = falseSignal handler is already set for signum=12"},
        {"a signal that cannot be handled", SIGKILL, SIG_DFL, ura::errors::eUnspecified,
         "result = falseCannot set signal handler for signum=9"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        if (c.signum != SIGKILL) std::signal(c.signum, c.before);
        vorn::test::RecordingTracer tracer;
        EXPECT_EQ(qel::gui::SetSignalDisposition(&tracer, c.signum, OurHandler), c.result);
        const auto lines = tracer.Lines();
        if (!c.trace) {
            EXPECT_TRUE(lines.empty());
        } else {
            ASSERT_EQ(lines.size(), 1u);
            EXPECT_EQ(lines[0].level, 300u);
            const std::string end = c.trace;
            ASSERT_GE(lines[0].text.size(), end.size()) << lines[0].text;
            EXPECT_EQ(lines[0].text.substr(lines[0].text.size() - end.size()), end) << lines[0].text;
        }
        if (c.signum != SIGKILL) {
            // The new disposition is in place whatever the result.
            EXPECT_EQ(std::signal(c.signum, SIG_DFL), &OurHandler);
        }
    }
}

}  // namespace
