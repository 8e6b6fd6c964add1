// Applying change lists to settings: the value checks, the change tree's structural checks, the
// clearing of what a whole file leaves out, and the messages the update answers with.

#include "qel_common/settings_tools/settings_update.h"

#include <gtest/gtest.h>

#include <boost/lexical_cast.hpp>
#include <set>
#include <string>
#include <vector>

#include "settings_fixture.h"
#include "ura/rtl/objclient.h"
#include "ura/storage/storage_tools.h"
#include "ura/text/conversions.h"

namespace {

using vorn::test::SampleRule;
using vorn::test::SampleSettings;

class KeepNodes : public qel::IPolicyMandatorinessProvider {
public:
    using interfaces = ura::InterfaceList<qel::IPolicyMandatorinessProvider>;
    explicit KeepNodes(std::set<std::string> keep) : m_keep(std::move(keep)) {}
    virtual ~KeepNodes() = default;
    bool IsMandatory(std::uint32_t, const ura::types::string8_t& name) override {
        return m_keep.count(std::string(name.data(), name.size())) != 0;
    }

private:
    std::set<std::string> m_keep;
};

qel::settings::SettingsChangeList Changes(std::vector<std::pair<std::string, std::string>> changes,
                                          ura::types::serid_t id = SampleSettings::serid) {
    qel::settings::SettingsChangeList list;
    list.settingsId = id;
    for (const auto& [name, value] : changes)
        list.changes.push_back({ura::types::string8_t(name), ura::types::string8_t(value)});
    return list;
}

std::vector<std::string> Texts(const qel::TranslatedMessage& message) {
    std::vector<std::string> texts;
    for (const auto& argument : message.arguments) texts.push_back(argument.text ? argument.text->c_str() : "(none)");
    return texts;
}

class SettingsUpdate : public testing::Test {
protected:
    SettingsUpdate() {
        sample.List.push_back("a");
        sample.List.push_back("b");
        sample.Rules.push_back(SampleRule{"r", 1});
        sample.Scan.Folder = u"/custom";
    }

    static void Provide(vorn::test::SettingsServices& on, std::set<std::string> keep) {
        auto provider = ura::Object<KeepNodes, ura::SimpleObjectFactory>::Create(std::move(keep));
        on.locator.Add(qel::IPolicyMandatorinessProvider::iid, provider.get());
    }

    // Runs the reporting update; on success the updated copy of the sample.
    ura::result_t Update(const qel::settings::SettingsChangeList& changes, SampleSettings* updated = nullptr,
                         vorn::test::SettingsServices* with = nullptr) {
        vorn::test::SettingsServices& on = with ? *with : services;
        ura::any_struct_t result;
        const ura::result_t r = qel::tools::UpdateSettings(
            &on.locator, on.Hold(sample, vorn::test::kSampleSettingsMeta), changes, result, messages);
        if (updated && ura::Succeeded(r)) *updated = *static_cast<const SampleSettings*>(result.value());
        if (ura::Failed(r)) {
            EXPECT_TRUE(result.empty()) << "the caller's result is left as it was";
        }
        return r;
    }

    qel::tools::FieldMap SampleFields() {
        qel::tools::FieldMap map;
        ura::objptr_t<ura::IStructMetaInfoProvider> provider;
        EXPECT_EQ(ura::GetInterface(&services.locator, provider.Ref()), ura::sOk);
        qel::tools::BuildFieldMap(SampleSettings::serid, SampleSettings::serid, provider.get(), map);
        return map;
    }

