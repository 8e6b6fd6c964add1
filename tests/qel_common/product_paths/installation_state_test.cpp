/*
 * Checks how the state of an installation is read from links and files in its folder, and checks
 * the helpers around it for upgrade.ini, module lists, container markers, executable identity and
 * product paths. The fixture gives a test its own temporary directory with the subfolders v1 and
 * v2; the tests lay out links and files there and hand the resulting paths to the functions. The
 * last two tests do without the fixture: one compares path strings with the product root, the
 * other looks at the real /proc and root directory.
 */
#include "qel_common/tools/installation_state.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <boost/filesystem.hpp>
#include <boost/property_tree/ini_parser.hpp>
#include <fstream>

#include "qel_common/product_paths.h"

namespace fs = boost::filesystem;
using State = qel::types::UpgradeState;

namespace {

class InstallationTest : public ::testing::Test {
protected:
    // unique_path replaces the percent signs with random hex digits, so test processes running
    // side by side do not share a directory. The state table calls this again for each row and
    // relies on getting a fresh, nearly empty directory.
    void SetUp() override {
        m_dir = fs::temp_directory_path() / fs::unique_path("vorn-install-%%%%%%%%");
        fs::create_directories(m_dir / "v1");
        fs::create_directories(m_dir / "v2");
    }
    // remove_all deletes a symlink itself and does not follow it, so what a link points to outside
    // the directory is left alone.
    void TearDown() override { fs::remove_all(m_dir); }

    std::string Path(const std::string& name) const { return (m_dir / name).string(); }
    // The target is stored as the text given. A relative one such as "v1" is resolved from the
    // link's own folder, and a target that does not exist is accepted as well.
    void Link(const std::string& name, const std::string& target = "v1") { fs::create_symlink(target, m_dir / name); }
    // Opening the stream truncates, so a second call with the same name replaces the text. The
    // temporary stream is flushed and closed at the end of the statement, before the code under
    // test reads the file.
    void File(const std::string& name, const std::string& text = "") { std::ofstream(Path(name)) << text; }

