/*
 * Tests the code that copies and destroys raw memory by following descriptor bytes instead of a
 * C++ type. Small builders put the bytes together, Type keeps them alive, and make_type_ref turns
 * them into the reference that the copy and destroy functions walk. The tests apply this to
 * structures, vectors, strings, optionals, interface pointers and typed values. Reference counts,
 * live heap blocks and SampleStruct::live then show whether anything leaked or was released twice,
 * so a successful copy needs a matching destroy before the counters are back at their start.
 */
#include "ura/serialization/descriptor.h"

#include <gtest/gtest.h>

#include <cstring>
#include <new>
#include <string>
#include <vector>

#include "counting_allocator.h"
#include "sample_struct.h"
#include "ura/serialization/typed_value.h"
#include "ura/types/string.h"

namespace {

using namespace ura::detail;
using Bytes = std::vector<std::uint8_t>;
using vorn::test::CountingAllocator;
using vorn::test::kSampleMeta;
using vorn::test::SampleStruct;

// --- descriptor building blocks ---

Bytes Varint(std::uint32_t value) {
    // Emits the low seven bits first and sets the top bit while more follow: 150 becomes 0x96
    // 0x01. The loop tests at its end so that 0 still gives one byte.
    Bytes out;
    do {
        std::uint8_t b = value & 0x7F;
        value >>= 7;
        if (value) b |= 0x80;
        out.push_back(b);
    } while (value);
    return out;
}

Bytes Cat(std::initializer_list<Bytes> parts) {
    Bytes out;
    for (const Bytes& p : parts) out.insert(out.end(), p.begin(), p.end());
    return out;
}

// A type record: varint length, flags, varint size, code.
Bytes Record(std::uint8_t flags, std::uint32_t size, const Bytes& code) {
    // The leading length covers flags, size and code but not itself. For kInt32 that is 1 + 1 + 2,
    // so the record is 0x04, 0x1e, 0x04, opcode, kind.
    Bytes body = Cat({{flags}, Varint(size), code});
    return Cat({Varint(static_cast<std::uint32_t>(body.size())), body});
}

Bytes Span(const Bytes& body) {
    // The same layout read_span expects: a varint length, then that many bytes.
    return Cat({Varint(static_cast<std::uint32_t>(body.size())), body});
}

Bytes Field(const std::string& name, std::uint32_t offset, const Bytes& record) {
    // The name length is a single byte, so a name may have at most 255 characters.
    return Cat({{static_cast<std::uint8_t>(name.size())}, Bytes(name.begin(), name.end()), Varint(offset), record});
}

const Bytes kInt32 = Record(0x1e, 4, {kOpScalar, kKindInt32});
const Bytes kObjectCode = {kOpObject, 0, 0, 0, 0, 0, 0, 0};

// A type reference over a record that outlives it.
struct Type {
    Bytes record;
    // What the code bytes refer to: an entry table for opcodes that carry an index, the meta
    // information for kOpCustom, or null when the code needs neither.
    const void* context;
    // The result points into record, so this Type must stay alive and unchanged while the
    // reference is in use.
    type_ref Ref() const { return make_type_ref({record.data(), context}); }
};

// --- values the descriptors describe ---

template <class T>
struct RawVector {
    // The descriptor functions work on this layout directly, so the order of the members matters.
    // Four 8-byte pointers make the 32 bytes stated in the record of the items field.
    T* begin = nullptr;
    T* end = nullptr;
    T* capacity_end = nullptr;
    ura::IAllocator* allocator = nullptr;
};

// One member for each case a structure walk has to handle: plain data, a counted pointer, an
// owning vector and a type with its own copy code.
struct Composite {
    std::int32_t number;
    ura::IObject* object;
    RawVector<SampleStruct> items;
    SampleStruct custom;
};

class DescriptorTest : public ::testing::Test {
protected:
    void SetUp() override {
        // These counters are static and would otherwise carry over from the test before.
        SampleStruct::live = 0;
        SampleStruct::failCopyIn = 0;
        // The custom opcode needs kSampleMeta as context; the record alone only says that the type
        // is custom.
        sampleEntry = {sampleRecord.data(), &kSampleMeta};
        // Descriptor codes name these entries by position: 0 is the sample, 1 the interface, 2 the
        // plain integer. Changing the order changes what the tests describe.
        table[0] = &sampleEntry;
        table[1] = &objectEntry;
        table[2] = &intEntry;
    }

