// Settings structures to storage trees and text: the INI-like dump, merging trees, the
// filtered copy and reading a tree back.

#include "qel_common/settings_tools/settings_storage.h"

#include <gtest/gtest.h>

#include <sstream>
#include <string>

#include "settings_fixture.h"
#include "ura/exceptions/exceptions.h"
#include "ura/storage/storage_tools.h"
#include "ura/text/conversions.h"

namespace {

using vorn::test::SampleRule;
using vorn::test::SampleSettings;

class SettingsStorage : public testing::Test {
protected:
    SettingsStorage() {
        sample.TraceLevel = 2;
        sample.Small = -1;
        sample.List.push_back("a");
        sample.List.push_back("b");
        sample.Rules.push_back(SampleRule{"r", 1});
    }

    ura::any_struct_t Held() { return services.Hold(sample, vorn::test::kSampleSettingsMeta); }

    std::string Text(const std::vector<std::string>& filters) {
        std::ostringstream out;
        qel::tools::WriteSettings(&services.locator, Held(), filters, out);
        return out.str();
    }

    ura::objptr_t<ura::IStorage> Tree() {
        ura::objptr_t<ura::IStorage> tree;
        EXPECT_EQ(ura::storage::CreateStorage(&services.locator, nullptr, false, "root", tree), ura::sOk);
        return tree;
    }

    static void Set(ura::IStorage* node, const char* name, const char* text) {
        const ura::types::variant_t value{ura::types::string8_t(text)};
        ASSERT_EQ(node->SetValue(name, &value, 0), ura::sOk);
    }

    static ura::objptr_t<ura::IStorage> Child(ura::IStorage* node, const char* name) {
        ura::objptr_t<ura::IStorage> child;
        EXPECT_EQ(node->CreateNode(name, child.Ref()), ura::sOk);
        return child;
    }