    vorn::test::SettingsServices services;
    SampleSettings sample;
    qel::ValidationMessages messages;
};

// Guards the numeric checks: the library's integer and floating rules at the type limits.
TEST(ValueChecks, TypeCheckTable) {
    struct Row {
        std::uint32_t type;
        const char* text;
        bool accepted;
    };
    const Row rows[] = {
        {0x1011, "-32768", true},    {0x1011, "32767", true}, {0x1011, "32768", false}, {0x12, "-1", true},
        {0x12, "4294967296", false}, {0x1012, "+5", true},    {0x1012, " 5", false},    {0x12, " 5", false},
        {0x1013, "5 ", false},       {0x20, "1e5", true},     {0x20, "1e", false},      {0x20, "5+", false},
        {0x20, "NaN", true},         {0x1020, "-INF", true},  {0x44, "Infinity", true}, {0x1044, "nan(123)", true},
        {0x44, "abc", false},        {0x20, " 1.5", false},   {0x0F, "7", true},        {0x0F, "x", true},
        {0x0F, "12", false},         {0x100F, "", false},     {0x0E, "anything", true}, {0x5A3F0103, "", true},
        {0x2012, "x", false},  // only the low 13 bits name the type
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(std::to_string(row.type) + " '" + row.text + "'");
        if (row.accepted)
            EXPECT_NO_THROW(qel::tools::CheckValueText(row.type, row.text));
        else
            EXPECT_THROW(qel::tools::CheckValueText(row.type, row.text), boost::bad_lexical_cast);
    }
}

// Guards the 16-bit checks: the form (one optional sign, then digits only) is settled before any
// arithmetic, unsigned values wrap modulo 2^16 with a minus sign, and signed ones keep their
// range. Converting first overflowed a signed int inside the converter on texts such as
// "1 00000". The same texts are seeds of the settings_update fuzz target.
TEST(ValueChecks, SixteenBitTable) {
    struct Row {
        const char* text;
        bool unsignedAccepted;  // type 0x11
        bool signedAccepted;    // type 0x1011
    };
    const Row rows[] = {
        {"1 00000", false, false}, {" 1", false, false},     {"+", false, false},
        {"+-1", false, false},     {"-1", true, true},       {"65535", true, false},
        {"65536", false, false},   {"-65536", false, false}, {"99999999999", false, false},
        {"-65535", true, false},   {"-32768", true, true},   {"+32767", true, true},
        {"32768", true, false},    {"-", false, false},      {"", false, false},
        {"0001", true, true},      {"1-", false, false},     {"--1", false, false},
        {"1.0", false, false},
    };
    for (const Row& row : rows) {
        for (const auto& [type, accepted] :
             {std::pair{0x11u, row.unsignedAccepted}, std::pair{0x1011u, row.signedAccepted}}) {
            SCOPED_TRACE(std::to_string(type) + " '" + row.text + "'");
            if (accepted)
                EXPECT_NO_THROW(qel::tools::CheckValueText(type, row.text));
            else
                EXPECT_THROW(qel::tools::CheckValueText(type, row.text), boost::bad_lexical_cast);
        }
    }
}

// Guards the structural checks of a change: each fault names the offending name part.
TEST_F(SettingsUpdate, StructuralFaultsTable) {
    const qel::tools::FieldMap map = SampleFields();
    struct Row {
        const char* name;
        bool hiddenAccepted;
        const char* fault;  // null: accepted
    };
    const Row rows[] = {
        {"item_0000", false, "item_0000"},
        {"Scan.Mode.item_0000", false, "item_0000"},
        {"Count.item_0000", false, "item_0000"},
        {"Rules.Name", false, "Name"},
        {"Nope", false, "Nope"},
        {"Scan.Nope", false, "Nope"},
        {"List", false, "List"},
        {"Locked", false, "Locked"},
        {"unique_id", false, "unique_id"},
        {"nodisplay_note", false, "nodisplay_note"},
        {"nodisplay_scan.Mode", false, "nodisplay_scan"},
        {"Scan..Mode", false, ""},
        {"nodisplay_note", true, nullptr},
        {"nodisplay_scan.Mode", true, nullptr},
        {"unique_id", true, "unique_id"},
        {"List.item_0009", false, nullptr},
        {"Rules.item_0001.Name", false, nullptr},
        {"ExtraCount", false, nullptr},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        ura::objptr_t<ura::IStorage> tree;
        ASSERT_EQ(ura::storage::CreateStorage(&services.locator, nullptr, false, "root", tree), ura::sOk);
        try {
            qel::tools::AppendToNode(map, SampleSettings::serid, row.name, "1", tree.get(), row.hiddenAccepted);
            EXPECT_EQ(row.fault, nullptr);
        } catch (const std::runtime_error& error) {
            ASSERT_NE(row.fault, nullptr) << error.what();
            EXPECT_EQ(std::string(error.what()), row.fault);
        }
    }
}

// Guards the change tree's layout: structure nodes carry their type id, lists an empty id, list
// elements that are structures the list's element type.
TEST_F(SettingsUpdate, ChangeTreeLayout) {
    ura::objptr_t<ura::IStorage> tree = qel::tools::MakeNode(
        &services.locator, SampleSettings::serid,
        Changes({{"Scan.Mode", "3"}, {"Scan.Folder", "/x"}, {"List.item_0003", "v"}, {"Rules.item_0002.Name", "n"}}));
    const auto idOf = [](ura::IStorage* node) {
        ura::types::variant_t id;
        EXPECT_EQ(node->GetValue("unique_id", &id, 0), ura::sOk);
        return ura::text::ConvertUtf16ToUtf8(id.as_string16());
    };
    ura::objptr_t<ura::IStorage> scan, list, rules, item;
    ASSERT_EQ(tree->OpenNode("Scan", scan.Ref()), ura::sOk);
    EXPECT_EQ(idOf(scan.get()), std::to_string(vorn::test::SampleScan::serid));
    ASSERT_EQ(tree->OpenNode("List", list.Ref()), ura::sOk);
    EXPECT_EQ(idOf(list.get()), "");
    ASSERT_EQ(tree->OpenNode("Rules", rules.Ref()), ura::sOk);
    ASSERT_EQ(rules->OpenNode("item_0002", item.Ref()), ura::sOk);
    EXPECT_EQ(idOf(item.get()), std::to_string(SampleRule::serid));
    std::uint32_t count = 0;
    ASSERT_EQ(tree->GetNodesCount(&count), ura::sOk);
    EXPECT_EQ(count, 3u) << "a second change under Scan reuses its node";
}

// Guards the outcomes of the reporting update: results, messages and their arguments.
TEST_F(SettingsUpdate, OutcomesTable) {
    struct Row {
        const char* name;
        qel::settings::SettingsChangeList changes;
        ura::result_t result;
        std::vector<std::pair<qel::Msg, std::vector<std::string>>> messages;
    };
    const std::string v4096(4096, 'x');
    std::vector<Row> rows;
    rows.push_back({"other settings type", Changes({{"Count", "1"}}, 0x6009A125), ura::errors::eInvalidArgument, {}});
    rows.push_back({"too long values",
                    Changes({{"Path", std::string(5000, 'x')}, {"Path", v4096}, {"Title", v4096 + "y"}}),
                    ura::errors::eUnspecified,
                    {{78, {"Path", "4096"}}, {78, {"Title", "4096"}}}});
    rows.push_back({"unknown setting", Changes({{"Scan.Nope", "1"}}), ura::errors::eUnspecified, {{939, {"Nope"}}}});
    rows.push_back(
        {"unparsable number", Changes({{"Count", "abc"}}), ura::errors::eUnspecified, {{379, {"abc", "Count"}}}});
    rows.push_back(
        {"unreadable flag", Changes({{"Enabled", "maybe"}}), ura::errors::eUnspecified, {{379, {"maybe", "Enabled"}}}});
    rows.push_back({"later change wins", Changes({{"Count", "abc"}, {"Count", "5"}}), ura::sOk, {}});
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        messages.clear();
        EXPECT_EQ(Update(row.changes), row.result);
        ASSERT_EQ(messages.size(), row.messages.size());
        for (std::size_t i = 0; i < messages.size(); ++i) {
            EXPECT_EQ(messages[i].message, row.messages[i].first);
            EXPECT_EQ(Texts(messages[i]), row.messages[i].second);
        }
    }
}

