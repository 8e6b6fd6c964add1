/*
 * Drives vector_t through construction, copy, move, growth, resize and failure, and judges it by
 * what an instrumented allocator and an instrumented element type counted. Tests hand vectors a
 * CountingAllocator and read back blocks, bytes and references; Tracked adds live instances, a
 * destruction log and a copy that throws on demand. Tracked's counters are static, so the fixture
 * resets them before a test and afterwards expects elements, blocks and references to be back at
 * zero. Vectors sit in inner scopes where a test checks counts after their release. The closing
 * test stands apart and compares the default tables with literals.
 */
#include "ura/types/vector.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>

#include "counting_allocator.h"
#include "ura/types/default_tables.h"
#include "ura/types/string.h"

namespace {

using ura::abi_v1_allocator;
using ura::types::string16_t;
using ura::types::vector_t;
using vorn::test::CountingAllocator;

// Counts live instances; copying one whose value is `failOn` throws.
struct Tracked {
    static inline int live = 0;
    static inline int failOn = -1;
    static inline std::string destroyed;  // values in the order their elements were destroyed
    int value = 0;

    Tracked() { ++live; }
    Tracked(int v) : value(v) { ++live; }
    Tracked(const Tracked& other) : value(other.value) {
        // Throws before ++live. A constructor that throws gets no destructor call, so a failed
        // copy leaves the count balanced.
        if (other.value == failOn) throw std::runtime_error("copy failed");
        ++live;
    }
    // Ignores failOn, so only copies can fail. The source keeps its value and counts as live until
    // its own destructor runs.
    Tracked(Tracked&& other) noexcept : value(other.value) { ++live; }
    ~Tracked() {
        --live;
        destroyed += std::to_string(value) + " ";
    }
    bool operator==(const Tracked& other) const { return value == other.value; }
};

class VectorTest : public ::testing::Test {
protected:
    void SetUp() override {
        // Statics outlive a fixture object, so leftovers of one test would reach the next. No
        // element here has the value -1, which makes it the "never fail" setting.
        Tracked::live = 0;
        Tracked::failOn = -1;
        Tracked::destroyed.clear();
    }
    void TearDown() override {
        EXPECT_EQ(Tracked::live, 0);
        EXPECT_EQ(counting.LiveBlocks(), 0u);
        EXPECT_EQ(counting.References(), 0);
    }
    CountingAllocator counting;
};

TEST_F(VectorTest, RangeConstructionAllocatesExactly) {
    {
        const std::int32_t seven[7] = {1, 2, 3, 4, 5, 6, 7};
        vector_t<std::int32_t> v(seven, 7, abi_v1_allocator(&counting));
        // Seven 4-byte integers take 7 * 4 = 28 bytes, so the block has neither a header nor spare
        // room.
        EXPECT_EQ(counting.LiveBytes(), 28u);
        EXPECT_EQ(v.capacity(), v.size());

        // A count of zero must not reach the allocator: the total below stays at the one block of
        // v.
        vector_t<std::int32_t> empty(seven, 0, abi_v1_allocator(&counting));
        EXPECT_EQ(empty.data(), nullptr);
        EXPECT_EQ(empty.end(), nullptr);
        EXPECT_EQ(empty.capacity(), 0u);
        EXPECT_EQ(counting.TotalAllocations(), 1u);
    }
    try {
        // One element past the limit must be refused before the null source is read or memory is
        // requested.
        vector_t<std::int32_t> huge(nullptr, vector_t<std::int32_t>::max_size() + 1, abi_v1_allocator(&counting));
        FAIL() << "no length_error";
    } catch (const std::length_error& e) {
        EXPECT_STREQ(e.what(), "construct");
    }
    // This is 2^62 - 1, the largest count of 4-byte elements whose byte size, 2^64 - 4, still fits
    // in 64 bits.
    EXPECT_EQ(vector_t<std::int32_t>::max_size(), 4611686018427387903ull);
    EXPECT_EQ(counting.TotalAllocations(), 1u);
}

// Elements whose release order matters (records that wipe or release in turn) went from
// last to first.
TEST_F(VectorTest, DestructionGoesFromFirstToLast) {
    {
        const Tracked three[3] = {1, 2, 3};
        vector_t<Tracked> v(three, 3, abi_v1_allocator(&counting));
        // Drops whatever was logged during construction, so that only the destruction at the end
        // of the scope is recorded.
        Tracked::destroyed.clear();
    }
    // v was declared last and goes first, giving "1 2 3"; the language then destroys the array
    // backwards, giving "3 2 1".
    EXPECT_EQ(Tracked::destroyed, "1 2 3 3 2 1 ") << "the vector's elements, then the array's";
}

TEST_F(VectorTest, FailingElementCopyLeavesNothingBehind) {
    const Tracked three[3] = {1, 2, 3};
    Tracked::failOn = 2;
    // Element 1 is copied, then 2 throws: the finished copy must be destroyed and the block given
    // back.
    EXPECT_THROW((vector_t<Tracked>(three, 3, abi_v1_allocator(&counting))), std::runtime_error);
    EXPECT_EQ(Tracked::live, 3);  // only the source array
    // The buffer did exist when the copy failed; TearDown checks that it was returned.
    EXPECT_EQ(counting.TotalAllocations(), 1u);
}

TEST_F(VectorTest, AtChecksTheIndex) {
    vector_t<int> v{10, 20, 30};
    const vector_t<int>& cv = v;
    EXPECT_EQ(cv.at(2), 30);
    struct Case {
        bool constant;
        const char* text;
    };
    // Index 3 equals the size and is the first invalid one. Both overloads are tried because each
    // reports its own text.
    for (const Case& c : {Case{true, "ura::vector_t::at() const"}, Case{false, "ura::vector_t::at()"}}) {
        try {
            if (c.constant)
                (void)cv.at(3);
            else
                (void)v.at(3);
            ADD_FAILURE() << "no out_of_range";
        } catch (const std::out_of_range& e) {
            EXPECT_STREQ(e.what(), c.text);
        }
    }
    EXPECT_EQ(v.size(), 3u);
}

TEST_F(VectorTest, CopiesTakeTheSourceAllocator) {
    CountingAllocator other;
    {
        vector_t<int> source({1, 2, 3}, abi_v1_allocator(&counting));
        vector_t<int> target({9, 9, 9, 9, 9}, abi_v1_allocator(&other));
        // The allocator travels with the contents: target gives up its five-element block and its
        // reference to other, then holds exactly 3 elements from counting instead of reusing the
        // room for 5.
        target = source;
        EXPECT_EQ(target.get_allocator().get(), &counting);
        EXPECT_EQ(target.capacity(), 3u);
        EXPECT_EQ(target, source);
        EXPECT_EQ(other.LiveBlocks(), 0u);
        EXPECT_EQ(other.References(), 0);

        vector_t<int> copy(source);
        EXPECT_EQ(copy.get_allocator().get(), &counting);
        // One block each for source, target and copy.
        EXPECT_EQ(counting.LiveBlocks(), 3u);

        vector_t<int> moved(std::move(copy));
        EXPECT_EQ(copy.data(), nullptr);
        vector_t<int> moveTarget({5}, abi_v1_allocator(&other));
        moveTarget = std::move(moved);
        EXPECT_EQ(moveTarget.size(), 3u);
        EXPECT_TRUE(moved.empty());
        EXPECT_EQ(moved.get_allocator().get(), &other);  // holds the target's old buffer
    }
    // Checked only after the scope, because moved kept other's block alive until then.
    EXPECT_EQ(other.LiveBlocks(), 0u);
}

TEST_F(VectorTest, ElementsKeepTheirOwnAllocator) {
    CountingAllocator strings;
    {
        const string16_t text(u"a text too long for the inline buffer", abi_v1_allocator(&strings));
        vector_t<string16_t> v(&text, 1, abi_v1_allocator(&counting));
        v.push_back(text);
        v.push_back(v[0]);  // reallocates while reading its own element
        v.push_back(v[1]);
        v.push_back(v[2]);
        EXPECT_EQ(v.size(), 5u);
        // The fifth element no longer fits in room for 4, which doubles to 8.
        EXPECT_EQ(v.capacity(), 8u);
        for (const string16_t& s : v) {
            EXPECT_EQ(s.get_allocator().get(), &strings);
            EXPECT_EQ(s, text);
        }
    }
    EXPECT_EQ(strings.LiveBlocks(), 0u);
}

TEST_F(VectorTest, AppendGrowth) {
    struct Case {
        const char* name;
        std::size_t start;
        std::size_t appended;
        std::size_t capacity;
    };
    // Expected capacities are the larger of twice the old capacity and the size needed, but at
    // least 4: 10 + 1 gives max(20, 11) = 20, and 10 + 30 gives max(20, 40) = 40.
    const Case cases[] = {
        {"empty vector appending one gets 4", 0, 1, 4},
        {"four plus one moves into 8", 4, 1, 8},
        {"full 10 plus one gets 20", 10, 1, 20},
        {"full 10 plus 30 gets 40", 10, 30, 40},
        {"within spare room keeps the buffer", 3, 1, 4},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<Tracked> items(c.start + c.appended);
        // Numbering by index makes a lost, repeated or misplaced element show up in the last loop.
        for (std::size_t i = 0; i < items.size(); ++i) items[i].value = static_cast<int>(i);
        vector_t<Tracked> v(items.data(), c.start, abi_v1_allocator(&counting));
        // Construction allocates exactly 3, so a spare slot has to be reserved for this case.
        if (c.start == 3) v.reserve(4);
        v.append(items.data() + c.start, c.appended);
        EXPECT_EQ(v.capacity(), c.capacity);
        ASSERT_EQ(v.size(), items.size());
        for (std::size_t i = 0; i < items.size(); ++i) EXPECT_EQ(v[i].value, static_cast<int>(i));
    }
}

TEST_F(VectorTest, FailingAppendLeavesTheVectorAsItWas) {
    const Tracked items[4] = {1, 2, 3, 4};
    // With room 4 the append needs a new block; with room 8 it copies into the existing one. Both
    // paths must undo their work.
    for (std::size_t room : {4u, 8u}) {
        SCOPED_TRACE(room);
        vector_t<Tracked> v(items, 4, abi_v1_allocator(&counting));
        v.reserve(room);
        const Tracked* buffer = v.data();
        // Copies of 1 and 2 succeed before 3 throws, which leaves two finished elements to
        // destroy.
        Tracked::failOn = 3;
        EXPECT_THROW(v.append(items, 4), std::runtime_error);
        // Must be reset before the comparison below, which copies the same items, 3 included.
        Tracked::failOn = -1;
        EXPECT_EQ(v.size(), 4u);
        EXPECT_EQ(v.capacity(), room);
        EXPECT_EQ(v.data(), buffer);
        EXPECT_EQ(v, vector_t<Tracked>(items, 4));
        EXPECT_EQ(counting.LiveBlocks(), 1u);
    }
    vector_t<int> v({1, 2}, abi_v1_allocator(&counting));
    // The vector is full at 2, so push_back has to allocate and meets the forced failure.
    counting.FailAllocation(1);
    EXPECT_THROW(v.push_back(3), std::bad_alloc);
    EXPECT_EQ(v.size(), 2u);
    EXPECT_EQ(v.capacity(), 2u);
}

TEST_F(VectorTest, ResizingAByteVectorZeroFills) {
    vector_t<std::uint8_t> bytes({7, 7, 7}, abi_v1_allocator(&counting));
    bytes.resize(1);
    EXPECT_EQ(bytes.capacity(), 3u);
    // Positions 1 and 2 held 7 before the shrink and lie within the kept buffer, so growing must
    // write zeros there too.
    bytes.resize(6);
    EXPECT_EQ(bytes.capacity(), 6u);
    EXPECT_EQ(bytes, (vector_t<std::uint8_t>{7, 0, 0, 0, 0, 0}));

    auto storage = vector_t<std::uint8_t>::with_storage(abi_v1_allocator(&counting), 16);
    EXPECT_TRUE(storage.empty());
    EXPECT_EQ(storage.capacity(), 16u);
    EXPECT_EQ(vector_t<std::uint8_t>::with_storage(abi_v1_allocator(), 0).data(), nullptr);
}

TEST(DefaultTables, HoldTheirFixedContents) {
    using namespace ura::types::defaults;
    // ASSERT ends the test on a wrong size, before the lines below index into the table.
    ASSERT_EQ(FlagNamePairs.size(), 1u);
    EXPECT_EQ(FlagNamePairs[0].flag, 0);
    EXPECT_EQ(FlagNamePairs[0].first, u"\\Everyone");
    EXPECT_TRUE(FlagNamePairs[0].second.empty());

    ASSERT_EQ(Schedules.size(), 1u);
    EXPECT_EQ(Schedules[0].name, u"Default");
    EXPECT_EQ(Schedules[0].secondName, u"All");
    EXPECT_EQ(Schedules[0].values, (vector_t<std::int32_t>{16777215, 16777215, 16777215, 16777215, 16777215,
                                                           16777215, 16777215}));

    ASSERT_EQ(Rules.size(), 1u);
    EXPECT_EQ(Rules[0].name, u"\\Everyone");
    ASSERT_EQ(Rules[0].entries.size(), 1u);
    EXPECT_EQ(Rules[0].entries[0].flag, 1);
    EXPECT_EQ(Rules[0].entries[0].name, u"Default");
    EXPECT_EQ(Rules[0].entries[0].value, 1);
    EXPECT_EQ(Rules[0].entries.get_allocator().get(), nullptr);

    EXPECT_EQ(NetworkAny, u"Any");
    EXPECT_EQ(NetworkTrusted, u"Trusted");
    EXPECT_EQ(NetworkLocal, u"Local");
    EXPECT_EQ(NetworkPublic, u"Public");
}

}  // namespace
