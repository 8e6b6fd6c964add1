/*
 * Checks that text from outside is made fit for display: control and direction-changing characters
 * become visible escapes, while ordinary characters are copied. One table drives both the UTF-8
 * and the QString form, so they must give the same result for valid text. Input that is broken in
 * only one encoding has its own tests, since bytes and UTF-16 code units are shown differently.
 */
#include "qel_common/tools/outside_text.h"

#include <gtest/gtest.h>

#include <string>

namespace {

using qel::tools::EscapeOutsideText;

struct Case {
    const char* name;
    std::string input;  // valid UTF-8
    std::string expected;
};

// Every row is valid UTF-8, so the UTF-8 and the QString forms must agree on all of them.
const Case kCases[] = {
    {"plain text is copied", "report.pdf", "report.pdf"},
    {"empty stays empty", "", ""},
    {"bell to carriage return by letter", "\a\b\t\n\v\f\r", "\\a\\b\\t\\n\\v\\f\\r"},
    {"NUL and other C0 controls in hex", std::string("a\0b\x01\x06\x0E\x1B\x1F", 8),
     "a\\x00b\\x01\\x06\\x0E\\x1B\\x1F"},
    {"DEL in hex", "x\x7Fy", "x\\x7Fy"},
    {"space and tilde are printable", " ~", " ~"},
    {"C1 controls as code points", "\xC2\x80|\xC2\x85|\xC2\x9F", "\\u{0080}|\\u{0085}|\\u{009F}"},
    {"no-break space after C1 is copied", "\xC2\xA0", "\xC2\xA0"},
    {"right-to-left override cannot flip an extension", "invoice\xE2\x80\xAEtxt.exe", "invoice\\u{202E}txt.exe"},
    {"every bidirectional embedding and override", "\xE2\x80\xAA\xE2\x80\xAB\xE2\x80\xAC\xE2\x80\xAD\xE2\x80\xAE",
     "\\u{202A}\\u{202B}\\u{202C}\\u{202D}\\u{202E}"},
    {"isolates", "\xE2\x81\xA6\xE2\x81\xA7\xE2\x81\xA8\xE2\x81\xA9", "\\u{2066}\\u{2067}\\u{2068}\\u{2069}"},
    {"marks", "\xD8\x9C\xE2\x80\x8E\xE2\x80\x8F", "\\u{061C}\\u{200E}\\u{200F}"},
    {"line and paragraph separators cannot break a line", "one\xE2\x80\xA8two\xE2\x80\xA9three",
     "one\\u{2028}two\\u{2029}three"},
    {"neighbours of the controls are copied",
     "\xD8\x9B\xD8\x9D\xE2\x80\x8D\xE2\x80\x90\xE2\x80\xA7\xE2\x80\xAF\xE2\x81\xA5\xE2\x81\xAA",
     "\xD8\x9B\xD8\x9D\xE2\x80\x8D\xE2\x80\x90\xE2\x80\xA7\xE2\x80\xAF\xE2\x81\xA5\xE2\x81\xAA"},
    {"letters of other scripts are copied", "Gr\xC3\xBC\xC3\x9F \xD0\x96 \xE6\x96\x87",
     "Gr\xC3\xBC\xC3\x9F \xD0\x96 \xE6\x96\x87"},
    {"characters beyond the basic plane are copied", "\xF0\x9F\x98\x80", "\xF0\x9F\x98\x80"},
    {"a backslash stays one backslash", "a\\n", "a\\n"},
};

// Guards against escaping by bytes (splitting a character) or missing a control that
// spoofs what a name looks like.
TEST(EscapeOutsideText, Utf8EscapesByCodePoint) {
    // The view is made from the std::string and keeps its length, so the row with an embedded NUL
    // is tested in full; its input is 8 bytes long.
    for (const Case& c : kCases) EXPECT_EQ(EscapeOutsideText(std::string_view(c.input)), c.expected) << c.name;
}

TEST(EscapeOutsideText, QStringAgreesWithUtf8) {
    for (const Case& c : kCases) {
        // The explicit size keeps fromUtf8 from stopping at the NUL in that same row.
        EXPECT_EQ(EscapeOutsideText(QString::fromUtf8(c.input.data(), static_cast<int>(c.input.size()))),
                  QString::fromUtf8(c.expected.data(), static_cast<int>(c.expected.size())))
            << c.name;
    }
}

// Broken UTF-8 must neither pass through raw nor swallow the character after it.
TEST(EscapeOutsideText, BytesThatStartNoCharacterAreShownInHex) {
    // Each byte of a bad sequence is escaped by itself, and reading resumes at the next byte. For
    // E2 80 followed by 'z', the two bytes become \xE2\x80 and 'z' is kept. Overlong forms,
    // surrogates and values above U+10FFFF count as bad although their bytes look like a sequence.
    const struct {
        const char* name;
        std::string input;
        std::string expected;
    } cases[] = {
        {"lone continuation byte", "a\x80z", "a\\x80z"},
        {"truncated sequence at the end", "a\xE2\x80", "a\\xE2\\x80"},
        {"truncated sequence before ASCII", "\xE2\x80z", "\\xE2\\x80z"},
        {"overlong slash", "\xC0\xAF", "\\xC0\\xAF"},
        {"overlong three-byte form", "\xE0\x80\xAF", "\\xE0\\x80\\xAF"},
        {"encoded surrogate", "\xED\xA0\x80", "\\xED\\xA0\\x80"},
        {"above U+10FFFF", "\xF4\x90\x80\x80", "\\xF4\\x90\\x80\\x80"},
        {"invalid lead bytes", "\xF8\xFF", "\\xF8\\xFF"},
        {"overlong C1 control", "\xC1\x85", "\\xC1\\x85"},
    };
    for (const auto& c : cases) EXPECT_EQ(EscapeOutsideText(std::string_view(c.input)), c.expected) << c.name;
}

TEST(EscapeOutsideText, LoneSurrogatesAreShownAsCodeUnits) {
    // Built one unit at a time because a lone surrogate has no valid UTF-8 form. The letter
    // between the halves keeps them from forming a pair.
    QString text;
    text += QChar(0xD800);
    text += QLatin1Char('a');
    text += QChar(0xDC00);
    EXPECT_EQ(EscapeOutsideText(text), QStringLiteral("\\u{D800}a\\u{DC00}"));
}

}  // namespace
