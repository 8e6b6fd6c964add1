/*
 * Fixes the text VariantToString gives for each kind of variant it accepts, and the exception for
 * kinds it does not. Date-times are shown in local time, so the fixture pins the locale and the
 * time zone before each test and sets them back afterwards.
 */
#include "qel_common/tools/variant_to_string.h"

#include <clocale>
#include <cstdlib>
#include <ctime>
#include <limits>
#include <stdexcept>
#include <string>

#include <gtest/gtest.h>

#include "ura/exceptions/exceptions.h"

namespace {

using ura::types::variant_t;

class VariantToStringTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_NE(std::setlocale(LC_ALL, "C.UTF-8"), nullptr);
        const char* tz = std::getenv("TZ");
        // Kept apart from the text because an empty TZ and an unset TZ are different states to
        // restore.
        m_hadTz = tz != nullptr;
        if (m_hadTz) m_tz = tz;
        setenv("TZ", "UTC", 1);
        tzset();
    }
    void TearDown() override {
        if (m_hadTz) {
            setenv("TZ", m_tz.c_str(), 1);
        } else {
            unsetenv("TZ");
        }
        tzset();
        std::setlocale(LC_ALL, "C");
    }

private:
    bool m_hadTz = false;
    std::string m_tz;
};

TEST_F(VariantToStringTest, NumbersAndBooleans) {
    EXPECT_EQ(VariantToString(variant_t(true)), "Yes");
    EXPECT_EQ(VariantToString(variant_t(false)), "No");
    EXPECT_EQ(VariantToString(variant_t(std::int32_t{-5})), "-5");
    EXPECT_EQ(VariantToString(variant_t(std::uint32_t{4294967295u})), "4294967295");
    EXPECT_EQ(VariantToString(variant_t(std::numeric_limits<std::int64_t>::min())), "-9223372036854775808");
    EXPECT_EQ(VariantToString(variant_t(std::numeric_limits<std::uint64_t>::max())), "18446744073709551615");
}

// Embedded NULs would end the text early wherever it is shown as a C string.
TEST_F(VariantToStringTest, StringsAreUtf8WithoutNuls) {
    // The length is passed because a plain C string would end at the embedded NUL.
    EXPECT_EQ(VariantToString(variant_t(ura::types::string8_t("a\0b", 3))), "a?b");
    EXPECT_EQ(VariantToString(variant_t(ura::types::string16_t(u"\u00e9"))), "\xC3\xA9");
    EXPECT_EQ(VariantToString(variant_t(ura::types::string16_t(u"x\0y", 3))), "x?y");
    // 0xFF cannot occur in UTF-8, so it turns into a question mark. The literal is split because b
    // is a hex digit and would join the escape.
    EXPECT_EQ(VariantToString(variant_t(ura::types::string8_t("a\xFF" "b", 3))), "a?b");
}

TEST_F(VariantToStringTest, DateTimeIsLocalTimeToTheSecond) {
    EXPECT_EQ(VariantToString(variant_t::datetime(116444736000000000)), "1970-01-01 00:00:00");
    // One second is 10000000 ticks, so adding 9999999 stays within the same second: the fraction
    // is cut off, not rounded.
    EXPECT_EQ(VariantToString(variant_t::datetime(133541212290000000 + 9999999)), "2024-03-05 14:07:09");
    // POSIX zone offsets count westwards, so UTC-2 lies two hours east and 14:07:09 becomes
    // 16:07:09.
    setenv("TZ", "UTC-2", 1);
    tzset();
    EXPECT_EQ(VariantToString(variant_t::datetime(133541212290000000)), "2024-03-05 16:07:09");
    EXPECT_THROW(VariantToString(variant_t::datetime(-2)), ura::datetime::TimeSystemError);
}

TEST_F(VariantToStringTest, OtherTypesHaveNoText) {
    // The 8-bit and 16-bit integers belong here although they are numbers: of the integers, the
    // tests above expect text just for the 32-bit and 64-bit ones.
    const variant_t values[] = {
        variant_t(),
        variant_t('c'),
        variant_t(std::int16_t{1}),
        variant_t(std::int8_t{1}),
        variant_t(std::uint8_t{1}),
        variant_t(std::uint16_t{1}),
        variant_t(1.5),
        variant_t(static_cast<ura::IObject*>(nullptr)),
        variant_t(ura::types::byte_vector_t()),
        variant_t::reference(ura::types::kVariantInt32, nullptr),
    };
    for (const variant_t& value : values) {
        try {
            VariantToString(value);
            // Reached only when the call returned without throwing.
            ADD_FAILURE() << "tag " << value.tag();
        } catch (const std::invalid_argument& error) {
            EXPECT_STREQ(error.what(), "Unknown type in VariantToString") << value.tag();
        }
    }
}

}  // namespace
