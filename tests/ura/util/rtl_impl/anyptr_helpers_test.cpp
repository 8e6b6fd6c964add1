/*
 * Tests two helpers: the checked cast from any_struct_t to a concrete structure, and the lookup of
 * a structure's meta information through a service locator. The cast tests vary the held type,
 * value and meta pointer, and inspect the thrown ura::exception for its file, line, text and
 * properties. The lookup tests register fake providers in a MapServiceLocator, where the structure
 * provider is asked first and the general one second. The fakes count calls and references, which
 * reveals who was asked and whether the lookup gave back what it took.
 */
#include "ura/util/rtl_impl/anyptr_helpers.h"

#include <gtest/gtest.h>

#include <map>
#include <string>

#include "counting_allocator.h"
#include "map_service_locator.h"
#include "sample_struct.h"
#include "ura/exceptions/exception.h"
#include "ura/util/rtl_impl/meta_info_provider.h"

namespace {

using ura::any_struct_t;
using ura::objptr_t;
using ura::detail::struct_meta_info;
using ura::types::serid_t;
using vorn::test::CountingAllocator;
using vorn::test::kSampleMeta;
using vorn::test::MapServiceLocator;
using vorn::test::SampleStruct;

struct OtherStruct {
    // An id different from SampleStruct's is all the cast needs to refuse this type.
    static constexpr serid_t serid = 0x64C4501B;
};

// A missing property is recorded as a test failure and yields 0xDEADBEEF, so the caller goes on
// without reading through null. The value is read as 32-bit unsigned and must be stored that way.
std::uint32_t PropertyOf(const ura::exception& e, const char* name) {
    const ura::detail::exception_property* p = e.find_property(name);
    if (!p || !p->value.value) ADD_FAILURE() << "no property " << name;
    return p && p->value.value ? *static_cast<const std::uint32_t*>(p->value.value) : 0xDEADBEEF;
}

// Answers the ids it knows; counts references so the test sees every one released.
template <class Interface>
class FakeProvider final : public Interface {
public:
    // Starts at 0 and deletes nothing on reaching it: the fakes are fixture members, and refs is
    // the number of references others hold right now.
    std::uint32_t AddRef() override { return ++refs; }
    std::uint32_t Release() override { return --refs; }
    ura::result_t QueryInterface(ura::iid_t iid, void** out) override {
        // Success adds a reference that the caller must release; a refusal leaves both the count
        // and out untouched.
        if (iid != ura::IObject::iid && iid != Interface::iid) return ura::errors::eNoInterface;
        AddRef();
        *out = static_cast<Interface*>(this);
        return ura::sOk;
    }
    ura::result_t GetStructMetaInfo(serid_t id, const struct_meta_info** out) override {
        // Counted before the search, so a query for an unknown id counts as well.
        ++calls;
        auto it = known.find(id);
        if (it == known.end()) return unknownResult;
        *out = it->second;
        return ura::sOk;
    }

    std::map<serid_t, const struct_meta_info*> known;
    ura::result_t unknownResult = ura::errors::eNotFound;
    int refs = 0;
    int calls = 0;
};

TEST(AnyptrCastTest, GivesTheValueOnlyForTheHeldType) {
    CountingAllocator heap;
    {
        SampleStruct raw(4);
        any_struct_t held;
        held.assign(&raw, &kSampleMeta, objptr_t<ura::IAllocator>(&heap));
        EXPECT_EQ(ura::anyptr_cast_checked<SampleStruct>(held)->value, 4);

        try {
            ura::anyptr_cast_checked<OtherStruct>(held);
            FAIL() << "a wrong type must throw";
        } catch (const ura::exception& e) {
            EXPECT_STREQ(e.file(), "ura/util/rtl_impl/anyptr_helpers");
            // Compared exactly, so a change in the line number the helper reports fails here, as
            // with 61 and 63 below.
            EXPECT_EQ(e.line(), 102u);
            EXPECT_NE(std::string(e.what()).find("Containted serializable doesn`t match the requested one."),
                      std::string::npos)
                << e.what();
            // The property names the type that is held, not the one that was asked for.
            EXPECT_EQ(PropertyOf(e, "ura.typeid"), SampleStruct::serid);
        }

        const any_struct_t empty;
        held = empty;  // meta stays, value goes
        // The kept meta still matches, so the cast returns null instead of throwing. Callers must
        // check the result before using it.
        EXPECT_EQ(ura::anyptr_cast_checked<SampleStruct>(held), nullptr);

        try {
            ura::anyptr_cast_checked<SampleStruct>(empty);
            FAIL() << "a holder without meta information must throw";
        } catch (const ura::exception& e) {
            // Without meta there is no held type to name, and the id reported is 0.
            EXPECT_EQ(PropertyOf(e, "ura.typeid"), 0u);
        }
    }
    EXPECT_EQ(heap.LiveBlocks(), 0u);
}

class MetaLookupTest : public ::testing::Test {
protected:
    void TearDown() override {
        // The locator holds references of its own, which must go before the counts can be expected
        // to be zero.
        locator.Clear();
        EXPECT_EQ(first.refs, 0) << "a provider reference was kept";
        EXPECT_EQ(second.refs, 0) << "a provider reference was kept";
    }

