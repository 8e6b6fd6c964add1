#include "child_run.h"

#include <gtest/gtest.h>
#include <signal.h>

#include <ostream>
#include <string>
#include <vector>

namespace vorn::test {
namespace {

struct Case {
    const char* name;
    std::vector<std::string> words;
    bool started;
    bool finished;
    int exitCode;
    std::string out;
    std::string err;  // what its standard error starts with
    friend void PrintTo(const Case& c, std::ostream* os) { *os << c.name; }
};

class RunChildCases : public ::testing::TestWithParam<Case> {};

TEST_P(RunChildCases, OutputAndEnd) {
    const Case& c = GetParam();
    const ChildRun run = RunChild(c.words, 60000);
    EXPECT_EQ(run.started, c.started);
    EXPECT_EQ(run.finished, c.finished);
    EXPECT_EQ(run.exitCode, c.exitCode);
    EXPECT_EQ(run.out, c.out);
    EXPECT_EQ(run.err.substr(0, c.err.size()), c.err) << run.err;
}

INSTANTIATE_TEST_SUITE_P(
    Children, RunChildCases,
    ::testing::Values(
        Case{"both_streams", {"sh", "-c", "printf 'one\\ntwo'; printf oops >&2"}, true, true, 0, "one\ntwo", "oops"},
        Case{"exit_code", {"sh", "-c", "echo partial; exit 3"}, true, true, 3, "partial\n", ""},
        Case{"killed_by_signal", {"sh", "-c", "kill -9 $$"}, true, true, -1, "", ""},
        // Words reach it as they are, with no shell between.
        Case{"words_kept_whole", {"printf", "%s|", "a b", "$HOME", "'q'"}, true, true, 0, "a b|$HOME|'q'|", ""},
        // More than a pipe holds, read while it writes.
        Case{"large_output",
             {"sh", "-c", "head -c 1000000 /dev/zero | tr '\\0' x"},
             true,
             true,
             0,
             std::string(1000000, 'x'),
             ""},
        // Its input is empty, never the runner's own.
        Case{"empty_input", {"cat"}, true, true, 0, "", ""},
        Case{"not_found", {"vorn-no-such-program"}, false, false, -1, "", "cannot start vorn-no-such-program"}),
    [](const ::testing::TestParamInfo<Case>& info) { return info.param.name; });

TEST(RunChild, KilledAtTheDeadline) {
    const ChildRun run = RunChild({"sh", "-c", "echo before; exec sleep 600"}, 300);
    EXPECT_TRUE(run.started);
    EXPECT_FALSE(run.finished);
    EXPECT_EQ(run.out, "before\n");
    EXPECT_EQ(run.err, "no end in 300 ms");
}

// A child of the child keeps the pipes open far past the deadline: the run ends with the child.
TEST(RunChild, EndsWithTheChildNotWithItsPipes) {
    const ChildRun run = RunChild({"sh", "-c", "sleep 600 & echo $!"}, 30000);
    ASSERT_TRUE(run.finished) << run.err;
    EXPECT_EQ(run.exitCode, 0);
    const pid_t grandchild = static_cast<pid_t>(std::stol(run.out));
    EXPECT_EQ(::kill(grandchild, SIGKILL), 0);
}

}  // namespace
}  // namespace vorn::test
