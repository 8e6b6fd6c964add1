#include "ura/system/hash.h"

#include <gtest/gtest.h>

#include <cstring>

namespace {

// Values of MurmurHash64A (multiplier 0xc6a4a7935bd1e995, shift 47), computed apart from this code.
TEST(HashMemory, MatchesTheReferenceValues) {
    struct Case {
        const char* bytes;
        std::uint64_t seed;
        std::uint64_t hash;
    } const cases[] = {
        {"", 0, 0},                                              // final mix of the seed alone
        {"", 0x1234, 0xed3a6663690e3630ULL},
        {"abcdefgh", 0, 0xafdb0257ff41aa98ULL},                  // one block, no tail
        {"abcdefghijklmno", 0xC70F6907, 0xcb28b790f605d1d0ULL},  // one block and a 7-byte tail
    };
    for (const Case& c : cases)
        EXPECT_EQ(ura::detail::hash_memory_impl<8>(c.bytes, std::strlen(c.bytes), c.seed), c.hash) << c.bytes;
}

// Blocks are read whatever the alignment of the range.
TEST(HashMemory, UnalignedRangeHashesLikeAligned) {
    alignas(8) char buffer[24] = {};
    std::memcpy(buffer + 1, "abcdefghijklmno", 15);
    EXPECT_EQ(ura::detail::hash_memory_impl<8>(buffer + 1, 15, 0xC70F6907), 0xcb28b790f605d1d0ULL);
}

TEST(HashUtf16, HashesTheUnitsAsBytesWithTheStringSeed) {
    EXPECT_EQ(ura::HashUtf16(u"Vorn", 4), 0xb0d102b495bdaeb7ULL);
    // The terminator is not hashed, and neither is the unused part of the buffer.
    ura::types::string16_t text(u"Vorn and more");
    text.resize(4);
    EXPECT_EQ(ura::String16Hash()(text), 0xb0d102b495bdaeb7ULL);
}

}  // namespace
