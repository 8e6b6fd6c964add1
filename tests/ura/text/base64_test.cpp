/*
 * Checks base64 in both directions over char and UTF-16 text, then the conversions between secure
 * strings. The decode cases sit in one table, and each runs through two output types and two input
 * widths, expecting bytes, a bad-character exception or an out_of_range. Heap probes and a
 * counting allocator watch the memory: how large a block is taken, whether it is given back and
 * whether its content was wiped first. The conversion tests run under a UTF-8 LC_CTYPE that their
 * fixture sets and later restores.
 */
#include "ura/text/base64.h"

#include <gtest/gtest.h>

#include <clocale>
#include <cstdint>
#include <random>
#include <string>
#include <typeinfo>

#include "../types/compact_heap_probe.h"
#include "counting_allocator.h"
#include "ura/text/secure_conversions.h"

namespace {

namespace text = ura::text;
using ura::detail::secure_compact_string;
using ura::types::vector_t;
using Bytes = vector_t<std::uint8_t>;
using vorn::test::CompactHeapProbe;

// The cast drops the high bits of a wide unit, so this suits byte values and ASCII text, where
// nothing is lost.
template <class S>
std::string Narrow(const S& s) {
    std::string out;
    for (auto c : s) out.push_back(static_cast<char>(c));
    return out;
}

TEST(Base64, EncodeIntoBothWidths) {
    struct Case {
        std::string bytes;
        std::string expected;
    };
    // FB EF BE splits into 111110 four times, digit 62, which is '+'. FF FF gives 63, 63 and 60,
    // so "//8" and one '=' to fill the group. The zero byte shows that the length counts and not a
    // terminator.
    const Case cases[] = {
        {"", ""},
        {std::string(1, '\0'), "AA=="},
        {"Man", "TWFu"},
        {"\xFF\xFF", "//8="},
        {"\xFB\xEF\xBE", "++++"},
        {"any carnal pleas", "YW55IGNhcm5hbCBwbGVhcw=="},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.expected);
        const auto narrow = text::Base64Encode<secure_compact_string<char>>(c.bytes.data(), c.bytes.size());
        const auto wide = text::Base64Encode<secure_compact_string<char16_t>>(c.bytes.data(), c.bytes.size());
        EXPECT_EQ(std::string(narrow.data(), narrow.size()), c.expected);
        EXPECT_EQ(Narrow(wide), c.expected);
    }
}

TEST(Base64, EncodeReservesOnceFromTheInputLength) {
    CompactHeapProbe probe;
    const std::string nine = "123456789";
    const auto wide = text::Base64Encode<secure_compact_string<char16_t>>(nine.data(), nine.size());
    // Nine bytes make 9 / 3 * 4 = 12 digits. The single live block has room for 14 units of two
    // bytes, enough for the digits and the terminator, so nothing had to regrow.
    EXPECT_EQ(wide.size(), 12u);
    EXPECT_TRUE(wide.is_heap());
    EXPECT_EQ(probe.lastBlockBytes, 14u * 2);
    EXPECT_EQ(probe.LiveBlocks(), 1u);
}

enum class Outcome { Bytes, BadCharacter, OutOfRange };

// The field line is compared for BadCharacter cases alone and tells which of the decoder's checks
// refused the input, since the message is the same for them all.
struct DecodeCase {
    const char* name;
    std::string input;
    std::uint8_t options;
    Outcome outcome;
    std::string bytes;  // decoded bytes, or the out_of_range text
    std::uint32_t line = 0;
};

const std::uint8_t kBoth = text::detail::skip_padding | text::detail::skip_invalid;
// The number is the place of the last digit read in its group of four, from 0: "T" ends after byte
// 0, "TW" after 1, "TWE" after 2.
const char* const kEnded0 = "Base64 encoded sequence unexpectedly ended after byte 0";
const char* const kEnded1 = "Base64 encoded sequence unexpectedly ended after byte 1";
const char* const kEnded2 = "Base64 encoded sequence unexpectedly ended after byte 2";
const char* const kContinues = "Base64 encoded sequence unexpectedly continues after padding characters!";