    vorn::test::SettingsServices services;
    SampleSettings sample;
};

// Guards the dump's layout: top-level lines first, enumerations by name, -1 as an unsigned
// number, sections per structure, plain lists in place, hidden names never written and no
// trailing line feed.
TEST_F(SettingsStorage, WholeSettingsAsText) {
    const ura::types::string8_t text = qel::tools::SettingsToString(&services.locator, Held());
    EXPECT_EQ(ura::text::ToStdString(text),
              "Enabled=true\n"
              "Letter=x\n"
              "Small=4294967295\n"
              "Port=8080\n"
              "TraceLevel=Detailed\n"
              "Count=7\n"
              "Big=-5000000000\n"
              "Huge=18000000000000000000\n"
              "Ratio=1.5\n"
              "Scale=0.25\n"
              "Path=/var/x\n"
              "Title=t\xC3\xA9st\n"
              "ExtraCount=3\n"
              "Locked=false\n"
              "[Scan]\n"
              "Mode=1\n"
              "Folder=/tmp\n"
              "List.item_0000=a\n"
              "List.item_0001=b\n"
              "[Rules]\n"
              "[Rules.item_0000]\n"
              "Name=r\n"
              "Weight=1");
    EXPECT_EQ(ura::text::ToStdString(qel::tools::SettingsToString(&services.locator, ura::any_struct_t())), "");
}

// Guards the section rules on hand-made trees: a node holding only its id (and nodes) still opens
// a section,
// hidden nodes vanish with all they hold, value texts pass through the enumeration names.
TEST_F(SettingsStorage, DumpRulesTable) {
    ura::objptr_t<ura::IStorage> tree = Tree();
    Set(tree.get(), "unique_id", "5");
    Set(tree.get(), "Top", "+5");
    Set(tree.get(), "Spaced", " 5");
    Set(tree.get(), "Mixed", "5a");
    auto only = Child(tree.get(), "OnlyId");
    Set(only.get(), "unique_id", "9");
    Set(Child(only.get(), "Inner").get(), "K", "v");
    auto hidden = Child(tree.get(), "nodisplay_secret");
    Set(hidden.get(), "Password", "p");
    Set(Child(hidden.get(), "Deeper").get(), "Key", "k");
    auto empty = Child(tree.get(), "EmptyList");
    std::ostringstream out;
    qel::tools::DumpStorage(tree.get(), std::string(), out);
    EXPECT_EQ(out.str(), "Top=5\nSpaced= 5\nMixed=5a\n[OnlyId]\n[OnlyId.Inner]\nK=v\n");
}

// Guards the filtered text: flat at the top level, items of a plain list in a node named after
// the list, items of a structure list merged straight in, and unused filters reported with
// nothing written.
TEST_F(SettingsStorage, FilteredTextTable) {
    struct Row {
        const char* name;
        std::vector<std::string> filters;
        std::string text;
    };
    const Row rows[] = {
        {"one value", {"Scan.Mode"}, "Mode=1\n"},
        {"top-level value", {"Count"}, "Count=7\n"},
        {"plain list item", {"List.item_0001"}, "List.item_0001=b\n"},
        {"structure list item", {"Rules.item_0000"}, "Name=r\nWeight=1\n"},
        {"whole node", {"Scan"}, "[Scan]\nMode=1\nFolder=/tmp\n"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        EXPECT_EQ(Text(row.filters), row.text);
    }
    std::ostringstream out;
    try {
        qel::tools::WriteSettings(&services.locator, Held(), {"Scan.Mode", "Nope", "Also.Nope"}, out);
        ADD_FAILURE() << "no exception";
    } catch (const qel::tools::WriteSettingsUnusedFiltersException& unused) {
        EXPECT_EQ(qel::tools::JoinFilterNames(unused.names), "'Also.Nope', 'Nope'");
    }
    EXPECT_EQ(out.str(), "");
}

// Guards list merging: a new item goes after the destination's last one (closing gaps), an item
// that exists is overwritten in place, and nodes follow the same rule.
TEST_F(SettingsStorage, MergeRenumbersNewItems) {
    ura::objptr_t<ura::IStorage> destination = Tree();
    for (const char* name : {"item_0000", "item_0001", "item_0002"}) Set(destination.get(), name, "old");
    Child(destination.get(), "item_0000");
    ura::objptr_t<ura::IStorage> source = Tree();
    Set(source.get(), "item_0005", "new");
    Set(source.get(), "item_0001", "replaced");
    Set(source.get(), "Plain", "p");
    Set(Child(source.get(), "item_0007").get(), "Name", "n");
    Set(Child(source.get(), "Sub").get(), "K", "v");

    qel::tools::MergeStorage(source.get(), destination.get());
    std::ostringstream out;
    qel::tools::DumpStorage(destination.get(), std::string(), out);
    EXPECT_EQ(out.str(),
              "item_0000=old\nitem_0001=replaced\nitem_0002=old\nitem_0003=new\nPlain=p\n"
              "[item_0001]\nName=n\n[Sub]\nK=v\n");

    ura::objptr_t<ura::IStorage> empty = Tree();
    ura::objptr_t<ura::IStorage> one = Tree();
    Set(one.get(), "item_0042", "x");
    qel::tools::MergeStorage(one.get(), empty.get());
    std::string name;
    ASSERT_EQ(ura::storage::GetValueName(empty.get(), 0, name), ura::sOk);
    EXPECT_EQ(name, "item_0000");
}

// Guards reading a tree back: the structure it holds, or the setting's dotted name and the
// offending text.
TEST_F(SettingsStorage, DeserializeGivesTheStructureOrTheBadValue) {
    ura::objptr_t<ura::IStorage> tree = qel::tools::Serialize(&services.locator, Held());
    ura::any_struct_t read = qel::tools::Deserialize(&services.locator, tree);
    ASSERT_FALSE(read.empty());
    EXPECT_EQ(static_cast<const SampleSettings*>(read.value())->Rules[0].Name, "r");

    ura::objptr_t<ura::IStorage> scan;
    ASSERT_EQ(tree->OpenNode("Scan", scan.Ref()), ura::sOk);
    Set(scan.get(), "Mode", "abc");
    try {
        (void)qel::tools::Deserialize(&services.locator, tree);
        ADD_FAILURE() << "no exception";
    } catch (const qel::tools::ValueParseErrorException& error) {
        EXPECT_EQ(error.name, "Scan.Mode");
        EXPECT_EQ(error.value, "abc");
    }
    EXPECT_TRUE(services.Traced("deserialize error: "));
}

// Guards that a missing storage factory fails the serialisation cleanly instead of handing a
// null tree to the serializer.
TEST_F(SettingsStorage, MissingStorageFactoryFailsCleanly) {
    services.locator.Fail(ura::IStorageFactory::iid, ura::errors::eNoInterface);
    EXPECT_THROW((void)qel::tools::Serialize(&services.locator, Held()), ura::CheckResultFailedException);
    EXPECT_THROW((void)qel::tools::SettingsToString(&services.locator, Held()), ura::CheckResultFailedException);
}

}  // namespace
