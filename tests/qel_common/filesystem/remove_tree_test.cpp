/*
 * Checks that RemoveTree deletes a whole tree without leaving it through links, and that
 * RenameNoReplace does not overwrite an existing entry. Removal tests pass their path through
 * NormalizePath first, then compare the result code and look at what is still there. A directory
 * beside the tree holds a known file, which shows whether a link was followed. One test runs its
 * removal as another user, because permissions do not stop root, and skips where that switch is
 * impossible.
 */
#include "qel_common/filesystem/remove_tree.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "fs_test_util.h"
#include "qel_common/filesystem/long_path.h"
#include "run_as_nobody.h"

namespace {

using qel::tools::NormalizePath;
using qel::tools::RemoveTree;
using qel::tools::RenameNoReplace;
using vorn::test::EntryExists;
using vorn::test::TempDir;
using vorn::test::WriteTextFile;

constexpr ura::result_t kFileNotFound = ura::MakeResult(0x80010102);
// The two functions differ here: for a missing path RemoveTree reports kFileNotFound, while
// RenameNoReplace reports this code for a missing source. RemoveTree uses it for a root that is a
// file or a pipe.
constexpr ura::result_t kPathNotFound = ura::MakeResult(0x80010103);
constexpr ura::result_t kAlreadyExists = ura::MakeResult(0x80010105);
constexpr ura::result_t kInvalidArgument = ura::MakeResult(0x80000046);
constexpr ura::result_t kInvalidSize = ura::MakeResult(0x8000005C);
constexpr ura::result_t kNotEmpty = ura::MakeResult(0x80060027);

// Normalizing drops trailing slashes, which matters for links: the kernel resolves "link/" to the
// directory behind it, while "link" names the link itself.
ura::result_t RemoveNormalized(const std::string& path) {
    return RemoveTree(NormalizePath(path));
}

class RemoveTreeTest : public ::testing::Test {
protected:
    // An outside directory with content that links inside the tree point at.
    void SetUp() override {
        ASSERT_EQ(::mkdir((m_dir / "outside").c_str(), 0755), 0);
        WriteTextFile(m_dir / "outside/keep", "keep");
    }
    // ReadTextFile returns "<missing>" when the file cannot be opened, so a deleted file fails
    // this comparison as a changed one does.
    void ExpectOutsideIntact() { EXPECT_EQ(vorn::test::ReadTextFile(m_dir / "outside/keep"), "keep"); }

