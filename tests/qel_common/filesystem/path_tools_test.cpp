/*
 * Checks the path text helpers, the link readers, and the functions that open files as another
 * process sees them. For the latter, the fixture builds a small tree whose files hold known text,
 * and forks a child that is confined to it with chroot and then waits. The test opens paths by the
 * child's pid and tells from the text or inode whether resolution stayed in the tree. Tests that
 * need the child skip where chroot is refused; the others use a root descriptor or the test's own
 * pid.
 */
#include "qel_common/filesystem/path_tools.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include "fs_test_util.h"
#include "tied_child.h"

namespace {

using namespace qel::tools;
using vorn::test::TempDir;
using vorn::test::WriteTextFile;

// The opening functions report this one code for the different failures tried here: no such
// process, no such file, a path without a file name, and an object that is not a regular file.
constexpr ura::result_t kUnspecified = ura::MakeResult(0x8000004B);

// Reads from offset 0 with pread, using the length gathered so far as the next offset, so the
// descriptor's own position neither matters nor moves.
std::string ReadAll(int fd) {
    std::string text;
    char buffer[256];
    ssize_t n;
    while ((n = ::pread(fd, buffer, sizeof(buffer), static_cast<off_t>(text.size()))) > 0)
        text.append(buffer, static_cast<std::size_t>(n));
    return text;
}

// The split is at the last '/', and just that one slash is dropped: "a//b" gives "a/" and "b". A
// slash at index 0 is kept as the parent of "/a", but "/" alone has neither parent nor name.
TEST(PathText, ParentFileNameAndInside) {
    struct {
        const char* path;
        const char* parent;
        const char* name;
    } const cases[] = {
        {"/", "", ""},       {"a", "", "a"},      {"a/", "a", ""},   {"/a", "/", "a"},
        {"a//b", "a/", "b"}, {"/a/b", "/a", "b"}, {"//a", "/", "a"}, {"a/b/", "a/b", ""},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(GetParentPath(c.path), c.parent) << c.path;
        EXPECT_EQ(GetPathFileName(c.path), c.name) << c.path;
    }

    // The comparison is by text and must end at a component boundary, so "/ab" is not inside "/a".
    // A directory is not inside itself, with or without a trailing slash, and an empty directory
    // contains "/x".
    struct {
        const char* directory;
        const char* path;
        bool inside;
    } const inside[] = {
        {"/a", "/a/b", true}, {"/a", "/ab", false}, {"/a/", "/a/", false}, {"", "/x", true},
        {"/a", "", false},    {"/a", "/a", false},  {"/a/", "/a/b", true},
    };
    for (const auto& c : inside)
        EXPECT_EQ(IsInsideDirectory(c.directory, c.path), c.inside) << c.directory << " " << c.path;
}

TEST(Links, ReadersAndCodes) {
    TempDir dir;
    ASSERT_EQ(::symlink("some/target", (dir / "link").c_str()), 0);
    // The marker text shows whether a call wrote its output; a failed ReadLink must leave it
    // alone.
    string8_t target = "unchanged";
    EXPECT_EQ(ReadLink(dir / "link", target), ura::sOk);
    EXPECT_EQ(target, "some/target");
    target = "unchanged";
    EXPECT_EQ(ReadLink(dir / "missing", target), ura::MakeResult(0x80010102));
    EXPECT_EQ(target, "unchanged");

    const int fd = ::open(dir.Path().c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    string8_t path;
    EXPECT_EQ(GetDescriptorPath(fd, path), ura::sOk);
    EXPECT_EQ(path, dir.Path());
    ::close(fd);
    // The number was closed just above and nothing has reused it, so it stands for a descriptor
    // that does not exist.
    EXPECT_EQ(GetDescriptorPath(fd, path), ura::MakeResult(0x80010102));

    const string8_t exe = GetExecutablePath();
    // This is the file name of the test program itself, so renaming the test binary means changing
    // it here.
    EXPECT_EQ(GetPathFileName(exe), "qel_common_filesystem_test");
}

// The tree a confined process sees, with links that point out of it by name.
class ProcessViewTest : public ::testing::Test {
protected:
    void SetUp() override {
        const std::string root = m_dir.Path();
        for (const char* d : {"/etc", "/home", "/home/u"}) ASSERT_EQ(::mkdir((root + d).c_str(), 0755), 0);
        WriteTextFile(root + "/etc/hostname", "inside");
        WriteTextFile(root + "/home/u/f", "cwd file");
        ASSERT_EQ(::symlink("/etc/hostname", (root + "/abs").c_str()), 0);
        // This directory lies four levels below the host's root, so six '..' would reach the
        // host's /etc/hostname if resolution were not held at the confined root. The text "inside"
        // tells the two files apart.
        ASSERT_EQ(::symlink("../../../../../../etc/hostname", (root + "/home/u/up").c_str()), 0);
        ASSERT_EQ(::symlink("/etc", (root + "/etclink").c_str()), 0);
    }

    // A child confined to the tree (chroot, working directory /home/u) that waits
    // until the test ends. False when this system does not allow the chroot.
    bool StartConfinedChild() {
        // The child sends one status byte through ready; hold carries no data and just keeps the
        // child waiting until the parent closes its write end.
        int ready[2];
        int hold[2];
        if (::pipe(ready) != 0 || ::pipe(hold) != 0) return false;
        // Taken before the fork, because getpid in the child would return the child's own pid.
        const pid_t parent = ::getpid();
        m_child = ::fork();
        if (m_child == 0) {
            vorn::test::DieWithParent(parent);
            ::close(ready[0]);
            ::close(hold[1]);
            // The chroot comes first so that "/home/u" is looked up inside the tree.
            const char state = (::chroot(m_dir.Path().c_str()) == 0 && ::chdir("/home/u") == 0) ? 'r' : 'x';
            (void)::write(ready[1], &state, 1);
            char byte;
            // The read returns 0 once the last write end is closed. The child had to close its own
            // copy of hold[1] above, or it would keep itself waiting forever.
            while (::read(hold[0], &byte, 1) > 0) {
            }
            ::_exit(0);
        }
        ::close(ready[1]);
        ::close(hold[0]);
        m_hold = hold[1];
        char state = 'x';
        // Blocks until the child is confined or has failed. If the child dies first, the read sees
        // end of file, because the parent has closed its write end, and the start counts as
        // failed.
        const bool answered = ::read(ready[0], &state, 1) == 1;
        ::close(ready[0]);
        return answered && state == 'r';
    }

    void TearDown() override {
        // Closing the pipe is what lets the child exit, so it must come before waitpid, which
        // would otherwise not return.
        if (m_hold >= 0) ::close(m_hold);
        if (m_child > 0) ::waitpid(m_child, nullptr, 0);
    }

    // What the confined child reads at path, or "<failed>".
    std::string ReadAs(const std::string& path) {
        int directory = -1;
        int file = -1;
        const ura::result_t result =
            detail::OpenProcessFileUtf8(static_cast<std::uint32_t>(m_child), path, directory, file);
        std::string text = result == ura::sOk ? ReadAll(file) : "<failed>";
        // Checked apart from the result, because a failed open can still hand back a directory, as
        // "/" does.
        if (directory >= 0) ::close(directory);
        if (file >= 0) ::close(file);
        return text;
    }

    TempDir m_dir;
    pid_t m_child = -1;
    int m_hold = -1;
};

// Whatever the path or the links in it say, resolution stays in the process's root.
TEST_F(ProcessViewTest, ResolutionStaysInsideProcessRoot) {
    if (!StartConfinedChild()) GTEST_SKIP() << "chroot is not allowed here";
    const struct {
        const char* path;
        const char* expected;
    } cases[] = {
        {"/etc/hostname", "inside"},
        {"//etc/hostname", "inside"},
        {"/abs", "inside"},
        {"/etclink/hostname", "inside"},
        {"/../../etc/hostname", "inside"},
        {"f", "cwd file"},
        {"up", "inside"},
        {"../../etc/hostname", "inside"},
        {"../../../../../etc/hostname", "inside"},
        {"/home/u/f", "cwd file"},
    };
    // Relative paths start at the child's /home/u: two '..' land exactly on its root, and five
    // must stop there as well.
    for (const auto& c : cases) EXPECT_EQ(ReadAs(c.path), c.expected) << c.path;
}

TEST_F(ProcessViewTest, HoldersAndCodes) {
    if (!StartConfinedChild()) GTEST_SKIP() << "chroot is not allowed here";
    const auto pid = static_cast<std::uint32_t>(m_child);

    int directory = -1;
    int file = -1;
    EXPECT_EQ(detail::OpenProcessParentDirectoryUtf8(pid, "/etc/hostname", directory), ura::sOk);
    struct stat got {};
    struct stat expected {};
    ::fstat(directory, &got);
    ::stat((m_dir / "etc").c_str(), &expected);
    // Comparing inodes identifies the directory whatever path led to it.
    EXPECT_EQ(got.st_ino, expected.st_ino);

    // A bare name: the working directory is the directory; the old descriptor is replaced.
    const int previous = directory;
    EXPECT_EQ(detail::OpenProcessParentDirectoryUtf8(pid, "f", directory), ura::sOk);
    ::fstat(directory, &got);
    ::stat((m_dir / "home/u").c_str(), &expected);
    EXPECT_EQ(got.st_ino, expected.st_ino);
    // The new directory may get the same number as the old one; fcntl would then look at the new
    // descriptor and prove nothing.
    if (directory != previous) {
        EXPECT_EQ(::fcntl(previous, F_GETFD), -1) << "the replaced descriptor is closed";
    }

    // "/" names no file: the directory opens, the file does not.
    EXPECT_EQ(detail::OpenProcessFileUtf8(pid, "/", directory, file), kUnspecified);
    EXPECT_GE(directory, 0);
    EXPECT_EQ(file, -1);
    EXPECT_EQ(detail::OpenProcessFileUtf8(pid, "/etc/missing", directory, file), kUnspecified);
    ::close(directory);

    int root = -1;
    EXPECT_EQ(OpenProcessRoot(pid, root), ura::sOk);
    ::fstat(root, &got);
    ::stat(m_dir.Path().c_str(), &expected);
    EXPECT_EQ(got.st_ino, expected.st_ino);
    ::close(root);
    root = -1;
    // Linux hands out no pid this large, so the process cannot exist.
    EXPECT_EQ(OpenProcessRoot(0xFFFFFFF0u, root), kUnspecified);
    EXPECT_EQ(root, -1);
}

// The component walk used where the kernel cannot resolve in a root refuses links
// and holds '..' at the root.
TEST_F(ProcessViewTest, FallbackRefusesLinksAndHoldsDotDot) {
    const int root = ::open(m_dir.Path().c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    // "home/.." is back at the root, the next two '..' stay there, and "etc/hostname" is then
    // found in the tree.
    const int inside = detail::OpenInRootWithoutKernelHelp(root, "home/../../../etc/hostname", O_RDONLY | O_CLOEXEC);
    ASSERT_GE(inside, 0);
    EXPECT_EQ(ReadAll(inside), "inside");
    ::close(inside);
    errno = 0;
    EXPECT_EQ(detail::OpenInRootWithoutKernelHelp(root, "abs", O_RDONLY | O_CLOEXEC), -1);
    EXPECT_EQ(errno, ELOOP);
    EXPECT_EQ(detail::OpenInRootWithoutKernelHelp(root, "etclink/hostname", O_RDONLY | O_CLOEXEC), -1);
    // The link that the component walk has just refused is followed here, and its absolute target
    // is taken from root, not from the host.
    const int viaKernel = detail::OpenInRoot(root, "/abs", O_RDONLY | O_CLOEXEC);
    ASSERT_GE(viaKernel, 0);
    EXPECT_EQ(ReadAll(viaKernel), "inside");
    ::close(viaKernel);
    ::close(root);
}

// The UTF-16 entry points: a lone surrogate standing for '/' cannot climb out either.
TEST_F(ProcessViewTest, Utf16PathsConvertSafely) {
    if (!StartConfinedChild()) GTEST_SKIP() << "chroot is not allowed here";
    const auto pid = static_cast<std::uint32_t>(m_child);
    int directory = -1;
    int file = -1;
    EXPECT_EQ(OpenProcessFile(pid, string16_t(u"/etc/hostname"), directory, file), ura::sOk);
    EXPECT_EQ(ReadAll(file), "inside");
    // The low byte of 0xD82F is 0x2F, which is '/'. A conversion that cut units to bytes would
    // turn this name into "../etc".
    const char16_t smuggled[] = {u'.', u'.', 0xD82F, u'e', u't', u'c', 0};
    EXPECT_EQ(OpenProcessParentDirectory(pid, string16_t(smuggled), directory), ura::sOk);
    struct stat got {};
    struct stat cwd {};
    ::fstat(directory, &got);
    ::stat((m_dir / "home/u").c_str(), &cwd);
    EXPECT_EQ(got.st_ino, cwd.st_ino) << "a bare name: the working directory";
    // file still holds the descriptor opened above, so the -1 expected below shows that a failed
    // call does not leave the old value behind.
    EXPECT_EQ(OpenProcessFile(pid, string16_t(smuggled), directory, file), kUnspecified);
    EXPECT_EQ(file, -1);
    ::close(directory);
}

TEST_F(ProcessViewTest, OwnProcessRelativeToWorkingDirectory) {
    // This process is not confined, so "../../etc/hostname" reaches the tree's file only if it
    // starts from the working directory set here.
    vorn::test::ScopedChdir here(m_dir / "home/u");
    int directory = -1;
    int file = -1;
    EXPECT_EQ(
        detail::OpenProcessFileUtf8(static_cast<std::uint32_t>(::getpid()), "../../etc/hostname", directory, file),
        ura::sOk);
    EXPECT_EQ(ReadAll(file), "inside");
    ::close(directory);
    ::close(file);
}

// A pipe planted in another process's tree must not hold the caller until a writer
// comes, and nothing but a regular file is handed out.
TEST_F(ProcessViewTest, OnlyRegularFilesAreOpened) {
    ASSERT_EQ(::mkfifo((m_dir / "home/u/fifo").c_str(), 0600), 0);
    ASSERT_EQ(::symlink("fifo", (m_dir / "home/u/fifolink").c_str()), 0);
    vorn::test::ScopedChdir here(m_dir / "home/u");
    const struct {
        const char* path;
        bool opens;
    } cases[] = {
        {"fifo", false}, {"fifolink", false}, {"/dev/null", false}, {"../../etc", false}, {"f", true},
    };
    for (const auto& c : cases) {
        int directory = -1;
        int file = -1;
        const ura::result_t result =
            detail::OpenProcessFileUtf8(static_cast<std::uint32_t>(::getpid()), c.path, directory, file);
        EXPECT_EQ(result, c.opens ? ura::sOk : kUnspecified) << c.path;
        EXPECT_EQ(file >= 0, c.opens) << c.path;
        if (file >= 0) {
            // Opening a FIFO for reading waits for a writer unless O_NONBLOCK is set; a caller
            // that gets a regular file must not find that flag left on it.
            EXPECT_EQ(::fcntl(file, F_GETFL) & O_NONBLOCK, 0) << "handed out in blocking mode";
            EXPECT_EQ(ReadAll(file), "cwd file");
            ::close(file);
        }
        if (directory >= 0) ::close(directory);
    }
}

}  // namespace