// Guards the traces of values the update refuses: "translate value error", "Cannot parse value"
// and "append error" showed the value whole, so a proxy address given for a port, or written
// under a name the settings lack, put its password in the trace; so did a proxy setting written
// with a comment mark, other quotes or invisible characters, or a level under it.
// deviation: a refused value is traced without what stands before its last "@", a proxy
// setting's value not at all; the messages keep the value for the person who gave it.
TEST_F(SettingsUpdate, RefusedValuesTraceNoPasswordTable) {
    struct Row {
        const char* name;
        std::string setting;
        std::string value;
        std::string traced;
    };
    const Row rows[] = {
        {"address for a port", "Port", "alice:Secret9@proxy", "Invalid value provided: ***@proxy for type Port"},
        {"address with a scheme for a port", "Scan.Port", "http://alice:Pw://Secret9@proxy:3128",
         "Invalid value provided: ***@proxy:3128 for type Port"},
        {"address for a number", "Count", "alice:Secret9@proxy", "Cannot parse value '***@proxy' for setting 'Count'"},
        {"proxy setting the settings lack", "AppSettings.ProxyServer", "http://alice:Pw://Secret9@proxy:3128",
         "key: [AppSettings.ProxyServer] value [***]"},
        {"proxy setting in quotes", "Scan.\"ProxyServer\"", "alice://Secret9@proxy:3128", "value [***]"},
        {"proxy setting in single quotes", "Scan.' ProxyServer '", "http://alice:Secret9", "value [***]"},
        {"proxy line after a CR in a value", "Port", "1\rProxyServer=http://alice:Secret9",
         "Invalid value provided: 1\rProxyServer=*** for type Port"},
        // Other spellings: the name's letters, all else dropped and case folded, hold the key.
        {"proxy setting commented out", "Scan.#ProxyServer", "http://alice:Secret9", "value [***]"},
        {"proxy setting in typographic quotes", "Scan.\u201CProxyServer\u201D", "http://alice:Pw://Secret9@proxy",
         "value [***]"},
        {"proxy setting with a zero-width space", "Scan.Proxy\u200BServer", "http://alice:Secret9", "value [***]"},
        {"level under the proxy setting", "AppSettings.ProxyServer.item_0000", "http://alice:Secret9",
         "key: [AppSettings.ProxyServer.***] value [***]"},
        {"member name under the proxy setting", "ProxyServer.http://alice:Secret9@proxy", "1",
         "key: [ProxyServer.***] value [***]"},
        {"commented-out proxy line after a CR in a value", "Port", "1\r#ProxyServer=http://alice:Secret9",
         "Invalid value provided: 1\r#ProxyServer=*** for type Port"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        services.tracer.Clear();
        messages.clear();
        EXPECT_EQ(Update(Changes({{row.setting, row.value}})), ura::errors::eUnspecified);
        EXPECT_TRUE(services.Traced(row.traced));
        for (const std::string& line : services.tracer.Texts())
            EXPECT_EQ(line.find("Secret9"), std::string::npos) << line;
    }
}

// Guards that an update without changes gives the same settings back, and that changes land.
TEST_F(SettingsUpdate, AppliesChanges) {
    SampleSettings updated;
    ASSERT_EQ(Update(Changes({}), &updated), ura::sOk);
    EXPECT_EQ(qel::tools::SettingsToString(&services.locator, services.Hold(updated, vorn::test::kSampleSettingsMeta)),
              qel::tools::SettingsToString(&services.locator, services.Hold(sample, vorn::test::kSampleSettingsMeta)));

    ASSERT_EQ(Update(Changes({{"TraceLevel", "detailed"}, {"List.item_0007", "c"}, {"Rules.item_0000.Weight", "9"}}),
                     &updated),
              ura::sOk);
    EXPECT_EQ(updated.TraceLevel, 2);
    ASSERT_EQ(updated.List.size(), 3u);
    EXPECT_EQ(updated.List[2], "c");
    EXPECT_EQ(updated.Rules[0].Weight, 9);
}

// Guards the clearing of a whole-file change: removable top-level nodes go, mandatory and hidden
// ones stay, values stay, and without the policy service nothing is cleared.
TEST_F(SettingsUpdate, ClearNodesTable) {
    struct Row {
        const char* name;
        bool provider;
        std::set<std::string> keep;
        bool hiddenAccepted;
        std::size_t listSize;
        std::size_t rulesSize;
        bool hiddenKept;
    };
    const Row rows[] = {
        {"nothing mandatory", true, {}, false, 0, 0, true},
        {"list mandatory", true, {"List"}, false, 2, 0, true},
        {"hidden accepted", true, {}, true, 0, 0, false},
        {"no provider", false, {}, false, 2, 1, true},
    };
    sample.nodisplay_scan.Mode = 42;
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        vorn::test::SettingsServices fresh;
        if (row.provider) Provide(fresh, row.keep);
        qel::settings::SettingsChangeList changes = Changes({{"Scan.Mode", "5"}});
        changes.clearNodes = true;
        changes.isNoDisplayAccepted = row.hiddenAccepted;
        SampleSettings updated;
        ASSERT_EQ(Update(changes, &updated, &fresh), ura::sOk);
        EXPECT_EQ(updated.Scan.Mode, 5);
        // A cleared section comes back with its defaults and the one change.
        EXPECT_EQ(updated.Scan.Folder, row.provider ? u"/tmp" : u"/custom");
        EXPECT_EQ(updated.List.size(), row.listSize);
        EXPECT_EQ(updated.Rules.size(), row.rulesSize);
        EXPECT_EQ(updated.nodisplay_scan.Mode == 42, row.hiddenKept);
        EXPECT_EQ(updated.Count, sample.Count);
        EXPECT_EQ(fresh.Traced("Cannot get qel.IPolicyMandatorinessProvider"), !row.provider);
    }
}

}  // namespace
