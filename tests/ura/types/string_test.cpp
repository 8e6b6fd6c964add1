/*
 * Checks the inline and heap behaviour of the 8-bit and UTF-16 string types: capacity, growth,
 * copying, moving, in-place edits, comparison, filling and path joining. Expected text is built by
 * small generators and read back through data() and size(), so buffer contents are compared apart
 * from capacity. Tests about ownership hand the string a counting allocator and read its live
 * blocks and references, often closing an inner scope first so that destructors have run. That
 * allocator has to be declared before the strings that use it, because they return their blocks
 * and references to it when they die.
 */
#include "ura/types/string.h"

#include <gtest/gtest.h>

#include <sstream>
#include <string>

#include "counting_allocator.h"

namespace {

using ura::abi_v1_allocator;
using ura::types::string16_t;
using ura::types::string8_t;
using vorn::test::CountingAllocator;

// The letters depend on position and wrap after 26, so Narrow(28) ends in "yzab". A copy that
// starts at the wrong offset or loses units therefore compares unequal, and a shorter result is a
// prefix of a longer one.
std::string Narrow(std::size_t n) {
    std::string t;
    for (std::size_t i = 0; i < n; ++i) t.push_back(static_cast<char>('a' + i % 26));
    return t;
}
std::u16string Wide(std::size_t n) {
    std::u16string t;
    for (std::size_t i = 0; i < n; ++i) t.push_back(static_cast<char16_t>(u'A' + i % 26));
    return t;
}

// Copies by size rather than up to the terminator, so embedded NULs and a wrong size both show up
// in comparisons.
std::string Of(const string8_t& s) { return std::string(s.data(), s.size()); }
std::u16string Of(const string16_t& s) { return std::u16string(s.data(), s.size()); }

// Turns the exception into its text so that one EXPECT_EQ checks both that it was thrown and what
// it says. Only std::length_error is caught; another exception type leaves the helper and fails
// the test.
template <class Fn>
std::string LengthErrorText(Fn fn) {
    try {
        fn();
    } catch (const std::length_error& e) {
        return e.what();
    }
    return "no length_error";
}

// Other components read these fields directly, so the first capacities are fixed.
TEST(FrameworkString, CapacityOfNewStrings) {
    struct Case {
        const char* name;
        bool wide;
        bool counted;  // (pointer, count) constructor rather than NUL-terminated text
        std::size_t length;
        std::size_t capacity;
    };
    // NUL-terminated text that does not fit inline gets at least twice the inline capacity: 16
    // narrow units get max(16, 30) = 30, while 40 get 40. For UTF-16 the inline limit is 7 and the
    // floor 14. The counted constructor has no floor and allocates exactly the length it is given.
    const Case cases[] = {
        {"8-bit 15 stays inline", false, false, 15, 15},
        {"8-bit 16 gets 30", false, false, 16, 30},
        {"8-bit 40 gets 40", false, false, 40, 40},
        {"UTF-16 7 stays inline", true, false, 7, 7},
        {"UTF-16 8 gets 14", true, false, 8, 14},
        {"UTF-16 20 gets 20", true, false, 20, 20},
        {"counted 8-bit 16 gets exactly 16", false, true, 16, 16},
        {"counted UTF-16 9 gets exactly 9", true, true, 9, 9},
        {"counted 8-bit 15 stays inline", false, true, 15, 15},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        if (c.wide) {
            const auto t = Wide(c.length);
            const string16_t s = c.counted ? string16_t(t.data(), t.size()) : string16_t(t.c_str());
            EXPECT_EQ(s.capacity(), c.capacity);
            EXPECT_EQ(Of(s), t);
            EXPECT_EQ(s.data()[s.size()], 0);
            // Capacity 7 identifies an inline string here because no heap row in the table expects
            // that value.
            EXPECT_EQ(s.is_inline(), c.capacity == 7);
        } else {
            const auto t = Narrow(c.length);
            const string8_t s = c.counted ? string8_t(t.data(), t.size()) : string8_t(t.c_str());
            EXPECT_EQ(s.capacity(), c.capacity);
            EXPECT_EQ(Of(s), t);
            EXPECT_EQ(s.data()[s.size()], 0);
            // A std::string source follows the text rule even in the counted rows: with length 16
            // the counted string has capacity 16, but this one has 30.
            EXPECT_EQ(string8_t(t).capacity(), c.length > 15 ? std::max<std::size_t>(c.length, 30) : 15u);
        }
    }
    // A copy follows the text rule, not the source's capacity.
    const string8_t counted(Narrow(16).data(), 16);
    EXPECT_EQ(string8_t(counted).capacity(), 30u);
}

TEST(FrameworkString, GrowthAtLeastDoubles) {
    string8_t s;
    std::size_t seen[3] = {s.capacity(), 0, 0};
    s.append(Narrow(16).c_str());
    // 16 units do not fit in 15, and doubling gives 30. The next append needs 32, so 30 doubles to
    // 60.
    seen[1] = s.capacity();
    s.append(Narrow(16).c_str());
    seen[2] = s.capacity();
    EXPECT_EQ(seen[0], 15u);
    EXPECT_EQ(seen[1], 30u);
    EXPECT_EQ(seen[2], 60u);
    // 32 + 200 = 232 is more than twice 60, so the required size wins over doubling and the string
    // ends up exactly full.
    s.append(Narrow(200).c_str());
    EXPECT_EQ(s.capacity(), 232u);
    EXPECT_EQ(s.size(), 232u);
}

TEST(FrameworkString, CopiesShareTheSourceAllocatorAndGiveEveryBlockBack) {
    CountingAllocator counting;
    {
        const abi_v1_allocator a(&counting);
        string16_t original(Wide(30).c_str(), a);
        // 30 units exceed the inline 7, so this string owns one heap block. The block counts below
        // rely on that.
        EXPECT_EQ(counting.LiveBlocks(), 1u);
        string16_t copy(original);
        EXPECT_EQ(copy.get_allocator().get(), &counting);
        EXPECT_EQ(counting.LiveBlocks(), 2u);
        // The move hands over copy's block instead of allocating, so the live count is still 2
        // until the assignment below makes it 3.
        string16_t moved(std::move(copy));
        EXPECT_EQ(moved.get_allocator().get(), &counting);
        EXPECT_EQ(copy.get_allocator().get(), &counting);  // the source keeps its reference
        string16_t assigned;
        assigned = original;
        EXPECT_EQ(assigned.get_allocator().get(), &counting);
        EXPECT_EQ(counting.LiveBlocks(), 3u);
        // The holders are a, original, copy, moved and assigned. The moved-from copy counts
        // because it keeps its reference.
        EXPECT_EQ(counting.References(), 5);
    }
    EXPECT_EQ(counting.LiveBlocks(), 0u);
    EXPECT_EQ(counting.References(), 0);
}

TEST(FrameworkString, CopyAssignmentAcrossAllocatorsAdoptsTheSource) {
    CountingAllocator a, b;
    {
        string8_t source(Narrow(20).c_str(), abi_v1_allocator(&a));
        string8_t target(Narrow(40).c_str(), abi_v1_allocator(&b));
        // The target's 40 units of capacity would be enough for 20, but that buffer belongs to b.
        // Since the target switches to a, the buffer has to be returned to b rather than reused.
        target = source;
        EXPECT_EQ(target.get_allocator().get(), &a);
        EXPECT_EQ(Of(target), Narrow(20));
        EXPECT_EQ(b.LiveBlocks(), 0u);  // the old buffer went back to b
        EXPECT_EQ(b.References(), 0);

        // Same allocator: the buffer is reused.
        string8_t other(Narrow(60).c_str(), abi_v1_allocator(&a));
        const char* buffer = other.data();
        other = source;
        EXPECT_EQ(other.data(), buffer);
        EXPECT_EQ(other.capacity(), 60u);
        // Self-assignment must not discard the buffer it is about to read from.
        other = other;
        EXPECT_EQ(Of(other), Narrow(20));
    }
    EXPECT_EQ(a.LiveBlocks(), 0u);
    EXPECT_EQ(a.References(), 0);
}

TEST(FrameworkString, MoveTakesTheHeapBufferAndResetsTheSource) {
    CountingAllocator counting;
    string16_t source(Wide(20).c_str(), abi_v1_allocator(&counting));
    const char16_t* buffer = source.data();
    string16_t target(std::move(source));
    // An equal address proves the heap block itself changed hands. The same address is checked
    // again after the move assignment further down.
    EXPECT_EQ(target.data(), buffer);
    EXPECT_EQ(source.size(), 0u);
    EXPECT_EQ(source.capacity(), 7u);
    EXPECT_TRUE(source.is_inline());

    string8_t small("tiny");
    // Inline text lives inside the object, so there is no block to hand over and the characters
    // have to be copied into the new string.
    string8_t smallTarget(std::move(small));
    EXPECT_EQ(Of(smallTarget), "tiny");
    EXPECT_TRUE(smallTarget.is_inline());
    EXPECT_EQ(small.capacity(), 15u);

    // Move assignment frees the target's buffer and adopts the source's allocator.
    CountingAllocator other;
    string16_t assigned(Wide(30).c_str(), abi_v1_allocator(&other));
    assigned = std::move(target);
    EXPECT_EQ(assigned.data(), buffer);
    EXPECT_EQ(assigned.get_allocator().get(), &counting);
    EXPECT_EQ(other.LiveBlocks(), 0u);
    EXPECT_EQ(other.References(), 0);
    // Moving a string onto itself must keep the text; freeing the target's buffer first would lose
    // it.
    assigned = std::move(assigned);
    EXPECT_EQ(Of(assigned), Wide(20));
}

TEST(FrameworkString, AppendAndInsertMayReadTheStringItself) {
    string8_t s(Narrow(20).c_str());
    // Capacity is 30 and the result needs 40, so the string reallocates while the argument still
    // points into the old buffer. That buffer has to stay readable until its characters are
    // copied.
    s.append(s.data(), s.size());
    EXPECT_EQ(Of(s), Narrow(20) + Narrow(20));

    string8_t t("0123456789abcdefghij");
    // 20 + 7 = 27 units fit in the capacity of 30, so no new buffer is needed. The tail shifts
    // right by 7 and carries the source range "56789ab" with it, which the insertion must allow
    // for.
    t.insert(0, t.data() + 5, t.data() + 12);
    EXPECT_EQ(Of(t), "56789ab0123456789abcdefghij");

    string8_t u("abc");
    // The source straddles the insertion point: 'a' stays at index 0 while "bc" shifts from index
    // 1 to 4. The inserted "abc" has to be gathered from both places.
    u.insert(1, u.data(), u.data() + 3);  // in place, overlapping
    EXPECT_EQ(Of(u), "aabcbc");
    // Position 6 equals the size, so inserting at the end is valid and acts as an append.
    u.insert(6, "xyz", "xyz" + 3);
    EXPECT_EQ(Of(u), "aabcbcxyz");
    u.insert(0, "", "" + 0);
    EXPECT_EQ(Of(u), "aabcbcxyz");
}

TEST(FrameworkString, AssignKeepsABufferThatIsLargeEnough) {
    string8_t s(Narrow(25).c_str());
    ASSERT_EQ(s.capacity(), 30u);
    const char* buffer = s.data();
    s.assign("0123456789", 10);
    EXPECT_EQ(s.data(), buffer);
    EXPECT_EQ(s.capacity(), 30u);
    EXPECT_EQ(Of(s), "0123456789");
    // 50 units do not fit in 30, so the capacity doubles to 60, which is enough.
    s.assign(Narrow(50).data(), 50);
    EXPECT_EQ(s.capacity(), 60u);
    EXPECT_EQ(Of(s), Narrow(50));
}

TEST(FrameworkString, ResizeExtraAtOpensAGap) {
    for (bool growing : {false, true}) {
        SCOPED_TRACE(growing);
        string8_t s(growing ? "abcdefghijklmno" : "abcdef");
        const std::string tail = growing ? "fghijklmno" : "f";
        ura::types::detail::deferred_free holder;
        // The tail starts at 2 + 3 = 5 and moves up by 3 to index 8. Six units become 9 and stay
        // inline; 15 become 18, which exceeds the inline 15 and forces a heap buffer of 30. The
        // units between index 2 and 8 are left unchecked.
        s.resize_extra_at(&holder, 3, 2, 3);  // gap of 3 after "ab" + 3 skipped
        EXPECT_EQ(s.size(), growing ? 18u : 9u);
        EXPECT_EQ(std::string(s.data(), 2), "ab");
        EXPECT_EQ(std::string(s.data() + 8, s.size() - 8), tail);
        EXPECT_EQ(s.data()[s.size()], 0);
        if (growing) {
            EXPECT_EQ(s.capacity(), 30u);
            EXPECT_EQ(holder.buffer, nullptr);  // the old buffer was inline: nothing to hold
        }
    }
}

TEST(FrameworkString, ErrorsCarryTheirFixedTexts) {
    string8_t s("abc");
    EXPECT_EQ(LengthErrorText([&] { s.reserve_extra(nullptr, string8_t::max_size()); }),
              "ura::basic_string_t::reserve_extra()");
    EXPECT_EQ(LengthErrorText([&] { s.resize_extra_at(nullptr, string8_t::max_size(), 0, 0); }),
              "ura::basic_string_t::resize_extra_at");
    string16_t w(u"abc");
    // An oversized assign reports the resize_extra_at text, whereas the oversized append below
    // reports the reserve_extra one. The lengths go far beyond the real buffers, so they must be
    // refused before any unit is read.
    EXPECT_EQ(LengthErrorText([&] { w.assign(w.data(), string16_t::max_size() + 1); }),
              "ura::basic_string_t::resize_extra_at");
    EXPECT_EQ(LengthErrorText([&] { string8_t(s.data(), ~std::size_t{0}); }), "ura::basic_string_t constructor");
    EXPECT_EQ(LengthErrorText([&] { w.append(w.data(), string16_t::max_size()); }),
              "ura::basic_string_t::reserve_extra()");
    EXPECT_EQ(Of(s), "abc");
    // These are 2^64 - 2 and 2^63 - 2, so the expectations need a 64-bit size_t. The limit is
    // counted in units, not bytes.
    EXPECT_EQ(string8_t::max_size(), 18446744073709551614ull);
    EXPECT_EQ(string16_t::max_size(), 9223372036854775806ull);
}

TEST(FrameworkString, FailedAllocationLeavesTheStringUnchanged) {
    CountingAllocator counting;
    string8_t s(Narrow(20).c_str(), abi_v1_allocator(&counting));
    // Makes the next allocation fail. The append needs 40 units against a capacity of 30, so it
    // has to allocate and hits the failure.
    counting.FailAllocation(1);
    EXPECT_THROW(s.append(Narrow(20).c_str()), std::bad_alloc);
    EXPECT_EQ(Of(s), Narrow(20));
    counting.FailAllocation(1);
    EXPECT_THROW(string8_t copy(s), std::bad_alloc);
    // Only s still holds a reference, so the failed copy gave back any it had taken.
    EXPECT_EQ(counting.References(), 1);
    EXPECT_EQ(counting.LiveBlocks(), 1u);
}

TEST(FrameworkString, SwapKeepsEachInlineBuffer) {
    CountingAllocator a;
    string8_t inlineText("short");
    string8_t heapText(Narrow(20).c_str(), abi_v1_allocator(&a));
    const char* heapBuffer = heapText.data();
    // The heap block changes owner by pointer, but "short" has to be copied across because each
    // inline buffer is part of its own object. The allocators travel with the contents, which
    // leaves heapText with none.
    inlineText.swap(heapText);
    EXPECT_EQ(inlineText.data(), heapBuffer);
    EXPECT_EQ(inlineText.get_allocator().get(), &a);
    EXPECT_TRUE(heapText.is_inline());
    EXPECT_EQ(Of(heapText), "short");
    EXPECT_EQ(heapText.get_allocator().get(), nullptr);

    string8_t x("x"), y("yy");
    x.swap(y);
    EXPECT_EQ(Of(x), "yy");
    EXPECT_EQ(Of(y), "x");
    EXPECT_TRUE(x.is_inline() && y.is_inline());
}

TEST(FrameworkString, CompareIsByUnsignedUnits) {
    struct Case {
        const char16_t* a;
        const char16_t* b;
        int expected;
    };
    // Units are compared by plain numeric value, so 0xE000 sorts above the surrogate 0xD800. A
    // common prefix makes the shorter string smaller, and the result is exactly -1, 0 or 1.
    const Case cases[] = {
        {u"abc", u"abc", 0},      {u"ab", u"abc", -1},      {u"abc", u"ab", 1},
        {u"", u"a", -1},          {u"\xE000", u"\xD800", 1}, {u"b", u"abc", 1},
    };
    for (const Case& c : cases) {
        const string16_t a(c.a), b(c.b);
        EXPECT_EQ(a.compare(b), c.expected);
        EXPECT_EQ(a < b, c.expected < 0);
        EXPECT_EQ(a == b, c.expected == 0);
        EXPECT_EQ(a.compare(c.b), c.expected);
    }
    // With a signed char, 0x80 would be negative and sort before 0x7f, so this fails unless units
    // are compared as unsigned.
    EXPECT_LT(string8_t("\x7f"), string8_t("\x80"));
}

TEST(FrameworkString, AppendFill) {
    string16_t s(u"ab");
    EXPECT_EQ(s.append_fill(3, 0x2D), 3u);
    // 0x10000 does not fit in one UTF-16 unit, so nothing is appended and the returned count is 0.
    EXPECT_EQ(s.append_fill(2, 0x10000), 0u);
    EXPECT_EQ(s.append_fill(0, 0x2D), 0u);
    EXPECT_EQ(Of(s), u"ab---");
    EXPECT_EQ(s.append_fill(10, 0x20), 10u);
    EXPECT_EQ(s.size(), 15u);
    // Five units grow to 15. Doubling the inline 7 gives only 14, so the capacity becomes the
    // required 15.
    EXPECT_EQ(s.capacity(), 15u);
}

TEST(FrameworkString, JoinPath) {
    struct Case {
        const char16_t* left;
        const char16_t* right;
        const char16_t* joined;
    };
    const Case cases[] = {
        {u"a", u"b", u"a/b"},
        {u"a/", u"b", u"a/b"},
        {u"", u"b", u"b"},
        {u"a", u"", u"a"},
        {u"/var/opt/folder", u"file.txt", u"/var/opt/folder/file.txt"},
    };
    CountingAllocator counting;
    for (const Case& c : cases) {
        // One slash separates two non-empty parts unless the left already ends in one, and an
        // empty side adds none. The result carries no allocator even though the left operand has
        // one.
        const string16_t joined =
            ura::types::JoinPath(string16_t(c.left, abi_v1_allocator(&counting)), string16_t(c.right));
        EXPECT_EQ(Of(joined), c.joined);
        EXPECT_EQ(joined.get_allocator().get(), nullptr);
    }
}

TEST(FrameworkString, StandardTextConversionsAndStreaming) {
    // The explicit count keeps the NUL in the middle; constructing from the literal alone would
    // stop after "a".
    const std::string withNul("a\0b", 3);
    const string8_t s(withNul);
    EXPECT_EQ(s.size(), 3u);
    EXPECT_EQ(string8_t(std::string(16, 'z')).capacity(), 30u);
    std::ostringstream out;
    out << s;
    EXPECT_EQ(out.str(), withNul);
}

}  // namespace
