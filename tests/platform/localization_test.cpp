#include "qel/localization.h"

#include <gtest/gtest.h>

#include "qel_common/records/app_settings.h"

#include <string>
#include <utility>
#include <vector>

namespace {

using qel::TranslationInnards::Tr;

class Localization : public testing::Test {
protected:
    void TearDown() override { qel::SetLocalization(nullptr, "en_US.UTF-8", 0); }
};

// A message number must give its English text with the placeholders left for boost.format.
TEST_F(Localization, KnownNumbersKeepPlaceholders) {
    EXPECT_EQ(Tr(354, 0), "Cannot open the file \"%1%\" for writing.");
    EXPECT_EQ(Tr(895, 0), "A task identifier must not begin with 0.");
}

// Callers show whatever Tr gives: an unknown number must still read as something, never empty.
TEST_F(Localization, UnknownNumberNamesItself) {
    EXPECT_EQ(Tr(424242, 0), "Message 424242");
    EXPECT_EQ(Tr(-1, 0, {"x"}), "Message -1");
}

TEST_F(Localization, ArgumentsFillPositionsOnly) {
    struct Case {
        const char* name;
        qel::Msg message;
        std::vector<std::string> arguments;
        std::string expected;
    };
    const Case cases[] = {
        {"one argument", 354, {"/tmp/out.txt"}, "Cannot open the file \"/tmp/out.txt\" for writing."},
        {"two in order", 379, {"abc", "ScanMemoryLimit"}, "Cannot parse the value \"abc\" of the setting \"ScanMemoryLimit\"."},
        {"missing argument stays", 379, {"abc"}, "Cannot parse the value \"abc\" of the setting \"%2%\"."},
        {"surplus argument dropped", 116, {"unused"}, "No settings file and no setting to change were given."},
        {"argument text is not re-read", 354, {"%1%%2%"}, "Cannot open the file \"%1%%2%\" for writing."},
    };
    for (const Case& c : cases) EXPECT_EQ(Tr(c.message, 0, c.arguments), c.expected) << c.name;
}

qel::TrArgument Text(const char* text) {
    qel::TrArgument argument;
    argument.text = ura::types::string8_t(text);
    return argument;
}

qel::TrArgument Nested(qel::Msg message, std::initializer_list<qel::TrArgument> arguments) {
    qel::TrArgument argument;
    argument.nested = qel::TrArgument::Nested{message, ura::types::vector_t<qel::TrArgument>(arguments)};
    return argument;
}

// Validation messages from the service carry texts and nested messages as arguments.
TEST_F(Localization, ValidationArgumentsNestAndStayBounded) {
    const ura::types::vector_t<qel::TrArgument> arguments(
        {Text("abc"), Nested(354, {Text("/tmp/f")})});
    EXPECT_EQ(Tr(379, 0, arguments),
              "Cannot parse the value \"abc\" of the setting \"Cannot open the file \"/tmp/f\" for writing.\".");
    EXPECT_EQ(Tr(379, 0, ura::types::vector_t<qel::TrArgument>({qel::TrArgument{}, Text("x")})),
              "Cannot parse the value \"\" of the setting \"x\".");

    // Nesting from the service is expanded only to a bounded depth. The tree is built by
    // moves: copies refuse trees this deep.
    ura::types::vector_t<qel::TrArgument> deep;
    deep.push_back(Text("bottom"));
    for (int i = 0; i < 100; ++i) {
        qel::TrArgument outer;
        outer.nested = qel::TrArgument::Nested{939, std::move(deep)};
        deep = ura::types::vector_t<qel::TrArgument>();
        deep.push_back(std::move(outer));
    }
    const std::string text = Tr(939, 0, deep);
    EXPECT_EQ(text.rfind("Invalid setting: ", 0), 0u);
    EXPECT_EQ(text.find("bottom"), std::string::npos);
}

// The settings action puts the catalogue's language into a file name: it must stay a plain code.
TEST_F(Localization, LanguageFollowsLocaleWithEnglishFallback) {
    struct Case {
        const char* locale;
        const char* language;
    };
    const Case cases[] = {{"en_US.UTF-8", "en"}, {"EN_gb", "en"}, {"de_DE.UTF-8", "en"},
                          {"C", "en"},           {"", "en"},      {"../../etc/passwd", "en"}};
    for (const Case& c : cases) {
        EXPECT_EQ(qel::SetLocalization(nullptr, c.locale, 0), ura::sOk) << c.locale;
        EXPECT_EQ(qel::GetLanguage(), c.language) << c.locale;
    }
    EXPECT_EQ(qel::SetLocalization(nullptr, nullptr, 0), ura::errors::eInvalidArgument);
    EXPECT_EQ(qel::GetLanguage(), "en");
}

}  // namespace
