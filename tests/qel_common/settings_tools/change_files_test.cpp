// INI and JSON settings change files: the line reader, list item names, credential masking
// and the two file loaders with their open rule.

#include <gtest/gtest.h>
#include <json/reader.h>
#include <sys/stat.h>
#include <unistd.h>

#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "../filesystem/fs_test_util.h"
#include "map_service_locator.h"
#include "qel_common/settings_tools/settings_tools.h"
#include "qel_common/settings_tools/settings_tools_json.h"
#include "qel_common/tools/process_tools.h"
#include "recording_tracer.h"
#include "ura/trace/trace.h"
#include "ura/trace/tracer.h"

namespace {

using Changes = std::vector<std::pair<std::string, std::string>>;

Changes ChangesOf(const qel::settings::SettingsChangeList& list) {
    Changes changes;
    for (const auto& change : list.changes)
        changes.emplace_back(std::string(change.name.data(), change.name.size()),
                             std::string(change.value.data(), change.value.size()));
    return changes;
}

bool AnyLineContains(const vorn::test::RecordingTracer& tracer, const std::string& text) {
    for (const std::string& line : tracer.Texts())
        if (line.find(text) != std::string::npos) return true;
    return false;
}

// ---- INI lines ----

struct IniCase {
    const char* name;
    std::string text;
    Changes expected;
};

class IniReader : public testing::TestWithParam<IniCase> {};

// Guards the reader's own rules: sections taken as written, keys and values trimmed, quotes
// dropped from values only, no comment syntax, repeated keys kept.
TEST_P(IniReader, GivesTheChangesInFileOrder) {
    qel::settings::SettingsChangeList list;
    std::istringstream stream(GetParam().text);
    qel::tools::ReadIniImpl(nullptr, stream, std::string(), list);
    EXPECT_EQ(ChangesOf(list), GetParam().expected);
}

const std::string k4096(4096 - 2, 'v');

INSTANTIATE_TEST_SUITE_P(
    Lines, IniReader,
    testing::Values(
        IniCase{"SectionKeyTrimmedAndQuotesRemoved",
                "[General]\nTraceLevel = \"Debug\"\n",
                {{"General.TraceLevel", "Debug"}}},
        IniCase{"KeyBeforeAnySection", "Key=1\n[S]\nK=2", {{"Key", "1"}, {"S.K", "2"}}},
        IniCase{"BlanksInsideBracketsStay", "[ Scan ]\nMode=1\n", {{" Scan .Mode", "1"}}},
        IniCase{"TextAfterBracketJoinsSection", "[a]b\nk=v\n", {{"ab.k", "v"}}},
        IniCase{"SectionWithoutClosingBracket", "[a\nk=v\n", {{"a.k", "v"}}},
        IniCase{"EmptySectionDropsThePrefix", "[a]\nk=1\n[]\nk=2\n", {{"a.k", "1"}, {"k", "2"}}},
        IniCase{"DottedSection", "[A.B]\nKey=1\n", {{"A.B.Key", "1"}}},
        IniCase{"QuotesRemovedFromValueKeptInKey", "Key=a\"b\"c\n\"K\"=v\n", {{"Key", "abc"}, {"\"K\"", "v"}}},
        IniCase{"EmptyValueAndFurtherEqualsSigns", "Key=\nKey2=a=b\n", {{"Key", ""}, {"Key2", "a=b"}}},
        IniCase{"BlankLinesAndCarriageReturns", " \t \nA=1\r\n\r\nB=2\r\n", {{"A", "1"}, {"B", "2"}}},
        IniCase{"SemicolonIsNoComment", ";Key=1\n#K=2\n", {{";Key", "1"}, {"#K", "2"}}},
        IniCase{"RepeatedKeysStay", "[S]\nK=1\nK=2\n", {{"S.K", "1"}, {"S.K", "2"}}},
        IniCase{
            "ByteOrderMarkIsPartOfTheFirstLine", "\xEF\xBB\xBF[S]=x\nK=1\n", {{"\xEF\xBB\xBF[S]", "x"}, {"K", "1"}}},
        IniCase{"LineOf4096CharactersIsRead", "K=" + k4096 + "\n", {{"K", k4096}}},
        IniCase{"LastLineWithoutLineFeed", "A=1\nB=2", {{"A", "1"}, {"B", "2"}}}),
    [](const testing::TestParamInfo<IniCase>& info) { return std::string(info.param.name); });

// Guards the length limit and that what came before a failing line stays in the list.
TEST(IniReaderFailures, OverLongAndKeylessLinesThrowAndKeepEarlierChanges) {
    struct Row {
        const char* name;
        std::string badLine;
        std::string what;
    };
    const std::string longLine = "K=" + std::string(4096 - 1, 'v');
    for (const Row& row : {Row{"4097 characters", longLine, "settings string is too long"},
                           Row{"no equals sign", ";comment", ";comment"}, Row{"equals first", "=v", "=v"}}) {
        SCOPED_TRACE(row.name);
        qel::settings::SettingsChangeList list;
        std::istringstream stream("A=1\n" + row.badLine + "\nB=2\n");
        try {
            qel::tools::ReadIniImpl(nullptr, stream, std::string(), list);
            ADD_FAILURE() << "no exception";
        } catch (const std::exception& error) {
            EXPECT_EQ(std::string(error.what()), row.what);
        }
        EXPECT_EQ(ChangesOf(list), (Changes{{"A", "1"}}));
    }
}

// Guards that changes are appended, never replacing what the caller's list held.
TEST(IniReaderFailures, AppendsToAnExistingList) {
    qel::settings::SettingsChangeList list;
    list.changes.push_back({ura::types::string8_t("Old"), ura::types::string8_t("1")});
    std::istringstream stream("New=2\n");
    qel::tools::ReadIniImpl(nullptr, stream, "S", list);
    EXPECT_EQ(ChangesOf(list), (Changes{{"Old", "1"}, {"S.New", "2"}}));
}

// ---- item names ----

TEST(ArrayItemNames, IsArrayItemNameTable) {
    const std::pair<std::string, bool> rows[] = {
        {"item_0001", true}, {"item_7", true},  {"item_ 12", true},  {"item_-4", true},           {"item_", false},
        {"item_1x", false},  {"Item_1", false}, {"item_12 ", false}, {"item_99999999999", false}, {"", false},
        {"ite", false},
    };
    for (const auto& [name, expected] : rows) EXPECT_EQ(qel::tools::IsArrayItemName(name), expected) << name;
}

// Guards the zero padding, the growth beyond four digits and the item after no item.
TEST(ArrayItemNames, NextArrayItemNameTable) {
    const std::pair<std::string, std::string> rows[] = {
        {"item_0009", "item_0010"},
        {"item_9999", "item_10000"},
        {"item_12abc", "item_0013"},
        {"abcde7", "item_0008"},
        {"", "item_0000"},
        {"item_", "item_0000"},
        {"item_-5", "item_-004"},
        {"item_x", "item_0000"},
        {"item_99999999999", "item_0000"},
        {"item_2147483647", "item_2147483648"},
    };
    for (const auto& [name, expected] : rows) EXPECT_EQ(qel::tools::NextArrayItemName(name), expected) << name;
}

// ---- masking ----

// Guards that no password of a proxy line reaches a trace, whatever its form, and that a key
// written with a byte-order mark, in quotes, under its section's dotted name or in other letters
// is still known as the proxy key; a line without a key, which may be the rest of a proxy address
// split over two lines, shows nothing before its last "@" (a password with "://" in it, or one
// beginning with "//", got past the credential mask).
// deviation: a line without a key is traced masked, where it was to be traced as it stands.
TEST(Masking, SettingsLinesTable) {
    const std::pair<std::string, std::string> rows[] = {
        {"ProxyServer=user:secret@host:8080", "ProxyServer=***"},
        {"ProxyServer=user:secret@host", "ProxyServer=***"},
        {"ProxyServer=user:p@ss@host:3128", "ProxyServer=***"},
        {"ProxyServer=http://user:secret@[2001:db8::1]:3128", "ProxyServer=***"},
        {" ProxyServer = x", "ProxyServer=***"},
        {"\xEF\xBB\xBFProxyServer=u:secret@h", "\xEF\xBB\xBFProxyServer=***"},
        {"\"ProxyServer\"=u:secret@h", "\"ProxyServer\"=***"},
        {"\xEF\xBB\xBF\"ProxyServer\" = u:secret@h", "\xEF\xBB\xBF\"ProxyServer\"=***"},
        {"AppSettings.ProxyServer=http://alice:Pw://Secret9@proxy:3128", "AppSettings.ProxyServer=***"},
        {"proxyserver=alice://Secret9@proxy:3128", "proxyserver=***"},
        {"ProxyServer", "ProxyServer"},
        {"//Secret9@proxy:3128", "***@proxy:3128"},
        {"alice:Pw://Secret9@a@proxy:3128", "***@proxy:3128"},
        {std::string("//Secret9\0@proxy:3128", 21), "***@proxy:3128"},
        {"=ProxyServer=http://alice:Pw://Secret9@proxy", "=ProxyServer=***"},
        {"'ProxyServer'=http://alice:Pw://Secret9@proxy", "'ProxyServer'=***"},
        {"'AppSettings.ProxyServer' = alice://Secret9@proxy", "'AppSettings.ProxyServer'=***"},
        {"TraceLevel=Debug\rProxyServer=http://alice:Pw://Secret9@proxy", "TraceLevel=Debug\rProxyServer=***"},
        {"[AppSettings]\rProxyServer=http://alice:Pw://Secret9@proxy", "[AppSettings]\rProxyServer=***"},
        {"=x\f'ProxyServer'=http://alice:Secret9", "=x\f'ProxyServer'=***"},
        {"[AppSettings]ProxyServer=http://alice:Pw://Secret9@proxy", "[AppSettings]ProxyServer=***"},
        {"A=1\r\vProxyServer\r=alice:Pw://Secret9@proxy", "A=1\r\vProxyServer\r=***"},
        {"A=1\r[AppSettings] ProxyServer=alice:Pw://Secret9@proxy", "A=1\r[AppSettings] ProxyServer=***"},
        {"= ProxyServer=http://alice:Secret9", "= ProxyServer=***"},
        {"A=1\r\r=ProxyServer=alice:Secret9", "A=1\r\r=ProxyServer=***"},
        // Spellings whose letters, all else dropped and case folded, hold the key: typographic
        // quotes, backticks and guillemets; comment marks, which the reader does not have; narrow
        // no-break, ideographic and zero-width spaces in or around it; full-width letters and
        // letters with diacritics; a level under it.
        {"\u201CProxyServer\u201D=http://alice:Pw://Secret9@proxy", "\u201CProxyServer\u201D=***"},
        {"\u2018ProxyServer\u2019 = http://alice:Secret9", "\u2018ProxyServer\u2019=***"},
        {"`ProxyServer`=alice://Secret9@proxy", "`ProxyServer`=***"},
        {"\u00ABProxyServer\u00BB=http://alice:Secret9", "\u00ABProxyServer\u00BB=***"},
        {"#ProxyServer=http://alice:Pw://Secret9@proxy", "#ProxyServer=***"},
        {";ProxyServer=http://alice:Secret9", ";ProxyServer=***"},
        {"\u202FProxyServer\u202F=http://alice:Secret9", "\u202FProxyServer\u202F=***"},
        {"\u3000ProxyServer=http://alice:Secret9", "\u3000ProxyServer=***"},
        {"Proxy\u200BServer=http://alice:Secret9", "Proxy\u200BServer=***"},
        {"Proxy\uFEFFServer=http://alice:Secret9", "Proxy\uFEFFServer=***"},
        {"ProxyServer\u2060=http://alice:Secret9", "ProxyServer\u2060=***"},
        {"Proxy Server=http://alice:Secret9", "Proxy Server=***"},
        {"\uFF30\uFF52\uFF4F\uFF58\uFF59\uFF33\uFF45\uFF52\uFF56\uFF45\uFF52=http://alice:Secret9",
         "\uFF30\uFF52\uFF4F\uFF58\uFF59\uFF33\uFF45\uFF52\uFF56\uFF45\uFF52=***"},
        {"Pr\u00F3xyServer=http://alice:Secret9", "Pr\u00F3xyServer=***"},
        {"Pro\u0301xyServer=http://alice:Secret9", "Pro\u0301xyServer=***"},
        {"ProxyServer.=http://alice:Secret9", "ProxyServer.***"},
        {"ProxyServer.item_0000=http://alice:Secret9", "ProxyServer.***"},
        {"A=1\r\u201CProxyServer\u201D=http://alice:Secret9", "A=1\r\u201CProxyServer\u201D=***"},
        {"[AppSettings]\r#ProxyServer=http://alice:Secret9", "[AppSettings]\r#ProxyServer=***"},
        {"[ProxyServer]\rhttp://alice:Secret9", "[ProxyServer]\r***"},
        {"#ProxyServer http://alice:Secret9", "#ProxyServer***"},
        // A key that holds the key's letters is masked too: only traces change.
        {"ProxyServerPort=3128", "ProxyServerPort=***"},
        // Keys that do not hold them keep the common mask.
        {"Proxy=user:secret@host", "Proxy=user:***@host"},
        {"ServerProxy=http://proxy.example/", "ServerProxy=http://proxy.example/"},
        {"UseProxy=1", "UseProxy=1"},
        {"Proxy Port=8080", "Proxy Port=8080"},
        {"\u041F\u0440\u043E\u043A\u0441\u0438=1", "\u041F\u0440\u043E\u043A\u0441\u0438=1"},
        {"[user:secret@host]", "[user:***@host]"},
        {"Other=user:secret@host:8080", "Other=user:***@host:8080"},
        {"Other=user:secret@host", "Other=user:***@host"},
        {"Other=http://user:secret@host:80", "Other=http://user:***@host:80"},
        {"TraceLevel=Debug", "TraceLevel=Debug"},
    };
    for (const auto& [line, expected] : rows) EXPECT_EQ(qel::tools::MaskSettingsLine(line), expected) << line;
}

// deviation: credentials are masked in every traced value and line, with or without a port,
// where the documented pattern needs a port and the change action traces values as they are.
// For each "@": when the text from the start (or from the end of the last "://" before it) to
// that "@" holds a ":", what lies between the first such ":" and the "@" becomes "***".
TEST(Masking, CredentialsTable) {
    const std::pair<std::string, std::string> rows[] = {
        {"u:p@h", "u:***@h"},
        {"u:p@h:8080", "u:***@h:8080"},
        {"http://u:p@h/x", "http://u:***@h/x"},
        {"u:p:q@h", "u:***@h"},
        {"u:p@ss@h", "u:***@h"},
        {"u@h", "u@h"},
        {"a:b", "a:b"},
        {"", ""},
        {"u:@h", "u:@h"},
        {"http://h/x", "http://h/x"},
        {"a=http://u:p@h, b=ftp://v:q@k", "a=http://u:***@h, b=ftp://v:***@k"},
        {"Name=x:y http://u@h", "Name=x:y http://u@h"},
    };
    for (const auto& [line, expected] : rows) EXPECT_EQ(qel::tools::MaskCredentials(line), expected) << line;
}

// The rule applied the plain way, one "@" at a time; the mask must give the same on every
// short line over the characters that matter.
std::string MaskOneAtATime(const std::string& line) {
    std::vector<bool> hidden(line.size(), false);
    for (std::size_t at = line.find('@'); at != std::string::npos; at = line.find('@', at + 1)) {
        std::size_t start = 0;
        for (std::size_t s = line.find("://"); s != std::string::npos && s + 3 <= at; s = line.find("://", s + 1))
            start = s + 3;
        const std::size_t colon = line.find(':', start);
        if (colon == std::string::npos || colon > at) continue;
        for (std::size_t i = colon + 1; i < at; ++i) hidden[i] = true;
    }
    std::string masked;
    for (std::size_t i = 0; i < line.size(); ++i) {
        if (!hidden[i]) {
            masked += line[i];
        } else if (i == 0 || !hidden[i - 1]) {
            masked += "***";
        }
    }
    return masked;
}

TEST(Masking, SameAsTheRuleOnShortLines) {
    const std::string alphabet = "a:@/";
    std::vector<std::string> lines{""};
    for (std::size_t length = 1; length <= 8; ++length) {
        std::vector<std::string> longer;
        for (const std::string& line : lines)
            if (line.size() == length - 1)
                for (char c : alphabet) longer.push_back(line + c);
        lines.insert(lines.end(), longer.begin(), longer.end());
    }
    lines.push_back("http://user:pass@host:8080/x:y@z:12");
    for (const std::string& line : lines) ASSERT_EQ(qel::tools::MaskCredentials(line), MaskOneAtATime(line)) << line;
}

// Guards against the stack overflow of a backtracking matcher on long lines, which are masked
// before the length check rejects them.
TEST(Masking, LongLinesAreMasked) {
    const std::string user(200000, 'u');
    EXPECT_EQ(qel::tools::MaskCredentials(user + ":" + std::string(200000, 'p') + "@h:1"), user + ":***@h:1");
}

// ---- the INI file loader ----

class ChangeFileLoad : public testing::Test {
protected:
    ChangeFileLoad() { locator.Add(ura::ITracer::iid, &tracer); }

