/*
 * Pins down the results of the wildcard matcher, the mask helpers built around it and the lookup
 * of the procfs root. The matcher is checked in three ways: against a table of fixed answers,
 * against a slow recursive matcher kept here as a reference, and against patterns with many stars
 * where that recursion would take too long. The procfs cases work through an environment variable,
 * which is state of the whole process, so their fixture clears it after each test.
 */
#include "qel_common/filesystem/wildcard.h"

#include <gtest/gtest.h>
#include <stdlib.h>

#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "fs_test_util.h"

namespace {

using qel::tools::MatchWildcard;
using qel::tools::WildcardFlags;

// The mask helpers report a miss with this result code, while MatchWildcard itself returns a plain
// 1.
constexpr ura::result_t kNoMatch = ura::MakeResult(0x8000004B);
constexpr int P = WildcardFlags::PathName;
constexpr int E = WildcardFlags::NoEscape;
constexpr int D = WildcardFlags::Period;

// An expected value of 0 means the text matches and 1 means it does not, so the numbers read the
// opposite way to a bool.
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
        // Cases where a later '*' has to give characters back.
        {"*a*b", "aaab", 0, 0},
        {"*ab*ab", "abab", 0, 0},
        {"*ab*ab", "abxab", 0, 0},
        {"*ab*ab", "ab", 0, 1},
        {"a*?b", "ab", 0, 1},
        {"a*?b", "axb", 0, 0},
        {"*.c", "a.b.c", 0, 0},
        {"*/*.c", "a/b.c", P, 0},
        {"*/*.c", "a/b/c.c", P, 1},
        {"*x/*", "ax/b", P, 0},
        {"*x/?", "ax/b/", P, 1},
        {"a*/b", "axx/b", P, 0},
        {"a*/b", "ax/y/b", P, 1},
        {"*x*", "a/x", P, 1},
        {"*\\*", "ab*", 0, 0},
        {"*\\*", "a*b", 0, 1},
        // Only the text's own start and its first component are held to the period rule.
        {"*x/*", "ax/.b", P | D, 0},
        {"*/*", "a/.b", P | D, 1},
        {"x*", "x.b", D, 0},
    };
    for (const MatchCase& c : cases) {
        EXPECT_EQ(MatchWildcard(c.pattern, c.text, c.flags), c.expected)
            << "pattern " << c.pattern << " text " << c.text << " flags " << c.flags;
    }
}

// The backtracking matcher this one replaced, kept as the reference for its results.
int ReferenceMatch(const char* pattern, const char* text, int flags) {
    const bool pathName = (flags & P) != 0;
    const bool noEscape = (flags & E) != 0;
    const bool period = (flags & D) != 0;
    const char* const start = text;
    const char* p = pattern;
    const char* s = text;
    // The test for the start must come first, as it keeps s[-1] from reading before the text. In a
    // recursive call the start is wherever that call began, not the start of the whole text.
    auto leadingPeriod = [&] { return *s == '.' && period && (s == start || (pathName && s[-1] == '/')); };
    for (;;) {
        char c = *p++;
        switch (c) {
            case '\0':
                return *s == '\0' ? 0 : 1;
            case '?':
                if (*s == '\0' || (*s == '/' && pathName) || leadingPeriod()) return 1;
                ++s;
                break;
            case '*':
                while (*p == '*') ++p;
                if (leadingPeriod()) return 1;
                // A trailing star takes all that is left, unless a '/' remains that it may not
                // cross: "a*" fails on "a/b/c" with P.
                if (*p == '\0') return pathName && std::strchr(s, '/') ? 1 : 0;
                if (*p == '/' && pathName) {
                    s = std::strchr(s, '/');
                    if (!s) return 1;
                    break;
                }
                for (; *s != '\0'; ++s) {
                    if (ReferenceMatch(p, s, flags & ~D) == 0) return 0;
                    // Checked after the recursive try, because the star may stop in front of a '/'
                    // without crossing it. An escaped slash depends on this: "*\\/b" matches "a/b"
                    // with P.
                    if (*s == '/' && pathName) return 1;
                }
                return 1;
            case '\\':
                // The escaped character replaces c and is compared literally below. A backslash
                // that ends the pattern has nothing to escape and stands for itself, as does each
                // one under E.
                if (!noEscape && *p != '\0') c = *p++;
                [[fallthrough]];
            default:
                // Also ends the match when the text runs out, since c is never the terminator
                // here; s therefore cannot move past the end.
                if (*s != c) return 1;
                ++s;
                break;
        }
    }
}

