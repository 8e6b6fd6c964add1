// Permission walks over fixture trees planted in a root-owned folder whose ancestors only root
// can change, so the sound walks reach "/" wherever the clone lives.

#include "process_manager/check_process_permissions.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>

#include "loader/app_core/procfs.h"
#include "map_service_locator.h"
#include "recording_tracer.h"
#include "ura/rtl/object_factory.h"

namespace {

using qel::process_manager::CheckProcessPermissionsByPid;
using qel::process_manager::ValidatePermissions;
namespace fs = std::filesystem;

constexpr ura::result_t kUntrusted = ura::MakeResult(0x80000106);
constexpr ura::result_t kWritable = ura::MakeResult(0x8000006A);
constexpr ura::result_t kInvalidType = ura::MakeResult(0x8000005D);
constexpr ura::result_t kFileNotFound = ura::MakeResult(0x80010102);
constexpr ura::result_t kInvalidPath = ura::MakeResult(0x80010109);
constexpr ura::result_t kProhibited = ura::MakeResult(0x80000066);

std::string Str(const ura::types::string8_t& s) {
    return std::string(s.data(), s.size());
}

bool Contains(const std::vector<std::string>& lines, const std::string& part) {
    for (const auto& line : lines)
        if (line.find(part) != std::string::npos) return true;
    return false;
}

// The first of path and its ancestors that someone other than root could change (a folder of a
// user, or /tmp with its sticky world-writable mode); empty when there is none up to "/".
std::string FirstUnsoundAncestor(const fs::path& start) {
    std::error_code error;
    fs::path path = fs::canonical(start, error);
    if (error) return start.string() + " (" + error.message() + ")";
    for (;;) {
        struct stat info {};
        if (::stat(path.c_str(), &info) != 0 || info.st_uid != 0 || (info.st_mode & 022) != 0) return path.string();
        if (path == path.root_path()) return {};
        path = path.parent_path();
    }
}

// A root-owned folder of sound and hostile entries; only usable as root.
class PermissionTree : public ::testing::Test {
protected:
    void SetUp() override {
        if (::geteuid() != 0) GTEST_SKIP() << "ownership fixtures need root";
        // The sound rows walk up through the fixture's real ancestors: the build tree serves
        // when only root can change it, /run when the clone lives under /tmp or a user's home.
        std::string pattern;
        std::string unsound;
        for (const fs::path& base : {fs::current_path(), fs::path("/run")}) {
            const std::string first = FirstUnsoundAncestor(base);
            if (first.empty()) {
                pattern = (base / "perm-tree-XXXXXX").string();
                break;
            }
            unsound += (unsound.empty() ? "" : ", ") + first;
        }
        if (pattern.empty()) GTEST_SKIP() << "no base folder that only root can change: " << unsound;
        ASSERT_NE(::mkdtemp(pattern.data()), nullptr) << pattern << ": " << std::strerror(errno);
        m_base = pattern;
        ASSERT_EQ(::chmod(m_base.c_str(), 0755), 0);
        Dir("ok", 0755);
        File("ok/lib.so", 0644);
        File("ok/other.so", 0644, 65534);
        File("ok/gw.so", 0664);
        File("ok/lit.so (deleted)", 0666);
        Dir("wdir", 0777);
        File("wdir/lib.so", 0644);
        File("wdir/lib2.so", 0644);
        Dir("udir", 0755, 65534);
        File("udir/lib.so", 0644);
        ASSERT_EQ(::symlink("other.so", (m_base + "/ok/foreign-link.so").c_str()), 0);
        ASSERT_EQ(::symlink("lib.so", (m_base + "/ok/good-link.so").c_str()), 0);
        ASSERT_EQ(::symlink("../wdir/lib.so", (m_base + "/ok/into-writable.so").c_str()), 0);
        m_locator.Add(ura::ITracer::iid, &m_tracer);
    }
    void TearDown() override {
        std::error_code ignored;
        if (!m_base.empty()) fs::remove_all(m_base, ignored);
    }

    void Dir(const std::string& name, mode_t mode, uid_t owner = 0) {
        const std::string path = m_base + "/" + name;
        ASSERT_EQ(::mkdir(path.c_str(), mode), 0);
        ASSERT_EQ(::chmod(path.c_str(), mode), 0);
        ASSERT_EQ(::chown(path.c_str(), owner, 0), 0);
    }
    void File(const std::string& name, mode_t mode, uid_t owner = 0) {
        const std::string path = m_base + "/" + name;
        std::ofstream(path) << "x";
        ASSERT_EQ(::chmod(path.c_str(), mode), 0);
        ASSERT_EQ(::chown(path.c_str(), owner, 0), 0);
    }

