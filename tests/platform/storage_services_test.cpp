// The stand-in storage services: trees keep insertion order and serve names by the buffer
// protocol, the serializer writes and reads back every known structure, and read failures say
// where they happened.

#include "storage_services.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "qel_common/records/app_settings.h"
#include "qel_common/records/ods_settings.h"
#include "qel_common/records/task_settings.h"
#include "qel_common/settings_tools/settings_update.h"
#include "storage_sample.h"
#include "ura/storage/storage.h"
#include "ura/storage/storage_tools.h"
#include "ura/text/conversions.h"
#include "ura/util/rtl_impl/meta_info_provider.h"
#include "vtable_slot.h"

namespace {

// Uses EXPECT because gtest's ASSERT macros return without a value and so do not compile in a
// function that returns one. A failed lookup is recorded, and the caller gets the pointer as the
// service lookup left it.
template <class I>
ura::objptr_t<I> Service() {
    ura::objptr_t<I> service;
    EXPECT_EQ(platform::storage::GetStorageService(I::iid, ura::AsOut(service.Ref())), ura::sOk);
    return service;
}

// Each call makes a tree of its own, so tests share no nodes. The name "root" matters:
// TreeNamesAndRemoval checks its length and text.
ura::objptr_t<ura::IStorage> NewTree() {
    ura::objptr_t<ura::IStorage> tree;
    EXPECT_EQ(Service<ura::IStorageFactory>()->CreateStorage(nullptr, "root", tree.Ref()), ura::sOk);
    return tree;
}

// Asks for the names by index from 0, so comparing the result with a vector checks the number of
// nodes and their order as well as the names.
std::vector<std::string> NodeNames(ura::IStorage* node) {
    std::uint32_t count = 0;
    EXPECT_EQ(node->GetNodesCount(&count), ura::sOk);
    std::vector<std::string> names;
    for (std::uint32_t i = 0; i < count; ++i) {
        std::string name;
        EXPECT_EQ(ura::storage::GetNodeName(node, i, name), ura::sOk);
        names.push_back(name);
    }
    return names;
}

class StorageServices : public testing::Test {
protected:
    // Runs once before the first test of the suite. The sample structures are known only to the
    // tests, and Read is not told which structure to expect, so their field tables have to be
    // registered before a tree is read.
    static void SetUpTestSuite() {
        for (const auto* meta : vorn::test::kSampleMetas) platform::storage::RegisterStructMetaInfo(meta);
    }