// "TWE" holds 010011 010110 000100: the first 16 bits are 'M' and 'a', and the two left over are
// dropped. Foreign bytes and '=' ahead of the first digit pass without options, but once a group
// is complete a further '=' is refused unless skip_padding is set. The literal "TW\xC3" "Fu" is
// split because F is a hex digit and would otherwise join the escape.
const DecodeCase kDecodeCases[] = {
    {"full group", "TWFu", 0, Outcome::Bytes, "Man"},
    {"one padding", "TWE=", 0, Outcome::Bytes, "Ma"},
    {"two padding", "TQ==", 0, Outcome::Bytes, "M"},
    {"two groups", "TWFuTWFu", 0, Outcome::Bytes, "ManMan"},
    {"no padding, both options", "TWE", kBoth, Outcome::Bytes, "Ma"},
    {"two digits, skip_padding", "TW", text::detail::skip_padding, Outcome::Bytes, "M"},
    {"line feed, both options", "TW\nFu", kBoth, Outcome::Bytes, "Man"},
    {"single digit", "T", kBoth, Outcome::OutOfRange, kEnded0},
    {"two digits, no options", "TW", 0, Outcome::OutOfRange, kEnded1},
    {"three digits, no options", "TWE", 0, Outcome::OutOfRange, kEnded2},
    {"padding then a digit", "TW=u", 0, Outcome::BadCharacter, "", 346},
    {"data after padding", "TQ==TQ", 0, Outcome::OutOfRange, kContinues},
    {"padding starts a new group", "TWFu=", 0, Outcome::BadCharacter, "", 287},
    {"padding skipped", "TWFu=", text::detail::skip_padding, Outcome::Bytes, "Man"},
    {"second character padding", "T===", 0, Outcome::BadCharacter, "", 300},
    {"invalid third character", "TW\xC3u", 0, Outcome::BadCharacter, "", 321},
    {"invalid third character skipped", "TW\xC3" "Fu", text::detail::skip_invalid, Outcome::Bytes, "Man"},
    {"invalid fourth character", "TWF!", 0, Outcome::BadCharacter, "", 342},
    {"foreign bytes before the first digit", "\xC3=\n TWFu", 0, Outcome::Bytes, "Man"},
    {"empty", "", 0, Outcome::Bytes, ""},
    {"only padding and foreign bytes", "==\r\n\xC3", 0, Outcome::Bytes, ""},
};

// One case for one input width and one output kind.
template <class Output, class CharT>
void RunDecodeCase(const DecodeCase& c) {
    std::basic_string<CharT> input;
    // The step through unsigned char stops sign extension: byte 0xC3 has to become the unit
    // 0x00C3, not 0xFFC3.
    for (char ch : c.input) input.push_back(static_cast<CharT>(static_cast<unsigned char>(ch)));
    text::detail::base64_decode_cursor<CharT> cursor(input.data(), input.data() + input.size(), c.options);
    try {
        const Output out = text::Base64Decode<Output>(cursor);
        // Reached when nothing was thrown, so a case that expects an exception fails here.
        ASSERT_EQ(c.outcome, Outcome::Bytes) << "no exception";
        EXPECT_EQ(Narrow(out), c.bytes);
    } catch (const text::bad_base64_character_exception& e) {
        ASSERT_EQ(c.outcome, Outcome::BadCharacter) << e.what();
        EXPECT_STREQ(e.record()->message.c_str(), "Invalid base64 character encountered");
        EXPECT_NE(std::string(e.what()).find("(" + std::to_string(c.line) + "): Invalid base64 character encountered"),
                  std::string::npos);
        EXPECT_STREQ(e.file(), "ura/text/detail/base64_decode_cursor");
        EXPECT_EQ(e.line(), c.line);
    } catch (const std::out_of_range& e) {
        ASSERT_EQ(c.outcome, Outcome::OutOfRange) << e.what();
        // One side is a std::string, so this compares the characters and not two pointers.
        EXPECT_EQ(e.what(), c.bytes);
    }
}

