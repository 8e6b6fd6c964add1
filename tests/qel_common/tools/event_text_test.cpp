/*
 * Checks the text that PrintEvent writes for an event: format 0 puts items on separate lines, 1
 * writes a JSON object and 2 puts them on one line separated by spaces. The fixture builds one
 * event under a fixed UTC zone; the tests print it directly or copy it, swap its additional fields
 * and print the copy. JSON output is mostly parsed back in strict mode, so bad quoting or a
 * repeated name fails as a parse error. A final table covers the JSON escaping function alone.
 */
#include "qel_common/tools/event_text.h"

#include <gtest/gtest.h>
#include <json/json.h>

#include <clocale>
#include <cstdlib>
#include <ctime>
#include <memory>
#include <sstream>

namespace {

using N = qel::types::AdditionalName;
using ura::types::string16_t;
using ura::types::string8_t;
using ura::types::variant_t;

// Sets the variant directly, without checking that its type suits the name, which lets tests build
// fields with unsuitable data. Fields are printed in the order they were added.
void AddField(qel::Event& event, N::Type name, variant_t value) {
    qel::AdditionalField field;
    field.name = name;
    field.data = std::move(value);
    event.additionalFields.push_back(std::move(field));
}

std::string Print(const qel::Event& event, int format) {
    std::ostringstream out;
    qel::tools::PrintEvent(event, format, out);
    return out.str();
}

// Strict JSON, or a test failure naming the parse error.
Json::Value ParseJson(const std::string& text) {
    Json::CharReaderBuilder builder;
    // Strict mode rejects repeated member names, comments and trailing text, which the default
    // settings would let through.
    Json::CharReaderBuilder::strictMode(&builder.settings_);
    std::unique_ptr<Json::CharReader> reader(builder.newCharReader());
    Json::Value root;
    std::string errors;
    // A parse error is recorded but does not stop the caller, whose later checks may then fail as
    // well.
    EXPECT_TRUE(reader->parse(text.data(), text.data() + text.size(), &root, &errors)) << errors << "\n" << text;
    return root;
}

class EventTextTest : public ::testing::Test {
protected:
    void SetUp() override {
        const char* tz = std::getenv("TZ");
        m_hadTz = tz != nullptr;
        if (tz) m_savedTz = tz;
        // Dates are printed in the local zone, so a fixed one is needed for the date 0 to read
        // 1970-01-01 00:00:00.
        setenv("TZ", "UTC0", 1);
        tzset();

        // With all 64 bits set, the id shows that the printer treats it as signed: the expected
        // text is -1.
        m_event.id = ~0ull;
        m_event.eventName = qel::types::EventName::TaskStateChanged;
        m_event.dangerLevel = qel::types::DangerLevel::Critical;
        m_event.initiator = qel::types::Initiator::User;
        m_event.initiatorUser = qel::InitiatorUser{1000, string16_t(u"alice")};
        m_event.date = 0;
        // The tab and the backslash are there because the three formats escape them differently.
        AddField(m_event, N::Path, variant_t(string16_t(u"a\tb\\c")));
        AddField(m_event, N::TaskId, variant_t(std::uint64_t{5}));
        // A byte vector under a name that normally holds text cannot be shown, so the printer
        // writes <CORRUPTED> in its place.
        AddField(m_event, N::FileName, variant_t(ura::types::byte_vector_t{}));
    }
    // GoogleTest also calls this after a failed assertion, so the zone is restored in that case
    // too.
    void TearDown() override {
        if (m_hadTz)
            setenv("TZ", m_savedTz.c_str(), 1);
        else
            unsetenv("TZ");
        tzset();
    }

