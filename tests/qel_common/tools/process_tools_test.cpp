#include "qel_common/tools/process_tools.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include "map_service_locator.h"
#include "process_manager_standin/process_manager.h"
#include "recording_tracer.h"
#include "ura/text/conversions.h"

namespace {

using qel::tools::InvalidKeyValueException;

TEST(SplitKeyValue, TrimsAndKeepsInnerText) {
    struct Case {
        const char* line;
        const char* key;
        const char* value;
    };
    const Case cases[] = {
        {"key=value", "key", "value"},
        {" \tkey \t= \tsome value\t ", "key", "some value"},
        {"a=b=c", "a", "b=c"},
        {"  =value", "", "value"},
        {"key=", "key", ""},
        {"key = \r", "key", ""},
    };
    for (const auto& c : cases) {
        std::string key = "old";
        std::string value = "old";
        EXPECT_NO_THROW(qel::tools::SplitKeyValue(c.line, key, value)) << c.line;
        EXPECT_EQ(key, c.key) << c.line;
        EXPECT_EQ(value, c.value) << c.line;
    }
}

TEST(SplitKeyValue, LineWithoutKeyThrowsWithTheLineAndLeavesOutputs) {
    for (const char* line : {"=value", "no equals sign", "", " plain "}) {
        std::string key = "k";
        std::string value = "v";
        try {
            qel::tools::SplitKeyValue(line, key, value);
            ADD_FAILURE() << "no exception for '" << line << "'";
        } catch (const InvalidKeyValueException& e) {
            EXPECT_STREQ(e.what(), line);
        }
        EXPECT_EQ(key, "k");
        EXPECT_EQ(value, "v");
        EXPECT_FALSE(qel::tools::TrySplitKeyValue(line, key, value));
    }
}

TEST(NamesAndUnits, DottedPartsAndMinutes) {
    const std::pair<const char*, const char*> parts[] = {{"a.b.c", "c"}, {"abc", "abc"}, {"a.b.", ""}, {".abc", "abc"}, {"", ""}};
    for (const auto& [in, out] : parts) EXPECT_EQ(qel::tools::GetLastDottedPart(in), out) << in;
    const std::pair<std::uint32_t, std::uint32_t> minutes[] = {{0, 0}, {59999, 0}, {60000, 1}, {4294967295u, 71582}};
    for (const auto& [ms, min] : minutes) EXPECT_EQ(qel::tools::MillisecondsToMinutes(ms), min) << ms;
}

TEST(Clocks, NanosecondsAndMonotonicReadings) {
    EXPECT_EQ(qel::tools::TimespecToNanoseconds(timespec{3, 250}), 3000000250);
    EXPECT_EQ(qel::tools::TimespecToNanoseconds(timespec{-1, 0}), -1000000000);
    const auto first = qel::tools::GetMonotonicNanoseconds();
    const auto second = qel::tools::GetMonotonicNanoseconds();
    EXPECT_GT(first, 0);
    EXPECT_GE(second, first);
    EXPECT_EQ(qel::tools::IsRoot(), geteuid() == 0);
}

TEST(GetUserInfo, RootAndMissingAccount) {
    qel::UserInfo info;
    ASSERT_EQ(qel::tools::GetUserInfo(0, info), 0);
    EXPECT_EQ(info.userId, 0u);
    EXPECT_EQ(info.userName, u"root");

    qel::UserInfo untouched;
    untouched.userId = 77;
    untouched.userName = u"keep";
    EXPECT_EQ(qel::tools::GetUserInfo(4000000000u, untouched), ura::errors::eUnspecified);
    EXPECT_EQ(untouched.userId, 77u);
    EXPECT_EQ(untouched.userName, u"keep");

    const auto current = qel::tools::GetCurrentUserInfo();
    ASSERT_TRUE(current.has_value());
    EXPECT_EQ(current->userId, getuid());
}

TEST(GetProcessInfo, MissingManagerIsTracedOnceAndReturned) {
    vorn::test::RecordingTracer tracer;
    vorn::test::MapServiceLocator locator;
    locator.Add(ura::ITracer::iid, &tracer);
    locator.Fail(qel::IProcessManager::iid, ura::errors::eNotFound);

    qel::ProcessInfo info;
    EXPECT_EQ(GetProcessInfo(&locator, 1, info), ura::errors::eNotFound);
    ASSERT_EQ(tracer.LineCount(), 1u);
    const auto text = tracer.LastText();
    EXPECT_NE(text.find("(ura::GetInterface(sl, manager.Ref())),(URA_SUCCEEDED(_result)) failed: result = 0x8000004c"),
              std::string::npos)
        << text;
    EXPECT_EQ(text.substr(text.size() - 36), "Cannot get IProcessManager interface");

    // The user lookup adds its own line on top.
    qel::UserInfo user;
    EXPECT_EQ(qel::tools::GetProcessUserInfo(&locator, 1, user), ura::errors::eNotFound);
    EXPECT_NE(tracer.LastText().find("(GetProcessInfo(sl, pid, info))"), std::string::npos);
    EXPECT_FALSE(qel::tools::GetProcessUserInfo(&locator, 1).has_value());
}

TEST(GetProcessInfo, OwnerOfThisProcessThroughTheManager) {
    vorn::test::RecordingTracer tracer;
    vorn::test::MapServiceLocator locator;
    auto manager = vorn::standin::MakeProcessManager();
    locator.Add(qel::IProcessManager::iid, manager.get());

    const auto user = qel::tools::GetProcessUserInfo(&locator, static_cast<std::uint32_t>(getpid()));
    ASSERT_TRUE(user.has_value());
    EXPECT_EQ(user->userId, getuid());

    locator.Add(ura::ITracer::iid, &tracer);
    qel::ProcessInfo info;
    EXPECT_LT(GetProcessInfo(&locator, 0x7FFFFFF0, info), 0);
    EXPECT_NE(tracer.LastText().find("Cannot get IProcessInformation for pid: 2147483632"), std::string::npos);
}

}  // namespace