    fs::path m_dir;
};

TEST_F(InstallationTest, UpgradeStateTable) {
    struct Case {
        const char* name;
        // c: install-current, u: install-upgrade, p: install-previous, f: install-failed, i: upgrade.ini
        std::string links;
        State::Type expected;
    };
    // The rows fix the order of precedence. Without install-current the answer is NotInstalled
    // even when upgrade.ini is there ("upfi"), and with it the ini outranks the other links
    // ("cupfi" gives UpgradeWithRenaming).
    const Case cases[] = {
        {"nothing", "", State::NotInstalled},
        {"current only", "c", State::Installed},
        {"ini wins over every link", "cupfi", State::UpgradeWithRenaming},
        {"upgrade and previous", "cup", State::Upgrade},
        {"upgrade only", "cu", State::PackageReconfigured},
        {"previous only", "cp", State::Start},
        {"failed with upgrade", "cfu", State::RolledBack},
        {"failed alone", "cf", State::RollingBack},
        {"failed and previous, same target", "cfp", State::UpgradeFailed},
        {"no current", "upfi", State::NotInstalled},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Rows must not see each other's links, so the directory is replaced by hand. The first
        // call removes the one GoogleTest set up, and GoogleTest's own TearDown removes the last.
        TearDown();
        SetUp();
        for (char k : c.links) {
            // Current and previous lead to v1, upgrade and failed to v2. This is what makes "cfp"
            // the row where current and previous have the same target.
            if (k == 'c') Link("install-current");
            if (k == 'u') Link("install-upgrade", "v2");
            if (k == 'p') Link("install-previous");
            if (k == 'f') Link("install-failed", "v2");
            if (k == 'i') File("upgrade.ini");
        }
        EXPECT_EQ(qel::tools::GetUpgradeState(m_dir.string()), c.expected);
        // A trailing slash on the folder must not change the answer.
        EXPECT_EQ(qel::tools::GetUpgradeState(m_dir.string() + "/"), c.expected);
    }
}

TEST_F(InstallationTest, LinksAreLinksAndTargetsAreText) {
    File("install-current");
    Link("install-upgrade");
    EXPECT_EQ(qel::tools::GetUpgradeState(m_dir.string()), State::NotInstalled);  // a plain file is no link

    // create_symlink throws when the name is taken, so the plain file has to go first.
    fs::remove(m_dir / "install-current");
    Link("install-current", "gone");  // dangling still counts
    EXPECT_EQ(qel::tools::GetUpgradeState(m_dir.string()), State::PackageReconfigured);

    // The mere presence of the name counts for upgrade.ini: a directory does as well as a file.
    fs::create_directory(m_dir / "upgrade.ini");
    EXPECT_EQ(qel::tools::GetUpgradeState(m_dir.string()), State::UpgradeWithRenaming);
    fs::remove(m_dir / "upgrade.ini");

    File("install-failed");  // a plain file: not failed
    Link("install-previous", "v1");
    EXPECT_EQ(qel::tools::GetUpgradeState(m_dir.string()), State::Upgrade);

    fs::remove(m_dir / "install-failed");
    Link("install-failed");
    fs::remove(m_dir / "install-current");
    // This link now holds an absolute path while install-previous holds the bare "v1", so the
    // targets differ as text. The install-upgrade link from the start of the test is still in
    // place.
    Link("install-current", (m_dir / "v1").string());  // same folder, written otherwise
    EXPECT_EQ(qel::tools::GetUpgradeState(m_dir.string()), State::StartFailed);
}

TEST_F(InstallationTest, UpgradeInfoReadsTopLevelKeys) {
    // A missing file is an ordinary answer, an empty optional, and not an exception.
    EXPECT_FALSE(qel::tools::ReadUpgradeInfo(Path("upgrade.ini")).has_value());

    // The second Version belongs to a section and must not replace the one above it.
    File("upgrade.ini", "Version=12.1.0.42\nRestartCommand=/opt/restart now\n[Section]\nVersion=9\n");
    auto info = qel::tools::ReadUpgradeInfo(Path("upgrade.ini"));
    ASSERT_TRUE(info.has_value());
    EXPECT_EQ(info->version, "12.1.0.42");
    EXPECT_EQ(info->restartCommand, "/opt/restart now");

    // With the key present just inside a section, the result is still engaged and the version is
    // empty.
    File("upgrade.ini", "[Section]\nVersion=9\n");
    info = qel::tools::ReadUpgradeInfo(Path("upgrade.ini"));
    ASSERT_TRUE(info.has_value());
    EXPECT_EQ(info->version, "");

    fs::remove(m_dir / "upgrade.ini");
    fs::create_directory(m_dir / "upgrade.ini");
    // The name exists but cannot be read as a file, so the parser's exception reaches the caller,
    // unlike the missing file above.
    EXPECT_THROW(qel::tools::ReadUpgradeInfo(Path("upgrade.ini")), boost::property_tree::ini_parser_error);
}

TEST_F(InstallationTest, LineSearchAndWholeModuleNames) {
    File("modules", "redirfs_x 16384 0 - Live 0x0\next4 1 2 - Live 0x0\nredir\n");
    const auto modules = Path("modules");
    // The line search accepts a bare prefix, so "redirfs" hits the line of redirfs_x. The module
    // check needs the whole first word, which is why the next line expects sFalse for the same
    // name.
    EXPECT_EQ(qel::tools::FindLineStartingWith("redirfs", modules.c_str()), 0);
    EXPECT_EQ(qel::tools::IsKernelModuleLoaded("redirfs", modules.c_str()), ura::sFalse);
    EXPECT_EQ(qel::tools::IsKernelModuleLoaded("redirfs_x", modules.c_str()), ura::sOk);
    EXPECT_EQ(qel::tools::IsKernelModuleLoaded("ext4", modules.c_str()), ura::sOk);
    EXPECT_EQ(qel::tools::IsKernelModuleLoaded("ext", modules.c_str()), ura::sFalse);
    EXPECT_EQ(qel::tools::FindLineStartingWith("redirfs_xy", modules.c_str()), ura::sFalse);

    File("one-empty-line", "\n");
    File("empty");
    // An empty prefix matches a line of no characters, but there has to be a line: the file
    // without a newline has none.
    EXPECT_EQ(qel::tools::FindLineStartingWith("", Path("one-empty-line").c_str()), 0);
    EXPECT_EQ(qel::tools::FindLineStartingWith("", Path("empty").c_str()), ura::sFalse);
    EXPECT_EQ(qel::tools::FindLineStartingWith("x", Path("missing").c_str()), ura::errors::eFileNotFound);
}

TEST_F(InstallationTest, ContainerMarkerOfAnyKind) {
    EXPECT_FALSE(qel::tools::IsContainerEnvironment(Path(".containerenv")));
    // The link leads nowhere, so the marker has to be looked up without following it.
    Link(".containerenv", "gone");
    EXPECT_TRUE(qel::tools::IsContainerEnvironment(Path(".containerenv")));
}

TEST_F(InstallationTest, ExecutablesBySameFile) {
    File("vorn-control");
    fs::create_symlink(m_dir / "vorn-control", m_dir / "link");
    fs::create_hard_link(m_dir / "vorn-control", m_dir / "hard");
    // This file is as empty as vorn-control, so a comparison by content would wrongly match it.
    File("copy");
    // The missing path comes first to show that an entry that cannot be examined does not end the
    // search.
    const std::vector<ura::types::string8_t> listed = {ura::types::string8_t(Path("missing")),
                                                       ura::types::string8_t(Path("vorn-control"))};
    EXPECT_TRUE(qel::tools::IsSameAsAny(ura::types::string8_t(Path("link")), listed));
    EXPECT_TRUE(qel::tools::IsSameAsAny(ura::types::string8_t(Path("hard")), listed));
    EXPECT_FALSE(qel::tools::IsSameAsAny(ura::types::string8_t(Path("copy")), listed));
    // The path text equals a listed entry, yet without a file behind it there is no match.
    EXPECT_FALSE(qel::tools::IsSameAsAny(ura::types::string8_t(Path("missing")), listed));
    // Nothing of the product is installed under the test root.
    EXPECT_FALSE(qel::tools::IsProductExecutable(ura::types::string8_t(Path("copy"))));
}

TEST(ProductPaths, EveryPathHangsFromTheOneRoot) {
    const std::string root = qel::tools::ProductRoot();
    // The paths below begin with a slash and are appended directly, so a root ending in one would
    // double it.
    EXPECT_TRUE(root.empty() || root.back() != '/');
    EXPECT_EQ(qel::tools::ProductPath("/opt/ornaveld/vorn/libexec/vorn-gui"), root + "/opt/ornaveld/vorn/libexec/vorn-gui");
    EXPECT_EQ(qel::tools::ProductLibDir(), root + "/opt/ornaveld/vorn/libarm64/");
    EXPECT_EQ(qel::tools::ProductVarDir(), root + "/var/opt/ornaveld/vorn/");
    EXPECT_EQ(qel::tools::ProductUserLogDir(), root + "/var/log/ornaveld/vorn-user/");
    EXPECT_EQ(qel::tools::ControlSocketPath(), root + "/var/run/bl4control");
    EXPECT_EQ(qel::tools::LockFilePath(1000), root + "/tmp/.vorn-gui-1000.pid");
}

TEST(VirtualFileSystem, Utf16PathsOnProcAndElsewhere) {
    // Zero is the answer for a path on a virtual file system, 1 for a path elsewhere, and a
    // negative value for a path that cannot be examined. Used as a bool, the result would read the
    // wrong way round.
    EXPECT_EQ(qel::tools::IsVirtualFileSystem(ura::types::string16_t(u"/proc/self")), 0);
    EXPECT_EQ(qel::tools::IsVirtualFileSystem(ura::types::string16_t(u"/")), 1);
    EXPECT_LT(qel::tools::IsVirtualFileSystem(ura::types::string16_t(u"/no/such/path/here")), 0);
}

}  // namespace