    qel::Event m_event;
    // Tells an unset variable from an empty one, which m_savedTz alone could not.
    bool m_hadTz = false;
    std::string m_savedTz;
};

// The fixed items that open format 0 for the fixture's event. There is no final newline; the tests
// append it together with the fields.
const char kHeader0[] =
    "EventType=TaskStateChanged\nEventId=-1\nInitiator=User\nUserName=alice\nUserId=1000\n"
    "Date=1970-01-01 00:00:00\nDangerLevel=Critical";

TEST_F(EventTextTest, ThreeFormats) {
    // Format 0 writes the tab as \t but leaves the backslash single, format 2 keeps the tab and
    // doubles the backslash, and format 1 escapes both. Of the three, only format 0 ends with a
    // newline.
    EXPECT_EQ(Print(m_event, 0), std::string(kHeader0) + "\nPath=a\\tb\\c\nTaskId=5\nFileName=<CORRUPTED>\n");
    EXPECT_EQ(Print(m_event, 2),
              "EventType=TaskStateChanged EventId=-1 Initiator=User UserName=alice UserId=1000 "
              "Date=1970-01-01 00:00:00 DangerLevel=Critical Path=a\tb\\\\c TaskId=5 FileName=<CORRUPTED>");
    EXPECT_EQ(Print(m_event, 1),
              "{\"EventType\": \"TaskStateChanged\",\"EventId\": \"-1\",\"Initiator\": \"User\","
              "\"UserName\": \"alice\",\"UserId\": \"1000\",\"Date\": \"1970-01-01 00:00:00\","
              "\"DangerLevel\": \"Critical\",\"Path\": \"a\\tb\\\\c\",\"TaskId\": \"5\",\"FileName\": \"<CORRUPTED>\"}");
}

TEST_F(EventTextTest, UserLinesOnlyForAUserWithInformation) {
    qel::Event event = m_event;
    event.additionalFields = {};
    // First the initiator is a user but the details are missing; then the details are present but
    // the initiator is the product. Either case alone must suppress the user lines.
    event.initiatorUser.reset();
    EXPECT_EQ(Print(event, 0).find("UserName"), std::string::npos);
    event.initiatorUser = qel::InitiatorUser{1000, string16_t(u"alice")};
    event.initiator = qel::types::Initiator::Product;
    EXPECT_EQ(Print(event, 0).find("UserName"), std::string::npos);
}

TEST_F(EventTextTest, UnknownFormatThrowsBeforeWriting) {
    std::ostringstream out;
    EXPECT_ANY_THROW(qel::tools::PrintEvent(m_event, 3, out));
    // The format has to be checked before the first item is written, or a caller's stream would be
    // left with part of an event.
    EXPECT_EQ(out.str(), "");
}

TEST_F(EventTextTest, SettingsExpandInJsonAndStayRawInLines) {
    qel::Event event = m_event;
    event.additionalFields = {};
    AddField(event, N::Settings, variant_t(string8_t("[A]\nx = 1\ny")));
    AddField(event, N::TaskId, variant_t(std::uint64_t{7}));
    EXPECT_EQ(Print(event, 0), std::string(kHeader0) + "\n[A]\nx = 1\ny\nTaskId=7\n");
    const std::string json = Print(event, 1);
    // A key is joined to its section as "A.x", and a line without an equals sign becomes a member
    // with an empty value.
    EXPECT_NE(json.find(",\"A.x\": \"1\",\"A.y\": \"\",\"TaskId\": \"7\"}"), std::string::npos) << json;
    ParseJson(json);

    event.additionalFields = {};
    AddField(event, N::Settings, variant_t(string8_t("")));
    const std::string empty = Print(event, 1);
    // The output must end right after "Critical": an empty settings text adds no member and no
    // stray comma.
    EXPECT_EQ(empty.substr(empty.size() - 3), "l\"}") << empty;
    ParseJson(empty);
}

// A settings line must never stand in for an item of the event itself: the strict parse
// refuses a repeated name, and the event's own values must survive.
TEST_F(EventTextTest, SettingsNeverRepeatAnEventItem) {
    // A key outside a named section would take its bare name, so one that matches an item of the
    // event gets the prefix "Settings.". Within section A, Date is already distinct as "A.Date"
    // and needs no prefix.
    const struct {
        const char* settings;
        const char* member;
        const char* value;
    } cases[] = {
        {"EventType = Forged", "Settings.EventType", "Forged"},
        {"TaskId = 9\n[A]\nx = 1", "Settings.TaskId", "9"},
        {"[]\nEventId = 7", "Settings.EventId", "7"},
        {"DangerLevel", "Settings.DangerLevel", ""},
        {"[A]\nDate", "A.Date", ""},
        {"[Settings]\nx = 1", "Settings.x", "1"},
    };
    for (const auto& c : cases) {
        qel::Event event = m_event;
        event.additionalFields = {};
        AddField(event, N::Settings, variant_t(string8_t(c.settings)));
        // Added after the settings on purpose: the TaskId row shows that names of later fields are
        // reserved as well, not just those already written.
        AddField(event, N::TaskId, variant_t(std::uint64_t{5}));
        const Json::Value root = ParseJson(Print(event, 1));
        EXPECT_EQ(root[c.member].asString(), c.value) << c.settings;
        EXPECT_EQ(root["EventType"].asString(), "TaskStateChanged") << c.settings;
        EXPECT_EQ(root["EventId"].asString(), "-1") << c.settings;
        EXPECT_EQ(root["Date"].asString(), "1970-01-01 00:00:00") << c.settings;
        EXPECT_EQ(root["DangerLevel"].asString(), "Critical") << c.settings;
        EXPECT_EQ(root["TaskId"].asString(), "5") << c.settings;
    }
}

TEST_F(EventTextTest, FileNameCutAt2006Bytes) {
    for (std::size_t length : {2006u, 2007u}) {
        qel::Event event = m_event;
        event.additionalFields = {};
        // Head and tail are 1003 bytes each, together the limit of 2006. At 2006 there is no 'm'
        // and the value stays whole; at 2007 the single 'm' is replaced by the marker, which
        // reports 1 byte.
        const std::string value = std::string(1003, 'h') + std::string(length - 2006, 'm') + std::string(1003, 't');
        AddField(event, N::FileName, variant_t(string8_t(value)));
        const Json::Value root = ParseJson(Print(event, 1));
        if (length == 2006)
            EXPECT_EQ(root["FileName"].asString(), value);
        else
            EXPECT_EQ(root["FileName"].asString(), std::string(1003, 'h') + "...<Cut out 1 bytes>..." + std::string(1003, 't'));
    }
}

TEST_F(EventTextTest, CutKeepsEscapesAndUtf8Whole) {
    qel::Event event = m_event;
    event.additionalFields = {};
    // A quote escape across the head's end, a three-byte character across the tail's start.
    const std::string value = std::string(1002, 'h') + "\"" + std::string(997, 'm') + "\xE2\x82\xAC" + std::string(1001, 't');
    AddField(event, N::FileName, variant_t(string8_t(value)));
    const Json::Value root = ParseJson(Print(event, 1));
    const std::string written = root["FileName"].asString();
    EXPECT_EQ(written.substr(0, 1002 + 3), std::string(1002, 'h') + "...") << written.substr(0, 1010);
    EXPECT_EQ(written.substr(written.size() - 1001), std::string(1001, 't'));
    EXPECT_NE(written.find("...<Cut out "), std::string::npos);
}

TEST_F(EventTextTest, JsonIsValidWhateverTheEventHolds) {
    // Copied into a string because the next setlocale call may overwrite the text behind the
    // returned pointer.
    const std::string savedLocale = std::setlocale(LC_ALL, nullptr);
    std::setlocale(LC_ALL, "C.UTF-8");
    qel::Event event = m_event;
    event.initiatorUser = qel::InitiatorUser{7, string16_t(u"bob \"the\"\nuser\\")};
    event.additionalFields = {};
    std::string controls;
    // Covers the control characters 1 to 31; zero is left to the escaping table below.
    for (int c = 1; c < 32; ++c) controls.push_back(static_cast<char>(c));
    // Adds a delete character, a byte that is never valid in UTF-8, a complete two-byte character
    // and a three-byte character cut short.
    controls += "\x7F|\xFF|\xC3\xA9|\xE2\x82|end";
    AddField(event, N::Path, variant_t(string8_t(controls)));
    AddField(event, N::Settings, variant_t(string8_t("[Sec\"tion]\nkey\"q = va\\lue\x01\nbare \"line\"\n")));

    const Json::Value root = ParseJson(Print(event, 1));
    EXPECT_EQ(root["UserName"].asString(), "bob \"the\"\nuser\\");
    const std::string path = root["Path"].asString();
    // The 31 control characters must come back unchanged after printing and parsing.
    EXPECT_EQ(path.substr(0, 31), controls.substr(0, 31));
    EXPECT_NE(path.find("|\xC3\xA9|"), std::string::npos) << ::testing::PrintToString(path);
    EXPECT_EQ(root["Sec\"tion.key\"q"].asString(), "va\\lue\x01");
    // Membership is tested because a line without an equals sign has an empty value, and a missing
    // member would read as empty too.
    EXPECT_TRUE(root.isMember("Sec\"tion.bare \"line\""));
    std::setlocale(LC_ALL, savedLocale.c_str());
}

TEST(EscapeJsonText, Table) {
    const std::pair<std::string, std::string> cases[] = {
        {"plain /text", "plain /text"},
        {"\b\t\n\f\r\"\\", "\\b\\t\\n\\f\\r\\\"\\\\"},
        {std::string("\0\a\v\x1f", 4), "\\u0000\\u0007\\u000b\\u001f"},
        {"\xC3\xA9", "\xC3\xA9"},
        {"\xFF", "\\ufffd"},
        {"\xED\xA0\x80", "\\ufffd\\ufffd\\ufffd"},  // a surrogate is no character
    };
    for (const auto& [in, out] : cases) EXPECT_EQ(qel::tools::EscapeJsonText(in), out);
}

}  // namespace
