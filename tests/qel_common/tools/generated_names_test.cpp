/*
 * Exercises random strings, names carrying the process id, and the matching and pruning of log
 * files. The matching cases need no files, while the pruning tests build a fresh temporary
 * directory for each test and compare the names left in it. File ages are set by hand, so which
 * files go depends on the chosen dates and not on the order of creation.
 */
#include "qel_common/tools/generated_names.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <boost/filesystem.hpp>
#include <ctime>
#include <fstream>
#include <set>

namespace fs = boost::filesystem;

namespace {

TEST(GeneratedNames, RandomStringsUseTheAlphabet) {
    EXPECT_EQ(qel::tools::GenerateRandomString(0), "");
    const std::string alphabet = "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ1234567890";
    const auto text = qel::tools::GenerateRandomString(600);
    ASSERT_EQ(text.size(), 600u);
    EXPECT_EQ(text.find_first_not_of(alphabet), std::string::npos);
    // With 62 symbols there are 62^32 strings of this length, so two equal random draws are not a
    // practical concern.
    EXPECT_NE(qel::tools::GenerateRandomString(32), qel::tools::GenerateRandomString(32));
}

TEST(GeneratedNames, PidSuffix) {
    EXPECT_EQ(qel::tools::MakePidSuffixedName("vorn-gui"), "vorn-gui." + std::to_string(getpid()) + ".");
}

TEST(GeneratedNames, LogFileNamesMatchWholeNameAndLiteralPrefix) {
    struct Case {
        const char* prefix;
        const char* name;
        bool matches;
    };
    // A match is the prefix, a dot, digits, a dot, text that may be empty, and a final ".log". So
    // "vorn-gui.4242..log" matches, but "vorn-gui.4242.log" lacks the second dot.
    const Case cases[] = {
        {"vorn-gui", "vorn-gui.4242.x.log", true},
        {"vorn-gui", "vorn-gui.4242..log", true},
        {"vorn-gui", "vorn-gui.4242.a.b.log", true},
        {"vorn-gui", "vorn-gui.4242.log", false},
        {"vorn-gui", "vorn-gui.abc.x.log", false},
        {"vorn-gui", "vorn-gui.4242.x.log.1", false},
        {"vorn-gui", "other-prefix.4242.x.log", false},
        {"vorn-gui", "xvorn-gui.4242.x.log", false},
        // The prefix is text, not a pattern.
        {"a.b", "aXb.1.x.log", false},
        {"a.b", "a.b.1.x.log", true},
        {"app+", "appp.1.x.log", false},
        {"app+", "app+.1.x.log", true},
        {"(x|y)*[", "(x|y)*[.7.z.log", true},
    };
    for (const auto& c : cases) EXPECT_EQ(qel::tools::IsLogFileName(c.prefix, c.name), c.matches) << c.prefix << " " << c.name;
}

class RemoveOldLogFilesTest : public ::testing::Test {
protected:
    void SetUp() override {
        m_dir = fs::temp_directory_path() / fs::unique_path("vorn-logs-%%%%%%%%");
        fs::create_directories(m_dir);
    }
    void TearDown() override { fs::remove_all(m_dir); }

    // File i is dated i hours ago; a negative i is in the future.
    void Make(const std::string& name, int hoursAgo) {
        const auto path = m_dir / name;
        // The temporary stream closes at the end of this statement, so its write cannot replace
        // the date set next.
        std::ofstream(path.string()) << "x";
        fs::last_write_time(path, std::time(nullptr) - hoursAgo * 3600);
    }
    std::set<std::string> Names() const {
        std::set<std::string> names;
        for (fs::directory_iterator it(m_dir), end; it != end; ++it) names.insert(it->path().filename().string());
        return names;
    }
    ura::types::string8_t Dir() const { return ura::types::string8_t(m_dir.string()); }

    fs::path m_dir;
};

TEST_F(RemoveOldLogFilesTest, KeepsTheNewestAndRemovesTheFutureFirst) {
    for (int i = 1; i <= 12; ++i) Make("vorn-gui.1." + std::to_string(i) + ".log", i);
    Make("unrelated.txt", 100);
    // The name fits the log pattern, but a directory is neither counted nor removed.
    fs::create_directory(m_dir / "vorn-gui.9.dir.log");

    // Twelve logs against a limit of 12 leave nothing to do, which is reported as sFalse. A limit
    // of 10 then removes the two oldest, dated 12 and 11 hours ago.
    EXPECT_EQ(qel::tools::RemoveOldLogFiles(Dir(), "vorn-gui", 12), ura::sFalse);
    EXPECT_EQ(qel::tools::RemoveOldLogFiles(Dir(), "vorn-gui", 10), ura::sOk);
    auto names = Names();
    EXPECT_EQ(names.count("vorn-gui.1.12.log") + names.count("vorn-gui.1.11.log"), 0u);
    EXPECT_EQ(names.size(), 12u);  // ten logs, the unrelated file and the directory

    Make("vorn-gui.2.future.log", -5);
    // Ten logs and the future one make eleven, so two must go to reach 9: the future one first,
    // then the oldest, dated 10 hours ago.
    EXPECT_EQ(qel::tools::RemoveOldLogFiles(Dir(), "vorn-gui", 9), ura::sOk);
    names = Names();
    EXPECT_EQ(names.count("vorn-gui.2.future.log"), 0u);
    EXPECT_EQ(names.count("vorn-gui.1.10.log"), 0u);
    EXPECT_EQ(names.count("vorn-gui.1.9.log"), 1u);

    // A limit of zero removes every matching log and still leaves the other file and the
    // directory.
    EXPECT_EQ(qel::tools::RemoveOldLogFiles(Dir(), "vorn-gui", 0), ura::sOk);
    EXPECT_EQ(Names(), (std::set<std::string>{"unrelated.txt", "vorn-gui.9.dir.log"}));
}

TEST_F(RemoveOldLogFilesTest, PrefixWithPatternCharactersIsLiteral) {
    Make("a.b.1.x.log", 1);
    Make("aXb.1.x.log", 2);
    EXPECT_EQ(qel::tools::RemoveOldLogFiles(Dir(), "a.b", 0), ura::sOk);
    EXPECT_EQ(Names(), (std::set<std::string>{"aXb.1.x.log"}));
}

TEST_F(RemoveOldLogFilesTest, MissingDirectoryFails) {
    EXPECT_LT(qel::tools::RemoveOldLogFiles(ura::types::string8_t((m_dir / "none").string()), "vorn-gui", 0), 0);
}

}  // namespace