    TempDir m_dir;
};

TEST(AppendPathComponent, JoinsWithOneSeparator) {
    // No separator is added after an empty base, which keeps the result relative, nor before an
    // empty name, which leaves the base as it was.
    struct Case {
        const char* base;
        const char* name;
        const char* expected;
    } const cases[] = {{"/", "x", "/x"}, {"", "x", "x"}, {"a", "b", "a/b"}, {"a/", "b", "a/b"}, {"a", "", "a"}};
    for (const Case& c : cases) {
        qel::tools::string8_t base = c.base;
        EXPECT_EQ(qel::tools::AppendPathComponent(base, c.name), c.expected) << c.base << " + " << c.name;
    }
}

// Files, links (dangling ones too), pipes and nested directories all go; link targets stay.
TEST_F(RemoveTreeTest, RemovesMixedTreeWithoutFollowingLinks) {
    const std::string root = m_dir / "tree";
    ASSERT_EQ(::mkdir(root.c_str(), 0755), 0);
    ASSERT_EQ(::mkdir((root + "/sub").c_str(), 0755), 0);
    ASSERT_EQ(::mkdir((root + "/sub/deeper").c_str(), 0755), 0);
    ASSERT_EQ(::mkdir((root + "/empty").c_str(), 0755), 0);
    WriteTextFile(root + "/file", "1");
    WriteTextFile(root + "/sub/deeper/file", "2");
    ASSERT_EQ(::symlink("../outside", (root + "/dirlink").c_str()), 0);
    ASSERT_EQ(::symlink((m_dir / "outside/keep").c_str(), (root + "/sub/filelink").c_str()), 0);
    ASSERT_EQ(::symlink("nowhere", (root + "/sub/dangling").c_str()), 0);
    // A plain open of this pipe for reading would wait for a writer that never comes, so the walk
    // has to remove it without such an open.
    ASSERT_EQ(::mkfifo((root + "/sub/fifo").c_str(), 0600), 0);

    EXPECT_EQ(RemoveNormalized(root), ura::sOk);
    EXPECT_FALSE(EntryExists(root));
    ExpectOutsideIntact();
}

TEST_F(RemoveTreeTest, RootThatIsALinkIsRemovedAsALink) {
    for (const char* name : {"link", "link/", "link//"}) {
        // The link is planted again for each spelling, because the round before has removed it.
        ASSERT_EQ(::symlink((m_dir / "outside").c_str(), (m_dir / "link").c_str()), 0);
        EXPECT_EQ(RemoveNormalized(m_dir / name), ura::sOk) << name;
        EXPECT_FALSE(EntryExists(m_dir / "link")) << name;
        ExpectOutsideIntact();
    }
}

// A symbolic link planted where a directory of the tree stood is removed, never entered.
TEST_F(RemoveTreeTest, PlantedLinkToDirectoryIsNeverEntered) {
    const std::string root = m_dir / "tree";
    ASSERT_EQ(::mkdir(root.c_str(), 0755), 0);
    ASSERT_EQ(::mkdir((root + "/a").c_str(), 0755), 0);
    ASSERT_EQ(::symlink((m_dir / "outside").c_str(), (root + "/a/b").c_str()), 0);
    // Following this link would start deleting at the host's root.
    ASSERT_EQ(::symlink("/", (root + "/rootlink").c_str()), 0);

    EXPECT_EQ(RemoveNormalized(root), ura::sOk);
    EXPECT_FALSE(EntryExists(root));
    ExpectOutsideIntact();
}

// Another process swapping directories of the tree for links to the outside while the walk
// runs must never lead the walk out of the tree: the outside copy of the tree's shape keeps
// every file, whatever the walk met.
TEST_F(RemoveTreeTest, DirectoriesSwappedForLinksDuringTheWalkAreNeverFollowed) {
    // The tree has 4 directories with 4 subdirectories of 8 files each, 128 files in all. The
    // mirror repeats one such directory, 32 files under the same names, so a walk that followed a
    // link would find entries it could delete.
    constexpr int kTop = 4;
    constexpr int kSub = 4;
    constexpr int kFiles = 8;
    const std::string mirror = m_dir / "outside/mirror";
    ASSERT_EQ(::mkdir(mirror.c_str(), 0755), 0);
    for (int j = 0; j < kSub; ++j) {
        const std::string sub = mirror + "/s" + std::to_string(j);
        ASSERT_EQ(::mkdir(sub.c_str(), 0755), 0);
        for (int k = 0; k < kFiles; ++k) WriteTextFile(sub + "/f" + std::to_string(k), "keep");
    }
    // Each directory of the tree (parent, name) and the outside directory of the same shape
    // its link points to.
    struct Swap {
        std::string parent;
        std::string name;
        std::string target;
    };
    // A top directory is added before its subdirectories, so creating them in this order makes
    // parents first. There are 4 + 16 = 20 entries.
    std::vector<Swap> swaps;
    const std::string root = m_dir / "tree";
    for (int i = 0; i < kTop; ++i) {
        const std::string top = "d" + std::to_string(i);
        swaps.push_back({root, top, mirror});
        for (int j = 0; j < kSub; ++j) {
            const std::string sub = "s" + std::to_string(j);
            swaps.push_back({root + "/" + top, sub, mirror + "/" + sub});
        }
    }

    // Whether a swap hits the walk at a bad moment depends on timing, hence the repetition. Each
    // round also starts at another entry: round 25 begins with index 25 % 20 = 5.
    for (int round = 0; round < 30; ++round) {
        ASSERT_EQ(::mkdir(root.c_str(), 0755), 0);
        for (const Swap& swap : swaps) {
            const std::string directory = swap.parent + "/" + swap.name;
            ASSERT_EQ(::mkdir(directory.c_str(), 0755), 0);
            // Files go into the subdirectories alone, as in the mirror, where the top level holds
            // none.
            if (swap.parent == root) continue;
            for (int k = 0; k < kFiles; ++k) WriteTextFile(directory + "/f" + std::to_string(k), "go");
        }
        std::atomic<bool> done{false};
        std::thread swapper([&, round] {
            for (std::size_t n = static_cast<std::size_t>(round); !done.load(); ++n) {
                const Swap& swap = swaps[n % swaps.size()];
                // The swapper itself must stay in the tree: a parent already swapped is skipped.
                const int parent = ::open(swap.parent.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
                // The open fails when the parent is now a link, because of O_NOFOLLOW, or when the
                // walk has already removed it.
                if (parent < 0) continue;
                // The directory keeps its content under the new name and stays in the tree. The
                // link is planted only if the rename worked, since otherwise its name may still be
                // in use.
                if (::renameat(parent, swap.name.c_str(), parent, (swap.name + ".moved").c_str()) == 0)
                    (void)::symlinkat(swap.target.c_str(), parent, swap.name.c_str());
                ::close(parent);
            }
        });
        (void)RemoveNormalized(root);
        // The result of the removal above is dropped because the swapper may add entries until the
        // last moment, so a failure there is legitimate.
        done.store(true);
        // The join must come before the assertions below: a failed ASSERT returns from the test,
        // and destroying a joinable thread calls std::terminate.
        swapper.join();

        for (int j = 0; j < kSub; ++j) {
            for (int k = 0; k < kFiles; ++k) {
                ASSERT_TRUE(EntryExists(mirror + "/s" + std::to_string(j) + "/f" + std::to_string(k)))
                    << "round " << round << ": the walk followed a link out of the tree";
            }
        }
        // What the swaps left behind (moved directories, links) goes without following either.
        if (EntryExists(root)) {
            // With the swapper stopped nothing can interfere, so this removal must succeed; the
            // next round also needs the name free for its mkdir.
            ASSERT_EQ(RemoveNormalized(root), ura::sOk) << "round " << round;
        }
    }
    ExpectOutsideIntact();
}

TEST_F(RemoveTreeTest, RefusesWhatIsNoDirectory) {
    WriteTextFile(m_dir / "file", "x");
    ASSERT_EQ(::mkfifo((m_dir / "fifo").c_str(), 0600), 0);
    // A root that is a file is refused and left in place, unlike a root that is a link, which is
    // removed.
    EXPECT_EQ(RemoveNormalized(m_dir / "file"), kPathNotFound);
    EXPECT_EQ(RemoveNormalized(m_dir / "fifo"), kPathNotFound);  // no writer: must not wait for one
    EXPECT_EQ(RemoveNormalized(m_dir / "missing"), kFileNotFound);
    EXPECT_TRUE(EntryExists(m_dir / "file"));
    EXPECT_TRUE(EntryExists(m_dir / "fifo"));
}

TEST_F(RemoveTreeTest, EmptyDirectoryIsRemoved) {
    ASSERT_EQ(::mkdir((m_dir / "empty").c_str(), 0755), 0);
    EXPECT_EQ(RemoveNormalized(m_dir / "empty"), ura::sOk);
    EXPECT_FALSE(EntryExists(m_dir / "empty"));
}

// "a/.." is "." by rule: the current directory is emptied, and "." itself cannot go.
TEST_F(RemoveTreeTest, DotEmptiesCurrentDirectoryThenFails) {
    const std::string work = m_dir / "work";
    ASSERT_EQ(::mkdir(work.c_str(), 0755), 0);
    ASSERT_EQ(::mkdir((work + "/a").c_str(), 0755), 0);
    WriteTextFile(work + "/a/f", "x");
    vorn::test::ScopedChdir here(work);
    // The error comes from removing "." itself, which rmdir rejects with EINVAL. By then the
    // content is gone, so this code does not mean that nothing was deleted.
    EXPECT_EQ(RemoveNormalized("a/.."), kInvalidArgument);
    EXPECT_FALSE(EntryExists(work + "/a"));
    EXPECT_TRUE(EntryExists(work));
}

TEST_F(RemoveTreeTest, TreeDeeperThanPathLimitIsRemoved) {
    const std::string root = m_dir / "deep";
    ASSERT_EQ(::mkdir(root.c_str(), 0755), 0);
    // The root's path is 24 bytes, leaving 8976 for the chain: 44 names of 200 bytes and one of
    // 131, each with its '/', so 45 levels.
    const std::string chain = vorn::test::MakeDirectoryChain(root, 9000);
    WriteTextFile(root + "/" + chain + "/leaf", "x");
    // The first 201 bytes of the chain are its first name and the '/', so the link sits one level
    // below the root. Its three '..' lead to the root, the temporary directory and then /tmp, well
    // outside the tree.
    ASSERT_EQ(::symlink("../../..", (root + "/" + chain.substr(0, 201) + "/up").c_str()), 0);

    EXPECT_EQ(RemoveNormalized(root), ura::sOk);
    EXPECT_FALSE(EntryExists(root));
    // The same tree named by a path itself longer than the limit.
    const std::string far = vorn::test::MakeDirectoryChain(m_dir.Path(), 5000, 'f');
    const std::string second = m_dir.Path() + "/" + far;
    {
        // The path is too long for a plain mkdir, so the resolver supplies a directory descriptor
        // and a last name. The inner scope ends its life before the removal starts.
        qel::tools::LongPathResolver resolver;
        ASSERT_EQ(resolver.Open((second + "/sub").c_str()), ura::sOk);
        ASSERT_EQ(::mkdirat(resolver.DirFd(), resolver.Name(), 0755), 0);
    }
    // This path names the end of the chain, so that directory and "sub" go, while the directories
    // above it stay for TempDir to remove.
    EXPECT_EQ(RemoveNormalized(second), ura::sOk);
    EXPECT_FALSE(EntryExists(second));
    ExpectOutsideIntact();
}

// What cannot be listed stays; everything else goes; the root's removal reports it.
TEST_F(RemoveTreeTest, UnlistableSubdirectoryStaysAndRootFails) {
    const std::string root = m_dir / "shared";
    ASSERT_EQ(::mkdir(root.c_str(), 0777), 0);
    // The mode given to mkdir is reduced by the umask, so chmod sets it in full; the other user
    // needs write permission here to build the tree.
    ASSERT_EQ(::chmod(root.c_str(), 0777), 0);
    const std::string tree = root + "/tree";
    const auto result = vorn::test::RunAsNobody([&]() -> std::int64_t {
        if (::mkdir(tree.c_str(), 0755) != 0 || ::mkdir((tree + "/a").c_str(), 0755) != 0 ||
            ::mkdir((tree + "/locked").c_str(), 0755) != 0)
            return -1;
        WriteTextFile(tree + "/a/f", "x");
        WriteTextFile(tree + "/locked/f", "x");
        WriteTextFile(tree + "/f", "x");
        // Mode 0311 gives the owner write and search but not read: the directory can be entered,
        // but its entries cannot be listed. A return of -1 marks failed set-up and cannot match
        // the code expected below.
        if (::chmod((tree + "/locked").c_str(), 0311) != 0) return -1;
        return RemoveNormalized(tree);
    });
    if (!result) GTEST_SKIP() << "cannot switch to uid 65534 here";
    EXPECT_EQ(*result, kNotEmpty);
    // The lookup works despite the missing read permission, because EntryExists opens directories
    // with O_PATH and needs just the search bit, which 0311 grants to others too.
    EXPECT_TRUE(EntryExists(tree + "/locked/f"));
    EXPECT_FALSE(EntryExists(tree + "/a"));
    EXPECT_FALSE(EntryExists(tree + "/f"));
}

class RenameTest : public ::testing::Test {
protected:
    TempDir m_dir;
};

TEST_F(RenameTest, CodesAndNoReplace) {
    WriteTextFile(m_dir / "source", "new");
    WriteTextFile(m_dir / "taken", "old");
    ASSERT_EQ(::symlink("nowhere", (m_dir / "dangling").c_str()), 0);

    EXPECT_EQ(RenameNoReplace(m_dir / "missing", m_dir / "x"), kPathNotFound);
    EXPECT_EQ(RenameNoReplace(m_dir / "source", m_dir / "taken"), kAlreadyExists);
    // The destination is the link itself, so it counts as taken although its target does not
    // exist.
    EXPECT_EQ(RenameNoReplace(m_dir / "source", m_dir / "dangling"), kAlreadyExists);
    EXPECT_EQ(vorn::test::ReadTextFile(m_dir / "taken"), "old");
    EXPECT_EQ(RenameNoReplace(m_dir / "source", m_dir / "moved"), ura::sOk);
    EXPECT_EQ(vorn::test::ReadTextFile(m_dir / "moved"), "new");
    EXPECT_FALSE(EntryExists(m_dir / "source"));
}

// The rename step itself refuses a destination that appeared after the existence check.
TEST_F(RenameTest, RenameStepNeverReplaces) {
    WriteTextFile(m_dir / "source", "new");
    WriteTextFile(m_dir / "late", "old");
    // Calling the inner step directly stands in for a destination created between the check and
    // the rename. The refusal must also leave the source where it was.
    EXPECT_EQ(qel::tools::detail::RenamePathsNoReplace((m_dir / "source").c_str(), (m_dir / "late").c_str()),
              kAlreadyExists);
    EXPECT_EQ(vorn::test::ReadTextFile(m_dir / "late"), "old");
    EXPECT_TRUE(EntryExists(m_dir / "source"));
}

TEST_F(RenameTest, LongSourceIsFoundButRenameRefusesIt) {
    const std::string chain = vorn::test::MakeDirectoryChain(m_dir.Path(), 4200);
    // The source exists, so kPathNotFound would be wrong here: the existence check copes with the
    // long path, and it is the rename that reports the length.
    EXPECT_EQ(RenameNoReplace(m_dir.Path() + "/" + chain, m_dir / "short"), kInvalidSize);
    EXPECT_FALSE(EntryExists(m_dir / "short"));
}

}  // namespace
