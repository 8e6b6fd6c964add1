#include "qel_common/filesystem/long_path.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include "fs_test_util.h"
#include "run_as_nobody.h"

namespace {

using qel::tools::LongPathResolver;
using qel::tools::LStatLongPath;
using qel::tools::NormalizePath;
using vorn::test::TempDir;

constexpr ura::result_t kFileNotFound = ura::MakeResult(0x80010102);
constexpr ura::result_t kPathNotFound = ura::MakeResult(0x80010103);
constexpr ura::result_t kAccessDenied = ura::MakeResult(0x80000045);

struct NormalCase {
    const char* input;
    const char* expected;
};

// Removal and directory creation act on this form, so a wrong rule acts on the wrong path.
TEST(NormalizePath, LexicalRules) {
    const NormalCase cases[] = {
        {"/a/b/../c", "/a/c"},
        {"a//b/", "a/b"},
        {"/../a", "/a"},
        {"a/b/../../..", ".."},
        {"a/..", "."},
        {"/./", "/"},
        {"x/./../y", "y"},
        {"./a", "./a"},
        {"./../a", "./../a"},
        {"a/.../b", "a/.../b"},
        {"", ""},
        {"/", "/"},
        {"////", "/"},
        {".", "."},
        {"./", "."},
        {"/a/b/../c/", "/a/c"},
        {"../../a", "../../a"},
        {"./a/..", "."},
        {"a/./b", "a/b"},
        {"/a/..", "/"},
        {"a/../..", ".."},
        {"link/", "link"},
    };
    for (const NormalCase& c : cases) EXPECT_EQ(NormalizePath(c.input), c.expected) << "input: " << c.input;
}

TEST(NormalizePath, StopsAtFirstNul) {
    const std::string withNul("a/b\0/../c", 9);
    EXPECT_EQ(NormalizePath(withNul), "a/b");
    EXPECT_EQ(NormalizePath(std::string("\0abc", 4)), "");
}

class LongPathTest : public ::testing::Test {
protected:
    TempDir m_dir;
};

// The pass-through bound: 4095 goes to the call unchanged, 4096 must be walked.
TEST_F(LongPathTest, ShortPathPassesThroughAndLongerIsWalked) {
    const std::string short4095(4095, 'x');
    LongPathResolver direct;
    ASSERT_EQ(direct.Open(short4095.c_str()), ura::sOk);
    EXPECT_EQ(direct.DirFd(), AT_FDCWD);
    EXPECT_EQ(direct.Name(), short4095.c_str());

    const std::string chain = vorn::test::MakeDirectoryChain(m_dir.Path(), 4090);
    const std::string path = m_dir.Path() + "/" + chain + "/name6";
    ASSERT_EQ(path.size(), 4096u);
    LongPathResolver walked;
    ASSERT_EQ(walked.Open(path.c_str()), ura::sOk);
    EXPECT_GE(walked.DirFd(), 0);
    EXPECT_STREQ(walked.Name(), "name6");
}

TEST_F(LongPathTest, CutsAtLastSlashOfWindow) {
    // 5000 bytes, the last '/' of the first window at index 3000.
    const std::string chain = vorn::test::MakeDirectoryChain(m_dir.Path(), 3000);
    const std::string path = m_dir.Path() + "/" + chain + "/" + std::string(1999, 'n');
    ASSERT_EQ(path.size(), 5000u);
    LongPathResolver resolver;
    ASSERT_EQ(resolver.Open(path.c_str()), ura::sOk);
    EXPECT_EQ(std::string(resolver.Name()).size(), 1999u);
    struct stat expected {};
    struct stat got {};
    ASSERT_EQ(::stat((m_dir.Path() + "/" + chain).c_str(), &expected), 0);
    ASSERT_EQ(::fstat(resolver.DirFd(), &got), 0);
    EXPECT_EQ(got.st_ino, expected.st_ino);
}

TEST_F(LongPathTest, WindowFailures) {
    // No '/' but the leading one: an empty prefix, which cannot be opened.
    struct stat status {};
    const std::string noSlash = "/" + std::string(5000, 'a');
    EXPECT_EQ(LStatLongPath(noSlash.c_str(), &status), kFileNotFound);
    // No '/' at all in the first window.
    const std::string noSlashRelative = std::string(4200, 'a') + "/b";
    EXPECT_EQ(LStatLongPath(noSlashRelative.c_str(), &status), kFileNotFound);
}

// A prefix naming a pipe, a file or nothing fails at once; the pipe has no writer and must not block.
TEST_F(LongPathTest, PrefixThatIsNoDirectoryFailsWithoutBlocking) {
    ASSERT_EQ(::mkfifo((m_dir / "fifo").c_str(), 0600), 0);
    vorn::test::WriteTextFile(m_dir / "file", "x");
    const std::string tail = "/" + std::string(4200, 'z') + "/leaf";
    struct stat status {};
    EXPECT_EQ(LStatLongPath((m_dir / "fifo" + tail).c_str(), &status), kPathNotFound);
    EXPECT_EQ(LStatLongPath((m_dir / "file" + tail).c_str(), &status), kPathNotFound);
    EXPECT_EQ(LStatLongPath((m_dir / "missing" + tail).c_str(), &status), kFileNotFound);
}

TEST_F(LongPathTest, RelativeLongPathIsWalkedFromCurrentDirectory) {
    const std::string chain = vorn::test::MakeDirectoryChain(m_dir.Path(), m_dir.Path().size() + 4500);
    vorn::test::ScopedChdir here(m_dir.Path());
    const std::string dangling = chain + "/dangling";
    // Plant the link through a descriptor chain, then look at it through the resolver.
    LongPathResolver plant;
    ASSERT_EQ(plant.Open(dangling.c_str()), ura::sOk);
    ASSERT_EQ(::symlinkat("missing-target", plant.DirFd(), plant.Name()), 0);

    struct stat status {};
    ASSERT_EQ(LStatLongPath(dangling.c_str(), &status), ura::sOk);
    EXPECT_TRUE(S_ISLNK(status.st_mode));
}

// A run of '/' across a window boundary must not turn the rest into an absolute path.
TEST_F(LongPathTest, SlashRunAcrossWindowStaysBelowPrefix) {
    const std::string chain = vorn::test::MakeDirectoryChain(m_dir.Path(), 4095);
    const std::string prefix = m_dir.Path() + "/" + chain;
    ASSERT_EQ(prefix.size(), 4095u);
    struct stat status {};
    // Read as "/etc" this would find the host's /etc.
    EXPECT_EQ(LStatLongPath((prefix + "//etc").c_str(), &status), kFileNotFound);
}

// Every prefix is opened for reading: a cut directory that is searchable but unreadable is refused.
TEST_F(LongPathTest, UnreadableCutDirectoryIsAccessDenied) {
    const std::string chain = vorn::test::MakeDirectoryChain(m_dir.Path(), 3000);
    const std::string cut = m_dir.Path() + "/" + chain;
    ASSERT_EQ(::chmod(cut.c_str(), 0311), 0);
    const std::string path = cut + "/" + std::string(1500, 'n');
    const auto result = vorn::test::RunAsNobody([&] {
        struct stat status {};
        return static_cast<std::int64_t>(LStatLongPath(path.c_str(), &status));
    });
    if (!result) GTEST_SKIP() << "cannot switch to uid 65534 here";
    EXPECT_EQ(*result, kAccessDenied);
}

}  // namespace
