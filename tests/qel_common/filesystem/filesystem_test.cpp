/*
 * These tests call the Filesystem object through its interface methods and check the exact result
 * code for each kind of path. Most of them share a fixture that fills a temporary directory with a
 * directory, a file, a pipe and three symbolic links, one of them dangling. The codes separate
 * "no" (kFalse) from "could not tell" (an error), and the methods with a follow flag are tried
 * with it on and off. Other tests pin the interface layout and the reference counting that holders
 * of the object depend on.
 */
#include "qel_common/filesystem/filesystem.h"

#include <fcntl.h>
#include <gtest/gtest.h>

#include "vtable_slot.h"
#include <sys/stat.h>
#include <unistd.h>

#include <cstring>

#include "fs_test_util.h"
#include "run_as_nobody.h"

namespace {

using qel::tools::string8_t;
using vorn::test::EntryExists;
using vorn::test::TempDir;
using vorn::test::WriteTextFile;

constexpr ura::result_t kFalse = ura::sFalse;
constexpr ura::result_t kFileNotFound = ura::MakeResult(0x80010102);
// Expected where a parent in the path is not a directory, as in "file/below", but also for a
// missing Rename source and for RemoveAll on something that is not a directory.
constexpr ura::result_t kPathNotFound = ura::MakeResult(0x80010103);
constexpr ura::result_t kAlreadyExists = ura::MakeResult(0x80010105);
constexpr ura::result_t kInvalidPathName = ura::MakeResult(0x80010109);
constexpr ura::result_t kInvalidArgument = ura::MakeResult(0x80000046);
constexpr ura::result_t kAccessDenied = ura::MakeResult(0x80000045);
// Expected from the following calls when the path is longer than the kernel accepts.
constexpr ura::result_t kInvalidSize = ura::MakeResult(0x8000005C);

using vorn::test::SlotOf;

// Holders of the interface call by slot number.
TEST(IFilesystem, SlotNumbersArePinned) {
    // Adding or moving a virtual method ahead of one of these shifts its number, and callers built
    // against the old layout would then run a different method. New methods belong at the end.
    EXPECT_EQ(SlotOf(&qel::IFilesystem::IsDirectory), 3u);
    EXPECT_EQ(SlotOf(&qel::IFilesystem::RemoveAll), 8u);
    EXPECT_EQ(SlotOf(&qel::IFilesystem::Rename), 12u);
    EXPECT_EQ(SlotOf(&qel::IFilesystem::GetCanonicalPath), 18u);
}

TEST(IFilesystem, QueryInterfaceAndCounts) {
    // The counter is shared by the whole module, so the test compares with its value at the start
    // and not with zero.
    const auto before = ura::module_object_count.load();
    {
        auto fs = ura::object::make<qel::Filesystem>();
        EXPECT_EQ(ura::module_object_count.load(), before + 1);
        void* asObject = nullptr;
        void* asFilesystem = nullptr;
        // Each successful query adds a reference. The object starts with one held by fs, two
        // queries make three, and the two Release calls return 2 and 1. The last reference goes
        // when the scope ends, which brings the module count back.
        EXPECT_EQ(fs->QueryInterface(0, &asObject), ura::sOk);
        EXPECT_EQ(fs->QueryInterface(0xBA1D323F, &asFilesystem), ura::sOk);
        EXPECT_EQ(asObject, asFilesystem);
        EXPECT_EQ(fs->Release(), 2u);
        EXPECT_EQ(fs->Release(), 1u);
        int marker = 0;
        void* untouched = &marker;
        // An unknown id must leave the output pointer as it was, not set it to null; the address
        // of marker makes that visible.
        EXPECT_EQ(fs->QueryInterface(0x12345678, &untouched), ura::MakeResult(0x80000001));
        EXPECT_EQ(untouched, &marker);
    }
    EXPECT_EQ(ura::module_object_count.load(), before);
}

TEST(IFilesystem, TrailingSlashEdits) {
    auto fs = ura::object::make<qel::Filesystem>();
    // Appending never doubles a slash, and removing takes off just one, so "a//" becomes "a/" and
    // not "a". An empty string gains a slash but loses nothing.
    struct {
        const char* input;
        bool ends;
        const char* appended;
        const char* removed;
    } const cases[] = {
        {"", false, "/", ""},    {"/", true, "/", ""},       {"a", false, "a/", "a"},
        {"a/", true, "a/", "a"}, {"a//", true, "a//", "a/"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(fs->EndsWithSlash(c.input), c.ends) << c.input;
        string8_t appended = c.input;
        EXPECT_EQ(fs->AppendSlash(appended), c.appended) << c.input;
        string8_t removed = c.input;
        EXPECT_EQ(fs->RemoveTrailingSlash(removed), c.removed) << c.input;
    }
}

class FilesystemTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_EQ(::mkdir((m_dir / "dir").c_str(), 0755), 0);
        WriteTextFile(m_dir / "file", "x");
        // Link texts are relative and resolve against the directory that holds the link, so they
        // work whatever the current directory is.
        ASSERT_EQ(::symlink("dir", (m_dir / "dirlink").c_str()), 0);
        ASSERT_EQ(::symlink("file", (m_dir / "filelink").c_str()), 0);
        ASSERT_EQ(::symlink("nowhere", (m_dir / "dangling").c_str()), 0);
        ASSERT_EQ(::mkfifo((m_dir / "fifo").c_str(), 0600), 0);
    }