    MapServiceLocator locator;
    FakeProvider<ura::IStructMetaInfoProvider> first;
    FakeProvider<ura::IMetaInfoProvider> second;
    const struct_meta_info otherMeta{OtherStruct::serid, 0, "Other", 4, nullptr, nullptr};
};

TEST_F(MetaLookupTest, ProvidersAreAskedInOrder) {
    struct Scenario {
        const char* name;
        bool firstPresent;
        bool firstKnows;
        const struct_meta_info* expected;
        int secondCalls;
    } scenarios[] = {
        {"the structure provider knows the id", true, true, &kSampleMeta, 0},
        {"the structure provider does not know the id", true, false, &otherMeta, 1},
        {"there is no structure provider", false, false, &otherMeta, 1},
    };
    // In the second scenario first refuses with eNotFound, then second answers with otherMeta
    // after one call. In the first scenario second is never asked.
    for (const Scenario& s : scenarios) {
        // Drops the references of the previous scenario, so the counts of 1 below hold in each
        // round.
        locator.Clear();
        first.known.clear();
        second.calls = 0;
        if (s.firstPresent) locator.Add(ura::IStructMetaInfoProvider::iid, &first);
        if (s.firstKnows) first.known[SampleStruct::serid] = &kSampleMeta;
        // Registered under SampleStruct's id although it carries another, so the returned pointer
        // tells which provider answered.
        second.known[SampleStruct::serid] = &otherMeta;
        locator.Add(ura::IMetaInfoProvider::iid, &second);

        EXPECT_EQ(ura::detail::GetStructMetaInfo(&locator, SampleStruct::serid), s.expected) << s.name;
        EXPECT_EQ(second.calls, s.secondCalls) << s.name;
        EXPECT_EQ(first.refs, s.firstPresent ? 1 : 0) << s.name << ": only the locator's reference remains";
        EXPECT_EQ(second.refs, 1) << s.name;
    }
}

TEST_F(MetaLookupTest, NoProviderThrowsTheLocatorsResult) {
    // The exception must pass on this result from the locator, not a code of the helper's own.
    locator.Fail(ura::IMetaInfoProvider::iid, ura::errors::eClassNotFound);
    try {
        ura::detail::GetStructMetaInfo(&locator, 0x1234);
        FAIL() << "no provider must throw";
    } catch (const ura::exception& e) {
        EXPECT_STREQ(e.file(), "ura/util/rtl_impl/anyptr_helpers");
        EXPECT_EQ(e.line(), 61u);
        EXPECT_NE(std::string(e.what()).find("No meta info provider."), std::string::npos) << e.what();
        EXPECT_EQ(PropertyOf(e, "ura.result"), static_cast<std::uint32_t>(ura::errors::eClassNotFound));
    }
}

TEST_F(MetaLookupTest, AnUnknownIdThrowsTheProvidersResultAndTheId) {
    locator.Add(ura::IStructMetaInfoProvider::iid, &first);
    locator.Add(ura::IMetaInfoProvider::iid, &second);
    // The providers now refuse with different codes, eNotFound from first and eMetaInfoNotFound
    // from second; the exception must carry that of the last one asked.
    second.unknownResult = ura::errors::eMetaInfoNotFound;
    try {
        ura::detail::GetStructMetaInfo(&locator, 0x1234);
        FAIL() << "an unknown id must throw";
    } catch (const ura::exception& e) {
        EXPECT_EQ(e.line(), 63u);
        EXPECT_NE(std::string(e.what()).find("This structure is not registered at meta info provider."),
                  std::string::npos)
            << e.what();
        EXPECT_EQ(PropertyOf(e, "ura.result"), static_cast<std::uint32_t>(ura::errors::eMetaInfoNotFound));
        EXPECT_EQ(PropertyOf(e, "ura.typeid"), 0x1234u);
    }
    // Leaving by exception must release the references too: the 1 is the locator's.
    EXPECT_EQ(first.refs, 1);
    EXPECT_EQ(second.refs, 1);
}

}  // namespace