TEST(Base64, DecodeEveryOptionAndError) {
    for (const DecodeCase& c : kDecodeCases) {
        SCOPED_TRACE(c.name);
        RunDecodeCase<Bytes, char>(c);
        RunDecodeCase<Bytes, char16_t>(c);
        RunDecodeCase<secure_compact_string<char>, char>(c);
        RunDecodeCase<secure_compact_string<char>, char16_t>(c);
    }
}

TEST(Base64, UnitsAbove0x7FAreNotDigitsInUtf16Text) {
    // With both options the foreign unit is skipped and "TWu" remains: 010011 010110 101110 gives
    // 0x4D, 0x6B and two spare bits, hence "Mk". A decoder that looked at the low byte alone would
    // read "TWFu" and return "Man".
    const std::u16string input = u"TW\u0146u";  // low byte 0x46 is 'F'
    text::detail::base64_decode_cursor<char16_t> cursor(input.data(), input.data() + input.size(), kBoth);
    EXPECT_EQ(Narrow(text::Base64Decode<Bytes>(cursor)), "Mk");
}

TEST(Base64, RandomBytesRoundTrip) {
    // The fixed seed repeats the same inputs on every run. Lengths run from 0 to 39, so full
    // groups and both kinds of padding can occur, and decoding without options accepts the result
    // only if that padding is right.
    std::mt19937 random(1213);
    for (int i = 0; i < 300; ++i) {
        std::string bytes(random() % 40, '\0');
        for (char& b : bytes) b = static_cast<char>(random());
        const auto encoded = text::Base64Encode<secure_compact_string<char>>(bytes.data(), bytes.size());
        const auto decoded = text::Base64Decode<Bytes>(encoded.data(), encoded.size(), 0);
        ASSERT_EQ(Narrow(decoded), bytes) << i;
    }
}

TEST(Base64, DecodedVectorUsesTheGivenAllocator) {
    vorn::test::CountingAllocator counting;
    {
        const std::string input = "TWFuTWFuTWFu";
        const Bytes out = text::Base64Decode<Bytes>(input.data(), input.size(), 0, ura::abi_v1_allocator(&counting));
        EXPECT_EQ(out.get_allocator().get(), &counting);
        // Twelve digits are 12 / 4 * 3 = 9 bytes, taken in one allocation. The failing input below
        // decodes "Man" before it throws, so its block must come back through the same allocator.
        EXPECT_EQ(out.capacity(), 9u);
        EXPECT_EQ(counting.TotalAllocations(), 1u);
        const std::string bad = "TWFuTW=u";
        EXPECT_THROW(text::Base64Decode<Bytes>(bad.data(), bad.size(), 0, ura::abi_v1_allocator(&counting)),
                     text::bad_base64_character_exception);
    }
    // Read after the inner scope has closed, because the vector holds its block and its allocator
    // reference until then.
    EXPECT_EQ(counting.LiveBlocks(), 0u);
    EXPECT_EQ(counting.References(), 0);
}

TEST(Base64, FailedDecodeWipesThePartialSecret) {
    CompactHeapProbe probe;
    // 44 good digits decode to 33 bytes, enough to need a heap block, before the first '!' makes
    // the decoder throw. The output is therefore full of secret text when unwinding destroys it.
    const std::string input = "c2VjcmV0IHBhc3N3b3JkIHZhbHVlIGxvbmcgZW5vdWdo!!!!";
    try {
        text::Base64Decode<secure_compact_string<char>>(input.data(), input.size(), 0);
        FAIL() << "no exception";
    } catch (const text::bad_base64_character_exception&) {
        // The output is gone; the exception's own (plain) texts are still alive.
        EXPECT_EQ(probe.freedBlocks, 1u);
        EXPECT_EQ(probe.freedNonZero, 0u);
    }
}

