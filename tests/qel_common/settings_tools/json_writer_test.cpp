// The settings JSON writer: display texts, hidden members removed at every depth, the styled
// layout, and failures that write nothing.

#include <gtest/gtest.h>
#include <json/reader.h>

#include <sstream>
#include <string>

#include "qel_common/records/ods_settings.h"
#include "qel_common/settings_tools/settings_tools_json.h"
#include "settings_fixture.h"
#include "ura/exceptions/exceptions.h"

namespace {

using vorn::test::SampleSettings;

Json::Value Parse(const std::string& text) {
    Json::Value root;
    EXPECT_TRUE(Json::Reader().parse(text, root, false)) << text;
    return root;
}

bool HasHiddenMember(const Json::Value& node) {
    if (node.isObject()) {
        for (const std::string& name : node.getMemberNames())
            if (name == "unique_id" || name.compare(0, 10, "nodisplay_") == 0 || HasHiddenMember(node[name]))
                return true;
    }
    if (node.isArray())
        for (const Json::Value& element : node)
            if (HasHiddenMember(element)) return true;
    return false;
}

class SettingsJson : public testing::Test {
protected:
    std::string Write(const ura::any_struct_t& settings) {
        std::ostringstream out;
        EXPECT_EQ(qel::tools::json::SettingsToJson(&services.locator, settings, out), ura::sOk);
        return out.str();
    }

    vorn::test::SettingsServices services;
};

// Guards the styled layout and the display texts of a real settings record.
TEST_F(SettingsJson, OnDemandScanSettingsLayout) {
    qel::settings::OdsSettings settings;
    settings.ScanScopes.push_back(qel::settings::ScanScope{"/home", false});
    settings.IsSandbox = true;
    EXPECT_EQ(Write(services.Hold(settings, qel::settings::kOdsSettingsMetaInfo)),
              "{\n"
              "   \"ActionOnThreat\" : \"DisinfectDeleteIfNotPossible\",\n"
              "   \"IsCustomScan\" : \"No\",\n"
              "   \"IsSandbox\" : \"Yes\",\n"
              "   \"ScanScopes\" : [\n"
              "      {\n"
              "         \"Enabled\" : \"No\",\n"
              "         \"Path\" : \"/home\"\n"
              "      }\n"
              "   ]\n"
              "}\n");
}

// Guards the two run flags written as "1" and "0" in a real record, and that an empty list is
// written as one instead of failing the whole document.
TEST_F(SettingsJson, RunFlagsAsDigits) {
    qel::settings::ScanRunSettings settings;
    settings.RunMissedStartRules = true;
    const Json::Value root = Parse(Write(services.Hold(settings, qel::settings::kScanRunSettingsMetaInfo)));
    EXPECT_EQ(root["RunMissedStartRules"], Json::Value("1"));
    EXPECT_EQ(root["UseWorkingTimeout"], Json::Value("0"));
    EXPECT_EQ(root["ScanScopes"], Json::Value(Json::arrayValue));
}

// Guards the leaf texts of every kind and that no hidden member survives at any depth.
TEST_F(SettingsJson, DisplayTextsAndHiddenMembers) {
    SampleSettings sample;
    sample.TraceLevel = 2;
    sample.Small = -1;
    sample.List.push_back("a");
    sample.Rules.push_back(vorn::test::SampleRule{"r", 1});
    const Json::Value root = Parse(Write(services.Hold(sample, vorn::test::kSampleSettingsMeta)));
    EXPECT_FALSE(HasHiddenMember(root));
    EXPECT_EQ(root["TraceLevel"], Json::Value("Detailed"));
    EXPECT_EQ(root["Enabled"], Json::Value("Yes"));
    EXPECT_EQ(root["Small"], Json::Value("4294967295"));
    EXPECT_TRUE(root["Count"].isIntegral()) << "a number whose text stays keeps its type";
    EXPECT_EQ(root["Count"].asUInt(), 7u);
    EXPECT_EQ(root["Ratio"], Json::Value(1.5));
    EXPECT_EQ(root["List"][0], Json::Value("a"));
    EXPECT_EQ(root["Rules"][0]["Name"], Json::Value("r"));
    EXPECT_EQ(root["Scan"]["Mode"], Json::Value(1));
}

// Guards the leaf rules on their own, including the two numeric flags and array elements
// keyed by their index.
TEST(JsonDisplayValues, LeafTable) {
    Json::Value root = Parse(R"({
        "RunMissedStartRules": true, "UseWorkingTimeout": "false", "nested": {"RunMissedStartRules": null,
        "UseWorkingTimeout": "true"}, "flag": false, "text": "true", "TraceLevel": 2, "Port": -1,
        "numbers": [7, -1], "real": 1.5, "deep": {"unique_id": 1, "keep": {"nodisplay_x": {"y": 1}, "z": 2}},
        "nodisplay_top": [1, 2], "emptyList": [], "emptyObject": {}})");
    qel::tools::json::ToDisplayValues(root);
    qel::tools::json::RemoveHiddenMembers(root);
    EXPECT_EQ(root["RunMissedStartRules"], Json::Value("1"));
    EXPECT_EQ(root["UseWorkingTimeout"], Json::Value("0"));
    EXPECT_EQ(root["nested"]["RunMissedStartRules"], Json::Value("0"));
    EXPECT_EQ(root["nested"]["UseWorkingTimeout"], Json::Value("1"));
    EXPECT_EQ(root["flag"], Json::Value("No"));
    EXPECT_EQ(root["text"], Json::Value("Yes"));
    EXPECT_EQ(root["TraceLevel"], Json::Value("Detailed"));
    EXPECT_EQ(root["Port"], Json::Value("4294967295"));
    EXPECT_EQ(root["numbers"][0], Json::Value(7));
    EXPECT_EQ(root["numbers"][1], Json::Value("4294967295"));
    EXPECT_EQ(root["real"], Json::Value(1.5));
    EXPECT_FALSE(HasHiddenMember(root));
    EXPECT_EQ(root["deep"]["keep"]["z"], Json::Value(2));
    EXPECT_EQ(root["emptyList"], Json::Value(Json::arrayValue));
    EXPECT_EQ(root["emptyObject"], Json::Value(Json::objectValue));
}

