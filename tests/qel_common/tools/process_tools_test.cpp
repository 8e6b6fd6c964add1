/*
 * Tests key and value splitting, small conversions, clock readings, and the lookup of a process
 * and its user through a service locator. The lookup asks the locator for a manager, the manager
 * for a process object, and that object for the data. Scripted objects make each step fail in
 * turn, while a recording tracer shows what was reported. Their reference counts show whether
 * every object was given back.
 */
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
    // The first '=' divides the line, so "a=b=c" gives "a" and "b=c". Blanks before it are enough
    // to count as a key and trim to an empty one, whereas a line that begins with '=' is refused
    // in the next test.
    const Case cases[] = {
        {"key=value", "key", "value"},
        {" \tkey \t= \tsome value\t ", "key", "some value"},
        {"a=b=c", "a", "b=c"},
        {"  =value", "", "value"},
        {"key=", "key", ""},
        {"key = \r", "key", ""},
    };
    for (const auto& c : cases) {
        // Starting from "old" shows that an empty key or value is really written, not just left
        // alone.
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
            // This failure does not end the test, so the remaining lines are still tried.
            ADD_FAILURE() << "no exception for '" << line << "'";
        } catch (const InvalidKeyValueException& e) {
            // The exception carries the line as given, including the blanks around " plain ".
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
    // Minutes round down: 59999 ms gives 0, and the largest 32-bit value, 4294967295, divided by
    // 60000 gives 71582.
    const std::pair<std::uint32_t, std::uint32_t> minutes[] = {{0, 0}, {59999, 0}, {60000, 1}, {4294967295u, 71582}};
    for (const auto& [ms, min] : minutes) EXPECT_EQ(qel::tools::MillisecondsToMinutes(ms), min) << ms;
}

TEST(Clocks, NanosecondsAndMonotonicReadings) {
    // 3 * 1,000,000,000 + 250 exceeds the signed 32-bit range, so the product has to be formed in
    // 64 bits.
    EXPECT_EQ(qel::tools::TimespecToNanoseconds(timespec{3, 250}), 3000000250);
    EXPECT_EQ(qel::tools::TimespecToNanoseconds(timespec{-1, 0}), -1000000000);
    const auto first = qel::tools::GetMonotonicNanoseconds();
    const auto second = qel::tools::GetMonotonicNanoseconds();
    EXPECT_GT(first, 0);
    // Equal readings are allowed, since two calls may fall within one clock step.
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
    // The test relies on there being no account with this id. A failed lookup must leave both
    // fields as they were.
    EXPECT_EQ(qel::tools::GetUserInfo(4000000000u, untouched), ura::errors::eUnspecified);
    EXPECT_EQ(untouched.userId, 77u);
    EXPECT_EQ(untouched.userName, u"keep");

    const auto current = qel::tools::GetCurrentUserInfo();
    ASSERT_TRUE(current.has_value());
    // The current user is the real user id, while IsRoot above is held to the effective one; they
    // differ in a set-user-ID program.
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
    // The trace includes the source text of the failed call, so renaming a variable in it changes
    // this expectation.
    EXPECT_NE(text.find("(ura::GetInterface(sl, manager.Ref())),(URA_SUCCEEDED(_result)) failed: result = 0x8000004c"),
              std::string::npos)
        << text;
    // The message is 36 characters long and must end the line; a new wording needs a new number
    // here.
    EXPECT_EQ(text.substr(text.size() - 36), "Cannot get IProcessManager interface");

    // The user lookup adds its own line on top.
    qel::UserInfo user;
    EXPECT_EQ(qel::tools::GetProcessUserInfo(&locator, 1, user), ura::errors::eNotFound);
    EXPECT_NE(tracer.LastText().find("(GetProcessInfo(sl, pid, info))"), std::string::npos);
    // The form without an output parameter reports failure as an empty optional.
    EXPECT_FALSE(qel::tools::GetProcessUserInfo(&locator, 1).has_value());
}

// A counted object the test owns; Release never deletes it, so the counts can be checked.
template <class I>
class Counted : public I {
public:
    std::uint32_t AddRef() override { return static_cast<std::uint32_t>(++m_refs); }
    std::uint32_t Release() override { return static_cast<std::uint32_t>(--m_refs); }
    ura::result_t QueryInterface(ura::iid_t iid, void** out) override {
        // An id of 0 is accepted as well as the interface's own. Any other is refused before a
        // reference is counted.
        if (iid != 0 && iid != I::iid) return ura::errors::eNoInterface;
        AddRef();
        *out = static_cast<I*>(this);
        return ura::sOk;
    }
    // Signed and starting at zero, so one release too many shows up as -1.
    std::int32_t m_refs = 0;
};

