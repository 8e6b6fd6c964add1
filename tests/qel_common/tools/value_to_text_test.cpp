/*
 * Pins down the two number formats: plain decimal for values up to the full unsigned 64-bit range,
 * and hexadecimal for result codes.
 */
#include "qel_common/tools/value_to_text.h"

#include <cstdint>

#include <gtest/gtest.h>

namespace {

TEST(ToString, DecimalWithoutGrouping) {
    EXPECT_EQ(qel::tools::ToString(0), "0");
    EXPECT_EQ(qel::tools::ToString(1234567), "1234567");
    EXPECT_EQ(qel::tools::ToString(UINT64_MAX), "18446744073709551615");
}

// Failure codes print as their bit pattern, not as negative numbers.
TEST(ToStringNoThrow, HexadecimalBitPattern) {
    // Zero has no 0x prefix; the others have one, with small letters and no padding, so 255 is
    // 0xff.
    const std::pair<std::uint32_t, const char*> cases[] = {
        {0, "0"}, {255, "0xff"}, {0x80000046, "0x80000046"}, {0x8000004B, "0x8000004b"}, {0xFFFFFFFF, "0xffffffff"},
    };
    for (const auto& [code, text] : cases) {
        EXPECT_EQ(qel::ToStringNoThrow(ura::MakeResult(code)), text) << code;
    }
}

}  // namespace
