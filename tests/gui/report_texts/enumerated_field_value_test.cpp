/*
 * Checks how a field name and a variant together become display text. The field name picks the
 * enumeration, and the value, an unsigned number or text holding one, picks the name within it.
 * When no name is found the value itself is printed, and a kind that cannot be printed throws.
 */
#include "gui/report_texts/enumerated_field_value.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <stdexcept>
#include <string>

#include "ura/types/string.h"

namespace {

using qel::gui::FormatEnumeratedFieldValue;
using ura::types::string16_t;
using ura::types::string8_t;
using ura::types::variant_t;

// A number and the same number written as text give the same name; text that is no number,
// and kinds that are no enumeration value, are shown as they are.
TEST(FormatEnumeratedFieldValue, SameNameForNumberAndText) {
    // Text is converted only when all of it is a number: "+003" gives 3 and so BlockDevice, while
    // " 3" keeps its blank. "-1" does convert, to 2^32 - 1 = 4294967295, which has no name and is
    // printed in that form instead of as sent.
    const struct {
        const char* name;
        const char* field;
        variant_t value;
        const char* expected;
    } cases[] = {
        {"known number", "FileObjectType", variant_t(std::uint32_t{1}), "Directory"},
        {"same number as UTF-16 text", "FileObjectType", variant_t(string16_t(u"1")), "Directory"},
        {"block device as number", "FileObjectType", variant_t(std::uint32_t{3}), "BlockDevice"},
        {"block device as 8-bit text", "FileObjectType", variant_t(string8_t("3")), "BlockDevice"},
        {"leading zeros and plus", "FileObjectType", variant_t(string8_t("+003")), "BlockDevice"},
        {"unknown number", "FileObjectType", variant_t(std::uint32_t{77}), "77"},
        {"text that is no number", "FileObjectType", variant_t(string8_t("Socket?")), "Socket?"},
        {"empty text", "FileObjectType", variant_t(string8_t("")), ""},
        {"number with a blank", "FileObjectType", variant_t(string8_t(" 3")), " 3"},
        {"minus wraps to an unknown number", "FileObjectType", variant_t(string8_t("-1")), "4294967295"},
        {"other field's enumeration", "FimErrorReason", variant_t(std::uint32_t{1}), "PathDoesntExist"},
        {"unregistered field", "NoSuchField", variant_t(std::uint32_t{3}), "3"},
        {"boolean", "FileObjectType", variant_t(true), "Yes"},
        {"signed number is not read as a value", "FileObjectType", variant_t(std::int32_t{1}), "1"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(FormatEnumeratedFieldValue(c.field, c.value), c.expected) << c.name;
    }
}

// The vector is empty, yet the call throws: the kind of the value decides, not its content.
TEST(FormatEnumeratedFieldValue, UnprintableKindThrows) {
    EXPECT_THROW(FormatEnumeratedFieldValue("FileObjectType", variant_t(ura::types::byte_vector_t())),
                 std::invalid_argument);
}

}  // namespace
