/*
 * These tests run the file helpers on real files in a temporary directory and compare result
 * codes, errno and the bytes left on disk. Many of them build a path of more than 4096 bytes, too
 * long for one system call, so the helper has to walk it in pieces and hand the callback a
 * descriptor and a short remainder. Because the tests cannot name such a path to the kernel
 * either, they open its parent with OpenDirectoryAt and work relative to that descriptor. A second
 * fixture covers writing through a temporary name, and the last tests check pure conversions
 * without touching the disk.
 */
#include "qel_common/filesystem/file_helpers.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/xattr.h>
#include <unistd.h>

#include "fs_test_util.h"
#include "run_as_nobody.h"

namespace {

using namespace qel::tools;
using vorn::test::EntryExists;
using vorn::test::ReadTextFile;
using vorn::test::TempDir;
using vorn::test::WriteTextFile;

constexpr ura::result_t kFileNotFound = ura::MakeResult(0x80010102);
constexpr ura::result_t kAlreadyExists = ura::MakeResult(0x80010105);
// The errno is added to a fixed base, so with Linux's EISDIR of 21 this is 0x80060015.
constexpr ura::result_t kIsDirectory = ura::MakeResult(0x80060000 + EISDIR);

// The length comes from size(), not from a terminator, so zero bytes count and an empty text gives
// a length of 0.
byte_vector_t Bytes(const std::string& text) {
    return byte_vector_t(reinterpret_cast<const std::uint8_t*>(text.data()), text.size());
}

class FileHelpersTest : public ::testing::Test {
protected:
    // An absolute path of the given length (a chain of directories) ending in leaf.
    std::string LongPath(std::size_t length, const std::string& leaf) {
        // The chain length covers everything before the last slash, temporary directory included.
        // For length 5000 and "leaf" that is 5000 - 4 - 1 = 4995, and the slash and four letters
        // make up the rest.
        const std::string chain = vorn::test::MakeDirectoryChain(m_dir.Path(), length - leaf.size() - 1);
        return m_dir.Path() + "/" + chain + "/" + leaf;
    }

