/*
 * Rewrites a real vorn.ini in a temporary folder through an edit callback and checks both the
 * returned code and the bytes left on disk. The code is 1 when the callback reports no change, 0
 * after a completed write and negative on failure, and a failed write must leave the old text in
 * place. The fixture supplies the paths and a tracer that records lines. The last two tests touch
 * no files: one fills an in-memory tree from a dump configuration, the other turns restart
 * policies into text and back.
 */
#include "loader/startup/config_writer.h"

#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <csignal>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>

#include "recording_tracer.h"

namespace {

using Policy = qel::types::MemoryRestartPolicy;

std::string ReadFile(const std::string& path) {
    std::ifstream file(path);
    std::stringstream content;
    content << file.rdbuf();
    return content.str();
}

class IniFolder : public ::testing::Test {
protected:
    void SetUp() override {
        // mkdtemp writes the chosen name over the X characters, so this has to be a writable array
        // and not a pointer to a literal.
        char pattern[] = "/tmp/vorn-ini-XXXXXX";
        ASSERT_NE(::mkdtemp(pattern), nullptr);
        m_dir = pattern;
        m_ini = m_dir + "/vorn.ini";
    }
    void TearDown() override { std::system(("rm -rf '" + m_dir + "'").c_str()); }

    std::string m_dir;
    std::string m_ini;
    vorn::test::RecordingTracer m_tracer;
};

TEST_F(IniFolder, NoChangeLeavesTheFileAlone) {
    // The unnamed stream is destroyed at the end of this statement, which flushes and closes the
    // file before it is read below.
    std::ofstream(m_ini) << "; comment\n[General]\nCoreDumps=no\n";
    const auto result =
        qel::loader::ModifyVornIni(m_ini, [](qel::loader::Tree&) { return false; }, &m_tracer);
    EXPECT_EQ(result, 1);
    EXPECT_EQ(ReadFile(m_ini), "; comment\n[General]\nCoreDumps=no\n");
}

TEST_F(IniFolder, ChangeIsWrittenWholeWithMode0644) {
    // No vorn.ini exists at this point, so this also covers creating the file from nothing.
    const auto result = qel::loader::ModifyVornIni(
        m_ini,
        [](qel::loader::Tree& tree) {
            qel::loader::PutBool(tree, "General.CoreDumps", true);
            return true;
        },
        &m_tracer);
    EXPECT_EQ(result, 0);
    EXPECT_EQ(ReadFile(m_ini), "[General]\nCoreDumps=yes\n");
    struct stat status {};
    ASSERT_EQ(::stat(m_ini.c_str(), &status), 0);
    // The mask drops the file type but keeps the setuid, setgid and sticky bits, so none of those
    // may be set either.
    EXPECT_EQ(status.st_mode & 07777, 0644u);
}

TEST_F(IniFolder, FailuresComeBackAsCodes) {
    EXPECT_LT(qel::loader::ModifyVornIni(m_ini, {}, &m_tracer), 0);
    // A folder at the path: nothing can be renamed over it.
    ASSERT_EQ(::mkdir(m_ini.c_str(), 0700), 0);
    EXPECT_LT(qel::loader::ModifyVornIni(m_ini, [](qel::loader::Tree&) { return true; }, &m_tracer), 0);
    EXPECT_GE(m_tracer.LineCount(), 2u);
}

// Keeps this process's files below a size, as a full disk would; writes beyond fail with EFBIG.
class FileSizeLimit {
public:
    explicit FileSizeLimit(rlim_t bytes) {
        // The default action of SIGXFSZ ends the process, so it is ignored before the limit is
        // lowered. Only then does an oversized write return an error.
        m_previousSignal = std::signal(SIGXFSZ, SIG_IGN);
        ::getrlimit(RLIMIT_FSIZE, &m_previous);
        rlimit limit = m_previous;
        // Only the soft limit changes. The hard limit stays, so the destructor can raise the soft
        // one again without privileges.
        limit.rlim_cur = bytes;
        m_set = ::setrlimit(RLIMIT_FSIZE, &limit) == 0;
    }
    // Undoes the constructor in reverse: the limit is lifted while the signal is still ignored.
    ~FileSizeLimit() {
        ::setrlimit(RLIMIT_FSIZE, &m_previous);
        std::signal(SIGXFSZ, m_previousSignal);
    }
    FileSizeLimit(const FileSizeLimit&) = delete;
    FileSizeLimit& operator=(const FileSizeLimit&) = delete;
    [[nodiscard]] bool IsSet() const { return m_set; }

private:
    rlimit m_previous{};
    void (*m_previousSignal)(int) = SIG_DFL;
    bool m_set = false;
};

// A write that failed (here: the file-size limit) used to be renamed over vorn.ini all the same,
// leaving the configuration truncated.
TEST_F(IniFolder, FailedWriteKeepsTheOldFile) {
    const std::string old = "[General]\nCoreDumps=no\n";
    std::ofstream(m_ini) << old;
    ura::result_t result = 0;
    {
        // The old text is 23 bytes and fits under 64, while the 4096-character value cannot. The
        // block ends the limit before the checks run.
        FileSizeLimit limit(64);
        ASSERT_TRUE(limit.IsSet());
        result = qel::loader::ModifyVornIni(
            m_ini,
            [](qel::loader::Tree& tree) {
                qel::loader::PutString(tree, "General.PackageType", std::string(4096, 'p'));
                return true;
            },
            &m_tracer);
    }
    // The result type is signed, so the cast lets the code be compared in its hexadecimal form.
    EXPECT_EQ(static_cast<std::uint32_t>(result), 0x8000004Bu);
    EXPECT_EQ(ReadFile(m_ini), old);
    EXPECT_NE(::access((m_ini + ".tmp").c_str(), F_OK), 0) << "the broken temporary file is removed";
    const auto lines = m_tracer.Lines();
    ASSERT_FALSE(lines.empty());
    EXPECT_EQ(lines.back().level, 300u);
    EXPECT_EQ(lines.back().text, "Cannot write " + m_ini + ".tmp: File too large");
}

TEST(DumpConfigWriting, WarningKeyOnlyWithCrashTracking) {
    // Crash tracking is off at first, so the 3 put here must survive the first write. Once
    // tracking is on, the second write replaces it with 10.
    qel::loader::Tree tree;
    qel::loader::PutString(tree, "Watchdog.WarnAfter_#_crash", "3");
    qel::loader::DumpConfig config;
    qel::loader::WriteDumpConfig(tree, config);
    EXPECT_EQ(tree.get<std::string>(qel::loader::Tree::path_type("Watchdog.WarnAfter_#_crash", '.')), "3");
    EXPECT_EQ(tree.get<std::string>(qel::loader::Tree::path_type("Watchdog.StartupTimeout", '.')), "3m");
    EXPECT_EQ(tree.get<std::string>(qel::loader::Tree::path_type("Watchdog.MaxMemory", '.')), "auto");
    config.trackProductCrashes = true;
    qel::loader::WriteDumpConfig(tree, config);
    EXPECT_EQ(tree.get<std::string>(qel::loader::Tree::path_type("Watchdog.WarnAfter_#_crash", '.')), "10");
}

TEST(DumpConfigWriting, PolicyTextsReadBackToTheSamePolicy) {
    // Where a policy has no use for a number, its row holds 50 or 2000, and those values must come
    // back from parsing too.
    const qel::loader::MemoryLimit limits[] = {
        {Policy::Off, 50, 2000},    {Policy::Auto, 50, 2000},     {Policy::Percent, 70, 2000},
        {Policy::Size, 50, 4096},   {Policy::Lowest, 60, 4096},   {Policy::Highest, 5, 10},
    };
    for (const auto& limit : limits) {
        const std::string text = qel::loader::MemoryRestartPolicyToString(limit);
        SCOPED_TRACE(text);
        const auto back = qel::loader::ParseMemoryRestartPolicy(text);
        EXPECT_EQ(back.policy, limit.policy);
        EXPECT_EQ(back.percent, limit.percent);
        EXPECT_EQ(back.sizeMb, limit.sizeMb);
    }
    EXPECT_EQ(qel::loader::MemoryRestartPolicyToString({Policy::Lowest, 60, 4096}), "lowest/60%/4096MB");
}

}  // namespace