// Guards that failures write nothing: a failing serializer with its own code, and a text the JSON
// reader rejects, which must not pass as an empty document.
TEST_F(SettingsJson, FailuresWriteNothing) {
    SampleSettings sample;
    services.locator.Fail(ura::IStorageSerializer::iid, ura::errors::eAccessDenied);
    std::ostringstream out;
    try {
        (void)qel::tools::json::SettingsToJson(&services.locator,
                                               services.Hold(sample, vorn::test::kSampleSettingsMeta), out);
        ADD_FAILURE() << "no exception";
    } catch (const ura::CheckResultFailedException& error) {
        EXPECT_NE(std::string(error.what()).find("Expression failed"), std::string::npos);
    }
    EXPECT_EQ(out.str(), "");
}

// A JSON storage factory whose storage leaves unfinished text in the stream.
class BrokenJsonFactory : public ura::IJsonStorageFactory {
public:
    using interfaces = ura::InterfaceList<ura::IJsonStorageFactory>;
    virtual ~BrokenJsonFactory() = default;
    ura::result_t CreateJsonStorage(ura::IIO* stream, std::uint32_t, std::uint32_t, ura::IStorage** storage) override {
        std::uint32_t written = 0;
        stream->Write("{\"a\": ", 6, &written);
        ura::objptr_t<ura::IStorageFactory> plain;
        platform::storage::GetStorageService(ura::IStorageFactory::iid, ura::AsOut(plain.Ref()));
        return plain->CreateStorage(nullptr, "root", storage);
    }
};

TEST_F(SettingsJson, RejectedTextIsAFailure) {
    auto broken = ura::Object<BrokenJsonFactory, ura::SimpleObjectFactory>::Create();
    services.locator.Add(ura::IJsonStorageFactory::iid, broken.get());
    SampleSettings sample;
    std::ostringstream out;
    EXPECT_THROW((void)qel::tools::json::SettingsToJson(&services.locator,
                                                        services.Hold(sample, vorn::test::kSampleSettingsMeta), out),
                 ura::CheckResultFailedException);
    EXPECT_EQ(out.str(), "");
}

}  // namespace