    TempDir m_dir;
};

// The walk opens pieces of at most 4095 bytes and always stays below the starting directory.
TEST_F(FileHelpersTest, WalkPieces) {
    const std::string path = LongPath(5000, "leaf");
    WriteTextFile(path, "long");
    std::string seenRest;
    // Starts negative so that the check for at least 0 fails both when the callback never runs and
    // when it is handed AT_FDCWD, which is negative too.
    int seenFd = -2;
    // The callback's return value must come back unchanged as the result of the walk; 7 is a value
    // no failure path would give by accident.
    const int result = WalkPathAt(AT_FDCWD, path.c_str(), path.size(), [&](int fd, const char* rest) {
        seenFd = fd;
        seenRest = rest;
        return 7;
    });
    EXPECT_EQ(result, 7);
    EXPECT_GE(seenFd, 0);
    EXPECT_LE(seenRest.size(), 4095u);

    // Any other starting descriptor is walked even for a short path; an absolute
    // first piece is still taken from the root.
    const int other = ::open(m_dir.Path().c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    // The path is absolute and 5000 bytes long, so the walk has to ignore the given descriptor for
    // the first piece and use its own descriptors for the later ones.
    const int fd = OpenAt(other, path, O_RDONLY | O_CLOEXEC, 0);
    ASSERT_GE(fd, 0);
    ::close(fd);
    WriteTextFile(m_dir / "short", "s");
    const int shortFd = OpenAt(other, "short", O_RDONLY | O_CLOEXEC, 0);
    EXPECT_GE(shortFd, 0);
    ::close(shortFd);
    // F_GETFD fails with EBADF on a closed descriptor. The walk closes the directories it opened
    // itself, and this shows that it tells them apart from the one it was given.
    EXPECT_NE(::fcntl(other, F_GETFD), -1) << "the caller's descriptor must stay open";
    ::close(other);
}

TEST_F(FileHelpersTest, WalkFailures) {
    // A run of 4200 bytes without a slash cannot fit in a 4095-byte piece, so there is no place to
    // cut it and the walk has to give up with ENAMETOOLONG.
    const std::string tooLongComponent = m_dir.Path() + "/" + std::string(4200, 'c') + "/x";
    struct stat status {};
    errno = 0;
    EXPECT_EQ(StatAt(AT_FDCWD, tooLongComponent, &status), -1);
    EXPECT_EQ(errno, ENAMETOOLONG);
    errno = 0;
    // Here the only slash is the leading one, and the expected errno is ENOENT, not the
    // ENAMETOOLONG of the case above. Callers that tell the two apart depend on this.
    EXPECT_EQ(StatAt(AT_FDCWD, "/" + std::string(5000, 'c'), &status), -1);
    EXPECT_EQ(errno, ENOENT);
}

// "//" across a piece boundary must not make the rest absolute (here: the host's /etc).
TEST_F(FileHelpersTest, SlashRunAcrossPieceStaysRelative) {
    // The lengths put the cut between the two slashes: 4094 bytes of directories plus the first
    // slash fill a 4095-byte piece, and the rest begins with the second slash. Passed on as "/etc"
    // it would be found from the root and the stat would succeed. A different chain length would
    // move the cut and test nothing.
    const std::string chain = vorn::test::MakeDirectoryChain(m_dir.Path(), 4094);
    const std::string path = m_dir.Path() + "/" + chain + "//etc";
    struct stat status {};
    errno = 0;
    EXPECT_EQ(StatAt(AT_FDCWD, path, &status), -1);
    EXPECT_EQ(errno, ENOENT);
}

TEST_F(FileHelpersTest, StatFollowsAndLStatDoesNotOnLongPath) {
    const std::string link = LongPath(4500, "dangling");
    // Cuts "/dangling", one slash and eight letters, to leave the parent directory.
    std::string linkDir = link.substr(0, link.size() - 9);
    const int dirFd = OpenDirectoryAt(AT_FDCWD, linkDir);
    ASSERT_GE(dirFd, 0);
    // The full path is too long for symlink(), so the link is made relative to its open parent.
    // Its text "nowhere" is resolved in that same directory, where no such entry exists.
    ASSERT_EQ(::symlinkat("nowhere", dirFd, "dangling"), 0);
    ::close(dirFd);

    struct stat status {};
    EXPECT_EQ(LStat(link, &status), 0);
    EXPECT_TRUE(S_ISLNK(status.st_mode));
    errno = 0;
    // The same link that LStat described is now followed to its missing target, so the final step
    // of the walk must honour the difference between the two calls.
    EXPECT_EQ(Stat(link, &status), -1);
    EXPECT_EQ(errno, ENOENT);
}

TEST_F(FileHelpersTest, VirtualFileSystems) {
    // The answer has three forms: sOk for a virtual file system, sFalse for an ordinary one, and
    // an error code when the path cannot be examined. Testing only for failure would mix up the
    // first two.
    EXPECT_EQ(IsVirtualFileSystem("/proc/self"), ura::sOk);
    if (IsVirtualFileSystem("/sys") != ura::sOk) ADD_FAILURE() << "/sys is not sysfs here";
    EXPECT_EQ(IsVirtualFileSystem(m_dir.Path()), ura::sFalse);
    EXPECT_EQ(IsVirtualFileSystem(m_dir / "missing"), kFileNotFound);
    // The walked case must not open a pipe at the end of the path (no writer: it would block).
    const std::string fifo = LongPath(4300, "fifo");
    // Five bytes are cut for "/fifo", which leaves the directory that has to hold the pipe.
    const int dirFd = OpenDirectoryAt(AT_FDCWD, fifo.substr(0, fifo.size() - 5));
    ASSERT_EQ(::mkfifoat(dirFd, "fifo", 0600), 0);
    ::close(dirFd);
    EXPECT_EQ(IsVirtualFileSystem(fifo), ura::sFalse);
}

TEST_F(FileHelpersTest, ExtendedAttributeThroughWalk) {
    const std::string file = LongPath(4300, "file");
    WriteTextFile(file, "x");
    const int fd = OpenAt(AT_FDCWD, file, O_RDONLY | O_CLOEXEC, 0);
    ASSERT_GE(fd, 0);
    // Set through the descriptor because the path is too long for setxattr(). The size 2 leaves
    // out the terminator, so the value read back is two bytes long and has to be compared with an
    // explicit length.
    const int set = ::fsetxattr(fd, "user.vorn", "v1", 2, 0);
    ::close(fd);
    // Some file systems refuse user attributes, which says nothing about the helper, so the test
    // stops here before any check depends on them.
    if (set != 0) GTEST_SKIP() << "no user attributes on this file system";
    char buffer[16] = {};
    EXPECT_EQ(LGetXattr(file, "user.vorn", buffer, sizeof(buffer)), 2);
    EXPECT_EQ(std::string(buffer, 2), "v1");
    // A pipe at the end of a walked path is not opened (no writer: it would block).
    const std::string fifo = file.substr(0, file.size() - 4) + "fifo";
    const int dirFd = OpenDirectoryAt(AT_FDCWD, file.substr(0, file.size() - 5));
    ASSERT_EQ(::mkfifoat(dirFd, "fifo", 0600), 0);
    ::close(dirFd);
    errno = 0;
    EXPECT_EQ(LGetXattr(fifo, "user.vorn", buffer, sizeof(buffer)), -1);
    // ENODATA means the attribute is absent, so a caller sees the pipe as an entry without
    // attributes and not as an open failure.
    EXPECT_EQ(errno, ENODATA);
    WriteTextFile(m_dir / "short", "x");
    // The same read on a short path, which fits in a single call, must give the same kind of
    // answer as the walked one.
    ASSERT_EQ(::setxattr((m_dir / "short").c_str(), "user.vorn", "v2", 2, 0), 0);
    EXPECT_EQ(LGetXattr(m_dir / "short", "user.vorn", buffer, sizeof(buffer)), 2);
    EXPECT_EQ(std::string(buffer, 2), "v2");
}

TEST_F(FileHelpersTest, ParentWritability) {
    errno = 0;
    // A name without a slash has no parent part to test; the helper reports ENOENT and does not
    // fall back to the current directory.
    EXPECT_EQ(IsParentDirWritable("plain-name"), -1);
    EXPECT_EQ(errno, ENOENT);
    EXPECT_EQ(IsParentDirWritable(m_dir / "x"), 0);
    const std::string deep = LongPath(4400, "x");
    EXPECT_EQ(IsParentDirWritable(deep), 0);

    // The callback folds four conditions into one number, 0 for success, which is checked after it
    // returns. Each errno is saved at once because the next call may overwrite it.
    const auto asNobody = vorn::test::RunAsNobody([&]() -> std::int64_t {
        const int shortResult = IsParentDirWritable(m_dir / "x");
        const int shortErrno = errno;
        const int longResult = IsParentDirWritable(deep);
        const int longErrno = errno;
        return (shortResult == -1 && shortErrno == EACCES && longResult == -1 && longErrno == EACCES) ? 0 : 1;
    });
    // An empty result means the user could not be switched, which is a limit of the environment
    // and not a failed check.
    if (!asNobody) GTEST_SKIP() << "cannot switch to uid 65534 here";
    EXPECT_EQ(*asNobody, 0);
}

TEST_F(FileHelpersTest, RemoveFileCodes) {
    const int dirFd = ::open(m_dir.Path().c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    EXPECT_EQ(RemoveFileAt(dirFd, "missing"), kFileNotFound);
    EXPECT_EQ(RemoveFile(m_dir / "missing"), kFileNotFound);
    WriteTextFile(m_dir / "f", "x");
    EXPECT_EQ(RemoveFileAt(dirFd, "f"), ura::sOk);
    ::close(dirFd);
    const std::string deep = LongPath(4400, "f");
    WriteTextFile(deep, "x");
    // The path is beyond the kernel's limit, so a plain unlink() would fail with ENAMETOOLONG;
    // success shows that the removal walks too.
    EXPECT_EQ(RemoveFile(deep), ura::sOk);
}

TEST_F(FileHelpersTest, ReadSizes) {
    WriteTextFile(m_dir / "f", "hello");
    struct Case {
        std::uint64_t size;
        // For the five-byte file, a size of 3 cuts the text to "hel", 100 is no error and gives
        // all five bytes, and 0 gives an empty result.
        const char* expected;
    } const cases[] = {{kWholeFile, "hello"}, {0, ""}, {3, "hel"}, {100, "hello"}};
    for (const Case& c : cases) {
        // Old content must be replaced, not appended to, even when nothing is read: with size 0
        // the text ends up empty.
        std::string text = "stale";
        EXPECT_EQ(ReadFileContents(m_dir / "f", text, c.size), ura::sOk);
        EXPECT_EQ(text, c.expected) << c.size;
        byte_vector_t bytes;
        EXPECT_EQ(ReadFileContents(m_dir / "f", bytes, c.size), ura::sOk);
        EXPECT_EQ(bytes, Bytes(c.expected)) << c.size;
    }
    std::string status;
    // A whole-file read trusts the reported size, so a procfs file succeeds with no data.
    // ReadFileViaStream below reads until the end instead and does find the text; use that one for
    // /proc.
    EXPECT_EQ(ReadFileContents("/proc/self/status", status, kWholeFile), ura::sOk);
    EXPECT_TRUE(status.empty()) << "procfs reports size 0";
    EXPECT_EQ(ReadFileContents(m_dir / "missing", status, kWholeFile), kFileNotFound);

    std::string streamed = "unchanged";
    // A failed open must leave the caller's string alone, in contrast to a successful read, which
    // replaces it.
    const std::error_code missing = ReadFileViaStream(m_dir / "missing", streamed);
    EXPECT_EQ(missing, std::error_code(ENOENT, std::generic_category()));
    EXPECT_EQ(streamed, "unchanged");
    EXPECT_FALSE(ReadFileViaStream("/proc/self/status", streamed));
    EXPECT_NE(streamed.find("Pid:"), std::string::npos);
}

TEST_F(FileHelpersTest, DescriptorOperations) {
    const int fd = ::open((m_dir / "f").c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0644);
    ASSERT_GE(fd, 0);
    EXPECT_EQ(WriteAll(fd, Bytes("abc")), ura::sOk);
    // Writing nothing is a success and adds nothing, which the size of 3 below confirms.
    EXPECT_EQ(WriteAll(fd, byte_vector_t()), ura::sOk);
    FileStatInfo info;
    EXPECT_EQ(GetFileStatInfoWithFsType(fd, info), ura::sOk);
    struct stat status {};
    ::fstat(fd, &status);
    EXPECT_EQ(info.inode, status.st_ino);
    EXPECT_EQ(info.size, 3);
    EXPECT_EQ(info.mode, status.st_mode);
    EXPECT_NE(info.fileSystemType, 0);

    // The file was opened with O_CLOEXEC, so clearing comes first; setting the flag first would
    // pass even if the call did nothing.
    EXPECT_TRUE(ClearCloseOnExec(fd));
    EXPECT_EQ(::fcntl(fd, F_GETFD) & FD_CLOEXEC, 0);
    EXPECT_TRUE(SetCloseOnExec(fd));
    EXPECT_EQ(::fcntl(fd, F_GETFD) & FD_CLOEXEC, FD_CLOEXEC);
    ::close(fd);
    EXPECT_FALSE(SetCloseOnExec(fd));
    FileStatInfo untouched;
    untouched.size = 42;
    // The descriptor is closed by now. The call must fail without writing to the output, so the 42
    // put there beforehand survives.
    EXPECT_EQ(GetFileStatInfo(fd, untouched), ura::MakeResult(0x80010101));
    EXPECT_EQ(untouched.size, 42);
}

class WriteViaTempTest : public FileHelpersTest {
protected:
    std::string Target() { return m_dir / "target"; }
    // Must match the name WriteFileViaTemp derives from its target. If the two drift apart, the
    // links and checks at this name no longer touch the write, and the tests pass without proving
    // anything.
    std::string Temporary() { return m_dir / "target.tmp"; }
};

TEST_F(WriteViaTempTest, ReplacesContentAndLeavesNoTemporary) {
    WriteTextFile(Target(), "old");
    EXPECT_EQ(WriteFileViaTemp(Target(), Bytes("new content")), ura::sOk);
    EXPECT_EQ(ReadTextFile(Target()), "new content");
    EXPECT_FALSE(EntryExists(Temporary()));
    // Empty content still has to create the file, and the target need not exist beforehand.
    EXPECT_EQ(WriteFileViaTemp(m_dir / "fresh", Bytes("")), ura::sOk);
    EXPECT_EQ(ReadTextFile(m_dir / "fresh"), "");
}

// A link planted at the temporary name must not carry the write anywhere else.
TEST_F(WriteViaTempTest, PlantedLinkAtTemporaryNameIsNotFollowed) {
    WriteTextFile(m_dir / "victim", "victim");
    ASSERT_EQ(::symlink((m_dir / "victim").c_str(), Temporary().c_str()), 0);
    // The write must also clear the temporary name: the second symlink() below would fail with
    // EEXIST if any entry were left there.
    EXPECT_EQ(WriteFileViaTemp(Target(), Bytes("data")), ura::sOk);
    EXPECT_EQ(ReadTextFile(m_dir / "victim"), "victim");
    EXPECT_EQ(ReadTextFile(Target()), "data");

    // A dangling link must not create its target either.
    ASSERT_EQ(::symlink((m_dir / "created").c_str(), Temporary().c_str()), 0);
    EXPECT_EQ(WriteFileViaTemp(Target(), Bytes("again")), ura::sOk);
    EXPECT_FALSE(EntryExists(m_dir / "created"));
    EXPECT_EQ(ReadTextFile(Target()), "again");
}

TEST_F(WriteViaTempTest, DirectoryInTheWayIsReportedAndCleanedUp) {
    ASSERT_EQ(::mkdir(Target().c_str(), 0755), 0);
    // A file cannot be renamed over a directory, so the failure comes only after the temporary has
    // been written. The cleanup on that late path is what the next check covers.
    EXPECT_EQ(WriteFileViaTemp(Target(), Bytes("x")), kIsDirectory);
    EXPECT_FALSE(EntryExists(Temporary()));
}

// A read-only temporary file left over by an earlier run does not block the next write.
TEST_F(WriteViaTempTest, StaleReadOnlyTemporaryAsOrdinaryUser) {
    const std::string shared = m_dir / "shared";
    ASSERT_EQ(::mkdir(shared.c_str(), 0777), 0);
    // The mode given to mkdir() is reduced by the umask, so it is set again to let the other user
    // create files here.
    ASSERT_EQ(::chmod(shared.c_str(), 0777), 0);
    const auto result = vorn::test::RunAsNobody([&]() -> std::int64_t {
        WriteTextFile(shared + "/t.tmp", "stale");
        // Mode 0444 stops even the owner from opening the file for writing, but not root, so the
        // case only means something as an ordinary user.
        if (::chmod((shared + "/t.tmp").c_str(), 0444) != 0) return -1;
        const ura::result_t written = WriteFileViaTemp(shared + "/t", Bytes("ok"));
        return written == ura::sOk && ReadTextFile(shared + "/t") == "ok" ? 0 : written;
    });
    if (!result) GTEST_SKIP() << "cannot switch to uid 65534 here";
    EXPECT_EQ(*result, 0);
    EXPECT_FALSE(EntryExists(shared + "/t.tmp"));
    struct stat status {};
    ASSERT_EQ(::stat((shared + "/t").c_str(), &status), 0);
    // 0222 picks the write bits of owner, group and others: 0444 gives 0, while 0644 would give
    // 0200 and fail.
    EXPECT_EQ(status.st_mode & 0222, 0u) << "written read-only";
}

TEST_F(WriteViaTempTest, UnwritableDirectoryFailsWithMappedCode) {
    const auto result =
        vorn::test::RunAsNobody([&]() -> std::int64_t { return WriteFileViaTemp(m_dir / "nobody-file", Bytes("x")); });
    if (!result) GTEST_SKIP() << "cannot switch to uid 65534 here";
    EXPECT_EQ(*result, ura::MakeResult(0x80000045));
    EXPECT_FALSE(EntryExists(m_dir / "nobody-file.tmp"));
}

TEST_F(FileHelpersTest, Identity) {
    WriteTextFile(m_dir / "a", "x");
    // Same content as "a" on purpose: identity must come from the file itself and not from its
    // bytes.
    WriteTextFile(m_dir / "b", "x");
    ASSERT_EQ(::symlink("a", (m_dir / "link").c_str()), 0);
    EXPECT_TRUE(IsSameFile(m_dir / "a", m_dir / "link"));
    EXPECT_FALSE(IsSameFile(m_dir / "a", m_dir / "b"));
    // A path that cannot be examined counts as not the same, with no separate error for the
    // caller.
    EXPECT_FALSE(IsSameFile(m_dir / "a", m_dir / "missing"));

    struct Case {
        std::uint32_t word;
        int expected;
    } const cases[] = {{0x8940E804, 2}, {0x00529C9A, 2}, {0x58B0B24C, 2}, {0xD716CC51, 1},
                       {0xEA0395B2, 1}, {0xB731E6B2, 1}, {0, 0},          {0x8940E805, 0}};
    for (const Case& c : cases) {
        // The word is the first field of a larger record, so the classification has to work on any
        // type that begins with the id. A word one off from a known one, 0x8940E805, must give 0.
        struct {
            std::uint32_t id;
            std::uint64_t more;
        } record{c.word, 0};
        EXPECT_EQ(ClassifyTypeId(record), c.expected) << std::hex << c.word;
    }
}

TEST(FileKinds, ModeTypeBits) {
    using Kind = qel::types::FileObjectType;
    // Only the type bits decide, whatever the permissions are. The last row has no type bits at
    // all and falls back to File.
    struct {
        mode_t mode;
        Kind::Type expected;
    } const cases[] = {
        {S_IFREG | 0644, Kind::File},      {S_IFDIR | 0755, Kind::Directory},
        {S_IFCHR, Kind::CharacterDevice},  {S_IFBLK, Kind::BlockDevice},
        {S_IFIFO | 0600, Kind::NamedPipe}, {S_IFLNK | 0777, Kind::SymbolicLink},
        {S_IFSOCK, Kind::Socket},          {0777, Kind::File},
    };
    for (const auto& c : cases) EXPECT_EQ(ModeToFileObjectType(c.mode), c.expected) << std::oct << c.mode;
}

// Taking single units allows unpaired surrogates, which a u"" literal cannot spell, and an empty
// list gives an empty range.
std::string Utf8Of(std::initializer_list<char16_t> units) {
    const std::u16string text(units);
    const string8_t converted = Utf16ToUtf8(text.data(), text.data() + text.size());
    return std::string(converted.data(), converted.size());
}

// A lone surrogate in a UTF-16 path must never turn into a meaningful byte ('/', '.', NUL).
TEST(Utf16ToUtf8, PairsEscapesAndLoneSurrogates) {
    // The pair combines as 0x10000 + (0x3D << 10) + 0x200 = 0x1F600, which takes four bytes in
    // UTF-8.
    EXPECT_EQ(Utf8Of({0x0041, 0xD83D, 0xDE00}), "A\xF0\x9F\x98\x80");
    // Two high surrogates in a row are an escape for raw bytes: each gives its low byte, 0xD8FF
    // becoming FF and 0xD880 becoming 80.
    EXPECT_EQ(Utf8Of({0xD8FF, 0xD880}), "\xFF\x80");
    EXPECT_EQ(Utf8Of({0xD83D}), "\xEF\xBF\xBD");
    EXPECT_EQ(Utf8Of({0xDC00}), "\xEF\xBF\xBD");
    // The low byte of 0xD82F is 0x2F, a slash, so decoding it as an escape would add a path
    // separator. It becomes U+FFFD instead. The expected text is split in two because "a" is a hex
    // digit and would be read as part of \xBD.
    EXPECT_EQ(Utf8Of({0xD82F, 0x0061}),
              "\xEF\xBF\xBD"
              "a");
    EXPECT_EQ(Utf8Of({0xD800, 0x002E}), "\xEF\xBF\xBD.");
    EXPECT_EQ(Utf8Of({0x00E9, 0x20AC}), "\xC3\xA9\xE2\x82\xAC");
    EXPECT_EQ(Utf8Of({}), "");
}

TEST(PathTooLongText, MarkerRoundTrip) {
    EXPECT_EQ(PathTooLongMarker::Narrow(), "<PATH IS TOO LONG>");
    EXPECT_EQ(PathTooLongMarker::Wide(), u"<PATH IS TOO LONG>");
    const string8_t text = MakePathTooLongText(8, 12);
    EXPECT_EQ(text, "<PATH IS TOO LONG> (device: 8, inode: 12)");
    EXPECT_TRUE(IsPathTooLongText(text));
    // Only the beginning has to match, so any text may follow the marker, but the closing bracket
    // belongs to it, as the next check shows.
    EXPECT_TRUE(IsPathTooLongText(string16_t(u"<PATH IS TOO LONG> x")));
    EXPECT_FALSE(IsPathTooLongText(string8_t("<PATH IS TOO LONG")));
    EXPECT_FALSE(IsPathTooLongText(string16_t(u"/a/b")));
}

}  // namespace
