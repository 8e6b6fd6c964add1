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

}  // namespace