    ura::objptr_t<qel::Filesystem> m_fs = ura::object::make<qel::Filesystem>();
    TempDir m_dir;
};

TEST_F(FilesystemTest, TypeTestsAndExistence) {
    // For "dangling", following reports a missing file, while the link itself is simply not a
    // directory and still exists. For "missing" and "file/below" the type tests return an error,
    // but Exists turns both into a plain kFalse.
    struct {
        const char* name;
        ura::result_t isDirFollow;
        ura::result_t isDirNoFollow;
        ura::result_t isSymlink;
        ura::result_t exists;
    } const cases[] = {
        {"dir", ura::sOk, ura::sOk, kFalse, ura::sOk},
        {"file", kFalse, kFalse, kFalse, ura::sOk},
        {"dirlink", ura::sOk, kFalse, ura::sOk, ura::sOk},
        {"dangling", kFileNotFound, kFalse, ura::sOk, ura::sOk},
        {"fifo", kFalse, kFalse, kFalse, ura::sOk},
        {"missing", kFileNotFound, kFileNotFound, kFileNotFound, kFalse},
        {"file/below", kPathNotFound, kPathNotFound, kPathNotFound, kFalse},
    };
    for (const auto& c : cases) {
        const std::string path = m_dir / c.name;
        EXPECT_EQ(m_fs->IsDirectory(path, true), c.isDirFollow) << c.name;
        EXPECT_EQ(m_fs->IsDirectory(path, false), c.isDirNoFollow) << c.name;
        EXPECT_EQ(m_fs->IsSymlink(path), c.isSymlink) << c.name;
        EXPECT_EQ(m_fs->Exists(path), c.exists) << c.name;
    }
}

TEST_F(FilesystemTest, UnsearchableDirectoryIsAccessDenied) {
    // Mode 0700 denies other users the search permission, so the entry inside cannot be looked up.
    // Exists must pass that on as an error, since kFalse would claim the file is absent.
    ASSERT_EQ(::mkdir((m_dir / "closed").c_str(), 0700), 0);
    WriteTextFile(m_dir / "closed/inner", "x");
    const auto result = vorn::test::RunAsNobody([&]() -> std::int64_t { return m_fs->Exists(m_dir / "closed/inner"); });
    if (!result) GTEST_SKIP() << "cannot switch to uid 65534 here";
    EXPECT_EQ(*result, kAccessDenied);
}