// Every text up to maxLength characters over alphabet.
std::vector<std::string> AllTexts(const std::string& alphabet, std::size_t maxLength) {
    std::vector<std::string> texts{""};
    std::size_t begin = 0;
    for (std::size_t length = 1; length <= maxLength; ++length) {
        // The range from begin to end holds the texts of the previous length. The end is fixed
        // before the loop appends, or it would run over its own output. For "ab" and length 2 the
        // result is "", a, b, aa, ab, ba, bb.
        const std::size_t end = texts.size();
        for (std::size_t i = begin; i < end; ++i)
            for (char c : alphabet) texts.push_back(texts[i] + c);
        begin = end;
    }
    return texts;
}

// A faster matcher must not change a single answer: every short pattern against every
// short text under every flag set, then longer random ones.
TEST(MatchWildcard, SameResultsAsTheBacktrackingMatcher) {
    const std::vector<std::string> patterns = AllTexts("ab/.*?\\", 4);
    const std::vector<std::string> texts = AllTexts("a/.*\\", 4);
    int differences = 0;
    auto compare = [&](const std::string& pattern, const std::string& text, int flags) {
        const int expected = ReferenceMatch(pattern.c_str(), text.c_str(), flags);
        // Differences are counted to the end but only the first ten are printed, so a broken
        // matcher does not flood the log; the final check on the count still fails.
        if (MatchWildcard(pattern.c_str(), text.c_str(), flags) != expected && ++differences <= 10)
            ADD_FAILURE() << "pattern " << pattern << " text " << text << " flags " << flags << " expected "
                          << expected;
    };
    // Seven pattern characters give 2801 patterns and five text characters give 781 texts, so with
    // eight flag values this makes about 17.5 million comparisons.
    for (const std::string& pattern : patterns)
        for (const std::string& text : texts)
            for (int flags = 0; flags < 8; ++flags) compare(pattern, text, flags);

    // The fixed seed repeats the same sequence on each run, so a reported difference can be
    // reproduced.
    std::mt19937 random(17);
    const std::string patternAlphabet = "ab/.*?\\";
    const std::string textAlphabet = "ab/.*\\";
    for (int round = 0; round < 200000; ++round) {
        std::string pattern(random() % 14, ' ');
        std::string text(random() % 16, ' ');
        for (char& c : pattern) c = patternAlphabet[random() % patternAlphabet.size()];
        for (char& c : text) c = textAlphabet[random() % textAlphabet.size()];
        compare(pattern, text, static_cast<int>(random() % 8));
    }
    EXPECT_EQ(differences, 0);
}

// Many '*' against a long text that almost matches: trying every way to split the text
// among the stars would not end within the test's time limit.
TEST(MatchWildcard, ManyStarsOverALongTextEnd) {
    // The first three patterns need a 'b' the text lacks, so they can fail only after the stars
    // are exhausted; the last one shows that a match is still found.
    const std::string text(120, 'a');
    const struct {
        const char* pattern;
        int flags;
        int expected;
    } cases[] = {
        {"*a*a*a*a*a*a*a*b", 0, 1},
        {"*a*a*a*a*a*a*a*b", P | D, 1},
        {"*?*?*?*?*?*?*?b", 0, 1},
        {"*a*a*a*a*a*a*a*a", P, 0},
    };
    for (const auto& c : cases) EXPECT_EQ(MatchWildcard(c.pattern, text.c_str(), c.flags), c.expected) << c.pattern;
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
    // The strings are owned because several are built from temporaries. An empty value or a
    // missing directory falls back to "/proc/", and an accepted path ends in exactly one slash
    // whether or not it was given with one.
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
        // A new object is made for each case, after the variable has been set.
        EXPECT_EQ(qel::tools::ProcfsRoot().Get(), c.expected) << c.value;
    }
}

}  // namespace
