#include "remote_actions/argument_checks.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include "remote_actions/command_exceptions.h"
#include "remote_actions/messages.h"

namespace {

namespace ra = qel::remote_actions;
namespace fs = std::filesystem;

constexpr ura::result_t kUnspecified = static_cast<ura::result_t>(0x8000004B);

class ArgumentChecks : public testing::Test {
protected:
    void SetUp() override { ASSERT_EQ(qel::SetLocalization(nullptr, "en_US.UTF-8", 0), 0); }
};

// The exception's text, or "" when nothing of type E was raised.
template <class E, class F>
std::string RaisedText(F&& call) {
    try {
        call();
    } catch (const E& e) {
        return e.what();
    }
    return "";
}

TEST_F(ArgumentChecks, ParseUserRole) {
    struct Case {
        const char* name;
        std::int32_t role;  // 0: refused
    };
    const Case cases[] = {
        {"admin", 1},
        {"Admin", 1},
        {"USER", 2},
        {"AUDIT", 4},
        {"audit", 4},
        // Near misses must not match: a prefix or a longer word would grant another role.
        {"auditor", 0},
        {"adm", 0},
        {"", 0},
        {"admin ", 0},
        {"administrator", 0},
    };
    for (const Case& c : cases) {
        if (c.role) {
            EXPECT_EQ(ra::ParseUserRole(c.name), c.role) << c.name;
        } else {
            EXPECT_EQ(RaisedText<ra::InvalidSyntaxException>([&] { ra::ParseUserRole(c.name); }),
                      qel::TrFormat(368, c.name))
                << c.name;
        }
    }
}

TEST_F(ArgumentChecks, ValidateIdentifier) {
    struct Case {
        const char* identifier;
        bool accepted;
    };
    const Case cases[] = {
        {"task_1", true}, {"_x", true},       {"A", true},    {"1task", false},
        {"", false},      {"my-task", false}, {"a b", false}, {"a/b", false},
    };
    for (const Case& c : cases)
        EXPECT_EQ(RaisedText<ra::InvalidSyntaxException>([&] { ra::ValidateIdentifier(c.identifier); }),
                  c.accepted ? "" : qel::Tr(373))
            << c.identifier;
}

TEST_F(ArgumentChecks, ValidateTaskId) {
    struct Case {
        const char* name;
        std::string id;
        qel::Msg message;  // 0: accepted
    };
    const std::string nineteen = "1234567890123456789";
    const Case cases[] = {
        {"number", "123", 0},
        {"19 digits", nineteen, 0},
        {"name", "abc", 0},
        {"empty", "", 0},
        {"name with digits later", "a12", 0},
        {"zero", "0", 895},
        {"leading zero", "0123", 895},
        {"letter", "12a", 960},
        {"letter after leading zero", "0a", 960},
        {"20 digits", nineteen + "0", 896},
        {"19 digits with leading zero", "0" + nineteen.substr(1), 895},
        // The twentieth character is examined, what follows it is not.
        {"letter at 20", nineteen + "x", 960},
        {"letter at 21", nineteen + "0x", 896},
    };
    for (const Case& c : cases)
        EXPECT_EQ(RaisedText<ra::InvalidTaskIdentifierException>([&] { ra::ValidateTaskId(c.id.c_str()); }),
                  c.message ? qel::Tr(c.message) : "")
            << c.name;
}

TEST(IsTaskIdLike, FirstCharacterDecides) {
    EXPECT_TRUE(ra::IsTaskIdLike("7"));
    EXPECT_TRUE(ra::IsTaskIdLike("9x"));
    EXPECT_FALSE(ra::IsTaskIdLike("0"));
    EXPECT_FALSE(ra::IsTaskIdLike(""));
    EXPECT_FALSE(ra::IsTaskIdLike("a1"));
}

// A temporary folder holding the hostile cases: a FIFO, a directory, links, a missing path.
class FileChecks : public ArgumentChecks {
protected:
    void SetUp() override {
        ArgumentChecks::SetUp();
        char pattern[] = "/tmp/vorn-argument-checks-XXXXXX";
        ASSERT_NE(mkdtemp(pattern), nullptr);
        m_root = pattern;
        Write("file", "0123456789");
        Write("empty", "");
        ASSERT_EQ(mkfifo(Path("fifo").c_str(), 0600), 0);
        fs::create_directory(m_root / "dir");
        fs::create_symlink(m_root / "file", m_root / "link");
        fs::create_symlink(m_root / "fifo", m_root / "link-to-fifo");
    }
    void TearDown() override { fs::remove_all(m_root); }

    std::string Path(const char* name) const { return (m_root / name).string(); }
    void Write(const char* name, const std::string& content) const { std::ofstream(Path(name)) << content; }

    fs::path m_root;
};

// A FIFO or directory must never be read (a FIFO would block the caller for good), a link to a
// regular file must be, and a failed open must leave the caller's bytes alone.
TEST_F(FileChecks, ReadFileBytes) {
    struct Case {
        const char* name;
        ura::result_t result;
        std::string content;  // for a failure: what the vector must still hold
    };
    const Case cases[] = {
        {"file", 0, "0123456789"},
        {"empty", 0, ""},
        {"link", 0, "0123456789"},
        {"missing", kUnspecified, "old"},
        {"dir", kUnspecified, "old"},
        {"fifo", kUnspecified, "old"},
        {"link-to-fifo", kUnspecified, "old"},
    };
    for (const Case& c : cases) {
        ura::types::vector_t<char> bytes({'o', 'l', 'd'});
        EXPECT_EQ(ra::ReadFileBytes(Path(c.name).c_str(), bytes), c.result) << c.name;
        EXPECT_EQ(std::string(bytes.data(), bytes.size()), c.content) << c.name;
    }
}

// Growing the vector from empty must keep every byte of a file larger than one read.
TEST_F(FileChecks, ReadFileBytesLargeFile) {
    std::string content(200000, '\0');
    for (std::size_t i = 0; i < content.size(); ++i) content[i] = static_cast<char>(i * 7);
    Write("large", content);
    ura::types::vector_t<char> bytes;
    ASSERT_EQ(ra::ReadFileBytes(Path("large").c_str(), bytes), 0);
    EXPECT_EQ(std::string(bytes.data(), bytes.size()), content);
}

TEST_F(FileChecks, OpenOutputFile) {
    Write("existing", "old content");
    {
        std::ofstream out = ra::OpenOutputFile(Path("existing"));
        out << "new";
    }
    std::ifstream in(Path("existing"));
    EXPECT_EQ(std::string(std::istreambuf_iterator<char>(in), {}), "new") << "an existing file is emptied";

    for (const std::string& path : {Path("no-such-dir") + "/out.txt", Path("dir")})
        EXPECT_EQ(RaisedText<ra::InvalidPathException>([&] { ra::OpenOutputFile(path); }), qel::TrFormat(354, path))
            << path;
}

TEST(WriteJson, NonAsciiIsWrittenAsUtf8) {
    std::ostringstream out;
    ra::WriteJson(&out, Json::Value("caf\xC3\xA9"));
    EXPECT_EQ(out.str(), "\"caf\xC3\xA9\"");
}

}  // namespace