// Following operations stop at the kernel's limit; non-following ones reach through it.
TEST_F(FilesystemTest, LongPaths) {
    // 4500 bytes is past Linux's limit of 4096 for a path in one call.
    const std::string chain = vorn::test::MakeDirectoryChain(m_dir.Path(), 4500);
    const std::string deep = m_dir.Path() + "/" + chain;
    struct stat status {};
    uid_t user = 12345;
    gid_t group = 12345;
    EXPECT_EQ(m_fs->GetStat(deep, &status, true), kInvalidSize);
    EXPECT_EQ(m_fs->GetOwner(deep, &user, &group, true), kInvalidSize);
    // A failed call leaves the outputs alone, so the starting value is still there.
    EXPECT_EQ(user, 12345u);
    EXPECT_EQ(m_fs->IsDirectory(deep, true), kInvalidSize);
    EXPECT_EQ(m_fs->GetStat(deep, &status, false), ura::sOk);
    EXPECT_TRUE(S_ISDIR(status.st_mode));
    EXPECT_EQ(m_fs->GetOwner(deep, &user, &group, false), ura::sOk);
    EXPECT_EQ(user, ::geteuid());
    EXPECT_EQ(m_fs->IsDirectory(deep, false), ura::sOk);
    EXPECT_EQ(m_fs->Exists(deep), ura::sOk);
    // Keeps the slash and the first 200 bytes of the chain, which has to be exactly its topmost
    // directory. The number depends on the component length MakeDirectoryChain uses, and removing
    // that directory takes the whole chain with it.
    EXPECT_EQ(m_fs->RemoveAll(deep.substr(0, m_dir.Path().size() + 201)), ura::sOk);
    EXPECT_EQ(m_fs->Exists(deep), kFalse);
}

TEST_F(FilesystemTest, CreateDirectoryCodes) {
    EXPECT_EQ(m_fs->CreateDirectory(m_dir / "dir"), kAlreadyExists);
    // A missing parent and a parent that is a file give different codes; parents are not created
    // here, unlike in CreateDirectories.
    EXPECT_EQ(m_fs->CreateDirectory(m_dir / "missing/x"), kFileNotFound);
    EXPECT_EQ(m_fs->CreateDirectory(m_dir / "file/x"), kPathNotFound);
    EXPECT_EQ(m_fs->CreateDirectory(m_dir / "new"), ura::sOk);
    EXPECT_EQ(m_fs->IsDirectory(m_dir / "new", false), ura::sOk);
}

TEST_F(FilesystemTest, CreateDirectoriesCodes) {
    // Several cases use relative paths, so the current directory must be the fixture's before the
    // loop runs.
    vorn::test::ScopedChdir here(m_dir.Path());
    struct {
        // A std::string and not a C string, because the last case holds a zero byte in front of
        // "abc" that would otherwise end it.
        std::string path;
        ura::result_t expected;
        const char* madeDirectory;  // checked afterwards when not null
    } const cases[] = {
        {m_dir / "dir", ura::sOk, "dir"},
        {"/", ura::sOk, nullptr},
        {"a/b/c", ura::sOk, "a/b/c"},
        {"dirlink/x/y", ura::sOk, "dir/x/y"},
        {"file/x", kInvalidPathName, nullptr},
        {"dangling", kInvalidPathName, nullptr},
        {"dangling/x", kInvalidPathName, nullptr},
        {"dirlink", kAlreadyExists, nullptr},
        {"fifo/x", kInvalidPathName, nullptr},
        {m_dir / "p/q/../r/", ura::sOk, "p/r"},
        {"", kInvalidArgument, nullptr},
        {std::string("\0abc", 4), kFileNotFound, nullptr},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(m_fs->CreateDirectories(c.path), c.expected) << c.path;
        // For "dirlink/x/y" the directory checked is "dir/x/y": a link to a directory is followed
        // as a parent, although "dirlink" on its own is reported as already existing.
        if (c.madeDirectory) {
            EXPECT_EQ(m_fs->IsDirectory(m_dir / c.madeDirectory, false), ura::sOk) << c.path;
        }
    }
    // The path "p/q/../r/" is reduced to "p/r" before anything is created, so no "q" may appear on
    // the way.
    EXPECT_FALSE(EntryExists(m_dir / "p/q"));
    // A dangling link must not lead to its target being created.
    EXPECT_FALSE(EntryExists(m_dir / "nowhere"));
}