class ScriptedProcess final : public Counted<qel::IProcessInformation> {
public:
    ura::result_t GetInformation(qel::ProcessInfo& info) override {
        // The user id is filled in before the scripted result is returned, so it is written even
        // when that result is a failure.
        info.userId = 1234;
        return m_result;
    }
    ura::result_t m_result = ura::sOk;
};

class ScriptedManager final : public Counted<qel::IProcessManager> {
public:
    ura::result_t Reserved3() override { return ura::errors::eNotImplemented; }
    ura::result_t GetInformation(std::uint32_t, qel::IProcessInformation** process) override {
        // A scripted failure returns before the process is touched, so no reference is handed out
        // and the output pointer is not set.
        if (ura::Failed(m_result)) return m_result;
        // The caller receives its own reference and must release it.
        m_process->AddRef();
        *process = m_process;
        return ura::sOk;
    }
    ura::result_t m_result = ura::sOk;
    // Not owned; it must be set before a call that succeeds, because that call dereferences it.
    ScriptedProcess* m_process = nullptr;
};

// Each step that fails is returned unchanged with one line naming the call and the pid, and
// every object handed out on the way is released again.
TEST(GetProcessInfo, FailingStepsAreTracedReturnedAndReleased) {
    // A null call marks the row that succeeds without a trace. There the process object answers
    // sFalse, which counts as success and comes out as sOk.
    const struct {
        const char* name;
        ura::result_t managerResult;
        ura::result_t processResult;
        ura::result_t expected;
        const char* call;
        const char* message;
    } cases[] = {
        {"manager knows no such process", ura::errors::eNotFound, ura::sOk, ura::errors::eNotFound,
         "(manager->GetInformation(pid, process.Ref())),(URA_SUCCEEDED(_result)) failed: result = 0x8000004c",
         "Cannot get IProcessInformation for pid: 4242"},
        {"process object fails", ura::sOk, ura::errors::eAccessDenied, ura::errors::eAccessDenied,
         "(process->GetInformation(processInfo)),(URA_SUCCEEDED(_result)) failed: result = 0x80000045",
         "Cannot get info for pid: 4242"},
        {"process object answers False", ura::sOk, ura::sFalse, ura::sOk, nullptr, nullptr},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        vorn::test::RecordingTracer tracer;
        ScriptedProcess process;
        process.m_result = c.processResult;
        ScriptedManager manager;
        manager.m_result = c.managerResult;
        manager.m_process = &process;
        {
            vorn::test::MapServiceLocator locator;
            locator.Add(ura::ITracer::iid, &tracer);
            locator.Add(qel::IProcessManager::iid, &manager);

            qel::ProcessInfo info;
            EXPECT_EQ(GetProcessInfo(&locator, 4242, info), c.expected);
            if (c.call) {
                ASSERT_EQ(tracer.LineCount(), 1u);
                const std::string text = tracer.LastText();
                EXPECT_NE(text.find(c.call), std::string::npos) << text;
                const std::string message = c.message;
                // Without this check a shorter text would make the unsigned subtraction below wrap
                // around.
                ASSERT_GE(text.size(), message.size());
                EXPECT_EQ(text.substr(text.size() - message.size()), message);
            } else {
                EXPECT_EQ(tracer.LineCount(), 0u);
                EXPECT_EQ(info.userId, 1234u);
            }
            // Counted while the locator still exists, so any remaining process reference would
            // come from the lookup.
            EXPECT_EQ(process.m_refs, 0);
            EXPECT_EQ(manager.m_refs, 1) << "only the locator's own reference is left";
        }
    }
}

TEST(GetProcessInfo, OwnerOfThisProcessThroughTheManager) {
    vorn::test::RecordingTracer tracer;
    vorn::test::MapServiceLocator locator;
    auto manager = vorn::standin::MakeProcessManager();
    locator.Add(qel::IProcessManager::iid, manager.get());

    // No tracer is registered yet, so a successful lookup must work without one.
    const auto user = qel::tools::GetProcessUserInfo(&locator, static_cast<std::uint32_t>(getpid()));
    ASSERT_TRUE(user.has_value());
    EXPECT_EQ(user->userId, getuid());

    locator.Add(ura::ITracer::iid, &tracer);
    qel::ProcessInfo info;
    // 0x7FFFFFF0 is 2147483632, far above the highest process id Linux gives out, so no such
    // process can exist. The trace prints it in decimal.
    EXPECT_LT(GetProcessInfo(&locator, 0x7FFFFFF0, info), 0);
    EXPECT_NE(tracer.LastText().find("Cannot get IProcessInformation for pid: 2147483632"), std::string::npos);
}

}  // namespace
