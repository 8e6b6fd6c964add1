/*
 * Checks how any_struct_t owns a type-erased structure together with its meta pointer and the
 * allocator its memory came from. Tests build holders with Make, copy, assign or move them, then
 * compare the value, the allocator in use and the counts of two allocators. Having two shows
 * whether memory went back to where it was taken from. TearDown runs once a test's local holders
 * are gone and expects no live structures, blocks or references, so a leak also fails tests that
 * don't look for one.
 */
#include "ura/util/rtl_impl/any_struct.h"

#include <gtest/gtest.h>

#include <new>

#include "counting_allocator.h"
#include "sample_struct.h"

namespace {

using ura::any_struct_t;
using ura::objptr_t;
using vorn::test::CountingAllocator;
using vorn::test::kSampleMeta;
using vorn::test::SampleStruct;

class AnyStructTest : public ::testing::Test {
protected:
    void SetUp() override {
        SampleStruct::live = 0;
        // Zero switches the forced copy failure off; as a static it would otherwise carry over
        // into the next test.
        SampleStruct::failCopyIn = 0;
    }
    void TearDown() override {
        EXPECT_EQ(SampleStruct::live, 0) << "a held structure was leaked or destroyed twice";
        EXPECT_EQ(a.LiveBlocks(), 0u);
        EXPECT_EQ(b.LiveBlocks(), 0u);
        EXPECT_EQ(a.References(), 0);
        EXPECT_EQ(b.References(), 0);
    }

    // An owned structure with `value` in memory from allocator.
    static any_struct_t Make(int value, CountingAllocator& allocator) {
        SampleStruct raw(value);
        any_struct_t result;
        // Clones raw into allocator memory, so the result stays valid after raw dies. One block
        // and one reference remain per call.
        result.assign(&raw, &kSampleMeta, objptr_t<ura::IAllocator>(&allocator));
        return result;
    }
    // The stored pointer is untyped: call this only on a holder with a SampleStruct value, since
    // null is not checked.
    static int ValueOf(const any_struct_t& s) { return static_cast<SampleStruct*>(s.value())->value; }