TEST_F(FilesystemTest, RemoveAllNormalisesAndNeverFollows) {
    // A file inside the real directory shows whether removing the link reached through it.
    WriteTextFile(m_dir / "dir/content", "keep");
    EXPECT_EQ(m_fs->RemoveAll(""), kInvalidArgument);
    EXPECT_EQ(m_fs->RemoveAll(string8_t("\0x", 2)), kInvalidArgument);
    // With the trailing slash the kernel would resolve the link to its directory. The slash has to
    // be dropped first, so that only the link goes.
    EXPECT_EQ(m_fs->RemoveAll(m_dir / "dirlink/"), ura::sOk);
    EXPECT_FALSE(EntryExists(m_dir / "dirlink"));
    EXPECT_TRUE(EntryExists(m_dir / "dir/content"));
    // Apart from the link above, only directories are accepted; a file or a pipe is refused and
    // stays in place.
    EXPECT_EQ(m_fs->RemoveAll(m_dir / "file"), kPathNotFound);
    EXPECT_EQ(m_fs->RemoveAll(m_dir / "fifo"), kPathNotFound);
    EXPECT_EQ(m_fs->RemoveAll(m_dir / "dir/../dir"), ura::sOk);
    EXPECT_FALSE(EntryExists(m_dir / "dir"));
}

TEST_F(FilesystemTest, RenameRefusesToReplace) {
    EXPECT_EQ(m_fs->Rename(m_dir / "missing", m_dir / "x"), kPathNotFound);
    // A dangling link still occupies the name. An existence test that followed it would find
    // nothing, and the rename would then replace the link.
    EXPECT_EQ(m_fs->Rename(m_dir / "file", m_dir / "dangling"), kAlreadyExists);
    // This also shows that the refused rename left the source where it was.
    EXPECT_EQ(m_fs->Rename(m_dir / "file", m_dir / "moved"), ura::sOk);
    EXPECT_EQ(vorn::test::ReadTextFile(m_dir / "moved"), "x");
}

TEST_F(FilesystemTest, OwnerAndPermissions) {
    EXPECT_EQ(m_fs->SetPermissions(m_dir / "file", 0700), ura::sOk);
    std::uint32_t permissions = 0;
    EXPECT_EQ(m_fs->GetPermissions(m_dir / "file", &permissions, true), ura::sOk);
    // Only the permission bits come back; with the file type included, the value would be 0100700.
    EXPECT_EQ(permissions, 0700u);
    EXPECT_EQ(m_fs->GetPermissions(m_dir / "filelink", &permissions, false), ura::sOk);
    // On Linux a symbolic link's own mode is 0777, so this value shows that the link was read and
    // not its target, which has 0700.
    EXPECT_EQ(permissions, 0777u);
    permissions = 42;
    EXPECT_EQ(m_fs->GetPermissions(m_dir / "missing", &permissions, true), kFileNotFound);
    EXPECT_EQ(permissions, 42u);
    EXPECT_EQ(m_fs->SetPermissions(m_dir / "missing", 0700), kFileNotFound);

    // Everything above works for an ordinary user, so only the owner changes are skipped.
    if (::geteuid() != 0) GTEST_SKIP() << "giving a link to another owner needs root";
    EXPECT_EQ(m_fs->SetOwner(m_dir / "filelink", 65534, 65534, false), ura::sOk);
    uid_t user = 0;
    gid_t group = 0;
    EXPECT_EQ(m_fs->GetOwner(m_dir / "filelink", &user, &group, false), ura::sOk);
    EXPECT_EQ(user, 65534u);
    EXPECT_EQ(m_fs->GetOwner(m_dir / "filelink", &user, &group, true), ura::sOk);
    EXPECT_EQ(user, ::geteuid()) << "the target keeps its owner";
}

TEST_F(FilesystemTest, CanonicalPath) {
    vorn::test::ScopedChdir here(m_dir / "dir");
    std::string canonical = "stale";
    // The current directory is "dir", so the path goes up, through the link and back to "dir"; the
    // result must name the real directory and not the link.
    EXPECT_EQ(m_fs->GetCanonicalPath("../dirlink/.", canonical), ura::sOk);
    char real[4096];
    // The expected value also goes through realpath(), since the temporary directory may itself be
    // reached through a link.
    ASSERT_NE(::realpath((m_dir / "dir").c_str(), real), nullptr);
    EXPECT_EQ(canonical, real);
    EXPECT_EQ(m_fs->GetCanonicalPath("../dangling", canonical), kFileNotFound);
    // On failure the output is cleared, unlike GetOwner and GetPermissions, which leave theirs
    // untouched.
    EXPECT_EQ(canonical, "");
}

}  // namespace
