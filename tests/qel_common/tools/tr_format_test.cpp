/*
 * Checks how TrFormat fills the numbered placeholders of a translated text. Expected strings are
 * cut together from what Tr returns for the same id, so the wording may change while the
 * placeholder rules stay fixed.
 */
#include "qel_common/tools/tr_format.h"

#include <gtest/gtest.h>

namespace {

constexpr const char* kFallback = "7b3c8d00-7a6d-4291-bc54-7c8a3bfbdbfe";

class TrFormatTest : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_EQ(qel::SetLocalization(nullptr, "en_US.UTF-8", 0), 0); }
};

TEST_F(TrFormatTest, PutsTheArgumentIntoTheOnePlaceholder) {
    const std::string text = qel::TranslationInnards::Tr(121, 0);
    const auto placeholder = text.find("%1%");
    // Without this stop, npos + 3 would wrap round to 2 and the expected text would be built from
    // the wrong pieces.
    ASSERT_NE(placeholder, std::string::npos) << text;
    const std::string expected = text.substr(0, placeholder) + "/tmp/x y" + text.substr(placeholder + 3);

    EXPECT_EQ(qel::TrFormat(121, std::string("/tmp/x y")), expected);
    EXPECT_EQ(qel::TrFormat(121, "/tmp/x y"), expected);
}

TEST_F(TrFormatTest, IntegerArgumentIsSignedDecimal) {
    const std::string text = qel::TranslationInnards::Tr(930, 0);
    const auto placeholder = text.find("%1%");
    ASSERT_NE(placeholder, std::string::npos) << text;
    // The top bit is set, so as a signed 32-bit value this is 69 - 2147483648 = -2147483579.
    EXPECT_EQ(qel::TrFormat(930, static_cast<std::int32_t>(0x80000045)),
              text.substr(0, placeholder) + "-2147483579" + text.substr(placeholder + 3));
}

// Surplus arguments are dropped; missing ones give the fixed text instead of throwing.
TEST_F(TrFormatTest, PlaceholderMismatches) {
    const std::string plain = qel::TranslationInnards::Tr(116, 0);
    ASSERT_EQ(plain.find('%'), std::string::npos) << plain;
    EXPECT_EQ(qel::TrFormat(116, "ignored"), plain);

    // Text 78 needs a second argument, so one alone, string or number, gives the fallback.
    ASSERT_NE(qel::TranslationInnards::Tr(78, 0).find("%2%"), std::string::npos);
    EXPECT_EQ(qel::TrFormat(78, "only one"), kFallback);
    EXPECT_EQ(qel::TrFormat(78, 5), kFallback);
}

}  // namespace
