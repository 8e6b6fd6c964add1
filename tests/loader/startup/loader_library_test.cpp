/*
 * Checks the steps that prepare a start: building the service configuration from stored settings,
 * opening the loader library, and choosing and securing the folder for crash dumps. The
 * configuration and library tests stand alone. The dump tests share a fixture that writes a small
 * vorn.ini, passes a user id to the preparation call and then inspects the returned settings and
 * the folders on disk.
 */
#include "loader/startup/loader_library.h"

#include <gtest/gtest.h>
#include <dirent.h>
#include <dlfcn.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

#include "qel_common/filesystem/filesystem.h"
#include "qel_common/records/app_settings.h"
#include "ura/text/conversions.h"

namespace {

std::string Text(const ura::types::string8_t& text) { return std::string(text.data(), text.size()); }

// lstat reports on a link itself and not on its target, so a link left in a folder's place cannot
// pass as a directory.
mode_t ModeOf(const std::string& path) {
    struct stat status {};
    EXPECT_EQ(::lstat(path.c_str(), &status), 0) << path;
    return status.st_mode;
}

TEST(ServiceConfig, TraceLevelIndexGivesLevelAndSwitch) {
    struct Case {
        std::int32_t index;
        std::int32_t level;
        bool enabled;
    };
    // The index is not a rising scale: 2 gives 1000 but 3 gives 700. Indexes 0 and 4 both give
    // level 0 and differ only in the switch.
    const Case cases[] = {{0, 0, false}, {1, 300, true}, {2, 1000, true}, {3, 700, true}, {4, 0, true}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.index);
        qel::settings::AppSettings settings;
        settings.TraceLevel = c.index;
        settings.TraceFolder = u"/traces/";
        const auto config = qel::loader::MakeServiceConfig(settings, "vorn-gui");
        ASSERT_TRUE(config.fileSink);
        EXPECT_EQ(config.fileSink->level, c.level);
        EXPECT_EQ(config.fileSink->enabled, c.enabled);
        EXPECT_EQ(ura::text::ConvertUtf16ToUtf8(config.fileSink->fileName),
                  "vorn-gui." + std::to_string(::getpid()) + ".");
        EXPECT_EQ(ura::text::ConvertUtf16ToUtf8(config.fileSink->folder), "/traces/");
        // 500 * 1024 * 1024 bytes.
        EXPECT_EQ(config.fileSink->maxFileSize, 524288000);
        EXPECT_EQ(config.fileSink->maxFileCount, 10);
        EXPECT_FALSE(config.namedSink);
        EXPECT_EQ(Text(config.traceLinePrefix), "%Y.%m.%d %X\t%I\t%p\t");
        const std::string module = ura::text::ConvertUtf16ToUtf8(config.servicesModulePath);
        const std::string expected = "/opt/ornaveld/vorn/libarm64/libarmature_services.so";
        // Only the end of the path is compared, so a root may stand in front of it. The length
        // check keeps the subtraction below from wrapping round.
        ASSERT_GE(module.size(), expected.size());
        EXPECT_EQ(module.substr(module.size() - expected.size()), expected);
    }
}

TEST(ApplicationLoader, MissingLibraryAndStandInLibrary) {
    void* library = nullptr;
    app_core::loader::IApplicationLoader* loader = nullptr;
    EXPECT_EQ(qel::loader::CreateApplicationLoader("/nonexistent/", &library, &loader),
              ura::errors::ePlatformUnspecified);
    EXPECT_EQ(library, nullptr);
    EXPECT_EQ(loader, nullptr);

    ASSERT_EQ(qel::loader::CreateApplicationLoader(STANDIN_LOADER_DIR, &library, &loader), ura::sOk);
    ASSERT_NE(loader, nullptr);
    // The object's code lives in the library, so it has to be released before dlclose unmaps it.
    loader->Release();
    ::dlclose(library);
}

class DumpFolder : public ::testing::Test {
protected:
    void SetUp() override {
        char pattern[] = "/tmp/vorn-dumps-XXXXXX";
        ASSERT_NE(::mkdtemp(pattern), nullptr);
        m_dir = pattern;
        m_ini = m_dir + "/vorn.ini";
    }
    void TearDown() override { std::system(("rm -rf '" + m_dir + "'").c_str()); }

