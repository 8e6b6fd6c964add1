/*
 * Checks the conversions among UTF-8, UTF-16, UTF-32, the multibyte encoding of the current locale
 * and Qt strings, then the helpers that build UTF-16 text. Most tests walk a table of inputs and
 * exact outputs. Two policies for bad input stand side by side: the UTF-8 decoder keeps malformed
 * bytes as escape units that can be reversed, while the multibyte functions throw, return an error
 * code or, in the lossy forms, write '?'. The fixture sets a UTF-8 locale for the conversion
 * tests; the builder tests do without it.
 */
#include "ura/text/conversions.h"

#include <gtest/gtest.h>

#include <clocale>
#include <cstdint>
#include <random>
#include <sstream>
#include <string>
#include <typeinfo>

#include "counting_allocator.h"
#include "ura/text/qstring.h"

namespace {

using ura::types::string16_t;
namespace text = ura::text;

// Both helpers pass the size along, so zero units inside the text survive the copy.
std::u16string Of(const string16_t& s) { return std::u16string(s.data(), s.size()); }
string16_t U16(const std::u16string& s) { return string16_t(s.data(), s.size()); }

// The multibyte conversions follow LC_CTYPE; the program runs under a UTF-8 locale.
class TextConversions : public ::testing::Test {
protected:
    void SetUp() override {
        // Copied into a std::string, since the returned buffer may change with the next setlocale
        // call.
        m_saved = std::setlocale(LC_CTYPE, nullptr);
        ASSERT_NE(std::setlocale(LC_CTYPE, "C.UTF-8"), nullptr);
    }
    // Also undoes the switch to the "C" locale that one of the tests makes half way through.
    void TearDown() override { std::setlocale(LC_CTYPE, m_saved.c_str()); }

private:
    std::string m_saved;
};

struct Utf8Case {
    const char* name;
    std::string bytes;
    std::u16string units;
};

// Malformed bytes become escape units that the reverse conversion turns back.
const Utf8Case kUtf8Cases[] = {
    {"ascii", "abc", u"abc"},
    {"2, 3 and 4 bytes", "\xC3\xA9\xE2\x82\xAC\xF0\x9F\x98\x80", u"\u00E9\u20AC\U0001F600"},
    {"byte 0xFF", "\x41\xFF\x42", u"\x41\xD8FF\x42"},
    {"cut-off 3-byte sequence", "\xE2\x82", u"\xD8E2\xD882"},
    {"overlong", std::string("\xC0\x80", 2), u"\xD8C0\xD880"},
    {"encoded surrogate", "\xED\xA0\x80", u"\xD8ED\xD8A0\xD880"},
    {"U+1D800", "\xF0\x9D\xA0\x80", u"\xD836\xDC00"},
    {"above U+10FFFF", "\xF4\x90\x80\x80", u"\xD8F4\xD890\xD880\xD880"},
    {"stray continuation then ascii", "\x80Z", u"\xD880Z"},
    {"lead byte followed by ascii", "\xC3(", u"\xD8C3("},
    {"zero byte", std::string("a\0b", 3), std::u16string(u"a\0b", 3)},
};

// A malformed byte b becomes the unit 0xD800 + b, so E2 82 gives D8E2 D882. As b is at least 0x80,
// escapes lie between D880 and D8FF. A real character may have its high surrogate in that range
// too, but a low surrogate then follows. Encoded surrogates are escaped byte by byte, so the
// decoder leaves no lone low surrogate behind an escape, and the way back stays unambiguous.
TEST_F(TextConversions, Utf8ToUtf16EscapesMalformedBytesAndReverses) {
    for (const Utf8Case& c : kUtf8Cases) {
        SCOPED_TRACE(c.name);
        const string16_t units = text::ConvertUtf8ToUtf16(c.bytes);
        EXPECT_EQ(Of(units), c.units);
        EXPECT_EQ(text::ConvertUtf16ToStdString(units), c.bytes);
    }
}

// Random bytes are mostly malformed UTF-8, so this strains the escapes far more than the table
// does. The fixed seed makes a failure repeatable, and the trace gives its round.
TEST_F(TextConversions, RandomBytesSurviveTheRoundTrip) {
    std::mt19937 random(20261213);
    for (int i = 0; i < 2000; ++i) {
        std::string bytes(random() % 64, '\0');
        for (char& b : bytes) b = static_cast<char>(random() % 256);
        ASSERT_EQ(text::ConvertUtf16ToStdString(text::ConvertUtf8ToUtf16(bytes)), bytes) << i;
    }
}

// Only the decoder's own escapes turn back into raw bytes: any other lone surrogate
// could otherwise slip '/', '.' or NUL into a path built from outside text.
TEST_F(TextConversions, Utf16ToStdStringTurnsOtherLoneSurrogatesIntoReplacement) {
    struct Case {
        const char* name;
        std::u16string units;
        std::string bytes;
    };
    // EF BF BD is U+FFFD, the replacement character. Without the lower bound at D880, the unit
    // D82F would turn into its low byte 0x2F, a slash. D880 DC00 is an ordinary pair: 0x10000 +
    // (0x80 << 10) = U+30000, or F0 B0 80 80.
    const Case cases[] = {
        {"escape of 0x80", u"\xD880", "\x80"},
        {"escape of 0xFF", u"\xD8FF", "\xFF"},
        {"would have been '/'", u"\xD82F", "\xEF\xBF\xBD"},
        {"would have been '.'", u"a\xD82E" u"b", "a\xEF\xBF\xBD" "b"},
        {"would have been NUL", u"\xD800", "\xEF\xBF\xBD"},
        {"high surrogate above the escapes", u"\xDBFF", "\xEF\xBF\xBD"},
        {"lone low surrogate", u"\xDC00", "\xEF\xBF\xBD"},
        {"escape unit followed by a low surrogate is a pair", u"\xD880\xDC00", "\xF0\xB0\x80\x80"},
        {"zero unit", std::u16string(u"\0", 1), std::string("\0", 1)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(text::ConvertUtf16ToStdString(c.units.data(), c.units.size()), c.bytes);
    }
}

// Unlike ConvertUtf16ToStdString, this one encodes a lone surrogate as if it were a character:
// D800 becomes ED A0 80. The UTF-8 decoder reads those bytes as three escape units, so such text
// does not come back as it was.
TEST_F(TextConversions, Utf16ToUtf8WritesLoneSurrogatesAsThreeBytes) {
    struct Case {
        std::u16string units;
        std::string bytes;
    };
    const Case cases[] = {
        {u"\xD800", "\xED\xA0\x80"},
        {u"\xDC00", "\xED\xB0\x80"},
        {std::u16string(u"\0", 1), std::string("\0", 1)},
        {u"\U0001F600x", "\xF0\x9F\x98\x80x"},
        {u"", ""},
    };
    for (const Case& c : cases) EXPECT_EQ(text::ConvertUtf16ToUtf8(U16(c.units)), c.bytes);
}

TEST_F(TextConversions, Utf32ToUtf16) {
    // U+1F600 less 0x10000 is 0xF600: its upper ten bits, 0x3D, give D83D and its lower ten,
    // 0x200, give DE00.
    EXPECT_EQ(Of(text::ConvertUtf32ToUtf16(std::wstring(L"\U0001F600"))), u"\xD83D\xDE00");
    EXPECT_EQ(Of(text::ConvertUtf32ToUtf16(std::wstring(1, static_cast<wchar_t>(0xD800)))), u"\xD800");
    // 0x110000 is the first value past the last code point and has no UTF-16 form, whereas the
    // lone surrogate above is passed through unchanged.
    EXPECT_THROW(text::ConvertUtf32ToUtf16(std::wstring(1, static_cast<wchar_t>(0x110000))), std::bad_cast);
    const string16_t literal = text::ConvertUtf32ToUtf16(L"SystemWatcherSettings");
    EXPECT_EQ(literal.size(), 21u);
    EXPECT_EQ(Of(literal), u"SystemWatcherSettings");
    const string16_t empty = text::ConvertUtf32ToUtf16(std::wstring());
    EXPECT_TRUE(empty.empty() && empty.is_inline());
}

TEST_F(TextConversions, MultibyteToUtf16) {
    EXPECT_EQ(Of(text::ConvertMultibyteToUtf16(std::string("a\0b", 3))), std::u16string(u"a\0b", 3));
    EXPECT_EQ(Of(text::ConvertMultibyteToUtf16("\xF0\x9F\x98\x80")), u"\U0001F600");
    EXPECT_EQ(Of(text::Cast<string16_t>("caf\xC3\xA9")), u"caf\u00E9");
    // A sequence cut off at the end of the input is an error just like a byte that can never
    // occur, so neither is quietly dropped.
    EXPECT_THROW(text::ConvertMultibyteToUtf16(std::string("\xC3")), std::bad_cast);
    EXPECT_THROW(text::ConvertMultibyteToUtf16(std::string("ok\xFF")), std::bad_cast);
    for (const string16_t& empty : {text::ConvertMultibyteToUtf16(static_cast<const char*>(nullptr)),
                                    text::ConvertMultibyteToUtf16(std::string())}) {
        EXPECT_TRUE(empty.empty() && empty.is_inline());
    }
}

// The same position rule as for secure strings, here with a pointer range as input. Text beyond
// position + count is dropped even when the input is empty: position 2 leaves "ab". A refused call
// changes nothing, and the terminator must stand after either outcome.
TEST_F(TextConversions, MultibyteToUtf16IntoATargetAtAPosition) {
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
        {"drops what lies beyond", "x", 1, ura::sOk, u"ax"},
        {"empty input sets the size", "", 2, ura::sOk, u"ab"},
        {"invalid input", "x\xC3", 0, ura::errors::eInvalidArgument, u"abcde"},
        // position + count wrapped: the target was cut short and written far before its buffer
        {"a position that wraps with the count", "xy", SIZE_MAX - 1, ura::errors::eOutOfMemory, u"abcde"},
        {"the largest position", "x", SIZE_MAX, ura::errors::eOutOfMemory, u"abcde"},
        {"a position beyond the maximum size", "", string16_t::max_size() + 1, ura::errors::eOutOfMemory, u"abcde"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        string16_t target(u"abcde");
        const char* first = c.input.data();
        EXPECT_EQ(text::ConvertMultibyteToUtf16(first, first + c.input.size(), target, c.position), c.result);
        EXPECT_EQ(Of(target), c.expected);
        EXPECT_EQ(target.data()[target.size()], 0);
    }

    vorn::test::CountingAllocator counting;
    string16_t target(u"abcde", ura::abi_v1_allocator(&counting));
    // Keeping 5 units and adding 20 needs 25, so the target has to grow, and that allocation is
    // the one refused.
    counting.FailAllocation(1);
    const std::string input(20, 'z');
    EXPECT_EQ(text::ConvertMultibyteToUtf16(input.data(), input.data() + input.size(), target, 5),
              ura::errors::eOutOfMemory);
    EXPECT_EQ(Of(target), u"abcde");
}

TEST_F(TextConversions, Utf16ToMultibyteStrictAndLossy) {
    const std::u16string good = u"caf\u00E9 \U0001F600";
    EXPECT_EQ(text::ConvertUtf16ToMultibyte(U16(good)), "caf\xC3\xA9 \xF0\x9F\x98\x80");
    EXPECT_EQ(text::Cast<std::string>(U16(std::u16string(u"a\0b", 3))), std::string("a\0b", 3));

    // glibc's wcrtomb rejects a lone surrogate.
    const string16_t bad = U16(u"a\xD800" u"b");
    EXPECT_THROW(text::ConvertUtf16ToMultibyte(bad), std::bad_cast);
    // The lossy form replaces just the unit that fails and goes on, so 'a' and 'b' survive around
    // the '?'.
    EXPECT_EQ(text::ConvertUtf16ToMultibyteLossy(bad), "a?b");
    EXPECT_EQ(text::ConvertUtf16ToMultibyteLossy(U16(good)), "caf\xC3\xA9 \xF0\x9F\x98\x80");

    // Plain "C" has no multibyte form for U+00E9, so a unit that converted a moment ago now turns
    // into '?'.
    std::setlocale(LC_CTYPE, "C");
    EXPECT_EQ(text::ConvertUtf16ToMultibyteLossy(U16(u"x\u00E9y")), "x?y");
}

TEST_F(TextConversions, MultibyteToUtf8ReplacesWhatDoesNotDecode) {
    EXPECT_EQ(text::ConvertMultibyteToUtf8("\x61\xFF\x62"), "\x61\x3F\x62");
    // The cut-off E2 82 yields two question marks, one for each byte, while the valid pair and the
    // zero byte pass through.
    EXPECT_EQ(text::ConvertMultibyteToUtf8(std::string("\xC3\xA9\0\xE2\x82", 5)), std::string("\xC3\xA9\0??", 5));
}

TEST_F(TextConversions, ToQString) {
    EXPECT_EQ(ToQString(std::string("caf\xC3\xA9")), QString::fromUtf8("caf\xC3\xA9"));
    EXPECT_EQ(ToQString(U16(u"caf\u00E9 \U0001F600")), QString::fromUtf8("caf\xC3\xA9 \xF0\x9F\x98\x80"));
    // One lone surrogate empties the whole result, "ok " included. The stream operator behaves
    // alike and prints nothing between the brackets.
    EXPECT_TRUE(ToQString(U16(u"ok \xDC00")).isEmpty());
    std::ostringstream out;
    out << "[" << U16(u"ok \xDC00") << "]";
    EXPECT_EQ(out.str(), "[]");
}

TEST(TextBuilders, ConcatDecimal) {
    struct Case {
        std::uint64_t value;
        std::u16string expected;
    };
    // The largest 64-bit value has 20 digits, the longest text the number can take. A negative
    // number cast to unsigned wraps: -2 prints as 2^64 - 2.
    const Case cases[] = {
        {0, u"n=0"},
        {42, u"n=42"},
        {18446744073709551615ull, u"n=18446744073709551615"},
        {static_cast<std::uint64_t>(-2), u"n=18446744073709551614"},
    };
    for (const Case& c : cases) EXPECT_EQ(Of(text::detail::concat_decimal(u"n=", c.value)), c.expected);
}

TEST(TextBuilders, AppendPadded) {
    struct Case {
        std::uint32_t width;
        std::int32_t alignment;
        std::uint32_t fill;
        std::u16string expected;
    };
    // Prefix and digits, "0x1f", take 4 units, so width 6 calls for 2 fill units. Alignment 1 puts
    // them in front, -1 behind, and 0 between prefix and digits, which is what zero padding needs.
    // Width 3 is already exceeded and adds nothing. A fill of 0x10000 does not fit in one UTF-16
    // unit, and then no padding is written.
    const Case cases[] = {
        {6, 1, u'*', u"**0x1f"},
        {6, 0, u'0', u"0x001f"},
        {6, -1, u' ', u"0x1f  "},
        {3, 1, u'*', u"0x1f"},
        {6, 1, 0x10000, u"0x1f"},
    };
    for (const Case& c : cases) {
        text::detail::format_spec spec;
        spec.width = c.width;
        spec.alignment = c.alignment;
        spec.fill = c.fill;
        string16_t out;
        text::detail::append_padded(out, spec, u"1f", 2, u"0x", 2);
        EXPECT_EQ(Of(out), c.expected);
    }
}

TEST(TextBuilders, TranscodingAppendRepairsPairs) {
    struct Case {
        std::u16string input;
        std::u16string expected;
    };
    // In the first case both units keep their low ten bits and are given the marks of a pair: DC05
    // becomes D805 and 0041 becomes DC41. A surrogate at the very end has no partner and turns
    // into U+FFFD.
    const Case cases[] = {
        {u"\xDC05\x0041", u"\xD805\xDC41"},
        {u"ab\xD800", u"ab\xFFFD"},
        {u"\U0001F600", u"\U0001F600"},
        {u"plain text", u"plain text"},
    };
    for (const Case& c : cases) {
        // Starts with a character of its own, so an append that overwrote the target would show.
        string16_t target(u">");
        text::detail::append_from_transcoding_iterator(target, c.input.data(), c.input.data() + c.input.size());
        EXPECT_EQ(Of(target), u">" + c.expected);
    }
}

// A range of the target itself: the first push_back that regrew the target freed the range
// still being read.
TEST(TextBuilders, TranscodingAppendOfTheTargetsOwnText) {
    struct Case {
        const char* name;
        std::u16string start;
        std::size_t from, count;
        std::u16string expected;
    };
    const Case cases[] = {
        {"whole inline text, regrows", u"abcdef", 0, 6, u"abcdefabcdef"},
        {"whole heap text, regrows", u"0123456789abcdefghij", 0, 20, u"0123456789abcdefghij0123456789abcdefghij"},
        {"part with a pair to repair", u"x\xDC05\x0041yz", 1, 3, u"x\xDC05\x0041yz\xD805\xDC41y"},
        {"empty range", u"abc", 1, 0, u"abc"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        string16_t target(c.start.data(), c.start.size());
        // Points into the target's own buffer and goes stale as soon as that buffer is replaced,
        // so the append has to finish reading the range before it lets the old block go. In the
        // third case the range is DC05, 0041 and 'y': the original stays as it is, and the
        // repaired copy, D805 DC41 and 'y', is added behind it.
        const char16_t* first = target.data() + c.from;
        text::detail::append_from_transcoding_iterator(target, first, first + c.count);
        EXPECT_EQ(Of(target), c.expected);
    }
}

}  // namespace
