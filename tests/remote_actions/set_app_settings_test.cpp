// The settings change action end to end against a real stand-in service: the file and list
// checks, every kind of answer the service can give, and the secret value on its way.

#include "remote_actions/set_app_settings.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QCoreApplication>
#include <QTranslator>
#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include "call_timeout.h"
#include "qel_common/product_paths.h"
#include "remote/interfaces/app_state.h"
#include "remote_actions/command_exceptions.h"
#include "remote_actions/messages.h"
#include "run_as_nobody.h"
#include "standin_remote.h"
#include "ura/exceptions/exceptions.h"
#include "ura/types/compact_string.h"
#include "vtable_slot.h"

namespace {

using qel::remote_actions::MakeSetAppSettings;
namespace fs = std::filesystem;

// Forwards to the service's locator and counts the lookups of the settings handler, which is
// how a test sees whether the service was asked at all.
class CountingRemote final : public ura::IServiceLocator {
public:
    explicit CountingRemote(ura::IServiceLocator* inner) : m_inner(inner) {}
    std::uint32_t AddRef() override { return 1; }
    std::uint32_t Release() override { return 1; }
    ura::result_t QueryInterface(ura::iid_t iid, void** out) override { return m_inner->QueryInterface(iid, out); }
    ura::result_t GetInterface(ura::iid_t iid, std::uint32_t key, void** out) override {
        if (iid == qel::IAppSettingsHandler::iid) ++handlerLookups;
        return m_inner->GetInterface(iid, key, out);
    }
    int handlerLookups = 0;

private:
    ura::IServiceLocator* m_inner;
};

enum class Raised { Nothing, InvalidSettings, BlockedByPolicy, InvalidResult, QrbNotAccepted, NotAllowedInZmolt };

const char* NameOf(Raised raised) {
    switch (raised) {
        case Raised::Nothing:
            return "nothing";
        case Raised::InvalidSettings:
            return "InvalidSettingsException";
        case Raised::BlockedByPolicy:
            return "SettingsBlockedByPolicyException";
        case Raised::InvalidResult:
            return "ActionInvalidResultException";
        case Raised::QrbNotAccepted:
            return "QrbNotAcceptedException";
        case Raised::NotAllowedInZmolt:
            return "NotAllowedInZMOLTModeException";
    }
    return "?";
}

struct Outcome {
    Raised raised = Raised::Nothing;
    std::string text;
    ura::result_t code = 0;
};

Outcome ExecAction(qel::remote_actions::IAction& action, ura::IServiceLocator* remote) {
    using namespace qel::remote_actions;
    try {
        const qel::CommandResult result = action.Exec(remote);
        return {Raised::Nothing, result.text, result.result};
    } catch (const InvalidSettingsException& e) {
        return {Raised::InvalidSettings, e.what()};
    } catch (const SettingsBlockedByPolicyException& e) {
        return {Raised::BlockedByPolicy, e.what()};
    } catch (const ActionInvalidResultException& e) {
        return {Raised::InvalidResult, e.what(), e.result};
    } catch (const QrbNotAcceptedException& e) {
        return {Raised::QrbNotAccepted, e.what()};
    } catch (const NotAllowedInZMOLTModeException& e) {
        return {Raised::NotAllowedInZmolt, e.what()};
    }
}

qel::settings::SettingsChangeList Changes(const std::vector<std::pair<std::string, std::string>>& changes) {
    qel::settings::SettingsChangeList list;
    for (const auto& [name, value] : changes)
        list.changes.push_back({ura::types::string8_t(name), ura::types::string8_t(value)});
    return list;
}

void WriteFile(const std::string& path, const std::string& content) {
    std::ofstream(path, std::ios::binary) << content;
}

// A file at the end of a chain of directories whose path is longer than the kernel takes in
// one call. Made and removed through directory descriptors, as no path-based call reaches it.
class DeepFile {
public:
    DeepFile(const std::string& base, std::size_t length, const std::string& content) : m_base(base) {
        path = base;
        while (path.size() + 1 + kLeaf.size() < length) {
            const std::size_t room = length - path.size() - 2 - kLeaf.size();
            m_names.push_back(std::string(std::min<std::size_t>(200, std::max<std::size_t>(room, 1)), 'd'));
            path += "/" + m_names.back();
        }
        const int fd = MakeChain();
        const int file = ::openat(fd, kLeaf.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
        if (file >= 0) {
            (void)!::write(file, content.data(), content.size());
            ::close(file);
        }
        ::close(fd);
        path += "/" + kLeaf;
    }
    ~DeepFile() {
        std::vector<int> fds{::open(m_base.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC)};
        for (const std::string& name : m_names)
            fds.push_back(::openat(fds.back(), name.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
        ::unlinkat(fds.back(), kLeaf.c_str(), 0);
        for (std::size_t i = m_names.size(); i > 0; --i) {
            ::close(fds[i]);
            ::unlinkat(fds[i - 1], m_names[i - 1].c_str(), AT_REMOVEDIR);
        }
        ::close(fds[0]);
    }
    DeepFile(const DeepFile&) = delete;
    DeepFile& operator=(const DeepFile&) = delete;

    std::string path;

private:
    int MakeChain() const {
        int fd = ::open(m_base.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        for (const std::string& name : m_names) {
            ::mkdirat(fd, name.c_str(), 0700);
            const int next = ::openat(fd, name.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
            ::close(fd);
            fd = next;
        }
        return fd;
    }

    const std::string kLeaf = "deep.ini";
    std::string m_base;
    std::vector<std::string> m_names;
};

class SetAppSettingsTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_NO_FATAL_FAILURE(m_standin.Connect());
        m_folder = m_standin.m_service.Folder() + "/files";
        fs::create_directories(m_folder);
    }

    Outcome RunWith(const std::string& file, qel::settings::SettingsChangeList list, bool isJson = false) {
        auto action = MakeSetAppSettings(&m_standin.m_local, file.c_str(), false, std::move(list), isJson);
        return ExecAction(*action, &m_remote);
    }

    vorn::test::StandinRemote m_standin;
    CountingRemote m_remote{nullptr};
    std::string m_folder;

    void UseRemote() { m_remote = CountingRemote(m_standin.m_remote.get()); }
};

// Files and lists the action must refuse before it asks the service, and those it must send:
// a directory or a FIFO is never read (a FIFO without a writer would block a reader that opens
// it plainly), a rejected line names the file, a link to a settings file is read, and a link
// that leads to no regular file cannot be examined as one.
TEST_F(SetAppSettingsTest, FilesAndListsBeforeTheService) {
    UseRemote();
    const std::string dir = m_folder + "/dir";
    const std::string fifo = m_folder + "/fifo";
    const std::string good = m_folder + "/good.ini";
    const std::string link = m_folder + "/link.ini";
    const std::string badIni = m_folder + "/bad.ini";
    const std::string badJson = m_folder + "/bad.json";
    const std::string goodJson = m_folder + "/good.json";
    const std::string empty = m_folder + "/empty.ini";
    fs::create_directories(dir);
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    WriteFile(good, "TraceLevel=Detailed\n");
    fs::create_symlink(good, link);
    const std::string chain = m_folder + "/chain.ini";
    fs::create_symlink(link, chain);
    const std::string dirLink = m_folder + "/dir-link.ini";
    fs::create_symlink(dir, dirLink);
    const std::string deviceLink = m_folder + "/device-link.ini";
    fs::create_symlink("/dev/null", deviceLink);
    const std::string loop = m_folder + "/loop.ini";
    fs::create_symlink(loop, loop);
    const std::string dangling = m_folder + "/dangling.ini";
    fs::create_symlink(m_folder + "/nothing", dangling);
    // 1700 names of 10,000 bytes each from a file of 24 KB.
    const std::string manyNames = m_folder + "/names.json";
    {
        std::string open, close, leaves;
        for (int level = 0; level < 100; ++level) {
            open += "{\"" + std::string(99, 'n') + std::to_string(level % 10) + "\":";
            close += "}";
        }
        for (int i = 0; i < 1700; ++i) leaves += (i ? ",\"l" : "\"l") + std::to_string(i) + "\":1";
        WriteFile(manyNames, open + "{" + leaves + "}" + close);
    }
    // Past the 16 MiB a change file may have, read or not.
    const std::string huge = m_folder + "/huge.ini";
    WriteFile(huge, "TraceLevel=Detailed\n");
    ASSERT_EQ(::truncate(huge.c_str(), 16 * 1024 * 1024 + 1), 0);
    WriteFile(badIni, "TraceLevel=Detailed\na line without an equals sign\n");
    WriteFile(badJson, "{\"TraceLevel\": ");
    WriteFile(goodJson, "{\"TraceLevel\": \"MediumDetailed\"}");
    WriteFile(empty, "");
    const std::string longPath = "/" + std::string(4200, 'a');
    const DeepFile deep(m_folder, 5000, "TraceLevel=Detailed\n");
    ASSERT_EQ(deep.path.size(), 5000u);

    qel::settings::SettingsChangeList namesOnly;
    namesOnly.extra.emplace();

    struct Row {
        const char* name;
        std::string file;
        bool isJson;
        qel::settings::SettingsChangeList list;
        Raised raised;
        std::string text;
        int lookups;
    };
    const std::vector<Row> rows = {
        {"no file and an empty list", "", false, {}, Raised::InvalidSettings, qel::Tr(116), 0},
        {"no file, an empty list with its names present", "", false, namesOnly, Raised::Nothing, "", 1},
        {"no file, one change", "", false, Changes({{"TraceLevel", "None"}}), Raised::Nothing, "", 1},
        {"a directory", dir, false, {}, Raised::InvalidSettings, qel::Tr(272), 0},
        {"a FIFO", fifo, false, {}, Raised::InvalidSettings, qel::Tr(272), 0},
        {"a missing path", m_folder + "/missing.ini", false, {}, Raised::InvalidSettings, qel::Tr(272), 0},
        {"a path of 4200 bytes without a slash", longPath, false, {}, Raised::InvalidSettings, qel::Tr(272), 0},
        {"an INI line the reader rejects", badIni, false, {}, Raised::InvalidSettings, qel::TrFormat(121, badIni), 0},
        {"a JSON file cut short", badJson, true, {}, Raised::InvalidSettings, qel::TrFormat(121, badJson), 0},
        {"a JSON file", goodJson, true, {}, Raised::Nothing, "", 1},
        {"a link to an INI file", link, false, {}, Raised::Nothing, "", 1},
        {"a chain of links to an INI file", chain, false, {}, Raised::Nothing, "", 1},
        {"a link to a directory", dirLink, false, {}, Raised::InvalidSettings, qel::Tr(272), 0},
        {"a link to a device", deviceLink, false, {}, Raised::InvalidSettings, qel::Tr(272), 0},
        {"a link loop", loop, false, {}, Raised::InvalidSettings, qel::Tr(272), 0},
        {"a dangling link", dangling, false, {}, Raised::InvalidSettings, qel::Tr(272), 0},
        {"a dangling link read as JSON", dangling, true, {}, Raised::InvalidSettings, qel::Tr(272), 0},
        {"a JSON file whose change names pass 16 MiB",
         manyNames,
         true,
         {},
         Raised::InvalidSettings,
         qel::TrFormat(121, manyNames),
         0},
        {"a file past 16 MiB", huge, false, {}, Raised::InvalidSettings, qel::TrFormat(121, huge), 0},
        {"a 5000-byte path through directories", deep.path, false, {}, Raised::Nothing, "", 1},
        {"an empty file is sent as it is", empty, false, {}, Raised::Nothing, "", 1},
    };
    for (const Row& row : rows) {
        m_remote.handlerLookups = 0;
        const Outcome outcome = RunWith(row.file, row.list, row.isJson);
        EXPECT_STREQ(NameOf(outcome.raised), NameOf(row.raised)) << row.name;
        EXPECT_EQ(outcome.text, row.text) << row.name;
        EXPECT_EQ(outcome.code, 0) << row.name;
        EXPECT_EQ(m_remote.handlerLookups, row.lookups) << row.name;
    }
}

// A regular file that cannot be opened is a file that cannot be read (121, naming it), not a
// path that cannot be examined.
TEST_F(SetAppSettingsTest, UnreadableFileIsNamed) {
    const std::string path = m_folder + "/locked.ini";
    WriteFile(path, "TraceLevel=Detailed\n");
    ASSERT_EQ(::chmod(path.c_str(), 0), 0);
    vorn::test::MapServiceLocator& local = m_standin.m_local;
    const auto answer = vorn::test::RunAsNobody([&]() -> std::int64_t {
        auto action = MakeSetAppSettings(&local, path.c_str(), false, {}, false);
        const Outcome outcome = ExecAction(*action, nullptr);
        if (outcome.raised != Raised::InvalidSettings) return 1;
        if (outcome.text == qel::Tr(272)) return 2;
        return outcome.text == qel::TrFormat(121, path) ? 0 : 3;
    });
    if (!answer) GTEST_SKIP() << "cannot drop privileges";
    EXPECT_EQ(*answer, 0) << "1: no InvalidSettingsException, 2: told as a path that cannot be examined";
}

// The program's own texts in English, from the staged interface translation, for a scope.
class EnglishTexts {
public:
    EnglishTexts() {
        m_loaded = m_translator.load(QStringLiteral(VORN_TRANSLATION_EN)) &&
                   QCoreApplication::installTranslator(&m_translator);
    }
    ~EnglishTexts() { QCoreApplication::removeTranslator(&m_translator); }
    EnglishTexts(const EnglishTexts&) = delete;
    EnglishTexts& operator=(const EnglishTexts&) = delete;
    [[nodiscard]] bool Loaded() const { return m_loaded; }

private:
    int m_argc = 1;
    char m_name[32] = "set_app_settings_test";
    char* m_argv[2] = {m_name, nullptr};
    QCoreApplication m_application{m_argc, m_argv};
    QTranslator m_translator;
    bool m_loaded = false;
};

const char* const kTooLarge = "The changes are too many to be applied at once. Apply them in smaller parts.";

// Each answer of the service: five codes become their exceptions with the catalogue's texts,
// every other code (success or failure) comes back with the joined messages. A list refused for
// its size without a message used to come back with an empty text: it says so instead.
// deviation: the text of a refusal for size without messages is the program's own, not the
// (empty) joined messages.
TEST_F(SetAppSettingsTest, ServiceAnswers) {
    UseRemote();
    const EnglishTexts english;
    ASSERT_TRUE(english.Loaded());
    const std::string statement = qel::tools::ProductPath("/opt/ornaveld/vorn/doc/qrb_license.en");
    const std::string twoMessages = "Cannot parse the value \"x\" of the setting \"y\".\nInvalid setting: z.";
    struct Row {
        const char* name;
        std::vector<std::string> answer;
        Raised raised;
        std::string text;
        ura::result_t code;
    };
    const std::vector<Row> rows = {
        {"access denied is told with its code",
         {"0x80000045", "939:ignored"},
         Raised::InvalidResult,
         "The operation failed with result -2147483579.",
         ura::errors::eAccessDenied},
        {"the statement not accepted names the statement in the language",
         {"0xAD280009"},
         Raised::QrbNotAccepted,
         "The statement of the cloud reputation network has not been accepted. Read it in " + statement + ".",
         0},
        {"invalid settings join their messages",
         {"0x2D280003", "379:x,y", "939:z"},
         Raised::InvalidSettings,
         twoMessages,
         0},
        {"blocked by the policy", {"0xAD280003", "939:locked"}, Raised::BlockedByPolicy, "Invalid setting: locked.", 0},
        {"not allowed in the mode", {"0xAD28004E", "939:mode"}, Raised::NotAllowedInZmolt, "Invalid setting: mode.", 0},
        {"success with a message", {"1", "939:later"}, Raised::Nothing, "Invalid setting: later.", 1},
        {"another failure is returned, not raised", {"0x80000046"}, Raised::Nothing, "", ura::errors::eInvalidArgument},
        {"another failure keeps its messages",
         {"0x80000046", "379:x,y", "939:z"},
         Raised::Nothing,
         twoMessages,
         ura::errors::eInvalidArgument},
        {"a list too large to be taken is told so",
         {"0x80000041"},
         Raised::Nothing,
         kTooLarge,
         ura::errors::eOutOfMemory},
        {"a list too large to be taken keeps the service's messages",
         {"0x80000041", "939:z"},
         Raised::Nothing,
         "Invalid setting: z.",
         ura::errors::eOutOfMemory},
    };
    for (const Row& row : rows) {
        std::vector<std::string> command{"app-settings-answer"};
        command.insert(command.end(), row.answer.begin(), row.answer.end());
        m_standin.m_service.Ctl(command);
        const Outcome outcome = RunWith("", Changes({{"TraceLevel", "Detailed"}}));
        EXPECT_STREQ(NameOf(outcome.raised), NameOf(row.raised)) << row.name;
        EXPECT_EQ(outcome.text, row.text) << row.name;
        EXPECT_EQ(outcome.code, row.code) << row.name;
    }
}

// A change file of exactly 16 MiB whose lines each give the change, padded with blanks to
// 32 bytes, and a line of blanks for the rest.
void WriteChangeFile(const std::string& path, std::size_t changes, const std::string& change) {
    constexpr std::size_t kFile = 16u << 20, kLine = 32;
    std::string line = change;
    line.resize(kLine - 1, ' ');
    line += '\n';
    std::string text;
    text.reserve(kFile);
    for (std::size_t i = 0; i < changes; ++i) text += line;
    text.resize(kFile - 1, ' ');
    text += '\n';
    WriteFile(path, text);
}

// The largest change files: the most the reader takes, one change more, and as many changes in
// a request past the frame bound. Each reads and sends 16 MiB under the sanitizers: apart, so no
// one test holds all three (together they took 183 s of 300 on two loaded cores).
struct LargestChangeFile {
    const char* name;
    std::size_t changes;
    const char* change;
    Raised raised;
    enum Told { kNothing, kUnreadable, kTooMany } told;
    ura::result_t code;
    // Applied: the service has the change afterwards.
    bool applied;
};

class LargestChangeFiles : public SetAppSettingsTest, public ::testing::WithParamInterface<LargestChangeFile> {};

// Guards the largest change lists the program reads against the service's budget: its reader
// takes a change file of up to 16 MiB whose changes hold at most three times the file, 96 bytes
// a short change, so at most 524,287 changes; the service refused every list of more than about
// 98,000 short changes (0x80000041) and the user was told nothing. The most the program reads,
// in the shortest shape the service takes (a 16 MB request), is now answered; one change more
// is refused by the reader; and as many changes whose request would pass the 16 MiB frame bound
// are refused by the client before anything is sent (0x80000044, where it said 0x80000046 as for
// a malformed answer), with the text that says the list is too large.
TEST_P(LargestChangeFiles, AreAnsweredOrToldTooLarge) {
    const LargestChangeFile& row = GetParam();
    UseRemote();
    const EnglishTexts english;
    ASSERT_TRUE(english.Loaded());
    // Its own large request: under the sanitizers on a loaded machine it takes more than 5 s.
    const vorn::test::CallTimeout timeout(60000);
    const std::string path = m_folder + "/large.ini";
    // Away from what the largest sets.
    ASSERT_EQ(RunWith("", Changes({{"UseQRB", "Basic"}})).code, ura::sOk);
    WriteChangeFile(path, row.changes, row.change);
    const Outcome outcome = RunWith(path, {});
    EXPECT_STREQ(NameOf(outcome.raised), NameOf(row.raised));
    const std::string told = row.told == LargestChangeFile::kUnreadable
                                 ? "Cannot read settings from the file \"" + path + "\"."
                             : row.told == LargestChangeFile::kTooMany ? kTooLarge
                                                                       : "";
    EXPECT_EQ(outcome.text, told);
    EXPECT_EQ(outcome.code, row.code);
    // The connection goes on, with the largest applied and the others not.
    ura::objptr_t<qel::IAppSettingsHandler> handler;
    ASSERT_GE(m_standin.m_remote->GetInterface(qel::IAppSettingsHandler::iid, 0, ura::AsOut(handler.Ref())), 0);
    qel::settings::AppSettings settings;
    ASSERT_GE(handler->GetAppSettings(settings), 0);
    EXPECT_EQ(settings.UseQRB == 0, row.applied) << "UseQRB No";
}

const LargestChangeFile kLargestChangeFiles[] = {
    {"the most changes a 16 MiB file gives", 524287, "UseQRB=No", Raised::Nothing, LargestChangeFile::kNothing,
     ura::sOk, true},
    {"one change more than the reader takes", 524288, "UseQRB=No", Raised::InvalidSettings,
     LargestChangeFile::kUnreadable, 0, false},
    {"as many, in a request past the frame bound", 524287, "TraceLevel=None", Raised::Nothing,
     LargestChangeFile::kTooMany, ura::errors::eBufferTooSmall, false},
};

INSTANTIATE_TEST_SUITE_P(SetAppSettingsTest, LargestChangeFiles, ::testing::ValuesIn(kLargestChangeFiles),
                         [](const ::testing::TestParamInfo<LargestChangeFile>& info) {
                             std::string name = info.param.name;
                             for (char& ch : name)
                                 if (!std::isalnum(static_cast<unsigned char>(ch))) ch = '_';
                             return name;
                         });

// The proxy address can hold a password: it travels in the IPC form, which the service decodes
// with the shared key (a plain text is no base64 and would be refused), and it never shows in
// the trace; a name that only looks like it is neither converted nor hidden.
TEST_F(SetAppSettingsTest, ProxyServerTravelsScrambledAndIsNotTraced) {
    UseRemote();
    const std::string secret = "alice:s3cret@proxy.example:3128";
    const Outcome sent = RunWith("", Changes({{"ProxyServer", secret}}));
    EXPECT_STREQ(NameOf(sent.raised), NameOf(Raised::Nothing)) << sent.text;
    EXPECT_EQ(m_standin.m_service.Ctl({"proxy-is", secret}), "yes\n") << "the service decoded what was sent";

    const Outcome lookalike = RunWith("", Changes({{"proxyserver", "bob:pw@other.example:8080"}}));
    ASSERT_EQ(lookalike.raised, Raised::InvalidSettings) << lookalike.text;
    EXPECT_NE(
        lookalike.text.find("Cannot parse the value \"bob:pw@other.example:8080\" of the setting \"proxyserver\""),
        std::string::npos)
        << lookalike.text;

    bool masked = false;
    for (const std::string& line : m_standin.m_tracer.Texts()) {
        EXPECT_EQ(line.find("s3cret"), std::string::npos) << line;
        masked = masked || line == "ProxyServer : ***";
    }
    EXPECT_TRUE(masked);
}

// deviation: traced values have their credentials masked wherever the secret sits; the proxy
// setting, here a member of a JSON section that reaches the list under its dotted name, shows no
// value at all.
TEST_F(SetAppSettingsTest, CredentialsOfAnyChangeAreMaskedInTheTrace) {
    UseRemote();
    const std::string file = m_folder + "/nested.json";
    WriteFile(file, "{\"AppSettings\": {\"ProxyServer\": \"alice:Hunter2Pw@proxy.example\"}}");
    (void)RunWith(file, {}, true);
    (void)RunWith("", Changes({{"Other", "http://bob:Hunter2Pw@proxy.example:8080/"}}));
    std::vector<std::string> masked;
    for (const std::string& line : m_standin.m_tracer.Texts()) {
        EXPECT_EQ(line.find("Hunter2Pw"), std::string::npos) << line;
        if (line.find("***") != std::string::npos) masked.push_back(line);
    }
    EXPECT_EQ(masked, (std::vector<std::string>{"AppSettings.ProxyServer : ***",
                                                "Other : http://bob:***@proxy.example:8080/"}));
}

// Guards the proxy password in every trace the action and its readers write: a password holding
// "://" or beginning with "//" got past the credential mask whenever the setting was not named
// exactly "ProxyServer" (under its section, as a dotted key or JSON member, quoted after a
// byte-order mark, in single quotes), and a value split over lines showed its rest in the line
// trace and the error trace, also when a NUL before the "@" cut the error text short, when the
// rest held no "@" at all, or came after a blank line; a line ended by CR alone hid a proxy line
// inside another setting's value or a section's name. Then the key was still not known in
// typographic quotes, backticks or guillemets, behind a comment mark, with narrow, ideographic or
// zero-width blanks in or around it, in full-width letters or with diacritics, before a full
// stop, or with a level under it (a section, a JSON list or object); and the line after an
// unfinished value showed whole when it had its own "=" or was a section.
// deviation: a value of the proxy setting, however its name is written, and all under it are
// traced as "***"; a line that cannot be read is traced without what stands before its last "@",
// the rest of a split proxy value not at all, and the change made by the line after an
// unfinished proxy value as "*** : ***".
TEST_F(SetAppSettingsTest, ProxyPasswordsNeverTracedTable) {
    UseRemote();
    const std::string address = "http://alice:Pw://Secret9@proxy:3128";
    struct Row {
        const char* name;
        std::string text;
        bool isJson;
        std::string traced;  // a whole trace line, or the end of one
    };
    const Row rows[] = {
        {"key in its section", "[AppSettings]\nProxyServer=" + address + "\n", false, "AppSettings.ProxyServer : ***"},
        {"password beginning with two slashes", "[AppSettings]\nProxyServer=alice://Secret9@proxy:3128\n", false,
         "AppSettings.ProxyServer : ***"},
        {"nested JSON member", "{\"AppSettings\": {\"ProxyServer\": \"" + address + "\"}}", true,
         "AppSettings.ProxyServer : ***"},
        {"dotted JSON member", "{\"AppSettings.ProxyServer\": \"" + address + "\"}", true,
         "AppSettings.ProxyServer : ***"},
        {"dotted key", "AppSettings.ProxyServer=" + address + "\n", false, "AppSettings.ProxyServer=***"},
        {"quoted key after a byte-order mark", "\xEF\xBB\xBF\"ProxyServer\"=" + address + "\n", false,
         "\xEF\xBB\xBF\"ProxyServer\" : ***"},
        {"quoted key in its section", "[AppSettings]\n\"ProxyServer\" = " + address + "\n", false,
         "AppSettings.\"ProxyServer\" : ***"},
        {"value split over two lines", "[AppSettings]\nProxyServer=http://alice:Pw:\n//Secret9@proxy:3128\n", false,
         "proxy.ini: ***"},
        {"NUL before the at sign",
         "[AppSettings]\nProxyServer=http://alice:Pw:\n//Secret9" + std::string(1, '\0') + "@proxy:3128\n", false,
         "proxy.ini: ***"},
        {"rest of a split value without an at sign", "[AppSettings]\nProxyServer=http://alice:\nSecret9\n", false,
         "proxy.ini: ***"},
        {"rest split over two more lines", "[AppSettings]\nProxyServer=http://alice:Pw\n//Secret9\n@proxy\n", false,
         "proxy.ini: ***"},
        {"rest after a blank line", "[AppSettings]\nProxyServer=http://alice:\n\nSecret9\n", false, "proxy.ini: ***"},
        {"rest after a section header inside the value", "ProxyServer=http://alice:\n[AppSettings]\nSecret9\n", false,
         "proxy.ini: ***"},
        {"key after a stray equals sign", "[AppSettings]\n=ProxyServer=http://alice:Secret9\n", false,
         "proxy.ini: =ProxyServer=***"},
        {"rest too long to read", "[AppSettings]\nProxyServer=http://alice:\nSecret9" + std::string(5000, 'x') + "\n",
         false, "proxy.ini: settings string is too long"},
        {"key in single quotes", "[AppSettings]\n'ProxyServer'=" + address + "\n", false,
         "AppSettings.'ProxyServer' : ***"},
        {"key in single quotes, blanks and other letters",
         "[AppSettings]\n' proxyserver ' = alice://Secret9@proxy:3128\n", false, "AppSettings.' proxyserver ' : ***"},
        {"key between no-break spaces", "[AppSettings]\n\xC2\xA0ProxyServer\xC2\xA0=" + address + "\n", false,
         "AppSettings.\xC2\xA0ProxyServer\xC2\xA0 : ***"},
        {"key line ended by CR alone", "[AppSettings]\nTraceLevel=Debug\r'ProxyServer'=" + address + "\n", false,
         "AppSettings.TraceLevel : Debug\r'ProxyServer'=***"},
        {"key after a section on its line", "[AppSettings] ProxyServer=" + address + "\nTraceLevel=Debug\n", false,
         "AppSettings ProxyServer=*** : ***"},
        {"section line holding the key after a CR",
         "[AppSettings]\nTraceLevel=Debug\r[AppSettings] ProxyServer=" + address + "\n", false,
         "AppSettings.TraceLevel : Debug\r[AppSettings] ProxyServer=***"},
        {"section line ended by CR alone", "[AppSettings]\rProxyServer=" + address + "\nTraceLevel=Debug\n", false,
         "AppSettings\rProxyServer=*** : ***"},
        // Other spellings of the key: its letters, all else dropped and case folded, hold it.
        {"key in typographic double quotes", "[AppSettings]\n\u201CProxyServer\u201D=" + address + "\n", false,
         "AppSettings.\u201CProxyServer\u201D : ***"},
        {"key in typographic single quotes", "[AppSettings]\n\u2018ProxyServer\u2019=" + address + "\n", false,
         "AppSettings.\u2018ProxyServer\u2019 : ***"},
        {"key in low and high quotes", "[AppSettings]\n\u201EProxyServer\u201C=" + address + "\n", false,
         "AppSettings.\u201EProxyServer\u201C : ***"},
        {"key in backticks", "[AppSettings]\n`ProxyServer`=" + address + "\n", false,
         "AppSettings.`ProxyServer` : ***"},
        {"key in guillemets", "[AppSettings]\n\u00ABProxyServer\u00BB=" + address + "\n", false,
         "AppSettings.\u00ABProxyServer\u00BB : ***"},
        {"key in single guillemets", "[AppSettings]\n\u2039ProxyServer\u203A=" + address + "\n", false,
         "AppSettings.\u2039ProxyServer\u203A : ***"},
        {"key commented out with a hash", "[AppSettings]\n#ProxyServer=" + address + "\n", false,
         "AppSettings.#ProxyServer : ***"},
        {"key commented out with a semicolon", "[AppSettings]\n;ProxyServer=" + address + "\n", false,
         "AppSettings.;ProxyServer : ***"},
        {"key commented out, value without its host", "[AppSettings]\n#ProxyServer=http://alice:Secret9\n", false,
         "AppSettings.#ProxyServer : ***"},
        {"narrow no-break spaces around the key", "[AppSettings]\n\u202FProxyServer\u202F=" + address + "\n", false,
         "AppSettings.\u202FProxyServer\u202F : ***"},
        {"ideographic space before the key", "[AppSettings]\n\u3000ProxyServer=" + address + "\n", false,
         "AppSettings.\u3000ProxyServer : ***"},
        {"zero-width space inside the key", "[AppSettings]\nProxy\u200BServer=" + address + "\n", false,
         "AppSettings.Proxy\u200BServer : ***"},
        {"zero-width no-break space inside the key", "[AppSettings]\nProxy\uFEFFServer=" + address + "\n", false,
         "AppSettings.Proxy\uFEFFServer : ***"},
        {"word joiner after the key", "[AppSettings]\nProxyServer\u2060=" + address + "\n", false,
         "AppSettings.ProxyServer\u2060 : ***"},
        {"blank inside the key, value without its host", "[AppSettings]\nProxy Server=http://alice:Secret9\n", false,
         "AppSettings.Proxy Server : ***"},
        {"full-width key",
         "[AppSettings]\n\uFF30\uFF52\uFF4F\uFF58\uFF59\uFF33\uFF45\uFF52\uFF56\uFF45\uFF52=" + address + "\n", false,
         "\uFF33\uFF45\uFF52\uFF56\uFF45\uFF52 : ***"},
        {"key with a diacritic", "[AppSettings]\nProxyS\u00E9rver=" + address + "\n", false,
         "AppSettings.ProxyS\u00E9rver : ***"},
        {"key with a combining mark", "[AppSettings]\nProxySe\u0301rver=" + address + "\n", false,
         "AppSettings.ProxySe\u0301rver : ***"},
        {"key ending in a full stop", "[AppSettings]\nProxyServer.=" + address + "\n", false,
         "AppSettings.ProxyServer. : ***"},
        {"JSON member in typographic quotes", "{\"AppSettings\": {\"\u201CProxyServer\u201D\": \"" + address + "\"}}",
         true, "AppSettings.\u201CProxyServer\u201D : ***"},
        {"JSON member commented out", "{\"AppSettings\": {\"#ProxyServer\": \"http://alice:Secret9\"}}", true,
         "AppSettings.#ProxyServer : ***"},
        {"JSON member with a zero-width space", "{\"AppSettings\": {\"ProxyServer\\u200b\": \"" + address + "\"}}",
         true, "AppSettings.ProxyServer\u200B : ***"},
        // A level under the key: everything under it is masked, names too.
        {"section named after the key", "[ProxyServer]\nAddress=" + address + "\n", false, "ProxyServer.*** : ***"},
        {"section under the key", "[AppSettings.ProxyServer]\nUrl=" + address + "\n", false,
         "AppSettings.ProxyServer.*** : ***"},
        {"JSON list as the value", "{\"AppSettings\": {\"ProxyServer\": [\"" + address + "\"]}}", true,
         "AppSettings.ProxyServer.*** : ***"},
        {"JSON object as the value", "{\"AppSettings\": {\"ProxyServer\": {\"url\": \"" + address + "\"}}}", true,
         "AppSettings.ProxyServer.*** : ***"},
        {"JSON member name under the key", "{\"ProxyServer\": {\"http://alice:Secret9@proxy\": 1}}", true,
         "ProxyServer.*** : ***"},
        {"line without a key under a section named after the key", "[ProxyServer]\nhttp://alice:Secret9\n", false,
         "proxy.ini: ***"},
        {"line without a key that holds the key", "[AppSettings]\n#ProxyServer http://alice:Secret9\n", false,
         "proxy.ini: #ProxyServer***"},
        // The line right after an unfinished proxy value is masked whatever it looks like, and so
        // are the changes it makes.
        {"key line after a value ending in a colon",
         "[AppSettings]\nProxyServer=http://alice:\nPw=Secret9@proxy:3128\n", false, "*** : ***"},
        {"key line after a value lacking its host", "[AppSettings]\nProxyServer=http://alice:Pw\nSecret9=@proxy:3128\n",
         false, "*** : ***"},
        {"section line after a value ending in a colon",
         "[AppSettings]\nProxyServer=http://alice:\n[Secret9@proxy:3128]\nTraceLevel=Debug\n", false, "*** : ***"},
        {"key line after blank lines", "[AppSettings]\nProxyServer=http://alice:\n\nPw=Secret9\n", false, "*** : ***"},
        {"line beginning with an equals sign", "[AppSettings]\nProxyServer=http://alice:\n=Secret9\n", false,
         "proxy.ini: ***"},
        {"key line after an unfinished value of a key commented out",
         "[AppSettings]\n#ProxyServer=http://alice:\nPw=Secret9\n", false, "*** : ***"},
        {"key line after an unfinished value in a line ended by CR alone",
         "[AppSettings]\nTraceLevel=Debug\rProxyServer=http://alice:\nPw=Secret9\n", false, "*** : ***"},
    };
    // Each shape that still shows the password, so a run tells how many are left.
    std::vector<std::string> tracing;
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        m_standin.m_tracer.Clear();
        const std::string file = m_folder + (row.isJson ? "/proxy.json" : "/proxy.ini");
        WriteFile(file, row.text);
        const Outcome outcome = RunWith(file, {}, row.isJson);
        bool shown = false;
        bool traced = false;
        for (const std::string& line : m_standin.m_tracer.Texts()) {
            EXPECT_EQ(line.find("Secret9"), std::string::npos) << line;
            traced = traced || line.find("Secret9") != std::string::npos;
            shown = shown || (line.size() >= row.traced.size() &&
                              line.compare(line.size() - row.traced.size(), row.traced.size(), row.traced) == 0);
        }
        if (traced) tracing.push_back(row.name);
        EXPECT_TRUE(shown) << "no trace line ends with " << row.traced;
        // Only traces change: a file that was read reaches the service as written, whose answer
        // quotes the setting it does not know with its value.
        if (row.traced.rfind("proxy.ini: ", 0) != 0) {
            EXPECT_NE(outcome.text.find("Secret9"), std::string::npos) << outcome.text;
        }
    }
    std::string names;
    for (const std::string& name : tracing) names += "\n  " + name;
    EXPECT_TRUE(tracing.empty()) << tracing.size() << " of " << std::size(rows)
                                 << " shapes trace the password:" << names;
}

// Guards the other side of the proxy rule in the action's traces: names whose letters do not
// hold the proxy key's keep their exact traces, values never make a proxy name, and a finished
// proxy value hides nothing after it; a name that holds the letters is masked.
TEST_F(SetAppSettingsTest, LegitimateTwinsTraceAsWrittenTable) {
    UseRemote();
    struct Row {
        const char* name;
        std::string text;
        bool isJson;
        std::vector<std::string> traced;  // every "name : value" trace, in order
    };
    const Row rows[] = {
        {"keys near the proxy key",
         "[Network]\nProxy=on\nServerProxy=http://bob:pw@proxy:1\nUseProxy=true\nProxy Port=8080\n",
         false,
         {"Network.Proxy : on", "Network.ServerProxy : http://bob:***@proxy:1", "Network.UseProxy : true",
          "Network.Proxy Port : 8080"}},
        {"keys with comment marks",
         "#Comment=1\n;Note=proxy server: on\n",
         false,
         {"#Comment : 1", ";Note : proxy server: on"}},
        {"a value that names the proxy key",
         "Note=ProxyServer=http://bob:pw@proxy\n",
         false,
         {"Note : ProxyServer=http://bob:***@proxy"}},
        {"JSON members near the proxy key",
         "{\"Proxy\": {\"Enabled\": true, \"Port\": 8080}, \"UseProxy\": 1}",
         true,
         {"Proxy.Enabled : true", "Proxy.Port : 8080", "UseProxy : 1"}},
        {"lines after a finished proxy value",
         "[AppSettings]\nProxyServer=http://alice:Pw@proxy:3128\nTraceLevel=Debug\n[Other]\nA=1\n",
         false,
         {"AppSettings.ProxyServer : ***", "AppSettings.TraceLevel : Debug", "Other.A : 1"}},
        // A name that holds the proxy key's letters is a proxy name, and a value of it without an
        // "@host" is unfinished.
        {"a longer key holding the proxy key",
         "ProxyServerPort=3128\nA=1\n",
         false,
         {"ProxyServerPort : ***", "*** : ***"}},
        // a deviation: a proxy address without credentials cannot be told from one cut short
        // before its "@host", so the change after it is masked too.
        {"the line after an address without credentials",
         "ProxyServer=http://proxy.example:3128\nTraceLevel=Debug\n",
         false,
         {"ProxyServer : ***", "*** : ***"}},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        m_standin.m_tracer.Clear();
        const std::string file = m_folder + (row.isJson ? "/twin.json" : "/twin.ini");
        WriteFile(file, row.text);
        (void)RunWith(file, {}, row.isJson);
        std::vector<std::string> traced;
        for (const std::string& line : m_standin.m_tracer.Texts())
            if (line.find(" : ") != std::string::npos && line.find('\n') == std::string::npos &&
                line.find("qel::") == std::string::npos)
                traced.push_back(line);
        EXPECT_EQ(traced, row.traced);
    }
}

// A service without the settings handler is a framework failure, not a settings message.
TEST_F(SetAppSettingsTest, MissingHandlerRaisesTheCheckFailure) {
    UseRemote();
    m_standin.m_service.Ctl({"fail-lookup", "0x9D6CC750"});
    auto action = MakeSetAppSettings(&m_standin.m_local, "", false, Changes({{"TraceLevel", "None"}}), false);
    try {
        action->Exec(&m_remote);
        FAIL() << "no exception";
    } catch (const ura::CheckResultFailedException& e) {
        EXPECT_TRUE(e.message() == ura::types::string16_t(u"Cannot get interface IAppSettingsHandler"));
    }
}

// The object is counted as live from creation to its last Release, and a constructor that
// cannot get its tracer leaves nothing counted behind.
TEST(SetAppSettingsObject, LiveCountAndMissingTracer) {
    vorn::test::RecordingTracer tracer;
    vorn::test::MapServiceLocator local;
    local.Add(ura::ITracer::iid, &tracer);
    const std::int32_t before = ura::module_object_count.load();
    {
        auto action = MakeSetAppSettings(&local, nullptr, false, {}, false);
        EXPECT_EQ(ura::module_object_count.load(), before + 1);
        ura::objptr_t<ura::IObject> other;
        EXPECT_EQ(action->QueryInterface(0x12345678, ura::AsOut(other.Ref())), ura::errors::eNoInterface);
        EXPECT_FALSE(other);
    }
    EXPECT_EQ(ura::module_object_count.load(), before);
    EXPECT_EQ(local.References(), 0) << "the locator reference is given back";

    vorn::test::MapServiceLocator noTracer;
    EXPECT_THROW(MakeSetAppSettings(&noTracer, nullptr, false, {}, false), ura::GetInterfaceException);
    EXPECT_EQ(ura::module_object_count.load(), before);
}

// Callers reach the action by slot number; the two unnamed slots keep their defaults.
TEST(SetAppSettingsObject, ActionSlots) {
    using vorn::test::SlotOf;
    EXPECT_EQ(SlotOf(&qel::remote_actions::IAction::Exec), 3u);
    EXPECT_EQ(SlotOf(&qel::remote_actions::IAction::Reserved4), 4u);
    EXPECT_EQ(SlotOf(&qel::remote_actions::IAction::Reserved5), 5u);
    vorn::test::RecordingTracer tracer;
    vorn::test::MapServiceLocator local;
    local.Add(ura::ITracer::iid, &tracer);
    auto action = MakeSetAppSettings(&local, nullptr, false, {}, false);
    EXPECT_EQ(action->Reserved4(), nullptr);
    EXPECT_EQ(action->Reserved5(), 1);
}

}  // namespace
