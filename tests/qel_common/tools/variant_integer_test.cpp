/*
 * Runs one table of variants through both 64-bit conversions. Integers of each width must convert,
 * while other kinds, even text that spells a number, must give an empty optional. A new case needs
 * both a signed and an unsigned expectation.
 */
#include "qel_common/tools/variant_integer.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <limits>
#include <optional>

namespace {

using qel::tools::VariantToInt64;
using qel::tools::VariantToUInt64;
using ura::types::variant_t;

template <class T>
using limits = std::numeric_limits<T>;

struct Case {
    const char* name;
    variant_t value;
    // An empty optional means the conversion must refuse the value, which differs from converting
    // it to 0.
    std::optional<std::int64_t> asSigned;
    std::optional<std::uint64_t> asUnsigned;
};

// Guards against a width read through the wrong member (a sign lost or a stray high byte),
// and against a value of another kind passing for a number.
TEST(VariantInteger, EveryWidthAndNothingElse) {
    // The reference case below is given this variable's address, so it has to live as long as the
    // table.
    std::int32_t referenced = 7;
    // Signed values are widened with their sign, then read as bits: int8 -128 becomes
    // 0xFFFFFFFFFFFFFF80 unsigned. Unsigned values are widened with zeros, so uint8 255 stays 255.
    // There is no range check between the two: the highest uint64 reads as -1 signed, the same
    // answer as a real -1.
    const Case cases[] = {
        {"int8 lowest", variant_t(limits<std::int8_t>::min()), -128, 0xFFFFFFFFFFFFFF80u},
        {"int8 highest", variant_t(limits<std::int8_t>::max()), 127, 127u},
        {"int16 lowest", variant_t(limits<std::int16_t>::min()), -32768, 0xFFFFFFFFFFFF8000u},
        {"int32 minus one reads as all ones unsigned", variant_t(std::int32_t{-1}), -1, limits<std::uint64_t>::max()},
        {"int32 highest", variant_t(limits<std::int32_t>::max()), 2147483647, 2147483647u},
        {"int64 lowest", variant_t(limits<std::int64_t>::min()), limits<std::int64_t>::min(), 0x8000000000000000u},
        {"uint8 highest is not sign-extended", variant_t(limits<std::uint8_t>::max()), 255, 255u},
        {"uint16 highest is not sign-extended", variant_t(limits<std::uint16_t>::max()), 65535, 65535u},
        {"uint32 highest is not sign-extended", variant_t(limits<std::uint32_t>::max()), 4294967295, 4294967295u},
        {"uint64 within the signed range", variant_t(std::uint64_t{42}), 42, 42u},
        {"uint64 highest keeps its bits", variant_t(limits<std::uint64_t>::max()), -1, limits<std::uint64_t>::max()},
        {"empty", variant_t(), std::nullopt, std::nullopt},
        {"bool", variant_t(true), std::nullopt, std::nullopt},
        {"char", variant_t('5'), std::nullopt, std::nullopt},
        {"double", variant_t(5.0), std::nullopt, std::nullopt},
        {"date-time ticks", variant_t::datetime(5), std::nullopt, std::nullopt},
        {"decimal text", variant_t(ura::types::string8_t("5")), std::nullopt, std::nullopt},
        {"decimal UTF-16 text", variant_t(ura::types::string16_t(u"5")), std::nullopt, std::nullopt},
        {"reference to an int32",
         variant_t::reference(ura::types::kVariantReferenceFlag | ura::types::kVariantInt32, &referenced), std::nullopt,
         std::nullopt},
    };
    for (const Case& c : cases) {
        // The case name is printed on failure, since the loop goes on and the line number is the
        // same for each row.
        EXPECT_EQ(VariantToInt64(c.value), c.asSigned) << c.name;
        EXPECT_EQ(VariantToUInt64(c.value), c.asUnsigned) << c.name;
    }
}

}  // namespace
