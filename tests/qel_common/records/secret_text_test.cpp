#include "qel_common/records/secret_text.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>

#include "counting_allocator.h"

namespace {

using qel::secret_string16_t;
using qel::secret_string8_t;
using ura::types::string16_t;
using ura::types::string8_t;
using vorn::test::CountingAllocator;

std::string Of(const secret_string8_t& s) {
    return std::string(s.data(), s.size());
}

// The operations the plain string offered freed a grown-out-of buffer unwiped, so a
// password that grew left copies in freed memory. Every buffer given up must read zero,
// and the text must come out as the operation says.
TEST(SecretText, EveryOperationWipesTheBuffersItGivesUp) {
    const std::string start = "a secret on the heap, 30 chars";
    struct Case {
        const char* name;
        std::function<void(secret_string8_t&)> operation;
        std::string expected;
    };
    const std::string longer(100, 'L');
    const Case cases[] = {
        {"assign a longer text", [&](secret_string8_t& s) { s.assign(longer.data(), longer.size()); }, longer},
        {"assign a shorter text", [](secret_string8_t& s) { s.assign("short", 5); }, "short"},
        {"assign its own tail", [](secret_string8_t& s) { s.assign(s.data() + 25, 5); }, "chars"},
        {"append past the capacity", [&](secret_string8_t& s) { s.append(longer.data(), longer.size()); },
         start + longer},
        {"append its own text", [](secret_string8_t& s) { s.append(s.data(), s.size()); }, start + start},
        {"push_back past the capacity",
         [](secret_string8_t& s) {
             for (int i = 0; i < 40; ++i) s.push_back('p');
         },
         start + std::string(40, 'p')},
        {"reserve", [](secret_string8_t& s) { s.reserve(500); }, start},
        {"resize longer", [](secret_string8_t& s) { s.resize(70, 'r'); }, start + std::string(40, 'r')},
        {"resize shorter", [](secret_string8_t& s) { s.resize(8); }, "a secret"},
        {"copy assignment from another allocator",
         [](secret_string8_t& s) {
             const string8_t other("x, long enough to need a heap block");
             s = other;
         },
         "x, long enough to need a heap block"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        CountingAllocator allocator;
        {
            secret_string8_t secret(string8_t(start.c_str(), ura::abi_v1_allocator(&allocator)));
            const char* block = secret.data();
            const std::size_t capacity = secret.capacity();
            c.operation(secret);
            EXPECT_EQ(Of(secret), c.expected);
            EXPECT_EQ(secret.data()[secret.size()], 0);
            if (secret.data() == block) {
                // Kept its buffer: what lies beyond the text must not hold any of the old one.
                for (std::size_t i = secret.size(); i <= capacity; ++i) EXPECT_EQ(block[i], 0) << i;
            }
            EXPECT_TRUE(allocator.AllFreedBlocksZeroed());
        }
        EXPECT_EQ(allocator.LiveBlocks(), 0u);
        EXPECT_TRUE(allocator.AllFreedBlocksZeroed());
    }
}

// A UTF-16 secret that starts inline and grows leaves no character in its inline buffer.
TEST(SecretText, GrowingOutOfTheInlineBufferWipesIt) {
    CountingAllocator allocator;
    {
        secret_string16_t secret(string16_t(u"pin", ura::abi_v1_allocator(&allocator)));
        const char16_t* inlineBuffer = secret.data();
        const string16_t more(u"-and-a-longer-part");
        secret.append(more.data(), more.size());
        ASSERT_NE(secret.data(), inlineBuffer);
        EXPECT_EQ(secret.text().compare(u"pin-and-a-longer-part"), 0);
        for (std::size_t i = 0; i < 8; ++i) EXPECT_EQ(inlineBuffer[i], 0) << i;
    }
    EXPECT_EQ(allocator.LiveBlocks(), 0u);
    EXPECT_TRUE(allocator.AllFreedBlocksZeroed());
}

}  // namespace
