#include "qel_common/filesystem/open_regular_file.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

namespace {

namespace fs = std::filesystem;
using qel::tools::OpenRegularFileForReading;

// A folder with what a settings or change file may have been swapped for.
class OpenRegularFile : public testing::Test {
protected:
    void SetUp() override {
        char pattern[] = "/tmp/vorn-open-regular-XXXXXX";
        ASSERT_NE(mkdtemp(pattern), nullptr);
        m_root = pattern;
        std::ofstream(m_root / "file") << "content";
        ASSERT_EQ(mkfifo((m_root / "fifo").c_str(), 0600), 0);
        fs::create_directory(m_root / "dir");
        fs::create_symlink(m_root / "file", m_root / "link");
        fs::create_symlink(m_root / "dir", m_root / "link-to-dir");
        fs::create_symlink(m_root / "gone", m_root / "dangling");
    }
    void TearDown() override { fs::remove_all(m_root); }

    fs::path m_root;
};

// Only a regular file (or a link to one) is handed out; a FIFO without a writer is refused
// without blocking, so a reader can never hang on a planted FIFO.
TEST_F(OpenRegularFile, RefusesEverythingButRegularFiles) {
    struct Case {
        const char* name;
        int error;  // 0: opened
    };
    const Case cases[] = {
        {"file", 0},         {"link", 0},          {"fifo", EINVAL}, {"dir", EISDIR}, {"link-to-dir", EISDIR},
        {"missing", ENOENT}, {"dangling", ENOENT},
    };
    for (const Case& c : cases) {
        std::error_code error;
        const auto file = OpenRegularFileForReading((m_root / c.name).c_str(), error);
        EXPECT_EQ(file.valid(), c.error == 0) << c.name;
        EXPECT_EQ(error.value(), c.error) << c.name;
    }
    std::error_code error;
    EXPECT_FALSE(OpenRegularFileForReading(nullptr, error).valid());
    EXPECT_EQ(error.value(), EINVAL);
}

// The descriptor reads the file and is not inherited by a program the caller starts.
TEST_F(OpenRegularFile, DescriptorReadsAndClosesOnExec) {
    std::error_code error;
    auto file = OpenRegularFileForReading((m_root / "file").c_str(), error);
    ASSERT_TRUE(file.valid()) << error.message();
    char buffer[16] = {};
    EXPECT_EQ(::read(file.get(), buffer, sizeof(buffer)), 7);
    EXPECT_EQ(std::string(buffer), "content");
    EXPECT_NE(::fcntl(file.get(), F_GETFD) & FD_CLOEXEC, 0);

    const int fd = file.get();
    qel::tools::FileDescriptor moved(std::move(file));
    EXPECT_FALSE(file.valid());
    moved = qel::tools::FileDescriptor();
    EXPECT_EQ(::fcntl(fd, F_GETFD), -1) << "closed when its owner goes";
}

}  // namespace