    vorn::test::TempDir dir;
    vorn::test::RecordingTracer tracer;
    vorn::test::MapServiceLocator locator;
};

TEST_F(ChangeFileLoad, ReadsAFileAndMarksTheListAsAWholeFile) {
    vorn::test::WriteTextFile(dir / "s.ini", "[General]\nTraceLevel=Debug\n");
    qel::settings::SettingsChangeList list;
    EXPECT_EQ(qel::tools::LoadChangeList(&locator, dir / "s.ini", list), ura::sOk);
    EXPECT_EQ(ChangesOf(list), (Changes{{"General.TraceLevel", "Debug"}}));
    EXPECT_TRUE(list.clearNodes);
}

// Guards the open rule: something that is no regular file must neither block the reader nor
// pass as an empty file, which would clear every section; a link (or a chain of links) to a file
// is still read, and a link that leads to no regular file is no regular file either, not a file
// that cannot be read.
TEST_F(ChangeFileLoad, OpenRuleTable) {
    vorn::test::WriteTextFile(dir / "real.ini", "K=1\n");
    ASSERT_EQ(::symlink((dir / "real.ini").c_str(), (dir / "link.ini").c_str()), 0);
    ASSERT_EQ(::symlink((dir / "link.ini").c_str(), (dir / "chain.ini").c_str()), 0);
    ASSERT_EQ(::symlink((dir / "none").c_str(), (dir / "dangling.ini").c_str()), 0);
    ASSERT_EQ(::symlink((dir / "loop.ini").c_str(), (dir / "loop.ini").c_str()), 0);
    ASSERT_EQ(::mkfifo((dir / "fifo").c_str(), 0600), 0);
    ASSERT_EQ(::mkdir((dir / "folder").c_str(), 0700), 0);
    ASSERT_EQ(::symlink((dir / "folder").c_str(), (dir / "folder-link.ini").c_str()), 0);
    ASSERT_EQ(::symlink("/dev/null", (dir / "device-link.ini").c_str()), 0);
    struct Row {
        const char* name;
        std::string path;
        ura::result_t result;
        bool cleared;
        Changes changes;
    };
    const Row rows[] = {
        {"link to a regular file", dir / "link.ini", ura::sOk, true, {{"K", "1"}}},
        {"chain of links to a regular file", dir / "chain.ini", ura::sOk, true, {{"K", "1"}}},
        {"directory", dir / "folder", ura::errors::eInvalidType, false, {}},
        {"fifo", dir / "fifo", ura::errors::eInvalidType, false, {}},
        {"device", "/dev/null", ura::errors::eInvalidType, false, {}},
        {"missing path", dir / "missing.ini", ura::errors::eFileNotFound, false, {}},
        {"dangling link", dir / "dangling.ini", ura::errors::eInvalidType, false, {}},
        {"link loop", dir / "loop.ini", ura::errors::eInvalidType, false, {}},
        {"link to a directory", dir / "folder-link.ini", ura::errors::eInvalidType, false, {}},
        {"link to a device", dir / "device-link.ini", ura::errors::eInvalidType, false, {}},
    };
    for (const bool json : {false, true}) {
        for (const Row& row : rows) {
            SCOPED_TRACE(std::string(row.name) + (json ? " (json)" : " (ini)"));
            if (json && row.result == ura::sOk) continue;
            qel::settings::SettingsChangeList list;
            const ura::result_t result = json ? qel::tools::json::LoadChangeListJson(&locator, row.path, list)
                                              : qel::tools::LoadChangeList(&locator, row.path, list);
            EXPECT_EQ(result, row.result);
            EXPECT_EQ(list.clearNodes, row.cleared);
            EXPECT_EQ(ChangesOf(list), row.changes);
        }
    }
}

// Guards the result of a rejected line, the changes kept before it, and that the error trace
// of a malformed proxy line shows no password, also when the line is the rest of a split proxy
// address and a NUL before its "@" cut the error's text short.
// deviation: the error trace shows a line without a key masked, not as it stands.
TEST_F(ChangeFileLoad, RejectedLinesTable) {
    struct Row {
        const char* name;
        std::string text;
        std::string traced;
        std::string hidden;
    };
    const Row rows[] = {
        {"semicolon line", "A=1\n;just a comment\n", ": ;just a comment", ""},
        {"too long", "A=1\nK=" + std::string(4096, 'x') + "\n", ": settings string is too long", ""},
        {"far too long", "A=1\nK=" + std::string(100000, ':') + "\n", ": settings string is too long", ""},
        {"keyless proxy line", "A=1\n=ProxyServer=u:secret@h:1\n", ": =ProxyServer=***", "secret"},
        {"rest of a split address", "A=1\n//secret@h:1\n", ": ***@h:1", "secret"},
        {"rest of a split address cut by a NUL", "A=1\n//secret" + std::string(1, '\0') + "@h:1\n", ": ***@h:1",
         "secret"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        tracer.Clear();
        vorn::test::WriteTextFile(dir / "bad.ini", row.text);
        qel::settings::SettingsChangeList list;
        EXPECT_EQ(qel::tools::LoadChangeList(&locator, dir / "bad.ini", list), ura::errors::eSyntaxError);
        EXPECT_EQ(ChangesOf(list), (Changes{{"A", "1"}}));
        EXPECT_TRUE(list.clearNodes);
        EXPECT_TRUE(AnyLineContains(tracer, "Cannot read settings from file " + (dir / "bad.ini") + row.traced));
        if (!row.hidden.empty()) {
            EXPECT_FALSE(AnyLineContains(tracer, row.hidden));
        }
    }
}

// Guards that the per-line and error traces never show a password, whichever way the file writes
// the key and whether or not the address has a port. The rest of a proxy value split over lines
// showed whole when it held no "@" (in the line and in the error), also after blank lines, in a
// quoted value or when it was too long; a key in single quotes was no proxy key; and a file
// whose lines end in CR alone put a proxy line inside another line, unmasked. A key in other
// quotes, behind a comment mark, with other blanks or invisible characters in it, in other
// forms of its letters or with a level under it was no proxy key either; and the line after an
// unfinished value showed whole when it had its own "=" or was a section.
// deviation: a line without a key that follows a proxy key line is traced as "***", in the line
// trace and in the error trace; so is every line under a section whose name holds the key's
// letters, and the first line that is not blank after a proxy value ending in ":" or lacking its
// "@host", whatever it looks like.
TEST_F(ChangeFileLoad, PasswordsNeverTracedTable) {
    struct Row {
        const char* name;
        std::string text;
        std::string traced;
        ura::result_t result = ura::sOk;
        bool kept = true;      // one change was read, and it keeps the password
        Changes changes = {};  // when given: exactly the changes read, as the file wrote them
    };
    const std::string rest = "p.ini: ***";
    const ura::result_t refused = ura::errors::eSyntaxError;
    const Row rows[] = {
        {"proxy key", "[Proxy]\nProxyServer=user:p@ss:Hunter2@[::1]\n", "ProxyServer=***"},
        {"key after a byte-order mark", "\xEF\xBB\xBFProxyServer=u:Hunter2@h\n", "ProxyServer=***"},
        {"key in quotes", "\"ProxyServer\"=u:Hunter2@h\n", "\"ProxyServer\"=***"},
        {"dotted key", "AppSettings.ProxyServer=http://u:Pw://Hunter2@h:1\n", "AppSettings.ProxyServer=***"},
        {"other key with a port", "Other=a:Hunter2@c:1\n", "Other=a:***@c:1"},
        {"other key without a port", "Other=a:Hunter2@c\n", "Other=a:***@c"},
        {"address with a scheme", "Other=http://a:Hunter2@c/x\n", "Other=http://a:***@c/x"},
        {"key in single quotes", "'ProxyServer'=http://alice:Pw://Hunter2@proxy\n", "'ProxyServer'=***"},
        {"key in single quotes, blanks and other letters", "[AppSettings]\n ' proxyserver ' = alice://Hunter2@proxy\n",
         "' proxyserver '=***"},
        {"key between no-break spaces", "\xC2\xA0ProxyServer\xC2\xA0=alice://Hunter2@proxy\n",
         "\xC2\xA0ProxyServer\xC2\xA0=***"},
        {"dotted key in single quotes", "'AppSettings.ProxyServer'=http://alice:Pw://Hunter2@proxy\n",
         "'AppSettings.ProxyServer'=***"},
        {"key line ended by CR alone", "[AppSettings]\nTraceLevel=Debug\rProxyServer=http://alice:Pw://Hunter2@proxy\n",
         "TraceLevel=Debug\rProxyServer=***"},
        {"section line holding the key after a CR", "TraceLevel=Debug\r[AppSettings] ProxyServer=u:Pw://Hunter2@h\n",
         "TraceLevel=Debug\r[AppSettings] ProxyServer=***"},
        {"section line ended by CR alone",
         "[AppSettings]\rProxyServer=http://alice:Pw://Hunter2@proxy\nTraceLevel=Debug\n",
         "[AppSettings]\rProxyServer=***"},
        {"key after a section on its line",
         "[AppSettings] 'ProxyServer' = http://alice:Pw://Hunter2@proxy\nTraceLevel=Debug\n",
         "[AppSettings] 'ProxyServer' =***"},
        {"rest of a split value without an at sign", "[AppSettings]\nProxyServer=http://alice:\nHunter2\n", rest,
         refused, false},
        {"rest split over two more lines", "[AppSettings]\nProxyServer=http://alice:Pw\n//Hunter2\n@proxy\n", rest,
         refused, false},
        {"rest after blank lines, indented, CR LF ends", "ProxyServer=http://alice:\r\n\r\n \tHunter2\t\r\n", rest,
         refused, false},
        {"rest of a quoted value", "ProxyServer=\"http://alice:Pw\nHunter2\"\n", rest, refused, false},
        {"rest of a value whose key is in single quotes", "'ProxyServer'=http://alice:\nHunter2\n", rest, refused,
         false},
        {"rest after a proxy line ended by CR alone", "TraceLevel=Debug\rProxyServer=http://alice:\nHunter2\n", rest,
         refused, false},
        {"rest after a section whose line holds the key", "[AppSettings] ProxyServer=http://alice:\nHunter2\n", rest,
         refused, false},
        {"rest after a section header inside the value", "ProxyServer=http://alice:\n[AppSettings]\n\nHunter2\n", rest,
         refused, false},
        {"rest too long to read", "ProxyServer=http://alice:\nHunter2" + std::string(5000, 'x') + "\n",
         "p.ini: settings string is too long", refused, false},
        {"key after a stray equals sign", "A=1\n=ProxyServer=http://alice:Hunter2\n", "p.ini: =ProxyServer=***",
         refused, false},
        {"proxy line after a form feed in a line without a key", "A=1\n=x\f'ProxyServer'=http://alice:Hunter2\n",
         "p.ini: =x\f'ProxyServer'=***", refused, false},
        // Other spellings of the key: its letters, all else dropped and case folded.
        {"key in typographic double quotes", "[AppSettings]\n\u201CProxyServer\u201D=http://alice:Pw://Hunter2@proxy\n",
         "\u201CProxyServer\u201D=***"},
        {"key in typographic single quotes", "\u2018ProxyServer\u2019=http://alice:Hunter2\n",
         "\u2018ProxyServer\u2019=***"},
        {"key in backticks", "`ProxyServer` = alice://Hunter2@proxy\n", "`ProxyServer`=***"},
        {"key in guillemets", "\u00ABProxyServer\u00BB=http://alice:Hunter2\n", "\u00ABProxyServer\u00BB=***"},
        {"key commented out with a hash", "[AppSettings]\n#ProxyServer=http://alice:Pw://Hunter2@proxy\n",
         "#ProxyServer=***"},
        {"key commented out with a semicolon", ";ProxyServer=http://alice:Hunter2\n", ";ProxyServer=***"},
        {"narrow no-break spaces around the key", "\u202FProxyServer\u202F=http://alice:Hunter2\n",
         "\u202FProxyServer\u202F=***"},
        {"ideographic space before the key", "\u3000ProxyServer=alice://Hunter2@proxy\n", "\u3000ProxyServer=***"},
        {"zero-width space inside the key", "Proxy\u200BServer=http://alice:Hunter2\n", "Proxy\u200BServer=***"},
        {"zero-width no-break space inside the key", "Proxy\uFEFFServer=http://alice:Hunter2\n",
         "Proxy\uFEFFServer=***"},
        {"word joiner after the key", "ProxyServer\u2060=http://alice:Hunter2\n", "ProxyServer\u2060=***"},
        {"full-width key", "\uFF30\uFF52\uFF4F\uFF58\uFF59\uFF33\uFF45\uFF52\uFF56\uFF45\uFF52=http://alice:Hunter2\n",
         "\uFF56\uFF45\uFF52=***"},
        {"key with a diacritic", "Pr\u00F3xyServer=http://alice:Hunter2\n", "Pr\u00F3xyServer=***"},
        {"key ending in a full stop", "ProxyServer.=http://alice:Hunter2\n", "ProxyServer.***"},
        // A level under the key: everything under it is masked, its names too.
        {"section named after the key",
         "[ProxyServer]\nAddress=http://alice:Pw://Hunter2@proxy\n",
         "***",
         ura::sOk,
         false,
         {{"ProxyServer.Address", "http://alice:Pw://Hunter2@proxy"}}},
        {"section under the key",
         "[AppSettings.ProxyServer]\nhttp://alice:Hunter2@proxy=1\n",
         "***",
         ura::sOk,
         false,
         {{"AppSettings.ProxyServer.http://alice:Hunter2@proxy", "1"}}},
        {"line without a key under a section named after the key", "[ProxyServer]\nhttp://alice:Hunter2\n", rest,
         refused, false},
        {"line without a key that holds the key", "#ProxyServer http://alice:Hunter2\n", "p.ini: #ProxyServer***",
         refused, false},
        // The line right after an unfinished proxy value is masked whatever it looks like; what
        // the file does stays.
        {"key line after a value ending in a colon",
         "[AppSettings]\nProxyServer=http://alice:\nPw=Hunter2@proxy\n",
         "***",
         ura::sOk,
         false,
         {{"AppSettings.ProxyServer", "http://alice:"}, {"AppSettings.Pw", "Hunter2@proxy"}}},
        {"key line after a value lacking its host",
         "ProxyServer=http://alice:Pw\nHunter2=@proxy:3128\n",
         "***",
         ura::sOk,
         false,
         {{"ProxyServer", "http://alice:Pw"}, {"Hunter2", "@proxy:3128"}}},
        {"section line after a value ending in a colon",
         "[AppSettings]\nProxyServer=http://alice:\n[Hunter2@proxy]\nTraceLevel=Debug\n",
         "TraceLevel=Debug",
         ura::sOk,
         false,
         {{"AppSettings.ProxyServer", "http://alice:"}, {"Hunter2@proxy.TraceLevel", "Debug"}}},
        {"key line after blank lines after an unfinished value",
         "ProxyServer=http://alice:\n\n \nPw=Hunter2\n",
         "***",
         ura::sOk,
         false,
         {{"ProxyServer", "http://alice:"}, {"Pw", "Hunter2"}}},
        {"line beginning with an equals sign after an unfinished value", "A=1\nProxyServer=http://alice:\n=Hunter2\n",
         rest, refused, false},
        {"key line after an unfinished value in a line ended by CR alone",
         "TraceLevel=Debug\rProxyServer=http://alice:\nPw=Hunter2\n",
         "***",
         ura::sOk,
         false,
         {{"TraceLevel", "Debug\rProxyServer=http://alice:"}, {"Pw", "Hunter2"}}},
        {"key line after an unfinished value of a key in other quotes",
         "\u201CProxyServer\u201D=http://alice:\nPw=Hunter2\n",
         "***",
         ura::sOk,
         false,
         {{"\u201CProxyServer\u201D", "http://alice:"}, {"Pw", "Hunter2"}}},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        tracer.Clear();
        vorn::test::WriteTextFile(dir / "p.ini", row.text);
        qel::settings::SettingsChangeList list;
        EXPECT_EQ(qel::tools::LoadChangeList(&locator, dir / "p.ini", list), row.result);
        EXPECT_TRUE(AnyLineContains(tracer, row.traced));
        EXPECT_FALSE(AnyLineContains(tracer, "Hunter2"));
        if (!row.changes.empty()) {
            EXPECT_EQ(ChangesOf(list), row.changes);
        }
        if (!row.kept) continue;
        ASSERT_EQ(list.changes.size(), 1u);
        EXPECT_NE((std::string(list.changes[0].name.c_str()) + list.changes[0].value.c_str()).find("Hunter2"),
                  std::string::npos)
            << "the change itself keeps the password";
    }
}

// Guards the other side of the rule above: a key line ends a proxy value, so what follows it is
// traced and read as before, and a valid file gives the same changes and traces its sections.
TEST_F(ChangeFileLoad, LinesAfterAProxyValueTraceAsBefore) {
    vorn::test::WriteTextFile(dir / "v.ini",
                              "[AppSettings]\nProxyServer=http://alice:Pw@proxy\n\n[Other]\nTraceLevel=Debug\n");
    qel::settings::SettingsChangeList list;
    EXPECT_EQ(qel::tools::LoadChangeList(&locator, dir / "v.ini", list), ura::sOk);
    EXPECT_EQ(ChangesOf(list),
              (Changes{{"AppSettings.ProxyServer", "http://alice:Pw@proxy"}, {"Other.TraceLevel", "Debug"}}));
    EXPECT_TRUE(AnyLineContains(tracer, "[Other]"));
    EXPECT_TRUE(AnyLineContains(tracer, "TraceLevel=Debug"));

    tracer.Clear();
    vorn::test::WriteTextFile(dir / "b.ini", "ProxyServer=http://alice:Pw@proxy\nTraceLevel=Debug\n;just a comment\n");
    EXPECT_EQ(qel::tools::LoadChangeList(&locator, dir / "b.ini", list), ura::errors::eSyntaxError);
    EXPECT_TRUE(AnyLineContains(tracer, "Cannot read settings from file " + (dir / "b.ini") + ": ;just a comment"));
}

// Guards the other side of the proxy rule: keys whose letters do not hold the proxy key's keep
// their exact line traces and changes, however near they come to it (a section and a key are
// read as the name they make, so these use a section of another name); values never make a
// proxy key; a finished proxy value hides nothing after it. What does hold its letters is masked
// whole, which changes only traces.
TEST_F(ChangeFileLoad, LegitimateTwinsTraceAsWrittenTable) {
    struct Row {
        const char* name;
        std::string text;
        std::vector<std::string> traced;  // every line trace, in order
        Changes changes;
    };
    const Row rows[] = {
        {"keys near the proxy key",
         "[Network]\nProxy=on\nServerProxy=http://bob:pw@proxy:1\nUseProxy=true\nProxy Port=8080\n",
         {"[Network]", "Proxy=on", "ServerProxy=http://bob:***@proxy:1", "UseProxy=true", "Proxy Port=8080"},
         {{"Network.Proxy", "on"},
          {"Network.ServerProxy", "http://bob:pw@proxy:1"},
          {"Network.UseProxy", "true"},
          {"Network.Proxy Port", "8080"}}},
        {"keys with comment marks",
         "#Comment=1\n;Note=proxy server: on\n",
         {"#Comment=1", ";Note=proxy server: on"},
         {{"#Comment", "1"}, {";Note", "proxy server: on"}}},
        {"a value that names the proxy key",
         "Note=ProxyServer=http://bob:pw@proxy\n",
         {"Note=ProxyServer=http://bob:***@proxy"},
         {{"Note", "ProxyServer=http://bob:pw@proxy"}}},
        {"letters of another script",
         "\u041F\u0440\u043E\u043A\u0441\u0438=1\n",
         {"\u041F\u0440\u043E\u043A\u0441\u0438=1"},
         {{"\u041F\u0440\u043E\u043A\u0441\u0438", "1"}}},
        {"lines after a finished proxy value",
         "[AppSettings]\nProxyServer=http://alice:Pw@proxy:3128\nTraceLevel=Debug\n\n[Other]\nA=1\n",
         {"[AppSettings]", "ProxyServer=***", "TraceLevel=Debug", "", "[Other]", "A=1"},
         {{"AppSettings.ProxyServer", "http://alice:Pw@proxy:3128"},
          {"AppSettings.TraceLevel", "Debug"},
          {"Other.A", "1"}}},
        // A key that holds the proxy key's letters is a proxy key, and a value of it without an
        // "@host" is unfinished.
        {"a longer key holding the proxy key",
         "ProxyServerPort=3128\nA=1\n",
         {"ProxyServerPort=***", "***"},
         {{"ProxyServerPort", "3128"}, {"A", "1"}}},
        // a deviation: a proxy address without credentials cannot be told from one cut short
        // before its "@host", so the line after it is masked too.
        {"the line after an address without credentials",
         "ProxyServer=http://proxy.example:3128\nTraceLevel=Debug\n",
         {"ProxyServer=***", "***"},
         {{"ProxyServer", "http://proxy.example:3128"}, {"TraceLevel", "Debug"}}},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        tracer.Clear();
        vorn::test::WriteTextFile(dir / "t.ini", row.text);
        qel::settings::SettingsChangeList list;
        EXPECT_EQ(qel::tools::LoadChangeList(&locator, dir / "t.ini", list), ura::sOk);
        EXPECT_EQ(ChangesOf(list), row.changes);
        // The line traces follow the reader's signature, the last one traced.
        std::vector<std::string> traced;
        for (const std::string& text : tracer.Texts()) {
            if (text.rfind("void qel::tools::ReadIniImpl(", 0) == 0) {
                traced.clear();
            } else {
                traced.push_back(text);
            }
        }
        EXPECT_EQ(traced, row.traced);
    }
}

// Guards the bound on what a change file may cost. A file past 16 MiB is refused as unreadable
// before anything of it is parsed (a 50 MB JSON list took 2.6 GB and 41 s before its names were
// refused), also when it is sparse; so is a smaller file whose changes and parse would cost more
// than three times its size (at least 24 MiB is allowed, as the names bound lets a small file
// ask for 16 MiB of names). A file of exactly 16 MiB is read.
// deviation: the readers read a file of any size whole; these bounds are new.
TEST_F(ChangeFileLoad, FileSizeAndCostBoundTable) {
    // The lines of these files need no trace of their own.
    tracer.SetThreshold(ura::kTraceError);
    constexpr std::size_t kMiB = 1024 * 1024;
    // Lines of 4096 bytes, each a change of an empty value once its blanks are trimmed.
    const auto blankLines = [](std::size_t bytes) {
        const std::string line = std::string(4093, ' ') + "k=\n";
        std::string text;
        text.reserve(bytes);
        while (text.size() + line.size() <= bytes) text += line;
        return text + std::string(bytes - text.size(), ' ');
    };
    const auto paddedJson = [](std::size_t bytes) { return "{\"k\": 1}" + std::string(bytes - 8, ' '); };
    const auto repeated = [](const std::string& open, const std::string& item, const std::string& close,
                             std::size_t bytes) {
        std::string text = open;
        while (text.size() + item.size() + close.size() <= bytes) text += item;
        return text + close;
    };
    struct Row {
        const char* name;
        bool isJson;
        std::string text;
        std::uint64_t sparseSize;  // 0: the text is the whole file; otherwise grown to this size
        ura::result_t result;
        std::size_t changes;
    };
    const Row rows[] = {
        {"INI of 16 MiB", false, blankLines(16 * kMiB), 0, ura::sOk, 4096},
        {"INI of 16 MiB and a byte", false, blankLines(16 * kMiB + 1), 0, ura::errors::eUnspecified, 0},
        {"JSON of 16 MiB", true, paddedJson(16 * kMiB), 0, ura::sOk, 1},
        {"JSON of 16 MiB and a byte", true, paddedJson(16 * kMiB + 1), 0, ura::errors::eUnspecified, 0},
        {"sparse INI of 50 MB", false, "k=1\n", 50000000, ura::errors::eUnspecified, 0},
        {"sparse JSON of 50 MB", true, "[1", 50000000, ura::errors::eUnspecified, 0},
        {"INI of 1 MiB of bare keys", false, repeated("", "a=\n", "", kMiB), 0, ura::errors::eUnspecified, 0},
        {"JSON list of 1 MiB of ones", true, repeated("[1", ",1", "]", kMiB), 0, ura::errors::eUnspecified, 0},
        {"INI of 1 MiB of longer lines", false, repeated("", "Section.Key=" + std::string(100, 'v') + "\n", "", kMiB),
         0, ura::sOk, kMiB / 113},
        {"JSON list of 1 MiB of longer texts", true,
         repeated("[\"v\"", ",\"" + std::string(100, 'v') + "\"", "]", kMiB), 0, ura::sOk, 1 + (kMiB - 5) / 103},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        const std::string path = dir / (row.isJson ? "big.json" : "big.ini");
        vorn::test::WriteTextFile(path, row.text);
        if (row.sparseSize) {
            ASSERT_EQ(::truncate(path.c_str(), static_cast<off_t>(row.sparseSize)), 0);
        }
        qel::settings::SettingsChangeList list;
        const ura::result_t result = row.isJson ? qel::tools::json::LoadChangeListJson(&locator, path, list)
                                                : qel::tools::LoadChangeList(&locator, path, list);
        EXPECT_EQ(result, row.result);
        EXPECT_EQ(list.changes.size(), row.changes);
        EXPECT_EQ(list.clearNodes, ura::Succeeded(row.result)) << "a refused file is not read at all";
    }
}

// Guards the bound on what a small file can cost: every change repeats its section (INI) or all
// its levels' names (JSON), so a few kilobytes could ask for gigabytes of names. A file whose
// change names pass 16 MiB in total is refused as unreadable; one just below is read.
TEST_F(ChangeFileLoad, ChangeNamesBoundTable) {
    const auto ini = [](int keys) {
        std::string text = "[" + std::string(4000, 's') + "]\n";
        for (int i = 0; i < keys; ++i) text += "k=\n";
        return text;
    };
    const auto json = [](int leaves) {
        std::string open, close;
        for (int level = 0; level < 100; ++level) {
            open += "{\"" + std::string(99, static_cast<char>('a' + level % 26)) + "\":";
            close += "}";
        }
        std::string text = open + "{";
        for (int i = 0; i < leaves; ++i) text += (i ? ",\"l" : "\"l") + std::to_string(i) + "\":1";
        return text + "}" + close;
    };
    struct Row {
        const char* name;
        bool isJson;
        std::string text;
        ura::result_t result;
        std::size_t changes;
    };
    const Row rows[] = {
        {"INI, 4000 names of 4002 bytes", false, ini(4000), ura::sOk, 4000},
        {"INI, 4200 names of 4002 bytes", false, ini(4200), ura::errors::eSyntaxError, 0},
        {"JSON, 1600 names of about 10000 bytes", true, json(1600), ura::sOk, 1600},
        {"JSON, 1700 names of about 10000 bytes", true, json(1700), ura::errors::eSyntaxError, 0},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        ASSERT_LT(row.text.size(), 64u * 1024) << "the file itself is small";
        vorn::test::WriteTextFile(dir / "big", row.text);
        qel::settings::SettingsChangeList list;
        const ura::result_t result = row.isJson ? qel::tools::json::LoadChangeListJson(&locator, dir / "big", list)
                                                : qel::tools::LoadChangeList(&locator, dir / "big", list);
        EXPECT_EQ(result, row.result);
        if (ura::Succeeded(row.result)) {
            EXPECT_EQ(list.changes.size(), row.changes);
        }
    }
}

// ---- JSON ----

struct JsonCase {
    const char* name;
    std::string text;
    Changes expected;
};

class JsonWalk : public testing::TestWithParam<JsonCase> {};

// Guards naming (dotted paths, list items, digit keys), member order and what is skipped.
TEST_P(JsonWalk, GivesOneChangePerScalarLeaf) {
    Json::Value root;
    Json::Reader reader;
    ASSERT_TRUE(reader.parse(GetParam().text, root, true));
    qel::settings::SettingsChangeList list;
    EXPECT_EQ(qel::tools::json::ConvertJsonToChangeList(nullptr, root, list), ura::sOk);
    EXPECT_EQ(ChangesOf(list), GetParam().expected);
}

INSTANTIATE_TEST_SUITE_P(
    Documents, JsonWalk,
    testing::Values(
        JsonCase{"NestedObject", R"({"General": {"TraceLevel": "Debug"}})", {{"General.TraceLevel", "Debug"}}},
        JsonCase{"DepthFirst", R"({"A": {"B": {"C": 1}}, "D": true})", {{"A.B.C", "1"}, {"D", "true"}}},
        JsonCase{"ListOfValues", R"({"List": ["x", "y"]})", {{"List.item_0000", "x"}, {"List.item_0001", "y"}}},
        JsonCase{"ListOfObjects",
                 R"({"Rules": [{"Name": "a"}, {"Name": "b"}]})",
                 {{"Rules.item_0000.Name", "a"}, {"Rules.item_0001.Name", "b"}}},
        JsonCase{"RootArray", "[1, 2]", {{"item_0000", "1"}, {"item_0001", "2"}}}, JsonCase{"RootScalar", "5", {}},
        JsonCase{"MembersInByteOrder", R"({"b": 1, "a": 2, "B": 3})", {{"B", "3"}, {"a", "2"}, {"b", "1"}}},
        JsonCase{"NullAndEmptySkipped", R"({"x": null, "y": [], "z": {}})", {}},
        JsonCase{"HiddenScalarSkippedHiddenObjectWalked",
                 R"({"nodisplay_a": 1, "nodisplay_o": {"k": 2}, "unique_id": 5})",
                 {{"nodisplay_o.k", "2"}, {"unique_id", "5"}}},
        JsonCase{"DigitKeys", R"({"12": {"a": 1}, "7": "x"})", {{"item_0012.a", "1"}, {"item_0007", "x"}}},
        JsonCase{"SiblingsDoNotLeakComponents",
                 R"({"a": {"x": {"k": 1}, "y": 2}, "b": 3})",
                 {{"a.x.k", "1"}, {"a.y", "2"}, {"b", "3"}}},
        JsonCase{"StringKeepsQuotesRealNumber", R"({"s": "a\"b", "r": 1.5})", {{"r", "1.5"}, {"s", "a\"b"}}},
        JsonCase{"CommentsAllowed", "// note\n{\"a\": 1 /* x */}", {{"a", "1"}}}),
    [](const testing::TestParamInfo<JsonCase>& info) { return std::string(info.param.name); });

