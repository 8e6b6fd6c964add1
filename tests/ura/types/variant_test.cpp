/*
 * Runs the tagged variant through construction, copy, move and assignment, using a table with a
 * factory for each kind of value. Describe turns a variant into text that includes payload and
 * allocator addresses, so comparing two descriptions checks both value and sharing. The fixture's
 * two counting allocators track memory and object references, and its teardown requires every
 * count to be back at zero. A new tag needs a row in the table and a case in Describe, otherwise
 * the exhaustive tests either miss it or read it as a reference.
 */
#include "ura/types/variant.h"

#include <gtest/gtest.h>

#include <functional>
#include <new>
#include <sstream>
#include <string>
#include <type_traits>
#include <vector>

#include "counting_allocator.h"
#include "sample_struct.h"

namespace {

using namespace ura::types;
using ura::abi_v1_allocator;
using ura::any_struct_t;
using ura::objptr_t;
using vorn::test::CountingAllocator;
using vorn::test::kSampleMeta;
using vorn::test::SampleStruct;

// A readable form of everything a variant holds, for comparing copies with originals.
std::string Describe(const variant_t& v) {
    // The tag is written first, so two variants of different type never describe alike even when
    // their payloads print the same.
    std::ostringstream out;
    out << "tag " << v.tag() << ": ";
    switch (v.tag()) {
        case kVariantEmpty:
            break;
        case kVariantChar:
            // Without the cast the stream would print a character; the number stays readable for
            // control codes too. The 8-bit integers are cast for the same reason.
            out << int(v.as_char());
            break;
        case kVariantBool:
            out << v.as_bool();
            break;
        case kVariantInt8:
            out << int(v.as_int8());
            break;
        case kVariantInt16:
            out << v.as_int16();
            break;
        case kVariantInt32:
            out << v.as_int32();
            break;
        case kVariantInt64:
            out << v.as_int64();
            break;
        case kVariantUInt8:
            out << int(v.as_uint8());
            break;
        case kVariantUInt16:
            out << v.as_uint16();
            break;
        case kVariantUInt32:
            out << v.as_uint32();
            break;
        case kVariantUInt64:
            out << v.as_uint64();
            break;
        case kVariantDouble:
            out << v.as_double();
            break;
        case kVariantDateTime:
            out << v.as_datetime();
            break;
        case kVariantObject:
            // Prints the address, so a copy matches only if it refers to the same object.
            out << v.as_object();
            break;
        case kVariantString8:
            // The allocator address is part of the description, so a copy with equal text but
            // another allocator counts as different.
            out << std::string(v.as_string8().data(), v.as_string8().size()) << " via "
                << v.as_string8().get_allocator().get();
            break;
        case kVariantString16:
            // Only the length and allocator are recorded, because a narrow stream has no readable
            // form for char16_t text. Two UTF-16 texts of equal length describe alike.
            out << v.as_string16().size() << " units via " << v.as_string16().get_allocator().get();
            break;
        case kVariantPlain16:
            out << v.as_plain16().words[0] << "," << v.as_plain16().words[1];
            break;
        case kVariantStruct: {
            const any_struct_t& s = v.as_struct();
            // An empty structure's meta and allocator are not part of its value.
            if (s.value())
                out << static_cast<SampleStruct*>(s.value())->value << " meta " << s.meta() << " via " << s.allocator();
            else
                out << "none";
            break;
        }
        case kVariantBytes: {
            const byte_vector_t& b = v.as_bytes();
            for (std::uint8_t x : b) out << int(x) << ' ';
            // Separates a vector that owns no buffer from one that merely has no elements.
            out << "via " << b.get_allocator().get() << (b.data() ? "" : " (no buffer)");
            break;
        }
        // Tags carrying the reference flag end up here. Only the pointer is printed and the target
        // is not read, which matters because the tests point all kinds of references at one plain
        // int.
        default:
            out << v.as_reference();
            break;
    }
    return out.str();
}

// Supplies the counted heap, a counted object and the table of values. Both counters are members,
// so they outlive the variants local to a test body.
class VariantTest : public ::testing::Test {
protected:
    void SetUp() override {
        // These counters are static and survive from one test to the next, so each test has to
        // start them afresh.
        SampleStruct::live = 0;
        SampleStruct::failCopyIn = 0;
    }
    // Runs after the test body's locals are destroyed but before the fixture's members are, so any
    // count still above zero belongs to something that was not released.
    void TearDown() override {
        EXPECT_EQ(heap.LiveBlocks(), 0u) << "memory left behind";
        EXPECT_EQ(heap.References(), 0) << "allocator references left behind";
        EXPECT_EQ(object.References(), 0) << "object references left behind";
        EXPECT_EQ(SampleStruct::live, 0);
    }