    CountingAllocator a;
    CountingAllocator b;
};

TEST_F(AnyStructTest, CopyClonesIntoTheSourcesAllocatorAndTakesAReference) {
    any_struct_t source = Make(7, a);
    {
        any_struct_t copy(source);
        ASSERT_NE(copy.value(), source.value());
        EXPECT_EQ(ValueOf(copy), 7);
        EXPECT_EQ(copy.meta(), &kSampleMeta);
        EXPECT_EQ(copy.allocator(), &a);
        EXPECT_EQ(a.LiveBlocks(), 2u);
        EXPECT_EQ(a.References(), 2);
    }
    EXPECT_EQ(a.LiveBlocks(), 1u) << "destroying the copy must free its clone through the allocator";
    EXPECT_EQ(a.References(), 1);
}

TEST_F(AnyStructTest, CopyOfAnEmptyValueTakesNeitherMetaNorAllocator) {
    any_struct_t source = Make(1, a);
    source.assign(any_struct_t());  // empties the value, keeps meta and allocator
    ASSERT_EQ(source.meta(), &kSampleMeta);
    ASSERT_EQ(source.allocator(), &a);

    // The missing value decides, not the meta and allocator still present, so the count stays at
    // source's single reference.
    any_struct_t copy(source);
    EXPECT_EQ(copy.value(), nullptr);
    EXPECT_EQ(copy.meta(), nullptr);
    EXPECT_EQ(copy.allocator(), nullptr);
    EXPECT_EQ(a.References(), 1);
}

TEST_F(AnyStructTest, AssigningAnEmptySourceDestroysTheValueAndKeepsMetaAndAllocator) {
    any_struct_t target = Make(3, a);
    const any_struct_t empty;
    target = empty;
    EXPECT_EQ(target.value(), nullptr);
    EXPECT_EQ(target.meta(), &kSampleMeta);
    EXPECT_EQ(target.allocator(), &a);
    // Checked while target still exists, which shows that the assignment itself destroyed the
    // value.
    EXPECT_EQ(SampleStruct::live, 0);
    EXPECT_EQ(a.LiveBlocks(), 0u);
}

TEST_F(AnyStructTest, AssignWithAnExplicitAllocatorUsesItAndEmptiesTheHolder) {
    any_struct_t source = Make(5, a);
    any_struct_t target = Make(9, a);
    objptr_t<ura::IAllocator> holder(&b);
    // Moving hands over the holder's one reference instead of adding another, hence a count of 1
    // on b.
    target.assign(source, std::move(holder));
    EXPECT_FALSE(holder);
    EXPECT_EQ(target.allocator(), &b);
    EXPECT_EQ(ValueOf(target), 5);
    EXPECT_EQ(b.LiveBlocks(), 1u);
    EXPECT_EQ(b.References(), 1);
    EXPECT_EQ(a.LiveBlocks(), 1u) << "the target's old value goes back to its old allocator";
    EXPECT_EQ(a.References(), 1);
}

TEST_F(AnyStructTest, CopyAssignmentAdoptsTheSourcesAllocator) {
    any_struct_t source = Make(5, a);
    any_struct_t target = Make(9, b);
    // Without an explicit allocator the clone of 5 is made in a, and target lets go of both its
    // block and its reference on b.
    target = source;
    EXPECT_EQ(target.allocator(), &a);
    EXPECT_EQ(ValueOf(target), 5);
    EXPECT_EQ(b.LiveBlocks(), 0u);
    EXPECT_EQ(b.References(), 0);
}

TEST_F(AnyStructTest, AssignFromItselfKeepsAWorkingValue) {
    any_struct_t s = Make(4, a);
    const any_struct_t& alias = s;
    s = alias;
    EXPECT_EQ(ValueOf(s), 4);
    s.assign(alias);  // the clone is made before the old value goes
    EXPECT_EQ(ValueOf(s), 4);
    // Single counts show that neither self-assignment left an extra clone or reference behind.
    EXPECT_EQ(a.LiveBlocks(), 1u);
    EXPECT_EQ(a.References(), 1);
}

TEST_F(AnyStructTest, AValueWithoutAllocatorCannotBeCopied) {
    SampleStruct outside(2);
    // adopt takes the pointer itself, without cloning. The local scope destroys outside, so a
    // second destruction by orphan would upset the live count.
    any_struct_t orphan = any_struct_t::adopt(&outside, &kSampleMeta, nullptr);
    any_struct_t target = Make(8, a);

    // With no allocator there is nothing to clone with, and this is reported as bad_alloc.
    EXPECT_THROW(any_struct_t copy(orphan), std::bad_alloc);
    EXPECT_THROW(target = orphan, std::bad_alloc);
    EXPECT_EQ(ValueOf(target), 8);
    EXPECT_EQ(target.allocator(), &a);
}

TEST_F(AnyStructTest, AFailedCloneLeavesTheTargetAndTheCountsAsTheyWere) {
    any_struct_t source = Make(5, a);
    any_struct_t target = Make(9, b);
    // Armed on a because the clone is allocated from source's allocator. It has to fail before
    // target gives up its 9.
    a.FailAllocation(1);
    EXPECT_THROW(target = source, std::bad_alloc);
    EXPECT_EQ(ValueOf(target), 9);
    EXPECT_EQ(target.allocator(), &b);
    EXPECT_EQ(a.References(), 1);

    // A later failure point: the memory is granted, then the structure's own copy throws.
    SampleStruct::failCopyIn = 1;
    EXPECT_THROW(any_struct_t copy(source), std::runtime_error);
    EXPECT_EQ(a.LiveBlocks(), 1u) << "a clone whose construction throws returns its memory";
    EXPECT_EQ(a.References(), 1);
}

TEST_F(AnyStructTest, RawAssignLeavesTheCallersHolderItsReference) {
    objptr_t<ura::IAllocator> holder(&a);
    SampleStruct raw(6);
    any_struct_t target = Make(1, b);
    // Passed without a move, so holder keeps its reference and target adds one: 2 in total.
    target.assign(&raw, &kSampleMeta, holder);
    EXPECT_TRUE(holder);
    EXPECT_EQ(a.References(), 2);
    EXPECT_EQ(b.References(), 0);
    EXPECT_EQ(ValueOf(target), 6);

    objptr_t<ura::IAllocator> none;
    // An empty holder offers no allocator, so the call must throw before the value 6 is touched.
    EXPECT_THROW(target.assign(&raw, &kSampleMeta, none), std::bad_alloc);
    EXPECT_EQ(ValueOf(target), 6);
}

TEST_F(AnyStructTest, MoveAssignmentTakesTheMembersAndDestroysTheOldValue) {
    any_struct_t source = Make(5, a);
    any_struct_t target = Make(9, b);
    target = std::move(source);
    EXPECT_EQ(source.value(), nullptr);
    EXPECT_EQ(source.meta(), nullptr);
    EXPECT_EQ(source.allocator(), nullptr);
    EXPECT_EQ(ValueOf(target), 5);
    EXPECT_EQ(b.LiveBlocks(), 0u);
    EXPECT_EQ(b.References(), 0);

    any_struct_t& alias = target;
    // Taking the members and then clearing the source would lose the value when both are the same
    // object.
    target = std::move(alias);
    EXPECT_EQ(ValueOf(target), 5);
}

}  // namespace