    // The SampleStruct as a custom type and a table that resolves it at index 0.
    const Bytes sampleRecord = Record(0x00, sizeof(SampleStruct), {kOpCustom});
    const Bytes objectRecord = Record(0x00, 8, kObjectCode);
    type_entry sampleEntry{};
    // Takes its pointer from objectRecord, which must therefore be declared, and so initialised,
    // earlier.
    type_entry objectEntry{objectRecord.data(), nullptr};
    type_entry intEntry{kInt32.data(), nullptr};
    const type_entry* table[3]{};

    Type CompositeType() const {
        // Both the vector elements and the custom field reach SampleStruct through index 0 of the
        // table. The element size is written as one byte inside the vector code, which works only
        // while SampleStruct is small.
        const Bytes fields = Cat({
            Field("number", offsetof(Composite, number), kInt32),
            Field("object", offsetof(Composite, object), Record(0x00, 8, kObjectCode)),
            Field("items", offsetof(Composite, items),
                  Record(0x00, 32, {kOpVector, 0x00, sizeof(SampleStruct), kOpDefined, 0})),
            Field("custom", offsetof(Composite, custom), Record(0x00, sizeof(SampleStruct), {kOpDefined, 0})),
        });
        // The context is the fixture's own table, so the returned Type must not be used after the
        // fixture is gone.
        return {Record(0x00, sizeof(Composite), Cat({{kOpStruct, 0}, Span(fields)})), table};
    }