    // Writes the structure and reads the tree back.
    template <class T>
    T RoundTrip(const T& value, const ura::detail::struct_meta_info& meta) {
        ura::objptr_t<ura::IStorage> tree = NewTree();
        // Holds plain pointers to the value and its field table, so both have to live until Write
        // returns.
        const ura::serializable_ref ref{&value, &meta, nullptr};
        auto serializer = Service<ura::IStorageSerializer>();
        EXPECT_EQ(serializer->Write(&ref, tree.get(), 0, 0), ura::sOk);
        ura::any_struct_t read;
        ura::objptr_t<ura::IStorageError> error;
        EXPECT_EQ(serializer->Read(&read, tree.get(), 0, error.Ref()), ura::sOk);
        // A successful read must leave the error pointer empty; ReadFailureNamesTheValue covers
        // the opposite case.
        EXPECT_FALSE(error);
        // Compares addresses, not contents: the reader must have found the very table that was
        // written with. The cast below relies on it, as the value is held without its type.
        EXPECT_EQ(read.meta(), &meta);
        // Copies the structure out before the holder goes out of scope. If nothing was read, a
        // default T is returned, so the test goes on to report wrong fields instead of reading
        // through a null pointer.
        return read.value() ? *static_cast<const T*>(read.value()) : T();
    }
};

// Guards that every kind of field survives the way through a tree: each scalar type at its
// limits, strings, nested and embedded structures and both kinds of list.
TEST_F(StorageServices, SampleStructureRoundTrip) {
    // The numbers sit at the ends of their ranges, so a field stored through a narrower or
    // differently signed type comes back changed: 65535 through a signed 16-bit type would read as
    // -1, and so would 4294967295 through a signed 32-bit one.
    vorn::test::SampleSettings value;
    value.Enabled = false;
    value.Letter = 'q';
    value.Small = -32768;
    value.Port = 65535;
    value.TraceLevel = -1;
    value.Count = 4294967295u;
    value.Big = INT64_MIN;
    value.Huge = UINT64_MAX;
    // 0.1 has no exact binary form and is compared below with EXPECT_EQ, so a value that loses
    // digits on its way through the tree fails. 3.5 is exact in a float.
    value.Ratio = 0.1;
    value.Scale = 3.5f;
    // A space, a slash and a non-ASCII character in a UTF-8 field; the title does the same for a
    // UTF-16 field with text wholly outside ASCII.
    value.Path = "/a b/\xC3\xA9";
    value.Title = u"\u0442\u0435\u0441\u0442";
    value.Scan.Mode = 9;
    value.Scan.Folder = u"/scan";
    value.Extra.ExtraCount = 11;
    value.List.push_back("x");
    // An empty string is still an element: the list must come back with two entries and not drop
    // the second.
    value.List.push_back("");
    value.Rules.push_back(vorn::test::SampleRule{"first", 1});
    value.Rules.push_back(vorn::test::SampleRule{"second", -2});
    value.nodisplay_note = "kept";
    value.Locked = true;

    const vorn::test::SampleSettings read = RoundTrip(value, vorn::test::kSampleSettingsMeta);
    EXPECT_EQ(read.Enabled, false);
    EXPECT_EQ(read.Letter, 'q');
    EXPECT_EQ(read.Small, -32768);
    EXPECT_EQ(read.Port, 65535);
    EXPECT_EQ(read.TraceLevel, -1);
    EXPECT_EQ(read.Count, 4294967295u);
    EXPECT_EQ(read.Big, INT64_MIN);
    EXPECT_EQ(read.Huge, UINT64_MAX);
    EXPECT_EQ(read.Ratio, 0.1);
    EXPECT_EQ(read.Scale, 3.5f);
    EXPECT_EQ(read.Path, value.Path);
    EXPECT_EQ(read.Title, value.Title);
    EXPECT_EQ(read.Scan.Mode, 9);
    EXPECT_EQ(read.Scan.Folder, value.Scan.Folder);
    EXPECT_EQ(read.Extra.ExtraCount, 11u);
    // ASSERT stops the test when the size is wrong, as the lines after it index into the list.
    ASSERT_EQ(read.List.size(), 2u);
    EXPECT_EQ(read.List[0], "x");
    EXPECT_EQ(read.List[1], "");
    ASSERT_EQ(read.Rules.size(), 2u);
    EXPECT_EQ(read.Rules[1].Name, "second");
    EXPECT_EQ(read.Rules[1].Weight, -2);
    EXPECT_EQ(read.nodisplay_note, "kept");
    EXPECT_TRUE(read.Locked);
}

// Guards the settings records' field tables: a wrong offset or type shows as a changed value.
TEST_F(StorageServices, SettingsRecordsRoundTrip) {
    qel::settings::AppSettings app;
    app.TraceLevel = 4;
    app.TraceFolder = u"/trace";
    app.field15 = ura::types::string16_t(u"secret");
    app.field24.push_back("a");
    app.field30.push_back("b");
    app.field36 = false;
    app.BackupFolder = "/backup";
    const qel::settings::AppSettings readApp = RoundTrip(app, qel::settings::kAppSettingsMetaInfo);
    // Compares all that Tie() covers in one step, so a failure tells that the records differ but
    // not in which field.
    EXPECT_TRUE(readApp.Tie() == app.Tie());

    qel::settings::OdsSettings ods;
    ods.ActionOnThreat = 2;
    // The two scopes differ in both path and flag, so elements that were swapped or written twice
    // would show in the checks of the first one.
    ods.ScanScopes.push_back(qel::settings::ScanScope{"/home", false});
    ods.ScanScopes.push_back(qel::settings::ScanScope{"/srv", true});
    ods.IsSandbox = true;
    const qel::settings::OdsSettings readOds = RoundTrip(ods, qel::settings::kOdsSettingsMetaInfo);
    EXPECT_EQ(readOds.ActionOnThreat, 2);
    ASSERT_EQ(readOds.ScanScopes.size(), 2u);
    EXPECT_EQ(readOds.ScanScopes[0].Path, "/home");
    EXPECT_FALSE(readOds.ScanScopes[0].Enabled);
    EXPECT_TRUE(readOds.IsSandbox);

    qel::settings::ScanRunSettings run;
    run.RunMissedStartRules = true;
    // UseWorkingTimeout is left at its default while WorkingTimeout gets 90; the check that the
    // first is still false catches a table that mixes up the two.
    run.WorkingTimeout = 90;
    run.ScanScopes.push_back(qel::settings::ScanScope{"/opt", true});
    const qel::settings::ScanRunSettings readRun = RoundTrip(run, qel::settings::kScanRunSettingsMetaInfo);
    EXPECT_TRUE(readRun.RunMissedStartRules);
    EXPECT_FALSE(readRun.UseWorkingTimeout);
    EXPECT_EQ(readRun.WorkingTimeout, 90u);
    ASSERT_EQ(readRun.ScanScopes.size(), 1u);
    EXPECT_EQ(readRun.ScanScopes[0].Path, "/opt");
}

// Guards the tree layout that the settings tools rely on: a node per structure with its id, an
// empty id on lists, item names for elements, and the storage's insertion order.
TEST_F(StorageServices, WriteLayout) {
    vorn::test::SampleSettings value;
    value.Rules.push_back(vorn::test::SampleRule{"r", 1});
    value.List.push_back("v");
    ura::objptr_t<ura::IStorage> tree = NewTree();
    const ura::serializable_ref ref{&value, &vorn::test::kSampleSettingsMeta, nullptr};
    ASSERT_EQ(Service<ura::IStorageSerializer>()->Write(&ref, tree.get(), 0, 0), ura::sOk);

    // The list is exact: plain fields are values and give no node, and Extra is missing because an
    // embedded structure puts its fields straight into the node that holds it. ExtraCount is
    // looked up on the root below for that reason.
    EXPECT_EQ(NodeNames(tree.get()), (std::vector<std::string>{"Scan", "List", "Rules", "nodisplay_scan"}));
    ura::types::variant_t id;
    ASSERT_EQ(tree->GetValue("unique_id", &id, 0), ura::sOk);
    // The id is kept as decimal text, not as a number, so it is compared with to_string of the
    // structure's serid.
    EXPECT_EQ(ura::text::ConvertUtf16ToUtf8(id.as_string16()), std::to_string(vorn::test::SampleSettings::serid));
    // From here on the variant is partly just a place for the result: this check is about the
    // value being there, not about what it holds.
    EXPECT_EQ(tree->GetValue("ExtraCount", &id, 0), ura::sOk) << "embedded fields sit in the holder";

    ura::objptr_t<ura::IStorage> list;
    ASSERT_EQ(tree->OpenNode("List", list.Ref()), ura::sOk);
    ASSERT_EQ(list->GetValue("unique_id", &id, 0), ura::sOk);
    EXPECT_TRUE(id.as_string16().empty());
    // An element of a list of strings is a value named item_0000 in the list's node. An element of
    // a list of structures, as in Rules below, is a child node with the same kind of name.
    EXPECT_EQ(list->GetValue("item_0000", &id, 0), ura::sOk);

    ura::objptr_t<ura::IStorage> rules;
    ASSERT_EQ(tree->OpenNode("Rules", rules.Ref()), ura::sOk);
    EXPECT_EQ(NodeNames(rules.get()), std::vector<std::string>{"item_0000"});
}

// Guards the name protocol and that removing a node moves the following ones up.
TEST_F(StorageServices, TreeNamesAndRemoval) {
    ura::objptr_t<ura::IStorage> tree = NewTree();
    for (const char* name : {"a", "b", "c"}) {
        // The child pointer is released at the end of each round, so the nodes found later are
        // kept alive by the tree alone.
        ura::objptr_t<ura::IStorage> child;
        ASSERT_EQ(tree->CreateNode(name, child.Ref()), ura::sOk);
    }
    std::uint32_t length = 0;
    // A null buffer asks for the size needed. It includes the closing zero: "root" has 4
    // characters, so 5 comes back.
    EXPECT_EQ(tree->GetName(nullptr, &length), ura::sOk);
    EXPECT_EQ(length, 5u);
    char small[2];
    // The length goes both ways: it tells the size of the buffer on the way in. With 2 where 5 are
    // needed the call must fail instead of handing out a cut name.
    length = sizeof(small);
    EXPECT_EQ(tree->GetName(small, &length), ura::errors::eBufferTooSmall);
    std::string name;
    EXPECT_EQ(ura::storage::GetName(tree.get(), name), ura::sOk);
    EXPECT_EQ(name, "root");

    EXPECT_EQ(tree->RemoveNode("b"), ura::sOk);
    EXPECT_EQ(NodeNames(tree.get()), (std::vector<std::string>{"a", "c"}));
    // Removing the same name again reports that it is not found, as does opening it, so a removed
    // node is gone for both.
    EXPECT_EQ(tree->RemoveNode("b"), ura::errors::eNotFound);
    ura::objptr_t<ura::IStorage> missing;
    EXPECT_EQ(tree->OpenNode("b", missing.Ref()), ura::errors::eNotFound);
}

// Guards the read error: the failing value's path, name and node, so the caller can name the
// setting and show the value.
TEST_F(StorageServices, ReadFailureNamesTheValue) {
    vorn::test::SampleSettings value;
    ura::objptr_t<ura::IStorage> tree = NewTree();
    const ura::serializable_ref ref{&value, &vorn::test::kSampleSettingsMeta, nullptr};
    auto serializer = Service<ura::IStorageSerializer>();
    ASSERT_EQ(serializer->Write(&ref, tree.get(), 0, 0), ura::sOk);
    ura::objptr_t<ura::IStorage> scan;
    ASSERT_EQ(tree->OpenNode("Scan", scan.Ref()), ura::sOk);
    // The tree is first written whole and then spoiled in one place, so Mode is the only value
    // that can make the read fail. It is an integer field, and "abc" does not convert to one.
    const ura::types::variant_t bad(ura::types::string8_t("abc"));
    ASSERT_EQ(scan->SetValue("Mode", &bad, 0), ura::sOk);

    ura::any_struct_t read;
    ura::objptr_t<ura::IStorageError> error;
    // Failures are results below 0. Only the sign is checked, so the serializer may choose its
    // code.
    EXPECT_LT(serializer->Read(&read, tree.get(), 0, error.Ref()), 0);
    ASSERT_TRUE(error);
    // A failed read hands out nothing, not a structure filled up to the bad value.
    EXPECT_TRUE(read.empty());
    ura::objptr_t<ura::IStorageErrorLocation> where;
    // The place of the failure is a second interface of the error object and has to be asked for;
    // the error pointer alone does not offer it.
    ASSERT_EQ(error->QueryInterface(ura::IStorageErrorLocation::iid, ura::AsOut(where.Ref())), ura::sOk);
    ura::storage_location location;
    ASSERT_EQ(where->GetLocation(&location), ura::sOk);
    // The path starts below the node that was given to Read: "Scan", not "root/Scan". The value's
    // name is kept apart from it.
    EXPECT_EQ(location.path, "Scan");
    EXPECT_EQ(location.valueName, "Mode");
    ura::objptr_t<ura::IStorage> node;
    ASSERT_EQ(where->GetNode(node.Ref()), ura::sOk);
    ura::types::variant_t shown;
    // The node handed out is the one that holds the value, so Mode is looked up on it directly,
    // and the text is what was set above.
    ASSERT_EQ(node->GetValue("Mode", &shown, 0), ura::sOk);
    EXPECT_EQ(ura::text::ConvertUtf16ToUtf8(shown.as_string16()), "abc");
}

// Guards both meta information services, which the structure lookup falls back between.
TEST_F(StorageServices, MetaInformationByIdFromBothProviders) {
    const ura::detail::struct_meta_info* meta = nullptr;
    EXPECT_EQ(Service<ura::IStructMetaInfoProvider>()->GetStructMetaInfo(0xE81B1607, &meta), ura::sOk);
    // Compares addresses: the provider must hand out the program's own table, not an equal copy.
    // The second lookup goes through the other interface with another id, so each provider is
    // asked once for a known structure.
    EXPECT_EQ(meta, &qel::settings::kOdsSettingsMetaInfo);
    EXPECT_EQ(Service<ura::IMetaInfoProvider>()->GetStructMetaInfo(0x6009A125, &meta), ura::sOk);
    EXPECT_EQ(meta, &qel::settings::kAppSettingsMetaInfo);
    // An unknown id has to fail and not leave the caller with the table of the lookup before,
    // which the pointer still holds at this point.
    EXPECT_LT(Service<ura::IStructMetaInfoProvider>()->GetStructMetaInfo(0x12345678, &meta), 0);
    void* none = nullptr;
    EXPECT_EQ(platform::storage::GetStorageService(0x12345678, &none), ura::errors::eNoInterface);
}

// The settings tools look a task's settings kind up by id before they write it.
TEST_F(StorageServices, TaskSettingsKindsAreKnownAndRoundTrip) {
    for (const ura::detail::struct_meta_info* known :
         {&qel::settings::kContainerScanSettingsMetaInfo, &qel::settings::kBehaviorDetectionSettingsMetaInfo,
          &qel::settings::kAntiCryptorSettingsMetaInfo, &qel::settings::kWebThreatProtectionSettingsMetaInfo,
          &qel::settings::kDeviceControlSettingsMetaInfo, &qel::settings::kNetworkThreatProtectionSettingsMetaInfo,
          &qel::settings::kAppControlSettingsMetaInfo, &qel::settings::kWebControlSettingsMetaInfo}) {
        // Adds the structure's name to a failure inside the loop, which would otherwise not tell
        // which of the eight kinds it was.
        SCOPED_TRACE(known->name);
        const ura::detail::struct_meta_info* meta = nullptr;
        EXPECT_EQ(Service<ura::IStructMetaInfoProvider>()->GetStructMetaInfo(known->id, &meta), ura::sOk);
        // The id in each table must lead back to that same table; two kinds sharing an id would
        // fail here for at least one of them.
        EXPECT_EQ(meta, known);
    }
    const qel::settings::BehaviorDetectionSettings behavior =
        RoundTrip(qel::settings::BehaviorDetectionSettings{1, true}, qel::settings::kBehaviorDetectionSettingsMetaInfo);
    EXPECT_EQ(behavior.TaskMode, 1);
    EXPECT_TRUE(behavior.useAEP);
    const qel::settings::ContainerScanSettings container =
        RoundTrip(qel::settings::ContainerScanSettings{5, 2, 1}, qel::settings::kContainerScanSettingsMetaInfo);
    EXPECT_EQ(container.ActionOnThreat, 5);
    EXPECT_EQ(container.ContainerScanAction, 2);
    EXPECT_EQ(container.ImageAction, 1);
}

// Peers call these interfaces by slot number.
TEST(StorageInterfaces, SlotNumbers) {
    using vorn::test::SlotOf;
    // The number is a method's position in the virtual table, so it depends on the order of
    // declaration. A new virtual method put before OpenNode would move it from 5 to 6, and a peer
    // calling slot 5 would reach another method. New methods therefore belong at the end of an
    // interface.
    EXPECT_EQ(SlotOf(&ura::IStorage::CreateNode), 3u);
    EXPECT_EQ(SlotOf(&ura::IStorage::RemoveNode), 4u);
    EXPECT_EQ(SlotOf(&ura::IStorage::OpenNode), 5u);
    EXPECT_EQ(SlotOf(&ura::IStorage::GetName), 6u);
    EXPECT_EQ(SlotOf(&ura::IStorage::GetNodesCount), 7u);
    EXPECT_EQ(SlotOf(&ura::IStorage::GetNodeName), 8u);
    EXPECT_EQ(SlotOf(&ura::IStorage::GetNode), 9u);
    EXPECT_EQ(SlotOf(&ura::IStorage::GetValuesCount), 10u);
    EXPECT_EQ(SlotOf(&ura::IStorage::GetValueName), 11u);
    EXPECT_EQ(SlotOf(&ura::IStorage::SetValue), 12u);
    EXPECT_EQ(SlotOf(&ura::IStorage::GetValue), 13u);
    // Slot 14, between GetValue and Flush, is not checked by itself, but the 15 here still fails
    // if a method is added or dropped there. The gaps in IIO below work the same way.
    EXPECT_EQ(SlotOf(&ura::IStorage::Flush), 15u);
    EXPECT_EQ(SlotOf(&ura::IIO::Read), 3u);
    EXPECT_EQ(SlotOf(&ura::IIO::Seek), 5u);
    EXPECT_EQ(SlotOf(&ura::IIO::SetSize), 8u);
    EXPECT_EQ(SlotOf(&ura::IIO::Flush), 9u);
    EXPECT_EQ(SlotOf(&ura::IStorageFactory::CreateStorage), 3u);
    EXPECT_EQ(SlotOf(&ura::IStorageFactory::OpenStorage), 4u);
    EXPECT_EQ(SlotOf(&ura::IStorageSerializer::Write), 3u);
    EXPECT_EQ(SlotOf(&ura::IStorageSerializer::Read), 4u);
    EXPECT_EQ(SlotOf(&ura::IStorageError::GetCode), 3u);
    EXPECT_EQ(SlotOf(&ura::IStorageError::GetDescription), 4u);
    EXPECT_EQ(SlotOf(&ura::IStorageErrorLocation::GetNode), 3u);
    EXPECT_EQ(SlotOf(&ura::IStorageErrorLocation::GetLocation), 4u);
    EXPECT_EQ(SlotOf(&ura::IJsonStorageFactory::CreateJsonStorage), 3u);
    EXPECT_EQ(SlotOf(&qel::IPolicyMandatorinessProvider::IsMandatory), 3u);
}

}  // namespace
