#include "ura/system/guid.h"

#include <gtest/gtest.h>

#include <stdexcept>
#include <string>

namespace {

const ura::guid_t kExpected = {0x00, 0x11, 0x22, 0x33, 0x44, 0x55, 0x66, 0x77,
                               0x88, 0x99, 0xaa, 0xbb, 0xcc, 0xdd, 0xee, 0xff};

// Bytes come out in text order: no field may be byte-swapped.
TEST(ParseGuid, AcceptedFormsGiveBytesInTextOrder) {
    for (const char* text : {"00112233-4455-6677-8899-aabbccddeeff", "{00112233-4455-6677-8899-aabbccddeeff}",
                             "00112233-4455-6677-8899-AABBCCDDEEFF", "{00112233-4455-6677-8899-AaBbCcDdEeFf}"}) {
        EXPECT_EQ(ura::ParseGuid(text), kExpected) << text;
    }
}

TEST(ParseGuid, MalformedTextsThrowBadGuidSyntax) {
    const std::string good = "00112233-4455-6677-8899-aabbccddeeff";
    const std::string cases[] = {
        "",
        good + "0",                                  // 37 characters
        "0" + good + "0",                            // 38 without braces
        "{" + good + "]",                            // wrong closing brace
        "00112233-4455-6677-8899-aabbccddeefG",      // G among the digits
        "0g112233-4455-6677-8899-aabbccddeeff",      // bad second digit of a pair
        "00112233+4455-6677-8899-aabbccddeeff",      // plus in place of a hyphen
        "001122334-455-6677-8899-aabbccddeeff",      // hyphen moved
        "00112233-4455-6677-8899-aabbccddeeff\r",    // a line that ends in a carriage return
    };
    for (const std::string& text : cases) {
        try {
            ura::ParseGuid(text);
            ADD_FAILURE() << "accepted '" << text << "'";
        } catch (const std::runtime_error& e) {
            EXPECT_STREQ(e.what(), "Bad guid syntax") << text;
        }
    }
}

// The cursor passes a failing digit too, and the output is written only for a whole pair.
TEST(ParseHexPair, AdvancesPastWhatItRead) {
    struct Case {
        const char* text;
        ura::result_t result;
        std::ptrdiff_t consumed;
        int written;
    } const cases[] = {
        {"aF", ura::sOk, 2, 1},
        {"x0", ura::MakeResult(0x80000302), 1, 0},
        {"0z", ura::MakeResult(0x80000302), 2, 0},
    };
    for (const Case& c : cases) {
        std::uint8_t out[2] = {0x5a, 0x5a};
        const char* cursor = c.text;
        std::uint8_t* at = out;
        EXPECT_EQ(ura::detail::parse_hex_pair(cursor, at), c.result) << c.text;
        EXPECT_EQ(cursor - c.text, c.consumed) << c.text;
        EXPECT_EQ(at - out, c.written) << c.text;
        if (c.written) EXPECT_EQ(out[0], 0xaf);
        else EXPECT_EQ(out[0], 0x5a);
    }
}

}  // namespace
