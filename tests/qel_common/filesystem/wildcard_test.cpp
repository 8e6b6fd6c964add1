#include "qel_common/filesystem/wildcard.h"

#include <gtest/gtest.h>
#include <stdlib.h>

#include "fs_test_util.h"

namespace {

using qel::tools::MatchWildcard;
using qel::tools::WildcardFlags;

constexpr ura::result_t kNoMatch = ura::MakeResult(0x8000004B);
constexpr int P = WildcardFlags::PathName;
constexpr int E = WildcardFlags::NoEscape;
constexpr int D = WildcardFlags::Period;

struct MatchCase {
    const char* pattern;
    const char* text;
    int flags;
    int expected;
};

TEST(MatchWildcard, Table) {
    const MatchCase cases[] = {
        {"*.txt", "a.txt", 0, 0},
        {"*.txt", "dir/a.txt", P, 1},
        {"*.txt", "dir/a.txt", 0, 0},
        {"*/*.txt", "dir/a.txt", P, 0},
        {"?", "/", 0, 0},
        {"?", "/", P, 1},
        {"?", "", 0, 1},
        {"*", ".hidden", 0, 0},
        {"*", ".hidden", D, 1},
        {"?hidden", ".hidden", D, 1},
        {".*", ".hidden", D, 0},
        {"a/*", "a/.b", P | D, 1},
        {"a/*", "a/.b", D, 0},
        {"a/?b", "a/.b", P | D, 1},
        {"\\*", "*", 0, 0},
        {"\\*", "x", 0, 1},
        {"\\*", "\\anything", E, 0},
        {"a\\", "a\\", 0, 0},
        {"[ab]", "a", 0, 1},
        {"[ab]", "[ab]", 0, 0},
        {"*", "", 0, 0},
        {"", "", 0, 0},
        {"", "x", 0, 1},
        {"a*b", "a/b", 0, 0},
        {"a*b", "a/b", P, 1},
        {"a**b", "axxb", 0, 0},
        {"a*", "a/b/c", P, 1},
        {"*/c", "ab/c", P, 0},
        {"*/c", "a/b/c", P, 1},
        {"a*c*e", "abcde", 0, 0},
        {"a*c*e", "abcdf", 0, 1},
        {"x?z", "xyz", 0, 0},
    };
    for (const MatchCase& c : cases) {
        EXPECT_EQ(MatchWildcard(c.pattern, c.text, c.flags), c.expected)
            << "pattern " << c.pattern << " text " << c.text << " flags " << c.flags;
    }
}

TEST(MatchMask, ListsAndAbsoluteMasks) {
    EXPECT_EQ(qel::tools::MatchMask("*.log", "a.log"), ura::sOk);
    EXPECT_EQ(qel::tools::MatchMask("*.log", "a.txt"), kNoMatch);
    EXPECT_EQ(qel::tools::MatchMaskAny("*.log", {"a.txt", "b.log"}), ura::sOk);
    EXPECT_EQ(qel::tools::MatchMaskAny("*.log", {}), kNoMatch);
    EXPECT_EQ(qel::tools::MatchAbsoluteMaskAny("tmp/*", {"x", "/tmp/a"}), ura::sOk);
    EXPECT_EQ(qel::tools::MatchAbsoluteMaskAny("/tmp/*", {"tmp/a"}), kNoMatch);
    EXPECT_EQ(qel::tools::MatchAbsoluteMaskAny("tmp/*", {"tmp/a"}), kNoMatch);
    EXPECT_EQ(qel::tools::MatchAbsoluteMaskAny("", {""}), ura::sOk);
    EXPECT_EQ(qel::tools::MatchAbsoluteMaskAny("tmp/*", {}), kNoMatch);
}

class ProcfsRootTest : public ::testing::Test {
protected:
    void TearDown() override { ::unsetenv("VORN_HOST_PROCFS"); }
    vorn::test::TempDir m_dir;
};

TEST_F(ProcfsRootTest, EnvironmentChoosesExistingDirectoryOnly) {
    struct Case {
        std::string value;
        std::string expected;
    } const cases[] = {
        {"", "/proc/"},
        {m_dir.Path(), m_dir.Path() + "/"},
        {m_dir.Path() + "/", m_dir.Path() + "/"},
        {m_dir / "missing", "/proc/"},
    };
    ::unsetenv("VORN_HOST_PROCFS");
    EXPECT_EQ(qel::tools::ProcfsRoot().Get(), "/proc/");
    for (const Case& c : cases) {
        ::setenv("VORN_HOST_PROCFS", c.value.c_str(), 1);
        EXPECT_EQ(qel::tools::ProcfsRoot().Get(), c.expected) << c.value;
    }
}

}  // namespace