    abi_v1_allocator Holder() { return abi_v1_allocator(&heap); }

    // The local raw dies on return, so the result has to hold its own copy, placed in memory from
    // `heap`.
    any_struct_t Structure(int value) {
        SampleStruct raw(value);
        any_struct_t s;
        s.assign(&raw, &kSampleMeta, objptr_t<ura::IAllocator>(&heap));
        return s;
    }

    // Holds a factory rather than a value, so every use gets a fresh variant and the allocator
    // counts move only while a test is using one.
    struct Case {
        std::string name;
        std::function<variant_t()> make;
    };

    // One value of every tag; owned payloads live on `heap`.
    std::vector<Case> AllTags() {
        // Names that start with "reference" carry meaning: LayoutAndTags uses that prefix to
        // decide whether the value must be a reference. The lambdas capture the fixture, so the
        // table must not outlive it.
        std::vector<Case> cases = {
            {"empty", [] { return variant_t(); }},
            {"char", [] { return variant_t('x'); }},
            {"bool", [] { return variant_t(true); }},
            {"int8", [] { return variant_t(std::int8_t(-8)); }},
            {"int16", [] { return variant_t(std::int16_t(-1600)); }},
            {"int32", [] { return variant_t(std::int32_t(-320000)); }},
            {"int64", [] { return variant_t(std::int64_t(-64000000000)); }},
            {"uint8", [] { return variant_t(std::uint8_t(200)); }},
            {"uint16", [] { return variant_t(std::uint16_t(60000)); }},
            {"uint32", [] { return variant_t(std::uint32_t(4000000000u)); }},
            {"uint64", [] { return variant_t(std::uint64_t(18000000000000000000u)); }},
            {"double", [] { return variant_t(2.5); }},
            {"date-time", [] { return variant_t::datetime(133000000000000000); }},
            {"object", [this] { return variant_t(static_cast<ura::IObject*>(&object)); }},
            {"null object", [] { return variant_t(static_cast<ura::IObject*>(nullptr)); }},
            {"short string8", [this] { return variant_t(string8_t("short", Holder())); }},
            {"long string8", [this] { return variant_t(string8_t("a text longer than the inline buffer", Holder())); }},
            {"long string16", [this] { return variant_t(string16_t(u"a UTF-16 text that needs the heap", Holder())); }},
            {"plain16",
             [] {
                 return variant_t(plain16_t{{1, 2}});
             }},
            {"structure", [this] { return variant_t(Structure(17)); }},
            {"empty structure",
             [this] {
                 any_struct_t s = Structure(0);
                 const any_struct_t empty;
                 s = empty;  // keeps meta and allocator
                 return variant_t(std::move(s));
             }},
            {"bytes",
             [this] {
                 const std::uint8_t data[] = {1, 2, 3, 4, 5};
                 return variant_t(byte_vector_t(data, 5, Holder()));
             }},
            {"no bytes", [this] { return variant_t(byte_vector_t(Holder())); }},
            {"reference to bytes", [this] { return variant_t::reference(kVariantBytesReference, &referenced); }},
        };
        // Makes a reference for every number from 0 up to kVariantStruct, with the flag already
        // set in the tag passed in. t is captured by value because the factory runs after the loop
        // has moved on.
        for (std::uint32_t t = 0; t <= kVariantStruct; ++t)
            cases.push_back({"reference " + std::to_string(t),
                             [this, t] { return variant_t::reference(kVariantReferenceFlag | t, &referenced); }});
        return cases;
    }

