// Whole settings structures as change lists.

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <utility>
#include <vector>

#include "qel_common/tools_03.h"
#include "settings_fixture.h"

namespace {

using Changes = std::vector<std::pair<std::string, std::string>>;

Changes ChangesOf(const qel::settings::SettingsChangeList& list) {
    Changes changes;
    for (const auto& change : list.changes) changes.emplace_back(change.name.c_str(), change.value.c_str());
    return changes;
}

class ChangeListFromSettingsTest : public testing::Test {
protected:
    vorn::test::SettingsServices services;
};

// Guards that every value becomes a change named by its dotted path, in the text's order, and
// that the result replaces what the caller's list held.
TEST_F(ChangeListFromSettingsTest, OnDemandScanSettingsBecomeChanges) {
    qel::settings::OdsSettings settings;
    settings.ScanScopes.push_back(qel::settings::ScanScope{"/home", false});
    settings.IsSandbox = true;
    qel::settings::SettingsChangeList list;
    list.settingsId = 5;
    list.changes.push_back({ura::types::string8_t("Old"), ura::types::string8_t("1")});

    ASSERT_EQ(ChangeListFromSettings(&services.locator, settings, list), ura::sOk);
    EXPECT_EQ(ChangesOf(list), (Changes{{"ActionOnThreat", "DisinfectDeleteIfNotPossible"},
                                        {"IsCustomScan", "false"},
                                        {"IsSandbox", "true"},
                                        {"ScanScopes.item_0000.Path", "/home"},
                                        {"ScanScopes.item_0000.Enabled", "false"}}));
    EXPECT_TRUE(list.clearNodes);
    EXPECT_EQ(list.settingsId, 0u);
}

// Guards the names of a top-level list of plain values.
TEST_F(ChangeListFromSettingsTest, PlainListItems) {
    qel::settings::AppSettings settings;
    settings.field24.push_back("a");
    settings.field24.push_back("b");
    qel::settings::SettingsChangeList list;
    ASSERT_EQ(ChangeListFromSettings(&services.locator, settings, list), ura::sOk);
    const Changes changes = ChangesOf(list);
    const auto first =
        std::find(changes.begin(), changes.end(), std::make_pair(std::string("field24.item_0000"), std::string("a")));
    ASSERT_NE(first, changes.end());
    ASSERT_NE(first + 1, changes.end());
    EXPECT_EQ(*(first + 1), std::make_pair(std::string("field24.item_0001"), std::string("b")));
}

// Guards the failures: the caller's list stays as it was and one error line names the cause.
TEST_F(ChangeListFromSettingsTest, FailuresTable) {
    struct Row {
        const char* name;
        bool noAllocator;
        std::string path;
        std::string traced;
    };
    const Row rows[] = {
        {"no allocator", true, "/home", "ChangeListFromSettings: "},
        {"line too long", false, std::string(4096, 'p'), "ChangeListFromSettings: settings string is too long"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        vorn::test::SettingsServices fresh;
        if (row.noAllocator) fresh.locator.Fail(ura::IAllocator::iid, ura::errors::eNoInterface);
        qel::settings::OdsSettings settings;
        settings.ScanScopes.push_back(qel::settings::ScanScope{ura::types::string8_t(row.path), true});
        qel::settings::SettingsChangeList list;
        list.changes.push_back({ura::types::string8_t("Old"), ura::types::string8_t("1")});
        EXPECT_EQ(ChangeListFromSettings(&fresh.locator, settings, list), ura::errors::eUnspecified);
        EXPECT_EQ(ChangesOf(list), (Changes{{"Old", "1"}}));
        EXPECT_FALSE(list.clearNodes);
        EXPECT_TRUE(fresh.Traced(row.traced));
    }
}

// Guards against a value injecting a setting: the dump writes a value on its line as it is, so
// a line feed in it would read back as a line of its own ("x\nCount=99" as a change Count=99).
// Such a structure is refused like one whose line is too long; a carriage return inside a value
// or a line separator reads back unchanged.
TEST_F(ChangeListFromSettingsTest, ValuesThatWouldNotReadBackTable) {
    struct Row {
        const char* name;
        std::string path;
        bool refused;
        std::string traced;
    };
    const Row rows[] = {
        {"line feed in the middle", "/x\nIsSandbox=true", true, "ChangeListFromSettings: "},
        {"line feed at the end", "/x\n", true, "ChangeListFromSettings: "},
        {"carriage return", "/x\ry", false, ""},
        {"line separator", "/x\xE2\x80\xA8y", false, ""},
        {"4096 characters", std::string(4096, 'p'), true, "ChangeListFromSettings: settings string is too long"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        vorn::test::SettingsServices fresh;
        qel::settings::OdsSettings settings;
        settings.ScanScopes.push_back(qel::settings::ScanScope{ura::types::string8_t(row.path), true});
        qel::settings::SettingsChangeList list;
        list.changes.push_back({ura::types::string8_t("Old"), ura::types::string8_t("1")});
        const ura::result_t result = ChangeListFromSettings(&fresh.locator, settings, list);
        if (row.refused) {
            EXPECT_EQ(result, ura::errors::eUnspecified);
            EXPECT_EQ(ChangesOf(list), (Changes{{"Old", "1"}}));
            bool errorLine = false;
            for (const auto& line : fresh.tracer.Lines())
                errorLine = errorLine || (line.level == ura::kTraceError && line.text.rfind(row.traced, 0) == 0);
            EXPECT_TRUE(errorLine) << "a level-300 line starting with '" << row.traced << "'";
        } else {
            ASSERT_EQ(result, ura::sOk);
            const Changes changes = ChangesOf(list);
            EXPECT_NE(std::find(changes.begin(), changes.end(),
                                std::make_pair(std::string("ScanScopes.item_0000.Path"), row.path)),
                      changes.end());
            EXPECT_EQ(std::count(changes.begin(), changes.end(),
                                 std::make_pair(std::string("IsSandbox"), std::string("false"))),
                      1);
        }
    }
}

}  // namespace
