/*
 * Checks the two forms of the compact strings, text inside the 24-byte object or in a heap block,
 * together with growth, failed growth, moves and the wiping done by the secure variant.
 * CompactHeapProbe replaces the allocation functions in the tests that look at block sizes, force
 * a failure or inspect released memory. It has to be created before the strings and outlive them:
 * a block it did not hand out makes its release abort, and one freed after it is gone is not
 * counted. Inline contents are read as raw bytes of the object.
 */
#include "ura/types/compact_string.h"

#include <gtest/gtest.h>

#include <cstring>
#include <new>
#include <string>
#include <type_traits>

#include "compact_heap_probe.h"

namespace {

using ura::detail::compact_string;
using ura::detail::secure_compact_string;
using vorn::test::CompactHeapProbe;

// Reading an object through unsigned char is allowed for any type, so this sees the stored bytes
// without going through the string's own methods.
template <class S>
unsigned char RawByte(const S& s, std::size_t i) {
    return reinterpret_cast<const unsigned char*>(&s)[i];
}

// Repeats the alphabet, so text that was shifted, cut or copied from the wrong place differs from
// the expected one, which a run of equal letters would hide.
template <class CharT>
std::basic_string<CharT> Text(std::size_t n) {
    std::basic_string<CharT> t;
    for (std::size_t i = 0; i < n; ++i) t.push_back(static_cast<CharT>('a' + i % 26));
    return t;
}

static_assert(sizeof(compact_string<char>) == 24 && sizeof(compact_string<char16_t>) == 24);

// The form bit and the free-room element are read by other code as raw bytes.
TEST(CompactString, InlineAndHeapLayout) {
    struct Case {
        const char* name;
        bool wide;
        std::size_t assigned;
        bool heap;
        std::size_t capacity;
        int lastElement;  // free inline room (byte 23, or unit 11 in bytes 22-23); -1 on the heap
    };
    // The last element holds the free room: 23 - 5 = 18 for five bytes. At 23 bytes it reaches 0
    // and so ends the text itself. A heap string gets the old capacity plus the needed length: 23
    // + 24 = 47 and a terminator make 48 bytes, and 11 + 12 = 23 units and a terminator make 48
    // bytes as well.
    const Case cases[] = {
        {"empty narrow", false, 0, false, 23, 23},
        {"5 bytes", false, 5, false, 23, 18},
        {"23 bytes fill the inline room, last byte doubles as terminator", false, 23, false, 23, 0},
        {"24 bytes assigned go to a 48-byte block", false, 24, true, 47, -1},
        {"empty UTF-16", true, 0, false, 11, 11},
        {"11 units inline", true, 11, false, 11, 0},
        {"12 units assigned", true, 12, true, 23, -1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A new probe for each case keeps the block size of one case from being read in the next.
        CompactHeapProbe probe;
        std::size_t size, capacity;
        bool heap;
        int last;
        if (c.wide) {
            compact_string<char16_t> s;
            const auto t = Text<char16_t>(c.assigned);
            s.assign(t.data(), t.size());
            size = s.size(), capacity = s.capacity(), heap = s.is_heap();
            // Puts unit 11 together with its low byte first, as a little-endian machine stores it.
            last = heap ? -1 : RawByte(s, 22) | RawByte(s, 23) << 8;
            EXPECT_EQ(std::u16string(s.data(), s.size()), t);
            EXPECT_EQ(s.data()[s.size()], 0);
        } else {
            compact_string<char> s;
            const auto t = Text<char>(c.assigned);
            s.assign(t.data(), t.size());
            size = s.size(), capacity = s.capacity(), heap = s.is_heap();
            last = heap ? -1 : RawByte(s, 23);
            EXPECT_EQ(std::string(s.data(), s.size()), t);
            EXPECT_EQ(s.data()[s.size()], 0);
            if (heap) {
                EXPECT_EQ(probe.lastBlockBytes, 48u);
            }
        }
        EXPECT_EQ(size, c.assigned);
        EXPECT_EQ(heap, c.heap);
        EXPECT_EQ(capacity, c.capacity);
        EXPECT_EQ(last, c.lastElement);
    }
}

TEST(CompactString, AppendToFullInlineStringDoublesCapacity) {
    CompactHeapProbe probe;
    compact_string<char> narrow;
    // Fills the inline room to the last byte. The next character needs a length of 24, and 23 + 24
    // gives the capacity of 47.
    for (int i = 0; i < 23; ++i) narrow.push_back('x');
    EXPECT_FALSE(narrow.is_heap());
    narrow.push_back('y');
    EXPECT_TRUE(narrow.is_heap());
    EXPECT_EQ(narrow.capacity(), 47u);
    EXPECT_EQ(probe.lastBlockBytes, 48u);
    EXPECT_EQ(std::string(narrow.data()), std::string(23, 'x') + "y");

    compact_string<char16_t> wide;
    for (int i = 0; i < 12; ++i) wide.push_back(u'x');
    EXPECT_EQ(wide.capacity(), 23u);
    EXPECT_EQ(probe.lastBlockBytes, 48u);
}

TEST(CompactString, ResizeTruncatesInPlaceAndFillsWhenGrowing) {
    compact_string<char> s;
    s.assign("hello", 5);
    char* oldEnd = s.resize(3, '?');
    // The result points to where the old text ended, even when the new end lies before it.
    EXPECT_EQ(oldEnd, s.data() + 5);
    EXPECT_EQ(std::string(s.data()), "hel");
    // Three characters leave 23 - 3 = 20 free.
    EXPECT_EQ(RawByte(s, 23), 20);

    s.resize(30, '-');
    EXPECT_TRUE(s.is_heap());
    // The fill starts at the current end, so the "lo" cut off before does not come back.
    EXPECT_EQ(std::string(s.data()), "hel" + std::string(27, '-'));
}

TEST(CompactString, ReserveAllocatesCountPlusTwoRoundedDownToEven) {
    CompactHeapProbe probe;
    secure_compact_string<char16_t> s;
    s.reserve(12);
    // Unlike growth by appending, reserve does not add the old capacity: 12 + 2 = 14 units, one of
    // them for the terminator, leave 13. Further down, 25 + 2 = 27 is rounded down to 26 bytes,
    // while 23 still fits inline.
    EXPECT_EQ(probe.lastBlockBytes, 14u * 2);
    EXPECT_EQ(s.capacity(), 13u);
    compact_string<char> n;
    n.reserve(23);
    EXPECT_FALSE(n.is_heap());
    n.reserve(25);
    EXPECT_EQ(probe.lastBlockBytes, 26u);
}

TEST(CompactString, ReplaceInPlaceGrowingAndFromItsOwnText) {
    struct Case {
        const char* name;
        const char* start;
        std::size_t pos, count;
        const char* with;  // null: the string's own characters 2..5
        const char* expected;
    };
    // The own-text cases take "cdef" from the string being changed. In place, the tail moves by
    // three and shifts the source before or while it is copied. When growing, 22 + 4 = 26 no
    // longer fits inline, so the source sits in the storage being given up and has to be read
    // before that is wiped.
    const Case cases[] = {
        {"same length", "abcdef", 1, 2, "XY", "aXYdef"},
        {"shorter", "abcdef", 1, 4, "Z", "aZf"},
        {"grows past the inline room", "abcdefghijklmnopqrst", 10, 0, "0123456789", "abcdefghij0123456789klmnopqrst"},
        {"own text, in place", "abcdefgh", 0, 1, nullptr, "cdefbcdefgh"},
        {"own text, growing", "abcdefghijklmnopqrstuvw", 0, 0, nullptr, "cdefabcdefghijklmnopqrstuvw"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        for (bool wipe : {false, true}) {
            CompactHeapProbe probe;
            std::string result;
            auto run = [&](auto& s) {
                s.assign(c.start, std::strlen(c.start));
                // Taken after the assign, because the pointer leads into the string's present
                // storage.
                const char* with = c.with ? c.with : s.data() + 2;
                const std::size_t len = c.with ? std::strlen(c.with) : 4;
                char* at = s.replace(c.pos, c.count, with, len);
                // This assertion leaves only the lambda; the result then stays empty and the
                // comparison after it fails too.
                ASSERT_NE(at, nullptr);
                EXPECT_EQ(at, s.data() + c.pos);
                result.assign(s.data(), s.size());
                EXPECT_EQ(s.data()[s.size()], 0);
            };
            if (wipe) {
                // The block around the string ends its life before the probe's count is read, so
                // its last heap block is included.
                secure_compact_string<char> s;
                run(s);
            } else {
                compact_string<char> s;
                run(s);
            }
            EXPECT_EQ(result, c.expected);
            if (wipe) {
                EXPECT_EQ(probe.freedNonZero, 0u);
            }
        }
    }
}

TEST(CompactString, FailedGrowthLeavesTheStringUnchanged) {
    CompactHeapProbe probe;
    secure_compact_string<char> s;
    s.assign("short", 5);
    const std::string big(40, 'b');

    // The probe clears this flag when it fails an allocation, so it is set again for each call.
    // Assign, append and reserve report the failure by throwing, resize and replace by returning
    // null.
    probe.failNext = true;
    EXPECT_THROW(s.assign(big.data(), big.size()), std::bad_alloc);
    probe.failNext = true;
    EXPECT_THROW(s.append(big.data(), big.size()), std::bad_alloc);
    probe.failNext = true;
    EXPECT_THROW(s.reserve(100), std::bad_alloc);
    probe.failNext = true;
    EXPECT_EQ(s.resize(100, 'x'), nullptr);
    probe.failNext = true;
    EXPECT_EQ(s.replace(0, 1, big.data(), big.size()), nullptr);
    // No failure is requested here: the length itself is impossible. Added to the five characters
    // present it wraps round to 2, which would seem to fit, so it has to be refused before the 40
    // characters of the source are read past their end.
    EXPECT_EQ(s.replace(0, 0, big.data(), ~std::size_t{0} - 2), nullptr);

    EXPECT_EQ(std::string(s.data(), s.size()), "short");
    EXPECT_FALSE(s.is_heap());
}

// The growth rule adds the capacity to the extra length; close to the limit that sum wrapped,
// a few bytes were allocated and the fill ran past them. Such a resize must fail before
// anything is allocated and leave the string as it was.
TEST(CompactString, ResizeCloseToTheLimitFailsWithoutAllocating) {
    using Narrow = compact_string<char>;
    using Wide = compact_string<char16_t>;
    struct Case {
        const char* name;
        bool wide;
        std::size_t length;  // 5 stays inline; 30 is on the heap (capacity 53, or 41 units)
        std::size_t below;   // the resize asks for the limit minus this
    };
    // The heap capacities follow from the growth rule: 23 + 30 = 53 bytes and 11 + 30 = 41 units.
    // Each request stays within the limit, so a check of the length alone would let it through.
    const Case cases[] = {
        {"inline, up to the limit", false, 5, 0},          {"inline, 16 below the limit", false, 5, 16},
        {"heap, 21 below the limit", false, 30, 21},       {"UTF-16 inline, up to the limit", true, 5, 0},
        {"UTF-16 heap, 10 below the limit", true, 30, 10},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        CompactHeapProbe probe;
        auto run = [&](auto& s, std::size_t limit) {
            using CharT = typename std::decay_t<decltype(s)>::value_type;
            const auto text = Text<CharT>(c.length);
            s.assign(text.data(), text.size());
            const std::size_t blocks = probe.LiveBlocks();
            // Resetting the size after the assign makes a later 0 mean that the resize asked for
            // no block. The unchanged count of live blocks shows that the old one was not released
            // either.
            probe.lastBlockBytes = 0;
            EXPECT_EQ(s.resize(limit - c.below, CharT('x')), nullptr);
            EXPECT_EQ(probe.lastBlockBytes, 0u) << "nothing may be allocated";
            EXPECT_EQ(probe.LiveBlocks(), blocks);
            EXPECT_EQ(std::basic_string<CharT>(s.data(), s.size()), text);
        };
        if (c.wide) {
            Wide s;
            run(s, Wide::kMaxLength);
        } else {
            Narrow s;
            run(s, Narrow::kMaxLength);
        }
    }
}

// An empty text may come as a null pointer; handing that to memmove is undefined, even for
// no characters.
TEST(CompactString, EmptyTextFromANullPointerIsAccepted) {
    // The three lengths cover an empty string, an inline one and one on the heap.
    for (std::size_t length : {0u, 5u, 30u}) {
        SCOPED_TRACE(length);
        const auto text = Text<char>(length);
        secure_compact_string<char> s(text.data(), text.size());
        s.append(nullptr, 0);
        EXPECT_EQ(std::string(s.data(), s.size()), text);
        // Null is how replace reports failure, so even a replacement that changes nothing has to
        // return a position.
        EXPECT_NE(s.replace(0, 0, nullptr, 0), nullptr);
        EXPECT_EQ(std::string(s.data(), s.size()), text);
        s.assign(nullptr, 0);
        EXPECT_TRUE(s.empty());
        EXPECT_EQ(s.data()[0], 0);

        const std::u16string wideText = Text<char16_t>(length);
        compact_string<char16_t> w(wideText.data(), wideText.size());
        w.append(nullptr, 0);
        EXPECT_EQ(std::u16string(w.data(), w.size()), wideText);
        w.assign(nullptr, 0);
        EXPECT_TRUE(w.empty());
    }
}

// Secrets must not survive in memory the string gives up.
TEST(SecureCompactString, DestroyedCharactersReadZero) {
    // Both lengths stay inline, 23 filling the room completely, so the characters lie in the
    // object itself and no heap block is involved.
    for (std::size_t length : {5u, 23u}) {
        SCOPED_TRACE(length);
        // The string is built in a plain array and destroyed by hand, so its bytes can still be
        // looked at afterwards.
        alignas(secure_compact_string<char>) unsigned char storage[sizeof(secure_compact_string<char>)];
        auto* s = new (storage) secure_compact_string<char>();
        s->assign("secretsecretsecretsecret", length);
        s->~secure_compact_string<char>();
        // Stops at the text's length, since the last byte of a shorter string holds the free room
        // and not a character.
        for (std::size_t i = 0; i < length; ++i) EXPECT_EQ(storage[i], 0) << i;
    }
    alignas(8) unsigned char storage[24];
    auto* w = new (storage) secure_compact_string<char16_t>();
    w->assign(u"secret", 6);
    w->~secure_compact_string<char16_t>();
    // Six UTF-16 units take up twelve bytes.
    for (std::size_t i = 0; i < 12; ++i) EXPECT_EQ(storage[i], 0) << i;
}

TEST(SecureCompactString, EveryReleasedBlockReadsZero) {
    CompactHeapProbe probe;
    {
        secure_compact_string<char> s;
        s.assign("0123456789012345678901234", 25);          // to the heap
        for (int i = 0; i < 40; ++i) s.push_back('p');        // grows twice
        const std::string big(200, 's');
        s.assign(big.data(), big.size());                      // grows by assign
        s.resize(10);                                          // shortened: tail wiped
        const std::string bigger(300, 'r');
        s.replace(2, 2, bigger.data(), bigger.size());         // grows by replace
        s.reserve(1000);
        secure_compact_string<char16_t> w;
        w.assign(u"0123456789ABCDEF", 16);
        w.resize(40, u'w');
        // The move hands the block over, so it is counted once although two objects have held it.
        secure_compact_string<char16_t> moved(std::move(w));
        moved = secure_compact_string<char16_t>();
    }
    EXPECT_EQ(probe.LiveBlocks(), 0u);
    // The narrow string gives up five blocks: from the first assign, the pushes, the second
    // assign, the replace and the reserve. The wide one adds two, from its assign and its resize.
    EXPECT_EQ(probe.freedBlocks, 7u);
    EXPECT_EQ(probe.freedNonZero, 0u);
}

TEST(SecureCompactString, ShorteningWipesTheCutCharacters) {
    secure_compact_string<char> s;
    s.assign("0123456789012345678901234567", 28);
    s.resize(4);
    // The pointer is read again after clear, so the test relies on resize and clear both keeping
    // the block.
    const char* block = s.data();
    for (std::size_t i = 4; i < 28; ++i) EXPECT_EQ(block[i], 0) << i;
    s.clear();
    for (std::size_t i = 0; i < 4; ++i) EXPECT_EQ(block[i], 0) << i;
}

TEST(CompactString, MoveLeavesSourceEmptyAndWipesInlineSecret) {
    secure_compact_string<char> source;
    source.assign("pin1234", 7);
    secure_compact_string<char> target(std::move(source));
    EXPECT_EQ(std::string(target.data()), "pin1234");
    EXPECT_EQ(source.size(), 0u);
    EXPECT_FALSE(source.is_heap());
    // Moving inline text means copying it, so the source must wipe its own copy; a heap block, as
    // below, just changes its owner.
    for (std::size_t i = 0; i < 7; ++i) EXPECT_EQ(RawByte(source, i), 0);

    compact_string<char> heap;
    heap.assign("a text long enough for the heap", 31);
    const char* block = heap.data();
    compact_string<char> taken(std::move(heap));
    // The same address shows that the block was passed on and the text not copied.
    EXPECT_EQ(taken.data(), block);
    EXPECT_TRUE(heap.empty());
}

}  // namespace