class SecureConversions : public ::testing::Test {
protected:
    void SetUp() override {
        // A null locale asks for the current name without changing it. The name is copied because
        // a later setlocale may overwrite the buffer it points to.
        m_saved = std::setlocale(LC_CTYPE, nullptr);
        ASSERT_NE(std::setlocale(LC_CTYPE, "C.UTF-8"), nullptr);
    }
    void TearDown() override { std::setlocale(LC_CTYPE, m_saved.c_str()); }

private:
    std::string m_saved;
};

TEST_F(SecureConversions, Utf16ToMultibyte) {
    CompactHeapProbe probe;
    secure_compact_string<char16_t> wide;
    // Five units: 'p', one for U+00E9, a zero, and a surrogate pair. They become 1 + 2 + 1 + 4 = 8
    // bytes, and the zero in the middle must not end the conversion.
    wide.assign(u"p\u00E9\0\U0001F600", 5);
    const auto narrow = text::ConvertUtf16ToMultibyte(wide);
    EXPECT_EQ(std::string(narrow.data(), narrow.size()), std::string("p\xC3\xA9\0\xF0\x9F\x98\x80", 8));
    EXPECT_FALSE(narrow.is_heap());

    const std::u16string longText(30, u'x');
    wide.assign(longText.data(), longText.size());
    const auto longNarrow = text::ConvertUtf16ToMultibyte(wide);
    EXPECT_EQ(longNarrow.size(), 30u);
    EXPECT_EQ(longNarrow.capacity(), 53u);  // growth rule from the empty string

    // A low surrogate with no high one before it has no multibyte form, so the strict conversion
    // throws.
    wide.assign(u"a\xDC00", 2);
    EXPECT_THROW(text::ConvertUtf16ToMultibyte(wide), std::bad_cast);
}

// The converted text replaces all from the position on, so the new size is position + count. With
// position 7 and five old units, units 5 and 6 are filled with zeros and "xy" lands at 7 and 8,
// nine in all. On a failure the target keeps its old text.
TEST_F(SecureConversions, MultibyteToUtf16AtAPosition) {
    struct Case {
        const char* name;
        std::string input;
        std::size_t position;
        ura::result_t result;
        std::u16string expected;
    };
    const Case cases[] = {
        {"inside the old text", "xy", 3, ura::sOk, u"abcxy"},
        {"past the old end", "xy", 7, ura::sOk, std::u16string(u"abcde\0\0xy", 9)},
        {"shorter", "x", 1, ura::sOk, u"ax"},
        {"grows to the heap", "0123456789", 5, ura::sOk, u"abcde0123456789"},
        {"invalid", "\xFF", 0, ura::errors::eInvalidArgument, u"abcde"},
        // position + count wrapped: the target was cut short and written far before its buffer
        {"a position that wraps with the count", "xy", SIZE_MAX - 1, ura::errors::eOutOfMemory, u"abcde"},
        {"a position beyond the maximum size", "", secure_compact_string<char16_t>::kMaxLength + 1,
         ura::errors::eOutOfMemory, u"abcde"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        CompactHeapProbe probe;
        {
            // Both strings live in an inner scope, so their blocks are freed before the probe is
            // asked whether any still held data.
            secure_compact_string<char16_t> target(u"abcde", 5);
            secure_compact_string<char> source(c.input.data(), c.input.size());
            EXPECT_EQ(text::ConvertMultibyteToUtf16(source, target, c.position), c.result);
            EXPECT_EQ(std::u16string(target.data(), target.size()), c.expected);
            EXPECT_EQ(target.data()[target.size()], 0);
        }
        EXPECT_EQ(probe.freedNonZero, 0u);
    }

    CompactHeapProbe probe;
    secure_compact_string<char16_t> target(u"abcde", 5);
    const secure_compact_string<char> source("0123456789", 10);
    // Set after both strings exist, so it hits the growth to 5 + 10 = 15 units. The failure must
    // come back as a result code, with the old text still in place.
    probe.failNext = true;
    EXPECT_EQ(text::ConvertMultibyteToUtf16(source, target, 5), ura::errors::eOutOfMemory);
    EXPECT_EQ(std::u16string(target.data(), target.size()), u"abcde");
}

}  // namespace