class JsonFileLoad : public ChangeFileLoad {};

TEST_F(JsonFileLoad, ReadsAFileAndMarksTheListAsAWholeFile) {
    vorn::test::WriteTextFile(dir / "s.json", R"({"General": {"TraceLevel": "Debug"}})");
    qel::settings::SettingsChangeList list;
    EXPECT_EQ(qel::tools::json::LoadChangeListJson(&locator, dir / "s.json", list), ura::sOk);
    EXPECT_EQ(ChangesOf(list), (Changes{{"General.TraceLevel", "Debug"}}));
    EXPECT_TRUE(list.clearNodes);
}

// Guards that text that is no JSON leaves the list untouched, and that a failed walk keeps
// what was appended with both error lines traced.
TEST_F(JsonFileLoad, FailuresTable) {
    struct Row {
        const char* name;
        std::string text;
        bool cleared;
        Changes changes;
        std::vector<std::string> traced;
    };
    const std::string path = dir / "f.json";
    const Row rows[] = {
        {"empty file", "", false, {}, {"Invalid json file " + path}},
        {"only a comment", "// nothing\n", false, {}, {"Invalid json file " + path}},
        {"broken text", "{\"a\": ", false, {}, {"Invalid json file " + path}},
        {"digit key beyond int",
         R"({"a": 1, "b": {"99999999999": 1}})",
         true,
         {{"a", "1"}},
         {"Cannot read settings from json: ", "Cannot convet from json to ChangeList " + path}},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        tracer.Clear();
        vorn::test::WriteTextFile(path, row.text);
        qel::settings::SettingsChangeList list;
        EXPECT_EQ(qel::tools::json::LoadChangeListJson(&locator, path, list), ura::errors::eSyntaxError);
        EXPECT_EQ(list.clearNodes, row.cleared);
        EXPECT_EQ(ChangesOf(list), row.changes);
        for (const std::string& text : row.traced) EXPECT_TRUE(AnyLineContains(tracer, text)) << text;
    }
}

}  // namespace