    CountingAllocator heap;
    CountingAllocator object;  // any IObject will do
    // Gives the reference variants an address to hold. Tests check that it is still 0 afterwards,
    // which shows that copying and assigning did not write through the pointer.
    int referenced = 0;
};

TEST_F(VariantTest, LayoutAndTags) {
    // 4103 is 0x1007, and the reference form 0x5007 adds the bit 0x4000. Spelling out the numbers
    // catches a renumbering that code using the constants would not notice.
    EXPECT_EQ(kVariantBytes, 4103u);
    EXPECT_EQ(kVariantBytesReference, 0x5007u);
    EXPECT_EQ(variant_t().tag(), 0u);
    for (const Case& c : AllTags()) EXPECT_EQ(c.make().is_reference(), c.name.find("reference") == 0) << c.name;
}

// A text literal used to compile into a bool variant through the pointer-to-bool conversion.
static_assert(!std::is_constructible_v<variant_t, decltype(u"text")>);
static_assert(!std::is_constructible_v<variant_t, decltype("text")>);
static_assert(!std::is_constructible_v<variant_t, const char16_t*>);
static_assert(!std::is_constructible_v<variant_t, const char*>);
static_assert(!std::is_constructible_v<variant_t, const wchar_t*>);
// The positive counterpart: without it the checks above would also pass if the variant could not
// be constructed from anything.
static_assert(std::is_constructible_v<variant_t, string16_t> && std::is_constructible_v<variant_t, bool>);

TEST_F(VariantTest, CopySharesAllocatorsAndObjectsForEveryTag) {
    for (const Case& c : AllTags()) {
        const variant_t original = c.make();
        // Taken once the original exists, so its own references are in the baseline and each +1
        // below belongs to the copy.
        const auto refs = heap.References();
        const auto objectRefs = object.References();
        {
            const variant_t copy(original);
            EXPECT_EQ(Describe(copy), Describe(original)) << c.name;
            switch (original.tag()) {
                case kVariantString8:
                    EXPECT_EQ(heap.References(), refs + 1) << c.name;
                    break;
                case kVariantString16:
                    EXPECT_EQ(heap.References(), refs + 1) << c.name;
                    break;
                case kVariantBytes:
                    EXPECT_EQ(heap.References(), refs + 1) << c.name;
                    break;
                case kVariantStruct:
                    // Copying an empty structure takes no allocator reference, while the byte
                    // vector without a buffer still shares its allocator and counts one more.
                    EXPECT_EQ(heap.References(), refs + (original.as_struct().value() ? 1 : 0)) << c.name;
                    if (original.as_struct().value()) {
                        // The structure is copied deeply: the value matches but lives at a
                        // different address.
                        EXPECT_NE(copy.as_struct().value(), original.as_struct().value()) << c.name;
                    }
                    break;
                case kVariantObject:
                    EXPECT_EQ(object.References(), objectRefs + (original.as_object() ? 1 : 0)) << c.name;
                    break;
                default:
                    EXPECT_EQ(heap.References(), refs) << c.name;
            }
        }
        // The copy is gone by now, so every reference it took must have been returned.
        EXPECT_EQ(heap.References(), refs) << c.name;
        EXPECT_EQ(object.References(), objectRefs) << c.name;
    }
    EXPECT_EQ(referenced, 0);
}

TEST_F(VariantTest, MoveTakesThePayloadWithoutAllocatingForEveryTag) {
    for (const Case& c : AllTags()) {
        variant_t source = c.make();
        // Has to be recorded before the move, since several payloads leave the source empty.
        const std::string before = Describe(source);
        const auto allocations = heap.TotalAllocations();
        const variant_t target(std::move(source));
        EXPECT_EQ(Describe(target), before) << c.name;
        // An unchanged total shows the payload was handed over; a copy that was freed again would
        // still raise it.
        EXPECT_EQ(heap.TotalAllocations(), allocations) << c.name;
        EXPECT_EQ(source.tag(), target.tag()) << c.name << ": a moved-from variant keeps its tag";
        switch (source.tag()) {
            case kVariantObject:
                EXPECT_EQ(source.as_object(), nullptr) << c.name;
                break;
            case kVariantString8:
                EXPECT_EQ(source.as_string8().size(), 0u) << c.name;
                break;
            case kVariantString16:
                EXPECT_EQ(source.as_string16().size(), 0u) << c.name;
                break;
            case kVariantStruct:
                EXPECT_EQ(source.as_struct().value(), nullptr) << c.name;
                // A moved-from structure gives up its allocator, whereas a moved-from byte vector
                // keeps its own.
                EXPECT_EQ(source.as_struct().allocator(), nullptr) << c.name;
                break;
            case kVariantBytes:
                EXPECT_EQ(source.as_bytes().data(), nullptr) << c.name;
                EXPECT_EQ(source.as_bytes().get_allocator().get(), &heap)
                    << c.name << ": the source keeps its allocator";
                break;
            default:
                // Plain values, references and the empty variant have nothing to hand over, so the
                // source still describes the same afterwards.
                EXPECT_EQ(Describe(source), before) << c.name;
        }
    }
}

TEST_F(VariantTest, CopyAndMoveAssignmentBetweenEveryPairOfTags) {
    const std::vector<Case> cases = AllTags();
    for (const Case& to : cases) {
        // Pairing the table with itself covers equal tags too, with two separately made values, so
        // both replacing the payload type and assigning within one type are exercised.
        for (const Case& from : cases) {
            const std::string name = from.name + " onto " + to.name;
            {
                variant_t target = to.make();
                const variant_t source = from.make();
                target = source;
                EXPECT_EQ(Describe(target), Describe(source)) << "copy " << name;
            }
            {
                variant_t target = to.make();
                variant_t source = from.make();
                // The source may be empty after the move, so the expected text is taken first.
                const std::string expected = Describe(source);
                target = std::move(source);
                EXPECT_EQ(Describe(target), expected) << "move " << name;
            }
            // Stops at the first pair that leaves something behind. The counters are shared by all
            // pairs, so one leak would make every later pair fail as well.
            ASSERT_EQ(heap.LiveBlocks(), 0u) << name;
            ASSERT_EQ(heap.References(), 0) << name;
            ASSERT_EQ(object.References(), 0) << name;
            ASSERT_EQ(SampleStruct::live, 0) << name;
        }
    }
    EXPECT_EQ(referenced, 0) << "reference variants never write through their pointer";
}

TEST_F(VariantTest, SelfAssignmentChangesNothing) {
    for (const Case& c : AllTags()) {
        variant_t v = c.make();
        const std::string before = Describe(v);
        // Going through a reference makes both sides the same object without writing v = v, a form
        // compilers may warn about.
        variant_t& alias = v;
        v = alias;
        EXPECT_EQ(Describe(v), before) << "copy " << c.name;
        v = std::move(alias);
        EXPECT_EQ(Describe(v), before) << "move " << c.name;
    }
}

TEST_F(VariantTest, CopyingAnEmptyStructureTakesNeitherMetaNorAllocator) {
    any_struct_t s = Structure(1);
    const any_struct_t empty;
    // Assigning an empty structure clears the value but keeps meta and allocator. The move below
    // carries them into the source, giving an empty structure that still has an allocator.
    s = empty;
    const variant_t source(std::move(s));
    ASSERT_EQ(source.as_struct().allocator(), &heap);
    const variant_t copy(source);
    EXPECT_EQ(copy.tag(), kVariantStruct);
    EXPECT_EQ(copy.as_struct().meta(), nullptr);
    EXPECT_EQ(copy.as_struct().allocator(), nullptr);
    // The one reference is held by source: s passed it on in the move and the copy took none.
    EXPECT_EQ(heap.References(), 1);
}

TEST_F(VariantTest, AStructureWithoutAllocatorCannotBeCopied) {
    SampleStruct outside(3);
    // Wraps an object on the stack without an allocator. `outside` is declared first so that it
    // outlives the variant pointing at it.
    const variant_t orphan(any_struct_t::adopt(&outside, &kSampleMeta, nullptr));

    // A copy needs its own block, and with no allocator to supply one it reports std::bad_alloc.
    EXPECT_THROW(variant_t copy(orphan), std::bad_alloc);

    variant_t other(string8_t("a text longer than the inline buffer", Holder()));
    // With different tags the old string is destroyed before the structure is copied, so there is
    // nothing to return to when the copy throws.
    EXPECT_THROW(other = orphan, std::bad_alloc);
    EXPECT_EQ(other.tag(), kVariantEmpty) << "a failed copy between different tags leaves the target empty";

    variant_t same(Structure(5));
    // With equal tags the structure's own assignment runs and fails before it gives up the value
    // it holds.
    EXPECT_THROW(same = orphan, std::bad_alloc);
    EXPECT_EQ(Describe(same), Describe(variant_t(Structure(5)))) << "a failed copy between equal tags changes nothing";
}

TEST_F(VariantTest, FailedAllocationsLeaveTargetsEmptyOrUnchanged) {
    const variant_t text(string8_t("a text longer than the inline buffer", Holder()));
    const std::uint8_t data[] = {9, 8, 7};
    const variant_t bytes(byte_vector_t(data, 3, Holder()));

    // Each small target has the source's tag but too little room: 36 characters against an inline
    // 15, and three bytes against one. Assignment must therefore allocate and can be made to fail.
    const struct {
        const variant_t* source;
        variant_t smallerSameTag;  // too small to take the source's content without allocating
    } cases[] = {{&text, variant_t(string8_t("x", Holder()))}, {&bytes, variant_t(byte_vector_t(data, 1, Holder()))}};

    for (const auto& c : cases) {
        variant_t differentTag(std::int32_t(5));
        // Armed only after the target is built, so the failure strikes the assignment and not the
        // setup.
        heap.FailAllocation(1);
        EXPECT_THROW(differentTag = *c.source, std::bad_alloc);
        EXPECT_EQ(differentTag.tag(), kVariantEmpty);

        // Works on a copy because the table is const. For the byte vector this copy allocates, so
        // it relies on the failure armed above having been used up.
        variant_t sameTag(c.smallerSameTag);
        const std::string before = Describe(sameTag);
        heap.FailAllocation(1);
        EXPECT_THROW(sameTag = *c.source, std::bad_alloc);
        EXPECT_EQ(Describe(sameTag), before);
    }
    // Clears any pending failure so that nothing after the loop can run into it.
    heap.FailAllocation(0);
}

TEST_F(VariantTest, ByteVectorAssignmentsFollowTheSourcesAllocator) {
    CountingAllocator other;
    {
        const std::uint8_t data[] = {1, 2, 3};
        const variant_t source(byte_vector_t(data, 3, Holder()));
        variant_t target(byte_vector_t(data, 2, abi_v1_allocator(&other)));
        // The two byte vectors have different allocators, so the target takes the source's and its
        // old buffer cannot be kept.
        target = source;
        EXPECT_EQ(target.as_bytes().get_allocator().get(), &heap);
        EXPECT_EQ(other.LiveBlocks(), 0u) << "the old buffer goes back to the old allocator";
        EXPECT_EQ(other.References(), 0);

        variant_t mover(byte_vector_t(data, 2, abi_v1_allocator(&other)));
        const std::uint8_t* former = mover.as_bytes().data();
        variant_t giver(byte_vector_t(data, 3, Holder()));
        // Move assignment exchanges the buffers: giver is left with size 0 but holds the two-byte
        // buffer from `other`. A caller that needs that memory back at once has to destroy or
        // reassign the source.
        mover = std::move(giver);
        EXPECT_EQ(mover.as_bytes().size(), 3u);
        EXPECT_EQ(giver.as_bytes().data(), former) << "the target's former buffer ends in the source";
        EXPECT_EQ(giver.as_bytes().size(), 0u);
        EXPECT_EQ(other.LiveBlocks(), 1u);
    }
    // `other` is local and unknown to TearDown, so its counts are checked here, after the scope
    // has destroyed giver.
    EXPECT_EQ(other.LiveBlocks(), 0u) << "destroying the source frees the former buffer";
    EXPECT_EQ(other.References(), 0);
}

TEST_F(VariantTest, ObjectAssignmentTakesTheNewReferenceBeforeReleasingTheOld) {
    CountingAllocator second;
    variant_t a(static_cast<ura::IObject*>(&object));
    const variant_t b(static_cast<ura::IObject*>(&second));
    a = b;
    EXPECT_EQ(object.References(), 0);
    // Both a and b refer to the second object now, and the first has lost its only reference.
    EXPECT_EQ(second.References(), 2);
    // Here the old and new object are the same one. The temporary raises the count to 3, its
    // reference passes to a, and a's former one is released, giving 2 again. Releasing first would
    // be dangerous where the target held the last reference to that object.
    a = variant_t(static_cast<ura::IObject*>(&second));
    EXPECT_EQ(second.References(), 2);
}

}  // namespace
