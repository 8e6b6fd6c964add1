#include "remote_actions/command_result.h"

#include <gtest/gtest.h>

#include <cctype>
#include <cstdint>
#include <ostream>
#include <string>

namespace {

struct PrintCase {
    const char* name;
    std::int32_t result;
    const char* text;
    const char* expectedOut;
    const char* expectedErr;
};

// Scripts read standard output and check standard error: a failure must never land on the
// former, a message must never lose or double its final newline.
const PrintCase kPrintCases[] = {
    {"success keeps its own newline", 0, "done\n", "done\n", ""},
    {"success gets a newline", 0, "done", "done\n", ""},
    {"one is an error", 1, "refused", "", "refused\n"},
    {"negative is an error", static_cast<std::int32_t>(0x80000045), "denied\n", "", "denied\n"},
    {"two is not an error", 2, "partly", "partly\n", ""},
    {"positive above one is not an error", 0x2D280003, "warn", "warn\n", ""},
    {"empty text writes nothing", static_cast<std::int32_t>(0x80000046), "", "", ""},
    {"empty text on success writes nothing", 0, "", "", ""},
    {"a newline alone is written once", 0, "\n", "\n", ""},
};

void PrintTo(const PrintCase& c, std::ostream* out) {
    *out << c.name;
}

class CommandResultPrint : public testing::TestWithParam<PrintCase> {};

TEST_P(CommandResultPrint, RoutesByResultAndEndsWithOneNewline) {
    const PrintCase& c = GetParam();
    testing::internal::CaptureStdout();
    testing::internal::CaptureStderr();
    qel::CommandResult(c.result, c.text).Print();
    const std::string err = testing::internal::GetCapturedStderr();
    const std::string out = testing::internal::GetCapturedStdout();
    EXPECT_EQ(out, c.expectedOut);
    EXPECT_EQ(err, c.expectedErr);
}

INSTANTIATE_TEST_SUITE_P(Cases, CommandResultPrint, testing::ValuesIn(kPrintCases),
                         [](const testing::TestParamInfo<PrintCase>& info) {
                             std::string name = info.param.name;
                             for (char& ch : name)
                                 if (!std::isalnum(static_cast<unsigned char>(ch))) ch = '_';
                             return name;
                         });

// IsError and Print must agree on the boundary codes, or a caller's exit code and the stream
// it printed to would tell different stories.
TEST(CommandResult, IsErrorBoundaries) {
    EXPECT_TRUE(qel::CommandResult(1).IsError());
    EXPECT_TRUE(qel::CommandResult(-1).IsError());
    EXPECT_TRUE(qel::CommandResult(INT32_MIN).IsError());
    EXPECT_FALSE(qel::CommandResult(0).IsError());
    EXPECT_FALSE(qel::CommandResult(2).IsError());
    EXPECT_FALSE(qel::CommandResult(INT32_MAX).IsError());
}

}  // namespace
