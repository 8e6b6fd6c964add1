/*
 * Feeds text to AddAdditionalFieldFromText and checks the typed field it appends to an event. The
 * field name decides how the text is read: as a number, a truth value, an enumeration name, a
 * string or a local date and time. Success appends one field; refusal returns eInvalidArgument and
 * leaves the event as it was. The date tests change the TZ variable, which the whole process
 * shares, and call tzset after each change so that the C library picks it up.
 */
#include "qel_common/tools/event_field_reader.h"
#include "qel_common/tools/enum_converters.h"
#include "qel_common/tools/variant_to_string.h"

#include <gtest/gtest.h>

#include <cctype>
#include <cstdlib>
#include <ctime>

namespace {

using N = qel::types::AdditionalName;
using qel::tools::AddAdditionalFieldFromText;

TEST(EventFieldReader, KindsTable) {
    struct Case {
        N::Type name;
        const char* text;
        ura::result_t result;
        // Identifies the type held by the variant, and so the accessor that may read it; the
        // switch below pairs the two. Refused rows leave it at 0.
        std::uint32_t tag;
        std::uint64_t number;  // for the numeric kinds
    };
    const ura::result_t refused = ura::errors::eInvalidArgument;
    // The rows probe the edges of the kinds. TaskId takes "-1" and wraps it to
    // 18446744073709551615, while the number one above that is refused. LocalPort is signed, and
    // its lowest value is listed in unsigned form as 2147483648; it is written as -2147483647 - 1
    // because 2147483648 does not fit an int.
    const Case cases[] = {
        {N::TaskState, "3", 0, 9, 3},
        {N::TaskState, "+3", refused, 0, 0},
        {N::TaskState, "", refused, 0, 0},
        {N::TaskState, "99999999999", refused, 0, 0},
        {N::TaskState, "no such state", refused, 0, 0},
        {N::TaskId, "-1", 0, 10, 18446744073709551615ull},
        {N::TaskId, "18446744073709551616", refused, 0, 0},
        {N::TaskId, "", refused, 0, 0},
        {N::UpdateProgress, "42", 0, 9, 42},
        {N::UpdateProgress, "4294967296", refused, 0, 0},
        {N::NetworkAttackAction, "Block", refused, 0, 0},
        {N::LocalPort, "-2147483648", 0, 5, static_cast<std::uint32_t>(-2147483647 - 1)},
        {N::LocalPort, "2147483648", refused, 0, 0},
        {N::SystemDrive, "001", 0, 2, 1},
        {N::SystemDrive, "0", 0, 2, 0},
        {N::SystemDrive, "Yes", refused, 0, 0},
        {N::AVBasesDate, "116444736000000000", 0, 12, 116444736000000000ull},
        {N::AVBasesDate, "2024-03-05", refused, 0, 0},
        {N::_unused2, "anything", refused, 0, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::to_string(c.name) + " '" + c.text + "'");
        qel::Event event;
        EXPECT_EQ(AddAdditionalFieldFromText(event, c.name, c.text), c.result);
        if (c.result != 0) {
            // A refused text must not leave a half-filled field behind.
            EXPECT_EQ(event.additionalFields.size(), 0u);
            continue;
        }
        ASSERT_EQ(event.additionalFields.size(), 1u);
        const auto& field = event.additionalFields[0];
        EXPECT_EQ(field.name, c.name);
        EXPECT_EQ(field.data.tag(), c.tag);
        switch (c.tag) {
            case 2: EXPECT_EQ(field.data.as_bool(), c.number != 0); break;
            // Narrowing to unsigned 32 bits first makes -2147483648 equal the listed 2147483648.
            // Comparing directly would extend the sign to 64 bits and give 18446744071562067968.
            case 5: EXPECT_EQ(static_cast<std::uint32_t>(field.data.as_int32()), c.number); break;
            case 9: EXPECT_EQ(field.data.as_uint32(), c.number); break;
            case 10: EXPECT_EQ(field.data.as_uint64(), c.number); break;
            case 12: EXPECT_EQ(static_cast<std::uint64_t>(field.data.as_datetime()), c.number); break;
        }
    }
}

TEST(EventFieldReader, EnumerationNamesInAnyCase) {
    qel::Event event;
    ASSERT_EQ(AddAdditionalFieldFromText(event, N::TaskState, "3"), 0);
    const std::uint32_t three = event.additionalFields[0].data.as_uint32();
    // The name is taken from the converter instead of being spelled out, so this test keeps
    // working if the member with value 3 is renamed.
    const std::string name = qel::tools::EnumToString(static_cast<qel::types::TaskState::Type>(three));
    std::string upper = name;
    // The cast to unsigned char is required because std::toupper is undefined for negative
    // character values.
    for (auto& c : upper) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    ASSERT_EQ(AddAdditionalFieldFromText(event, N::TaskState, upper.c_str()), 0);
    ASSERT_EQ(event.additionalFields.size(), 2u);  // appended, never replaced
    EXPECT_EQ(event.additionalFields[1].data.as_uint32(), 3u);
}

TEST(EventFieldReader, TextFieldsAndMissingText) {
    qel::Event event;
    // A null pointer means no text and is refused, whereas the empty string on the next line is a
    // valid value.
    EXPECT_EQ(AddAdditionalFieldFromText(event, N::FileName, nullptr), ura::errors::eInvalidArgument);
    ASSERT_EQ(AddAdditionalFieldFromText(event, N::FileName, ""), 0);
    ASSERT_EQ(AddAdditionalFieldFromText(event, N::FileName, "\xFF"), 0);
    ASSERT_EQ(AddAdditionalFieldFromText(event, N::FileName, "caf\xC3\xA9"), 0);
    ASSERT_EQ(event.additionalFields.size(), 3u);
    EXPECT_EQ(event.additionalFields[0].data.tag(), 15u);
    EXPECT_EQ(event.additionalFields[0].data.as_string16(), u"");
    // The byte 0xFF is not valid UTF-8, yet it is kept and not refused: it becomes the single unit
    // 0xD800 + 0xFF = 0xD8FF.
    EXPECT_EQ(event.additionalFields[1].data.as_string16(), u"\xD8FF");
    EXPECT_EQ(event.additionalFields[2].data.as_string16(), u"caf\u00E9");
}

TEST(EventFieldReader, LocalDateTimeText) {
    const char* tz = std::getenv("TZ");
    // Copied because setenv may invalidate the pointer that getenv returned.
    const std::string saved = tz ? tz : "";
    // In this POSIX form, CET-1 means one hour ahead of UTC, and summer time starts on the last
    // Sunday of March. On 5 March the offset is still one hour, so 14:07:09 local is 13:07:09 UTC.
    setenv("TZ", "CET-1CEST,M3.5.0,M10.5.0/3", 1);
    tzset();
    qel::Event event;
    const ura::result_t r = AddAdditionalFieldFromText(event, N::AVBasesDate, "2024-03-05 14:07:09");
    // The zone is restored before the first assertion, so a failure cannot carry it into later
    // tests.
    if (tz) setenv("TZ", saved.c_str(), 1); else unsetenv("TZ");
    tzset();
    ASSERT_EQ(r, 0);
    // 13:07:09 UTC
    EXPECT_EQ(event.additionalFields[0].data.as_datetime(), (1709644029 * 10000000ll) + 116444736000000000ll);
}

// A date-time the writer would print with a five-digit year would not read back: refused where
// it comes in, as ticks or as text (a leap second's text rolls over into the next year). The
// last accepted second depends on the local zone the writer prints in.
TEST(EventFieldReader, DateTimeEndsWithYear9999) {
    // POSIX zone texts reverse the sign: "<+14>-14" is 14 hours ahead of UTC. Its year 10000
    // begins 14 * 3600 * 10000000 = 504000000000 ticks earlier, which turns the limit
    // 2650467744000000000 into 2650467240000000000.
    const struct {
        const char* zone;
        const char* text;  // ticks or the written form
        bool accepted;
    } cases[] = {
        {"UTC0", "2650467743999999999", true},   // 9999-12-31 23:59:59.9999999
        {"UTC0", "2650467744000000000", false},  // 10000-01-01 00:00:00
        {"UTC0", "9223372036854775807", false},     {"UTC0", "18446744073709551615", false},
        {"<+14>-14", "2650467239999999999", true},   // 9999-12-31 23:59:59 local
        {"<+14>-14", "2650467240000000000", false},  // 10000-01-01 00:00:00 local
        {"<-12>12", "2650467743999999999", true},
        {"UTC0", "9999-12-31 23:59:59", true},
        {"UTC0", "9999-12-31 23:59:60", false},  // 10000-01-01 00:00:00
        {"<+14>-14", "9999-12-31 23:59:59", true},
        {"<+14>-14", "9999-12-31 23:59:60", false},  // 10000-01-01 00:00:00 local
    };
    const char* tz = std::getenv("TZ");
    const std::string saved = tz ? tz : "";
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.zone) + " " + c.text);
        setenv("TZ", c.zone, 1);
        tzset();
        qel::Event event;
        EXPECT_EQ(AddAdditionalFieldFromText(event, N::IssuingDate, c.text),
                  c.accepted ? ura::sOk : ura::errors::eInvalidArgument);
        if (!c.accepted) {
            EXPECT_TRUE(event.additionalFields.empty());
            continue;
        }
        // What is accepted is written with four digits and reads back to the same second.
        ASSERT_EQ(event.additionalFields.size(), 1u);
        const std::string written = VariantToString(event.additionalFields[0].data);
        // Five characters including the dash are compared, because a five-digit year would start
        // with "10000".
        EXPECT_EQ(written.substr(0, 5), "9999-") << written;
        // The text is read into the same event, so the original stays at index 0 and the copy
        // lands at index 1.
        ASSERT_EQ(AddAdditionalFieldFromText(event, N::IssuingDate, written.c_str()), ura::sOk) << written;
        // The written form has whole seconds, so the fraction is divided away on both sides:
        // 2650467743999999999 and its copy both give 265046774399.
        EXPECT_EQ(event.additionalFields[1].data.as_datetime() / 10000000,
                  event.additionalFields[0].data.as_datetime() / 10000000);
    }
    // A variable that was not set before is removed again, since an empty TZ is not the same as
    // none.
    if (tz)
        setenv("TZ", saved.c_str(), 1);
    else
        unsetenv("TZ");
    tzset();
}

}  // namespace
