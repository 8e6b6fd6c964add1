// The storage filter between the serializer and a storage, and the memory stream the JSON
// storage writes into.

#include "qel_common/settings_tools/storage_filter.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "storage_services.h"
#include "ura/storage/storage_tools.h"
#include "ura/util/memory_io/memory_io.h"

namespace {

using Masks = qel::tools::storage_filter::Masks;

Masks MasksOf(std::initializer_list<const char*> texts) {
    Masks masks;
    for (const char* text : texts) masks.push_back(ura::types::basic_string_t<char>(text));
    return masks;
}

ura::objptr_t<ura::IStorage> NewTree() {
    ura::objptr_t<ura::IStorageFactory> factory;
    EXPECT_EQ(platform::storage::GetStorageService(ura::IStorageFactory::iid, ura::AsOut(factory.Ref())), ura::sOk);
    ura::objptr_t<ura::IStorage> tree;
    EXPECT_EQ(factory->CreateStorage(nullptr, "root", tree.Ref()), ura::sOk);
    return tree;
}

// Every node (as "path/") and value (as "path") of a tree, depth first.
void Collect(ura::IStorage* node, const std::string& prefix, std::vector<std::string>& out) {
    std::uint32_t count = 0;
    node->GetValuesCount(&count);
    for (std::uint32_t i = 0; i < count; ++i) {
        std::string name;
        ura::storage::GetValueName(node, i, name);
        out.push_back(prefix + name);
    }
    node->GetNodesCount(&count);
    for (std::uint32_t i = 0; i < count; ++i) {
        ura::objptr_t<ura::IStorage> child;
        node->GetNode(i, child.Ref());
        std::string name;
        ura::storage::GetName(child.get(), name);
        out.push_back(prefix + name + "/");
        Collect(child.get(), prefix + name + ".", out);
    }
}

// The serializer's part: a fixed set of nodes and values written through the filter.
void WriteScript(ura::IStorage* root) {
    const ura::types::variant_t one(std::uint32_t{1});
    const auto node = [](ura::IStorage* parent, const char* name) {
        ura::objptr_t<ura::IStorage> child;
        EXPECT_EQ(parent->CreateNode(name, child.Ref()), ura::sOk);
        return child;
    };
    const auto value = [&one](ura::IStorage* at, const char* name) {
        EXPECT_EQ(at->SetValue(name, &one, 0), ura::sOk);
    };
    value(root, "v");
    auto a = node(root, "a");
    value(a.get(), "b");
    value(a.get(), "c");
    auto ab = node(a.get(), "b");
    value(ab.get(), "c");
    value(ab.get(), "d");
    auto ax = node(a.get(), "x");
    value(ax.get(), "c");
    auto aEmpty = node(a.get(), "");
    value(aEmpty.get(), "b");
    auto z = node(root, "z");
    value(z.get(), "q");
}

struct FilterCase {
    const char* name;
    Masks masks;
    std::vector<std::string> reached;
};

class StorageFilterMasks : public testing::TestWithParam<FilterCase> {};

// Guards which nodes and values reach the wrapped storage, and that nodes appear there only when
// something selected is written beneath them.
TEST_P(StorageFilterMasks, PassesOnWhatTheMasksSelect) {
    ura::objptr_t<ura::IStorage> wrapped = NewTree();
    ura::objptr_t<ura::IStorage> filter;
    ASSERT_EQ(qel::tools::storage_filter::CreateStorageFilter(GetParam().masks, wrapped.get(), filter.Ref()), ura::sOk);
    WriteScript(filter.get());
    std::vector<std::string> reached;
    Collect(wrapped.get(), "", reached);
    EXPECT_EQ(reached, GetParam().reached);
}

const std::vector<std::string> kEverything = {"v",    "a/",    "a.b", "a.c",  "a.b/", "a.b.c", "a.b.d",
                                              "a.x/", "a.x.c", "a./", "a..b", "z/",   "z.q"};
const std::vector<std::string> kUnderA = {"a/", "a.b", "a.c", "a.b/", "a.b.c", "a.b.d", "a.x/", "a.x.c", "a./", "a..b"};

INSTANTIATE_TEST_SUITE_P(
    Masks, StorageFilterMasks,
    testing::Values(FilterCase{"NoMasksNothing", MasksOf({}), {}},
                    FilterCase{"EmptyMaskEverything", MasksOf({""}), kEverything},
                    FilterCase{"FullStopsOnlyEverything", MasksOf({".."}), kEverything},
                    FilterCase{"NodeAndValueBeneath", MasksOf({"a", "a.b"}), {"a/", "a.b", "a.b/", "a.b.c", "a.b.d"}},
                    FilterCase{
                        "StarGovernsEveryName", MasksOf({"a.*.c", "a.b"}), {"a/", "a.b/", "a.b.c", "a.x/", "a.x.c"}},
                    FilterCase{"TenLevelsOfStars",
                               MasksOf({"*", "*.*", "*.*.*", "*.*.*.*", "*.*.*.*.*", "*.*.*.*.*.*", "*.*.*.*.*.*.*",
                                        "*.*.*.*.*.*.*.*", "*.*.*.*.*.*.*.*.*", "*.*.*.*.*.*.*.*.*.*"}),
                               kEverything},
                    FilterCase{"EmptyNameSegment", MasksOf({"a..b"}), {"a/", "a./", "a..b"}},
                    FilterCase{"LeadingFullStop", MasksOf({".a"}), kUnderA},
                    FilterCase{"TrailingFullStop", MasksOf({"a."}), kUnderA},
                    FilterCase{"NothingSelectedBeneathNoNode", MasksOf({"z.q.r"}), {}}),
    [](const testing::TestParamInfo<FilterCase>& info) { return std::string(info.param.name); });

// Guards that the JSON writer's ten depth masks let through trees deeper than ten levels.
TEST(StorageFilter, TenStarMasksPassDeeperTrees) {
    ura::objptr_t<ura::IStorage> wrapped = NewTree();
    ura::objptr_t<ura::IStorage> filter;
    Masks masks;
    std::string mask = "*";
    for (int level = 0; level < 10; ++level, mask += ".*") masks.push_back(ura::types::basic_string_t<char>(mask));
    ASSERT_EQ(qel::tools::storage_filter::CreateStorageFilter(masks, wrapped.get(), filter.Ref()), ura::sOk);
    ura::objptr_t<ura::IStorage> node = filter;
    const ura::types::variant_t one(std::uint32_t{1});
    for (int level = 0; level < 14; ++level) {
        ura::objptr_t<ura::IStorage> child;
        ASSERT_EQ(node->CreateNode("n", child.Ref()), ura::sOk);
        node = child;
    }
    ASSERT_EQ(node->SetValue("leaf", &one, 0), ura::sOk);
    std::vector<std::string> reached;
    Collect(wrapped.get(), "", reached);
    ASSERT_FALSE(reached.empty());
    EXPECT_EQ(reached.back(), "n.n.n.n.n.n.n.n.n.n.n.n.n.n.leaf");
}

// Guards that the filter refuses everything that is not writing and answers only its own ids.
TEST(StorageFilter, RefusesReadingAndUnknownIds) {
    ura::objptr_t<ura::IStorage> wrapped = NewTree();
    ura::objptr_t<ura::IStorage> filter;
    ASSERT_EQ(qel::tools::storage_filter::CreateStorageFilter(MasksOf({""}), wrapped.get(), filter.Ref()), ura::sOk);
    std::uint32_t count = 0;
    ura::types::variant_t value;
    ura::objptr_t<ura::IStorage> child;
    EXPECT_EQ(filter->GetNodesCount(&count), ura::errors::eNotSupported);
    EXPECT_EQ(filter->GetValue("v", &value, 0), ura::errors::eNotSupported);
    EXPECT_EQ(filter->OpenNode("a", child.Ref()), ura::errors::eNotSupported);
    EXPECT_EQ(filter->RemoveNode("a"), ura::errors::eNotSupported);
    EXPECT_EQ(filter->Flush(), ura::sOk);
    void* out = nullptr;
    EXPECT_EQ(filter->QueryInterface(ura::IStorage::iid, &out), ura::sOk);
    static_cast<ura::IStorage*>(out)->Release();
    EXPECT_EQ(filter->QueryInterface(ura::IIO::iid, &out), ura::errors::eNoInterface);
}

// ---- memory stream ----

// Guards the stream's positions: writing past the end fills with zeros, reading there is empty,
// seeking out of range is refused, shrinking keeps the position.
TEST(MemoryIO, SeekReadWriteAndSize) {
    ura::types::basic_string_t<char> target("ab");
    ura::objptr_t<ura::IIO> stream = ura::memory_io::detail::CreateMemoryIO(&target);
    std::uint64_t position = 0;
    ASSERT_EQ(stream->Seek(2, 3, &position), ura::sOk);
    EXPECT_EQ(position, 5u);
    char buffer[8];
    std::uint32_t count = 99;
    EXPECT_EQ(stream->Read(buffer, sizeof(buffer), &count), ura::sOk);
    EXPECT_EQ(count, 0u);
    EXPECT_EQ(stream->Write("xy", 2, &count), ura::sOk);
    EXPECT_EQ(count, 2u);
    EXPECT_EQ(std::string(target.data(), target.size()), std::string("ab\0\0\0xy", 7));

    EXPECT_EQ(stream->Seek(1, -8, &position), ura::errors::eInvalidArgument);
    EXPECT_EQ(stream->GetPosition(&position), ura::sOk);
    EXPECT_EQ(position, 7u);
    ASSERT_EQ(stream->Seek(0, -1, &position), ura::sOk);
    EXPECT_EQ(position, UINT64_MAX) << "a position from the start is taken as it is";
    EXPECT_EQ(stream->Seek(1, 1, nullptr), ura::errors::eInvalidArgument) << "beyond 64 bits";
    EXPECT_EQ(stream->Write("z", 1, &count), ura::errors::eInvalidArgument);
    EXPECT_EQ(target.size(), 7u);

    ASSERT_EQ(stream->Seek(0, 6, nullptr), ura::sOk);
    EXPECT_EQ(stream->SetSize(3), ura::sOk);
    EXPECT_EQ(stream->GetPosition(&position), ura::sOk);
    EXPECT_EQ(position, 6u);
    EXPECT_EQ(std::string(target.data(), target.size()), std::string("ab\0", 3));
    EXPECT_EQ(stream->Seek(7, 0, &position), ura::sOk) << "an unknown origin goes to the start";
    EXPECT_EQ(position, 0u);
    EXPECT_EQ(stream->Read(buffer, 2, &count), ura::sOk);
    EXPECT_EQ(std::string(buffer, count), "ab");
}

// Guards against handing memcpy a null pointer for an empty transfer, which is undefined even
// for zero bytes: callers pass no buffer when they have nothing to move.
TEST(MemoryIO, ZeroCountWithoutABuffer) {
    for (const char* text : {"", "ab"}) {
        SCOPED_TRACE(std::string("target '") + text + "'");
        ura::types::basic_string_t<char> target(text);
        ura::objptr_t<ura::IIO> stream = ura::memory_io::detail::CreateMemoryIO(&target);
        std::uint32_t count = 99;
        EXPECT_EQ(stream->Read(nullptr, 0, &count), ura::sOk);
        EXPECT_EQ(count, 0u);
        count = 99;
        EXPECT_EQ(stream->Write(nullptr, 0, &count), ura::sOk);
        EXPECT_EQ(count, 0u);
        std::uint64_t position = 99;
        EXPECT_EQ(stream->GetPosition(&position), ura::sOk);
        EXPECT_EQ(position, 0u);
        EXPECT_EQ(std::string(target.data(), target.size()), text);
    }
}

TEST(MemoryIO, AnswersItsTwoIds) {
    ura::types::basic_string_t<char> target;
    ura::objptr_t<ura::IIO> stream = ura::memory_io::detail::CreateMemoryIO(&target);
    void* out = reinterpret_cast<void*>(1);
    EXPECT_EQ(stream->QueryInterface(ura::IIO::iid, &out), ura::sOk);
    static_cast<ura::IIO*>(out)->Release();
    EXPECT_EQ(stream->QueryInterface(ura::IStorage::iid, &out), ura::errors::eNoInterface);
}

}  // namespace
