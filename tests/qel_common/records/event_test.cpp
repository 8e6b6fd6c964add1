/*
 * Checks the event record: looking up its additional fields as a variant or as text, copying it,
 * and the descriptors of its two field types. Lookups report through a result code and leave the
 * caller's output alone unless they succeed. Copies are measured with a counting allocator that
 * tracks blocks, bytes and references and can be told to fail a given allocation. The descriptor
 * test drives construction, moving, cloning and destruction through function tables, as code that
 * does not know the type would.
 */
#include "qel_common/records/event.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "counting_allocator.h"

namespace {

using qel::AdditionalField;
using qel::Event;
using qel::RuntimeField;
using ura::types::string16_t;
using ura::types::variant_t;
using vorn::test::CountingAllocator;
namespace Name = qel::types;

AdditionalField Field(std::int32_t name, variant_t value) {
    return AdditionalField{name, std::move(value)};
}

constexpr std::int32_t kTaskName = 1;
constexpr std::int32_t kTaskType = 2;

struct LookupCase {
    const char* what;
    std::vector<AdditionalField> fields;
    std::int32_t runtimeName;  // a runtime field with this name and value 5, or -1
    ura::result_t expected;
    std::int32_t expectedValue;  // int32 read when found
};

// Lookups answer through the result only: on anything but 0 the caller's variant is
// exactly as it was passed.
TEST(EventLookup, AnswersFoundOrNotFoundAndLeavesTheOutputAloneOtherwise) {
    // The first field with the name decides, even when its value is empty: an empty one followed
    // by 8 is reported as not found. Runtime fields are not searched, so a name present just there
    // is not found either.
    const std::vector<LookupCase> cases = {
        {"no fields", {}, -1, ura::errors::eNotFound, 0},
        {"found",
         {Field(kTaskType, variant_t(std::int32_t{3})), Field(kTaskName, variant_t(std::int32_t{9}))},
         -1,
         ura::sOk,
         9},
        {"first of two wins",
         {Field(kTaskName, variant_t(std::int32_t{4})), Field(kTaskName, variant_t(std::int32_t{8}))},
         -1,
         ura::sOk,
         4},
        {"first is empty",
         {Field(kTaskName, variant_t()), Field(kTaskName, variant_t(std::int32_t{8}))},
         -1,
         ura::errors::eNotFound,
         0},
        {"only in runtime fields",
         {Field(kTaskType, variant_t(std::int32_t{3}))},
         kTaskName,
         ura::errors::eNotFound,
         0},
    };
    for (const LookupCase& c : cases) {
        Event event;
        for (const auto& field : c.fields) event.additionalFields.push_back(field);
        if (c.runtimeName >= 0) event.runtimeFields.push_back(RuntimeField{c.runtimeName, variant_t(std::int32_t{5})});

        // No row expects 777, so finding it afterwards proves that the lookup did not write.
        variant_t out(std::int32_t{777});
        const ura::result_t rc = event.GetAdditionalData(static_cast<Name::AdditionalName::Type>(kTaskName), out);
        EXPECT_EQ(rc, c.expected) << c.what;
        // The type is asserted first, because reading an int32 from a variant of another type
        // would tell nothing about the value.
        ASSERT_EQ(out.tag(), ura::types::kVariantInt32) << c.what;
        EXPECT_EQ(out.as_int32(), c.expected == ura::sOk ? c.expectedValue : 777) << c.what;
    }
}

TEST(EventLookup, AFailedCopyOfTheValueIsUnspecifiedErrorWithTheOutputUntouched) {
    CountingAllocator allocator;
    Event event;
    event.additionalFields.push_back(Field(kTaskName, variant_t(string16_t(u"a task name longer than the inline buffer",
                                                                           ura::abi_v1_allocator(&allocator)))));
    // Set after the stored text has its memory, so the next allocation, the copy made for the
    // caller, is the one to fail.
    allocator.FailAllocation(1);

    variant_t out(string16_t(u"before"));
    // The allocation failure comes back as a result code and must not leave the lookup as an
    // exception.
    EXPECT_EQ(event.GetAdditionalData(static_cast<Name::AdditionalName::Type>(kTaskName), out),
              ura::errors::eUnspecified);
    ASSERT_EQ(out.tag(), ura::types::kVariantString16);
    EXPECT_EQ(out.as_string16().compare(u"before"), 0);

    // The same lookup succeeds once memory is there again, and the copy shares the allocator.
    EXPECT_EQ(event.GetAdditionalData(static_cast<Name::AdditionalName::Type>(kTaskName), out), ura::sOk);
    EXPECT_EQ(out.as_string16().get_allocator().get(), &allocator);
}

// The text form: a UTF-16 value as it is (NULs included), other values through their text;
// a value without a text form is an error that leaves the caller's string as it was.
TEST(EventLookup, TextFormConvertsOrFailsWithTheOutputUntouched) {
    // Besides counting, this serves as a reference-counted IObject to put into a variant. It is
    // declared before the table so that it outlives the variants referring to it.
    CountingAllocator object;
    // The array has no terminator and a NUL in the middle, so the length 3 is passed along
    // wherever a string is built from it.
    const char16_t withNul[] = {u'a', 0, u'b'};
    struct Case {
        const char* what;
        std::vector<AdditionalField> fields;
        ura::result_t expected;
        string16_t text;  // expected output when the result is 0
    };
    // The uint64 row uses 2^64 - 1, which would turn into -1 if the conversion went through a
    // signed type. Objects, bytes and doubles have no text form and give an error, while an empty
    // value counts as not found.
    const std::vector<Case> cases = {
        {"utf-16 with a NUL", {Field(kTaskName, variant_t(string16_t(withNul, 3)))}, ura::sOk, string16_t(withNul, 3)},
        {"int32", {Field(kTaskName, variant_t(std::int32_t{-42}))}, ura::sOk, string16_t(u"-42")},
        {"uint64",
         {Field(kTaskName, variant_t(std::uint64_t{18446744073709551615ull}))},
         ura::sOk,
         string16_t(u"18446744073709551615")},
        {"true", {Field(kTaskName, variant_t(true))}, ura::sOk, string16_t(u"Yes")},
        {"false", {Field(kTaskName, variant_t(false))}, ura::sOk, string16_t(u"No")},
        {"8-bit text", {Field(kTaskName, variant_t(ura::types::string8_t("Update")))}, ura::sOk, string16_t(u"Update")},
        {"object", {Field(kTaskName, variant_t(static_cast<ura::IObject*>(&object)))}, ura::errors::eUnspecified, {}},
        {"bytes", {Field(kTaskName, variant_t(ura::types::byte_vector_t{1, 2, 3}))}, ura::errors::eUnspecified, {}},
        {"double", {Field(kTaskName, variant_t(1.5))}, ura::errors::eUnspecified, {}},
        {"absent", {Field(kTaskType, variant_t(std::int32_t{1}))}, ura::errors::eNotFound, {}},
        {"empty value", {Field(kTaskName, variant_t())}, ura::errors::eNotFound, {}},
    };
    for (const Case& c : cases) {
        Event event;
        for (const auto& field : c.fields) event.additionalFields.push_back(field);
        string16_t out(u"untouched");
        EXPECT_EQ(event.GetAdditionalData(static_cast<Name::AdditionalName::Type>(kTaskName), out), c.expected)
            << c.what;
        // The two branches yield a temporary string, whose life the const reference extends to the
        // end of the loop body.
        const string16_t& expected = c.expected == ura::sOk ? c.text : string16_t(u"untouched");
        EXPECT_EQ(out.compare(expected), 0) << c.what;
        // Comparing sizes as well catches a text cut short at its NUL.
        EXPECT_EQ(out.size(), expected.size()) << c.what;
    }

    // The variant form hands an object or bytes back; the object reference is shared.
    Event event;
    event.additionalFields.push_back(Field(kTaskName, variant_t(static_cast<ura::IObject*>(&object))));
    // Taken while the event already holds its reference, so the one added below belongs to the
    // variant handed out.
    const std::int32_t references = object.References();
    variant_t value;
    EXPECT_EQ(event.GetAdditionalData(static_cast<Name::AdditionalName::Type>(kTaskName), value), ura::sOk);
    EXPECT_EQ(value.as_object(), static_cast<ura::IObject*>(&object));
    EXPECT_EQ(object.References(), references + 1);
}

TEST(EventCopy, SharesEveryAllocatorOfTheSourceAndAllocatesExactly) {
    CountingAllocator allocator;
    const ura::abi_v1_allocator holder(&allocator);
    {
        Event source;
        source.id = 42;
        source.eventName = Name::EventName::UpdateProgressChanged;
        source.dangerLevel = 2;
        source.initiator = 1;
        source.initiatorUser = qel::InitiatorUser{1000, string16_t(u"a user name longer than inline", holder)};
        source.date = 1700000000;
        source.additionalFields = ura::types::vector_t<AdditionalField>(holder);
        // The source gets room for eight fields but holds two. The copy is expected to have room
        // for two, so spare capacity is not carried over.
        source.additionalFields.reserve(8);
        source.additionalFields.push_back(
            Field(kTaskName, variant_t(string16_t(u"Scan_My_Computer long name", holder))));
        source.additionalFields.push_back(Field(kTaskType, variant_t(std::uint32_t{7})));
        source.runtimeFields = ura::types::vector_t<RuntimeField>(holder);  // empty, but with an allocator

        // The baselines are read with the source complete, so the differences below belong to the
        // copy alone.
        const std::size_t blocksBefore = allocator.LiveBlocks();
        const std::uint64_t bytesBefore = allocator.LiveBytes();
        const std::int32_t refsBefore = allocator.References();
        {
            const Event copy(source);
            EXPECT_EQ(copy.id, 42u);
            EXPECT_EQ(copy.eventName, source.eventName);
            EXPECT_EQ(copy.date, source.date);
            ASSERT_TRUE(copy.initiatorUser.has_value());
            EXPECT_EQ(copy.initiatorUser->userId, 1000);
            EXPECT_EQ(copy.initiatorUser->userName.get_allocator().get(), &allocator);
            EXPECT_EQ(copy.additionalFields.get_allocator().get(), &allocator);
            EXPECT_EQ(copy.additionalFields.capacity(), 2u) << "exactly the source's element count";
            EXPECT_EQ(copy.additionalFields[0].data.as_string16().compare(u"Scan_My_Computer long name"), 0);
            EXPECT_EQ(copy.additionalFields[0].data.as_string16().get_allocator().get(), &allocator);
            // An empty vector copies its allocator without taking a buffer. It adds a reference
            // but no block, which is why the copy has four references and three blocks.
            EXPECT_EQ(copy.runtimeFields.data(), nullptr);
            EXPECT_EQ(copy.runtimeFields.get_allocator().get(), &allocator);
            // user name, field buffer, field string: three blocks; four more references
            // (user name, two vectors, field string).
            EXPECT_EQ(allocator.LiveBlocks(), blocksBefore + 3);
            // The buffer accounts for two fields. A text block holds its capacity plus a
            // terminator in 2-byte characters, so a capacity of 28 would take 28 * 2 + 2 = 58
            // bytes.
            EXPECT_EQ(allocator.LiveBytes() - bytesBefore,
                      2 * sizeof(AdditionalField) + source.initiatorUser->userName.capacity() * 2 + 2 +
                          source.additionalFields[0].data.as_string16().capacity() * 2 + 2);
            EXPECT_EQ(allocator.References(), refsBefore + 4);
        }
        // Destroying the copy returns exactly what it took; the source's blocks and references are
        // untouched.
        EXPECT_EQ(allocator.LiveBlocks(), blocksBefore);
        EXPECT_EQ(allocator.References(), refsBefore);
    }
    EXPECT_EQ(allocator.LiveBlocks(), 0u);
    EXPECT_EQ(allocator.References(), 1) << "only the test's own holder is left";
}

TEST(EventCopy, UserIsCopiedOnlyWhenEngaged) {
    Event none;
    EXPECT_FALSE(Event(none).initiatorUser.has_value());

    Event emptyName;
    // A user with an empty name is still a user: the copy must go by whether the optional is
    // engaged, not by the name's length.
    emptyName.initiatorUser = qel::InitiatorUser{5, string16_t()};
    const Event copy(emptyName);
    ASSERT_TRUE(copy.initiatorUser.has_value());
    EXPECT_TRUE(copy.initiatorUser->userName.empty());
}

TEST(EventCopy, AFailedCopyLeavesNothingBehind) {
    CountingAllocator allocator;
    const ura::abi_v1_allocator holder(&allocator);
    Event source;
    source.additionalFields = ura::types::vector_t<AdditionalField>(holder);
    source.additionalFields.push_back(
        Field(kTaskName, variant_t(string16_t(u"first long value for the heap", holder))));
    source.additionalFields.push_back(
        Field(kTaskType, variant_t(string16_t(u"second long value for the heap", holder))));
    // Counted after the source is complete, so a surplus at the end could come just from the
    // failed copy.
    const std::size_t blocks = allocator.LiveBlocks();
    allocator.FailAllocation(3);  // the buffer and the first string succeed, the second string fails
    EXPECT_THROW(Event copy(source), std::bad_alloc);
    // The exception leaves the constructor halfway, so the new buffer and the first string must
    // already have been released.
    EXPECT_EQ(allocator.LiveBlocks(), blocks);
}

// Both field records have the same two members, name and data, so one check serves them; the
// template parameter supplies the type behind the untyped descriptor calls.
template <class Field>
void CheckMetaInfo(const ura::detail::struct_meta_info& meta, ura::types::serid_t id, const char* name) {
    EXPECT_EQ(meta.id, id);
    EXPECT_STREQ(meta.name, name);
    // The name takes 4 bytes and is padded to 8 so that the data, 56 bytes long, is aligned: 8 +
    // 56 = 64.
    EXPECT_EQ(meta.size, 64u);
    const ura::detail::struct_field_info* f = meta.fields;
    EXPECT_EQ(f[0].type, 18u);
    EXPECT_STREQ(f[0].name, "name");
    EXPECT_EQ(f[0].offset, 0u);
    EXPECT_EQ(f[0].size, 4u);
    EXPECT_EQ(f[1].type, 40u);
    EXPECT_STREQ(f[1].name, "data");
    EXPECT_EQ(f[1].offset, 8u);
    EXPECT_EQ(f[1].size, 56u);
    // The table carries no count in what is checked here; a closing entry with its own type value
    // and a null name marks the end.
    EXPECT_EQ(f[2].type, ura::detail::kFieldTableEnd);
    EXPECT_EQ(f[2].name, nullptr);

    const ura::SerObjDescriptorHelper& d = *meta.descriptor;
    // Construct builds the record in raw memory, which therefore needs the type's size and
    // alignment. No destructor runs for it by itself, hence the Destroy at the end of the
    // function.
    alignas(Field) unsigned char storage[sizeof(Field)];
    d.Construct(storage, nullptr);
    Field& blank = *reinterpret_cast<Field*>(storage);
    // A freshly constructed record has the name -1 rather than 0, along with an empty value.
    EXPECT_EQ(blank.name, -1);
    EXPECT_TRUE(blank.data.empty());

    Field source{12, variant_t(string16_t(u"a value long enough for the heap"))};
    // The descriptor's assignments take the source first and the target second, the reverse of a
    // C++ assignment. The value moves over, while the plain number is merely copied.
    EXPECT_EQ(d.MoveAssign(&source, &blank), 1);
    EXPECT_EQ(blank.name, 12);
    EXPECT_EQ(blank.data.as_string16().compare(u"a value long enough for the heap"), 0);
    EXPECT_EQ(source.name, 12) << "the source keeps its name";
    EXPECT_TRUE(source.data.empty());

    CountingAllocator allocator;
    void* clone = d.Clone(&blank, &allocator);
    ASSERT_NE(clone, nullptr);
    EXPECT_EQ(static_cast<Field*>(clone)->data.as_string16().compare(u"a value long enough for the heap"), 0);
    // The source was emptied by the move above, so assigning it to the clone must also clear the
    // clone's text.
    d.CopyAssign(&source, clone);
    EXPECT_EQ(static_cast<Field*>(clone)->name, 12);
    EXPECT_TRUE(static_cast<Field*>(clone)->data.empty());
    // Destroy ends the record's life but does not release its memory. The clone's block came from
    // the allocator and goes back to it in a second step, in this order.
    d.Destroy(clone);
    allocator.Free(clone);
    allocator.FailAllocation(1);
    // Running out of memory is reported as a null pointer and not as an exception, so a caller has
    // to test the result before using it.
    EXPECT_EQ(d.Clone(&blank, &allocator), nullptr);
    d.Destroy(storage);
}

TEST(EventFieldMetaInfo, BothFieldRecordsDescribeAndHandleThemselves) {
    {
        // Both calls fail at the same lines of the shared check, so the trace names the record a
        // failure belongs to.
        SCOPED_TRACE("AdditionalField");
        CheckMetaInfo<AdditionalField>(qel::kAdditionalFieldMetaInfo, 0x0EFA8E30, "AdditionalField");
    }
    {
        SCOPED_TRACE("RuntimeField");
        CheckMetaInfo<RuntimeField>(qel::kRuntimeFieldMetaInfo, 0xD1345CF5, "RuntimeField");
    }
}

}  // namespace