    std::string m_base;
    vorn::test::RecordingTracer m_tracer;
    vorn::test::MapServiceLocator m_locator;
};

// Each row guards one rule of the walk: an element that anyone but root could have changed
// must stop it, and the path must name that element.
TEST_F(PermissionTree, WalkStopsAtTheFirstUnsafeElement) {
    struct Case {
        const char* name;
        const char* path;  // below the fixture folder
        ura::result_t result;
        const char* left;  // below the fixture folder; null: empty
        const char* trace;
    } const cases[] = {
        {"sound file up to /", "ok/lib.so", 0, nullptr, nullptr},
        {"dot and dot-dot normalised first", "ok/../ok/./lib.so", 0, nullptr, nullptr},
        {"file of another user", "ok/other.so", kUntrusted, "ok/other.so", "Owner's uid: 65534"},
        {"group-writable file", "ok/gw.so", kWritable, "ok/gw.so", "Has write by others permission: "},
        {"writable parent listed, not the file", "wdir/lib.so", kWritable, "wdir", "Has write by others"},
        {"parent of another user", "udir/lib.so", kUntrusted, "udir", "Non root owner of: '"},
        {"directory in the file's place", "ok", kInvalidType, "ok", "Is not a regular file: "},
        {"missing file", "ok/missing.so", kFileNotFound, "ok/missing.so", "lstat() error. Path: '"},
        {"deleted suffix cut, file sound", "ok/lib.so (deleted)", 0, nullptr, nullptr},
        {"deleted suffix cut, file missing", "ok/gone.so (deleted)", kFileNotFound, "ok/gone.so", "lstat() error"},
        {"suffix is case-sensitive", "ok/lib.so (DELETED)", kFileNotFound, "ok/lib.so (DELETED)", "lstat() error"},
        {"literal deleted name that fails", "ok/lit.so (deleted)", kWritable, "ok/lit.so (deleted)", "Has write"},
        {"link to a foreign target shows the link text", "ok/foreign-link.so", kUntrusted, "ok/foreign-link.so",
         "Non root owner of: 'other.so'. Owner's uid: 65534"},
        {"link to a sound target", "ok/good-link.so", 0, nullptr, nullptr},
        {"root-owned link into a writable folder", "ok/into-writable.so", kWritable, "wdir", "Has write by others"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        m_tracer.Clear();
        ura::types::string8_t path = (m_base + "/" + c.path).c_str();
        EXPECT_EQ(ValidatePermissions(&m_locator, path), c.result);
        EXPECT_EQ(Str(path), c.left ? m_base + "/" + c.left : std::string());
        if (c.trace) {
            EXPECT_TRUE(Contains(m_tracer.Texts(), c.trace)) << m_tracer.LastText();
        }
    }
}

// Lexical normalisation and the absolute-path rule need no fixture: a relative result is
// refused before any file-system call.
TEST(ValidatePermissions, NormalisesLexicallyAndRefusesRelativePaths) {
    struct Case {
        const char* name;
        const char* path;
        ura::result_t result;
        const char* left;
    } const cases[] = {
        {"empty", "", kInvalidPath, ""},
        {"relative", "lib/x.so", kInvalidPath, "lib/x.so"},
        {"unmatched dot-dot kept in front", "a/../../b//./c/", kInvalidPath, "../b/c"},
        {"nothing left becomes dot", "a/..", kInvalidPath, "."},
        {"dot-dot cannot climb above /", "/..", kInvalidType, "/"},
        {"/a/.. is /", "/a/..", kInvalidType, "/"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ura::types::string8_t path = c.path;
        EXPECT_EQ(ValidatePermissions(nullptr, path), c.result);
        EXPECT_EQ(Str(path), c.left);
    }
}

// A parser that hands out a prepared map, or fails.
class FakeParser : public procfs::IParser {
public:
    using interfaces = ura::InterfaceList<procfs::IParser>;
    virtual ~FakeParser() = default;
    ura::result_t Unused3() override { return ura::errors::eNotImplemented; }
    ura::result_t Unused4() override { return ura::errors::eNotImplemented; }
    ura::result_t Unused5() override { return ura::errors::eNotImplemented; }
    ura::result_t GetMaps(std::int32_t, procfs::procfsMaps* maps) override {
        if (failure < 0) return failure;
        *maps = this->maps;
        return ura::sOk;
    }
    procfs::procfsMaps maps;
    ura::result_t failure = 0;
};

class ProcessCheck : public PermissionTree {
protected:
    void SetUp() override {
        PermissionTree::SetUp();
        if (IsSkipped()) return;
        m_parser = ura::Object<FakeParser, ura::SimpleObjectFactory>::Create();
        m_locator.Add(procfs::IParser::iid, m_parser.get(), procfs::CLSID_LocalProcParser);
    }
    std::shared_ptr<procfs::ProcMapsRecord> Record(const std::string& name,
                                                   std::uint32_t flags = procfs::kExecutableFile,
                                                   std::uint32_t number = 1) {
        auto record = std::make_shared<procfs::ProcMapsRecord>();
        record->mapFlags = flags;
        record->mapNumber = number;
        record->mapPath = (m_base + "/" + name).c_str();
        return record;
    }
    ura::objptr_t<ura::Object<FakeParser, ura::SimpleObjectFactory>> m_parser;
};

// Vulnerable paths come back sorted and once each; unselected entries are never checked and
// shared records are decided once.
TEST_F(ProcessCheck, ListsEachVulnerablePathOnceInByteOrder) {
    auto shared = Record("wdir/lib.so");
    m_parser->maps = {
        {1, Record("udir/lib.so")},
        {2, shared},
        {3, shared},
        {4, Record("wdir/lib2.so")},
        {5, Record("ok/lib.so")},
        {6, Record("ok/gw.so", procfs::kRead | procfs::kExecute)},  // no bit of 0xF0
        {7, Record("ok/other.so", procfs::kExecutableFile, 0)},     // map number 0
        {8, Record("ok/missing.so")},                               // failure of another kind
        {9, nullptr},
    };
    std::vector<ura::types::string8_t> vulnPaths{ura::types::string8_t("stale")};
    EXPECT_EQ(CheckProcessPermissionsByPid(&m_locator, 42, vulnPaths), kProhibited);
    ASSERT_EQ(vulnPaths.size(), 2u);
    EXPECT_EQ(Str(vulnPaths[0]), m_base + "/udir");
    EXPECT_EQ(Str(vulnPaths[1]), m_base + "/wdir");
    EXPECT_EQ(shared->mapFlags, 0u);
    EXPECT_EQ(m_parser->maps.at(5)->mapFlags, 0u);
    EXPECT_EQ(m_parser->maps.at(8)->mapFlags, procfs::kExecutableFile) << "an undecided record keeps its flags";
    EXPECT_EQ(m_parser->maps.at(6)->mapFlags, procfs::kRead | procfs::kExecute);
    EXPECT_TRUE(Contains(m_tracer.Texts(), "Check permissions for path " + m_base + "/ok/missing.so as part of "));
    EXPECT_FALSE(Contains(m_tracer.Texts(), "/ok/gw.so"));
    EXPECT_FALSE(Contains(m_tracer.Texts(), "/ok/other.so"));
}

TEST_F(ProcessCheck, SoundOrEmptyMapsGiveNoError) {
    std::vector<ura::types::string8_t> vulnPaths{ura::types::string8_t("stale")};
    EXPECT_EQ(CheckProcessPermissionsByPid(&m_locator, 42, vulnPaths), 0);
    EXPECT_TRUE(vulnPaths.empty());
    m_parser->maps = {{1, Record("ok/lib.so")}, {2, Record("ok/good-link.so")}};
    EXPECT_EQ(CheckProcessPermissionsByPid(&m_locator, 42, vulnPaths), 0);
    EXPECT_TRUE(vulnPaths.empty());
}

// A failed read of the maps must not be taken for "nothing vulnerable": the code comes back
// and the caller's list stays as it was.
TEST_F(ProcessCheck, FailedMapsReadReturnsItsCodeAndKeepsTheList) {
    m_parser->failure = ura::errors::eAccessDenied;
    std::vector<ura::types::string8_t> vulnPaths{ura::types::string8_t("kept")};
    EXPECT_EQ(CheckProcessPermissionsByPid(&m_locator, 42, vulnPaths), ura::errors::eAccessDenied);
    ASSERT_EQ(vulnPaths.size(), 1u);
    EXPECT_TRUE(Contains(m_tracer.Texts(), "Cannot get peer process /proc/<PID>/maps content"));

    m_locator.Fail(procfs::IParser::iid, ura::errors::eNoInterface, procfs::CLSID_LocalProcParser);
    EXPECT_EQ(CheckProcessPermissionsByPid(&m_locator, 42, vulnPaths), ura::errors::eNoInterface);
    EXPECT_EQ(vulnPaths.size(), 1u);
    EXPECT_TRUE(Contains(m_tracer.Texts(), "process_manager/check_process_permissions:126("));
}

}  // namespace