    // The user id is a parameter, so the root and ordinary-user branches can both be run whatever
    // account runs the tests.
    ura::result_t Prepare(uid_t uid, qel::loader::DumpSettings& out) {
        auto fs = ura::object::make<qel::Filesystem>();
        return qel::loader::PrepareDumpSettings(fs.get(), true, out, m_ini, uid, m_dir + "/dumps-user/");
    }

    std::string m_dir;
    std::string m_ini;
};

TEST_F(DumpFolder, RootUsesTheConfiguredFolderMadePrivate) {
    std::ofstream(m_ini) << "[General]\nCoreDumpsPath=" << m_dir << "/dumps/\nMinFreeDiskSpace=300\n";
    qel::loader::DumpSettings out;
    ASSERT_EQ(Prepare(0, out), 0);
    EXPECT_EQ(Text(out.directory), m_dir + "/dumps/");
    EXPECT_EQ(ModeOf(m_dir + "/dumps") & 07777, 0700u);
    // The ini value counts megabytes and the result bytes: 300 * 1048576 = 314572800.
    EXPECT_EQ(out.minFreeDiskSpace, 314572800u);
    EXPECT_EQ(out.maxDumpFiles, 10);
    EXPECT_TRUE(out.coreDumpsEnabled);
    EXPECT_TRUE(out.flagB);
    // The name begins with the running program's own name, here the test binary. %d and %p stay as
    // placeholders.
    EXPECT_EQ(Text(out.fileNamePattern), "loader_library_test_12.3.0.1162_%d_%p.dmp");
}

TEST_F(DumpFolder, OtherUsersGetTheirOwnFolder) {
    std::ofstream(m_ini) << "[General]\nCoreDumpsPath=" << m_dir << "/dumps/\n";
    qel::loader::DumpSettings out;
    ASSERT_EQ(Prepare(1000, out), 0);
    // For a user other than root the configured path is passed over, and the id becomes a
    // subfolder of the per-user base.
    EXPECT_EQ(Text(out.directory), m_dir + "/dumps-user/1000");
    EXPECT_TRUE(S_ISDIR(ModeOf(m_dir + "/dumps-user/1000")));
}

TEST_F(DumpFolder, FileInTheWayIsMovedAside) {
    std::ofstream(m_ini) << "[General]\nCoreDumpsPath=" << m_dir << "/dumps/\n";
    std::ofstream(m_dir + "/dumps") << "not a folder";
    qel::loader::DumpSettings out;
    ASSERT_EQ(Prepare(0, out), 0);
    EXPECT_EQ(ModeOf(m_dir + "/dumps") & 07777, 0700u);
    EXPECT_TRUE(S_ISDIR(ModeOf(m_dir + "/dumps")));
    std::vector<std::string> aside;
    DIR* dir = ::opendir(m_dir.c_str());
    while (dirent* entry = ::readdir(dir))
        if (std::string(entry->d_name).rfind("dumps.bak.", 0) == 0) aside.push_back(entry->d_name);
    ::closedir(dir);
    // Exactly one entry shows that the file was renamed once and not deleted. Its suffix is six
    // characters long.
    ASSERT_EQ(aside.size(), 1u);
    EXPECT_EQ(aside[0].size(), std::string("dumps.bak.").size() + 6);
}

TEST_F(DumpFolder, LinkAtThePathIsNeverFollowed) {
    const std::string target = m_dir + "/elsewhere";
    ASSERT_EQ(::mkdir(target.c_str(), 0755), 0);
    ASSERT_EQ(::symlink(target.c_str(), (m_dir + "/dumps").c_str()), 0);
    auto fs = ura::object::make<qel::Filesystem>();
    // A trailing slash makes the system resolve the link before looking at the path, so both
    // spellings are tried. The call's result is ignored because what counts is that the target
    // keeps mode 0755.
    for (const char* path : {"/dumps", "/dumps/"}) {
        SCOPED_TRACE(path);
        (void)qel::loader::EnsurePrivateDirectory(fs.get(), ura::types::string8_t((m_dir + path).c_str()));
        EXPECT_EQ(ModeOf(target) & 07777, 0755u);
    }
}

}  // namespace