    // A vector of `count` samples valued 1..count in memory from allocator.
    static RawVector<SampleStruct> MakeItems(int count, CountingAllocator& allocator) {
        RawVector<SampleStruct> v;
        // The vector owns one reference to its allocator, which destroy_by_descriptor later gives
        // back along with the buffer.
        allocator.AddRef();
        v.allocator = &allocator;
        v.begin = static_cast<SampleStruct*>(allocator.Alloc(count * sizeof(SampleStruct)));
        for (int i = 0; i < count; ++i) new (v.begin + i) SampleStruct(i + 1);
        // No spare capacity, so a test can tell that a copy is sized by the source's length.
        v.end = v.capacity_end = v.begin + count;
        return v;
    }
};

TEST(VarintTest, ReadsLittleEndianGroupsOfSevenBits) {
    // The consumed column matters as much as the value. For 0x80 0x01 the groups are 0 and 1 << 7,
    // giving 128 from two bytes. Four full groups fill 28 bits, and 0x0F in the fifth byte sets
    // bits 28 to 31. In the last case the sixth byte stays unread.
    struct Case {
        const char* name;
        Bytes bytes;
        std::uint32_t value;
        std::size_t consumed;
    } cases[] = {
        {"one byte", {0x05}, 5, 1},
        {"continuation", {0x80, 0x01}, 128, 2},
        {"two groups", {0x96, 0x01}, 150, 2},
        {"stops at the first byte without continuation", {0x7F, 0x01}, 127, 1},
        {"five bytes reach bit 31", {0xFF, 0xFF, 0xFF, 0xFF, 0x0F}, 0xFFFFFFFF, 5},
        {"a fifth byte that continues gives 0", {0x81, 0x80, 0x80, 0x80, 0x80, 0x01}, 0, 5},
    };
    for (const Case& c : cases) {
        const std::uint8_t* cursor = c.bytes.data();
        EXPECT_EQ(read_varint(cursor), c.value) << c.name;
        EXPECT_EQ(static_cast<std::size_t>(cursor - c.bytes.data()), c.consumed) << c.name;
    }
}

TEST(VarintTest, SpansOfLengthZeroOrMalformedAreEmptyAndConsumeOnlyTheLength) {
    // Length 2 with its two bytes, then length 0. The final 0xCC belongs to neither span, so the
    // cursor has to stop in front of it.
    const Bytes bytes = {0x02, 0xAA, 0xBB, 0x00, 0xCC};
    const std::uint8_t* cursor = bytes.data();
    byte_span s = read_span(cursor);
    EXPECT_EQ(s.begin, bytes.data() + 1);
    EXPECT_EQ(s.end, bytes.data() + 3);
    s = read_span(cursor);
    EXPECT_EQ(s.begin, nullptr);
    EXPECT_EQ(s.end, nullptr);
    EXPECT_EQ(cursor, bytes.data() + 4);

    // A length still continuing in its fifth byte reads as 0, so the span is empty and the cursor
    // has moved by five.
    const Bytes malformed = {0x80, 0x80, 0x80, 0x80, 0x80, 0x01};
    cursor = malformed.data();
    s = read_span(cursor);
    EXPECT_EQ(s.begin, nullptr);
    EXPECT_EQ(cursor, malformed.data() + 5);
}

TEST(VarintTest, MakeTypeRefSplitsTheRecord) {
    const type_ref t = make_type_ref({kInt32.data(), nullptr});
    EXPECT_EQ(t.size, 4u);
    EXPECT_EQ(t.flags, 0x1e);
    // The record length is 4; one byte of flags and one of size leave two bytes of code.
    ASSERT_EQ(t.code_length, 2u);
    EXPECT_EQ(t.code[0], kOpScalar);
    EXPECT_EQ(t.code[1], kKindInt32);
}

using DescriptorDeathTest = DescriptorTest;

TEST_F(DescriptorDeathTest, AMalformedRecordStopsTheProcess) {
    // Valid int32 bytes behind a length of 0. The second record reaches the same state
    // differently: its overlong length also reads as 0.
    const Bytes zeroLength = {0x00, 0x1e, 0x04, 0x01, 0x14};
    const Bytes longLength = {0x80, 0x80, 0x80, 0x80, 0x80, 0x01};
    EXPECT_DEATH(make_type_ref({zeroLength.data(), nullptr}), "malformed serialization descriptor");
    EXPECT_DEATH(make_type_ref({longLength.data(), nullptr}), "malformed serialization descriptor");

    // A field whose record has length 0 inside a structure.
    const Bytes fields = Cat({{1, 'x', 0}, {0x00}});
    // The outer record is well formed, so the fault is met only when the walk arrives at field x.
    const Type broken{Record(0x00, 4, Cat({{kOpStruct, 0}, Span(fields)})), nullptr};
    std::int32_t value = 0;
    EXPECT_DEATH(destroy_by_descriptor(broken.Ref(), &value), "malformed serialization descriptor");
}

TEST_F(DescriptorTest, CompositeCopySharesObjectsAndAllocatorsAndDestroysBack) {
    CountingAllocator heap;
    CountingAllocator object;  // any IObject will do
    Composite source{42, &object, MakeItems(3, heap), SampleStruct(9)};
    // This is the reference held by source.object, which the descriptor destroy releases.
    object.AddRef();
    const Type composite = CompositeType();
    const type_ref type = composite.Ref();

    // Raw memory, because the copy constructs in place. Nothing destroys it automatically, so the
    // test must do that through the descriptor.
    alignas(Composite) unsigned char storage[sizeof(Composite)];
    copy_one_by_descriptor(type, storage, &source);
    auto& copy = *reinterpret_cast<Composite*>(storage);
    EXPECT_EQ(copy.number, 42);
    EXPECT_EQ(copy.object, &object);
    EXPECT_EQ(object.References(), 2);
    EXPECT_EQ(copy.items.allocator, &heap) << "the vector copy uses the source's allocator";
    EXPECT_EQ(heap.References(), 2);
    ASSERT_NE(copy.items.begin, source.items.begin);
    EXPECT_EQ(copy.items.end - copy.items.begin, 3);
    EXPECT_EQ(copy.items.capacity_end, copy.items.end) << "exactly the source's length";
    EXPECT_EQ(copy.items.begin[2].value, 3);
    EXPECT_EQ(copy.custom.value, 9);
    // The source holds three items and the custom field, which makes 4, and the copy holds as many
    // again.
    EXPECT_EQ(SampleStruct::live, 8);

    destroy_by_descriptor(type, storage);
    destroy_by_descriptor(type, &source);
    source.custom.value = 0;
    // source still gets its ordinary destructor at the end of the scope, so custom must be a live
    // object again by then. The other members have no destructor to run.
    new (&source.custom) SampleStruct();  // the walker ran its destructor
    EXPECT_EQ(object.References(), 0);
    EXPECT_EQ(heap.References(), 0);
    EXPECT_EQ(heap.LiveBlocks(), 0u);
}

TEST_F(DescriptorTest, ACopyThatFailsHalfWayLeavesNothingBehind) {
    CountingAllocator heap;
    CountingAllocator object;
    Composite source{1, &object, MakeItems(3, heap), SampleStruct(2)};
    object.AddRef();
    const Type composite = CompositeType();
    const type_ref type = composite.Ref();
    // One block, the buffer of the source vector; each failed copy must return to this number.
    const auto blocks = heap.LiveBlocks();

    // A 0 in either number switches that kind of failure off. Copy 2 fails with one element built,
    // so that element, the buffer and the references must be undone. Copy 4 is the custom field,
    // by which time the whole vector is finished and has to be taken down again.
    struct Failure {
        const char* name;
        int copyThatFails;  // counts the SampleStruct copies: 3 vector items, then the custom field
        int allocationThatFails;
    } failures[] = {
        {"second vector element", 2, 0},
        {"last field, after the vector", 4, 0},
        {"vector buffer", 0, 1},
    };
    for (const Failure& f : failures) {
        SampleStruct::failCopyIn = f.copyThatFails;
        heap.FailAllocation(f.allocationThatFails);
        alignas(Composite) unsigned char storage[sizeof(Composite)];
        EXPECT_ANY_THROW(copy_one_by_descriptor(type, storage, &source)) << f.name;
        // Only the source's three items and its custom field may remain.
        EXPECT_EQ(SampleStruct::live, 4) << f.name;
        EXPECT_EQ(heap.LiveBlocks(), blocks) << f.name;
        // The remaining reference is the one MakeItems took for the source vector.
        EXPECT_EQ(heap.References(), 1) << f.name;
        EXPECT_EQ(object.References(), 1) << f.name;
    }
    SampleStruct::failCopyIn = 0;
    destroy_by_descriptor(type, &source);
    new (&source.custom) SampleStruct();
}

// Logs destruction order; the third copy fails.
struct Logged {
    static inline std::vector<int> destroyed;
    static inline int copies = 0;
    int id;
    explicit Logged(int i = 0) : id(i) {}
    Logged(const Logged& o) : id(o.id) {
        // A copy that throws here was never completed, so its destructor does not run and its id
        // is not logged.
        if (++copies == 3) throw std::bad_alloc();
    }
    Logged& operator=(const Logged&) = default;
    ~Logged() { destroyed.push_back(id); }
    static constexpr ura::types::serid_t serid = 1;
};

TEST_F(DescriptorTest, RangeCopyRollsBackCompletedElementsLastFirst) {
    // The route from the custom opcode to Logged: the record's context is meta, and meta points at
    // this descriptor. Both are static and so outlive each use.
    static const ura::SerObjDescriptorImpl<Logged> descriptor;
    static const ura::detail::struct_meta_info meta{1, 0, "Logged", sizeof(Logged), nullptr, &descriptor};
    const Type type{Record(0x00, sizeof(Logged), {kOpCustom}), &meta};
    {
        Logged source[3] = {Logged(1), Logged(2), Logged(3)};
        // Drops whatever was logged earlier, and the copy counter restarts so that the third
        // element is the one that fails.
        Logged::destroyed.clear();
        Logged::copies = 0;
        alignas(Logged) unsigned char storage[3 * sizeof(Logged)];
        EXPECT_THROW(copy_by_descriptor(type.Ref(), source, source + 3, storage), std::bad_alloc);
        // Copies 1 and 2 were complete when the third threw, and they go in reverse order.
        EXPECT_EQ(Logged::destroyed, (std::vector<int>{2, 1}));

        Logged::destroyed.clear();
        destroy_range_by_descriptor(type.Ref(), source, source + 3);
        // An ordinary range destroy runs from the last element to the first as well.
        EXPECT_EQ(Logged::destroyed, (std::vector<int>{3, 2, 1}));
        Logged::destroyed.clear();
    }
}

TEST_F(DescriptorTest, StringRangesShareTheAllocatorAndRollBackOnFailure) {
    CountingAllocator heap;
    using ura::types::string32_t;
    using ura::types::string8_t;
    {
        const ura::abi_v1_allocator holder(&heap);
        // Each text is too long for inline storage, so it owns a heap block, and copying it must
        // allocate exactly where a failure can be injected.
        const string8_t texts[3] = {string8_t("first text beyond inline", holder),
                                    string8_t("second text beyond inline", holder),
                                    string8_t("third text beyond inline", holder)};
        const Type range{Record(0x00, sizeof(string8_t), {kOpScalar, kKindString8}), nullptr};
        const auto blocks = heap.LiveBlocks();

        // Counts from here: copies one and two get their blocks and the third is refused.
        heap.FailAllocation(3);
        alignas(string8_t) unsigned char storage[sizeof(texts)];
        EXPECT_THROW(copy_by_descriptor(range.Ref(), texts, texts + 3, storage), std::bad_alloc);
        EXPECT_EQ(heap.LiveBlocks(), blocks) << "the two completed copies are destroyed";
        EXPECT_EQ(heap.References(), 4) << "three texts and the holder";

        // The same storage can be used again because the failed attempt left no live strings in
        // it. The injected failure is spent, so all three allocations succeed.
        copy_by_descriptor(range.Ref(), texts, texts + 3, storage);
        const auto* copies = reinterpret_cast<const string8_t*>(storage);
        EXPECT_EQ(copies[2], "third text beyond inline");
        EXPECT_EQ(copies[2].get_allocator().get(), &heap);
        // The end is given in bytes; the descriptor's record size supplies the step from string to
        // string.
        destroy_range_by_descriptor(range.Ref(), storage, storage + sizeof(texts));
        EXPECT_EQ(heap.LiveBlocks(), blocks);

        // 32-bit strings keep up to 3 units inline and take at least 6 on the heap.
        const string32_t wide(U"abcd", holder);
        const Type wideType{Record(0x00, sizeof(string32_t), {kOpScalar, kKindString32}), nullptr};
        alignas(string32_t) unsigned char wideStorage[sizeof(string32_t)];
        copy_one_by_descriptor(wideType.Ref(), wideStorage, &wide);
        const auto& wideCopy = *reinterpret_cast<const string32_t*>(wideStorage);
        EXPECT_EQ(wideCopy.size(), 4u);
        // Four units exceed the three inline ones, so the copy allocates, and the request for 4 is
        // raised to the minimum of 6.
        EXPECT_EQ(wideCopy.capacity(), 6u);
        EXPECT_EQ(wideCopy.get_allocator().get(), &heap);
        destroy_by_descriptor(wideType.Ref(), wideStorage);
    }
    EXPECT_EQ(heap.LiveBlocks(), 0u);
    EXPECT_EQ(heap.References(), 0);
}

TEST_F(DescriptorTest, OptionalsAndInterfacePointers) {
    // optional<int32>: value at 0, engaged byte at 4
    const Type optionalInt{Record(0x00, 8, {kOpOptional, 0x1e, 4, kOpScalar, kKindInt32}), nullptr};
    // Matches the described layout: the value at 0, the flag at 4, padded to 8 bytes. The target
    // starts as engaged with -1, so a write to either member can be seen.
    struct {
        std::int32_t value;
        std::uint8_t engaged;
    } source{7, 0}, target{-1, 1};
    copy_one_by_descriptor(optionalInt.Ref(), &target, &source);
    EXPECT_EQ(target.engaged, 0);
    EXPECT_EQ(target.value, -1) << "a disengaged optional copies only its engaged byte";
    source.engaged = 1;
    copy_one_by_descriptor(optionalInt.Ref(), &target, &source);
    EXPECT_EQ(target.value, 7);

    // Starts with no references, since pointer only borrows it. The copy takes the first one and
    // the destroy returns it.
    CountingAllocator object;
    ura::IObject* pointer = &object;
    ura::IObject* copy = nullptr;
    // Index 1 is the interface entry of the fixture's table.
    const Type toObject{Record(0x00, 8, {kOpInterface, 1}), table};
    copy_one_by_descriptor(toObject.Ref(), &copy, &pointer);
    EXPECT_EQ(copy, &object);
    EXPECT_EQ(object.References(), 1);
    destroy_by_descriptor(toObject.Ref(), &copy);
    EXPECT_EQ(object.References(), 0);

    // Index 2 is the integer entry, so neither the copy nor the destroy below may touch the
    // pointer or the count.
    const Type toPlain{Record(0x00, 8, {kOpInterface, 2}), table};
    copy = nullptr;
    copy_one_by_descriptor(toPlain.Ref(), &copy, &pointer);
    destroy_by_descriptor(toPlain.Ref(), &pointer);
    EXPECT_EQ(copy, nullptr) << "an entry that is not an interface makes opcode 9 do nothing";
    EXPECT_EQ(object.References(), 0);
}

TEST_F(DescriptorTest, TypedValuesCopyDeeplyAndFreeTheirBlock) {
    const std::int32_t code = static_cast<std::int32_t>(0x8000004B);
    typed_value original;
    // The value is copied into a block owned by original; code itself stays with the caller.
    make_owned_by_descriptor(&original, scalar_type_ref(kKindInt32), kKindInt32, &code);
    typed_value copy;
    copy_owned_by_descriptor(&copy, original);
    // Different blocks with equal contents, so each typed value is destroyed separately.
    ASSERT_NE(copy.value, original.value);
    EXPECT_EQ(*static_cast<std::int32_t*>(copy.value), code);
    EXPECT_EQ(copy.kind, kKindInt32);
    destroy_owned_by_descriptor(original);
    destroy_owned_by_descriptor(copy);
    // Destroying also clears the pointer, which leaves the typed value empty.
    EXPECT_EQ(copy.value, nullptr);

    typed_value empty{{nullptr, 0, 0x1e, nullptr, 0}, nullptr, 0};
    copy_owned_by_descriptor(&copy, empty);
    EXPECT_EQ(copy.value, nullptr);

    // A typed value holding a custom structure, inside a range of typed values.
    SampleStruct s(5);
    const Type sample{sampleRecord, &kSampleMeta};
    typed_value values[2];
    make_owned_by_descriptor(&values[0], sample.Ref(), 99, &s);
    make_owned_by_descriptor(&values[1], sample.Ref(), 99, &s);
    const Type range{Record(0x00, sizeof(typed_value), {kOpScalar, kKindTypedValue}), nullptr};
    typed_value copies[2];
    copy_by_descriptor(range.Ref(), values, values + 2, copies);
    EXPECT_EQ(static_cast<SampleStruct*>(copies[1].value)->value, 5);
    // One for s, two inside values and two inside copies.
    EXPECT_EQ(SampleStruct::live, 5);
    destroy_range_by_descriptor(range.Ref(), values, values + 2);
    destroy_range_by_descriptor(range.Ref(), copies, copies + 2);
    // Only the local s is left, so the blocks' contents were destroyed along with the blocks.
    EXPECT_EQ(SampleStruct::live, 1);
}

}  // namespace
